"""The Hasar printer emulator itself: what it answers and what it records."""

import http.client
import json
import urllib.request

import pytest

from hasar_emulator import COMMANDS, HasarEmulator


@pytest.fixture
def emulator():
    e = HasarEmulator().start()
    yield e
    e.stop()


def post(emulator, body, path="/fiscal.json", timeout=10):
    request = urllib.request.Request(f"http://{emulator.address}{path}", data=body.encode("utf-8"),
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as reply:
            return reply.read().decode("utf-8")
    except urllib.error.HTTPError as error:
        return error.read().decode("utf-8")


def command(emulator, name, params=None):
    return post(emulator, json.dumps({name: params if params is not None else {}}))


def test_every_command_answers_under_its_own_member(emulator):
    for name in COMMANDS:
        answer = json.loads(command(emulator, name))
        assert list(answer) == [name]
        assert set(answer[name]["Estado"]) == {"Impresora", "Fiscal"}
    assert emulator.names() == COMMANDS


def test_groups_carry_the_members_the_spooler_reads(emulator):
    command(emulator, "AbrirDocumento", {"CodigoComprobante": "TiqueFactura"})
    command(emulator, "ImprimirItem", {"Cantidad": "2", "PrecioUnitario": "60.50"})
    sub = json.loads(command(emulator, "ConsultarSubTotal"))["ConsultarSubTotal"]
    assert sub["Subtotal"] == "121.00" and sub["CantidadItems"] == "1"
    assert {"MontoIVA", "MontoPagado", "MontoOtrosTributos", "OperacionMonto",
            "MontoImpInternos", "MontoBase", "AjusteRedondeo"} <= set(sub)
    assert {"Fecha", "Hora"} <= set(json.loads(command(emulator, "ConsultarFechaHora"))
                                    ["ConsultarFechaHora"])
    z = json.loads(command(emulator, "CerrarJornadaFiscal"))["CerrarJornadaFiscal"]
    assert len([k for k in z if k != "Estado"]) == 20


def test_faults_on_request(emulator):
    emulator.fault("printer_error")
    assert '"cause": [{' in command(emulator, "ImprimirItem")
    post(emulator, json.dumps({"fault": "not_json", "text": "fuera de servicio"}), "/control")
    assert command(emulator, "ConsultarEstado") == "fuera de servicio"
    emulator.fault("drop")
    with pytest.raises((http.client.RemoteDisconnected, ConnectionError)):
        command(emulator, "ConsultarEstado")
    assert json.loads(command(emulator, "ConsultarEstado"))["ConsultarEstado"]


def test_busy_for_n_polls_then_the_awaited_answer(emulator):
    emulator.fault("busy", count=2)
    assert command(emulator, "ConsultarSubTotal").startswith('{"ControladorOcupado"')
    for _ in range(2):
        poll = json.loads(command(emulator, "ConsultarEstadoEspera"))
        assert poll["ConsultarEstadoEspera"]["Estado"]["Fiscal"]
    assert command(emulator, "ConsultarEstadoEspera").startswith('{"ConsultarSubTotal"')


def test_log_endpoint_records_bodies_as_received(emulator):
    command(emulator, "CargarDatosCliente", {"RazonSocial": "Peña"})
    with urllib.request.urlopen(f"http://{emulator.address}/log", timeout=10) as reply:
        log = json.loads(reply.read().decode("utf-8"))
    assert log["count"] == 1
    assert log["commands"][0]["params"] == {"RazonSocial": "Peña"}
