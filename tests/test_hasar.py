"""Hasar rows on the real spooler against the emulated printer on loopback."""

import json
import signal
import socket
import time

import pytest

from hasar_emulator import HasarEmulator


@pytest.fixture
def printer():
    emulator = HasarEmulator().start()
    yield emulator
    emulator.stop()


@pytest.fixture
def hasar_spooler(spooler, printer):
    spooler.write_ini(f"[FISCAL]\nURL={printer.address}\n")
    return spooler.start()


SUBTOTAL = {"CantidadItems": "2", "Subtotal": "121.00", "MontoIVA": "21.00",
            "MontoPagado": "0.00", "MontoOtrosTributos": "0.00", "OperacionMonto": "0.00",
            "MontoImpInternos": "0.00", "MontoBase": "100.00", "AjusteRedondeo": "0.00"}
SUBTOTAL_GROUP = "2,121.00,21.00,0.00,0.00,0.00,0.00,100.00,0.00"


def test_subtotal_then_its_read_backs_answer_from_the_printer(hasar_spooler, printer):
    printer.fix_answer("ConsultarSubTotal", SUBTOTAL)
    answer = hasar_spooler.call("Hasar", "CONSULTARSUBTOTAL")
    assert json.loads(answer)["ConsultarSubTotal"]["Subtotal"] == "121.00"
    assert " " not in answer  # the compact form
    assert hasar_spooler.call("Hasar", "RCSUBTOTALG.SUBTOTAL") == "121.00"
    assert hasar_spooler.call("Hasar", "RCSUBTOTALG") == SUBTOTAL_GROUP
    # Read-backs make no printer call; an empty template is a Hasar row too.
    assert hasar_spooler.call("", "RCSUBTOTALG.MONTOIVA") == "21.00"
    assert printer.names() == ["ConsultarSubTotal"]
    saved = (hasar_spooler.workdir / "RConsultarSubTotal.Json").read_bytes().decode("utf-8")
    assert saved == answer


def test_a_busy_printer_is_polled_until_its_answer_comes(hasar_spooler, printer):
    printer.fix_answer("ConsultarSubTotal", SUBTOTAL)
    printer.fault("busy", count=3)
    answer = hasar_spooler.call("Hasar", "CONSULTARSUBTOTAL", timeout=30)
    assert answer.startswith('{"ConsultarSubTotal":')
    assert printer.names() == ["ConsultarSubTotal"] + ["ConsultarEstadoEspera"] * 4
    assert hasar_spooler.call("Hasar", "RCSUBTOTALG.SUBTOTAL") == "121.00"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_a_printer_that_is_down_is_named_by_the_error_read_backs(spooler):
    port = free_port()
    spooler.write_ini(f"[FISCAL]\nURL=127.0.0.1:{port}\n")
    spooler.start()
    first = spooler.insert("Hasar", "CONSULTARESTADO")
    url = spooler.insert("Hasar", "ERRORURL")
    host = spooler.insert("Hasar", "ERRORHOST")
    command = spooler.insert("Hasar", "ERRORCOMMAND")
    assert spooler.wait_read(first) == ""
    assert spooler.wait_read(url) == f"http://127.0.0.1:{port}/fiscal.json"
    assert spooler.wait_read(host) == "127.0.0.1"
    assert spooler.wait_read(command) == "ConsultarEstado"


@pytest.mark.parametrize("fault", ["drop", "not_json"])
def test_an_answer_that_is_no_document_gives_the_empty_text(hasar_spooler, printer, fault):
    printer.fault(fault)
    assert hasar_spooler.call("Hasar", "CONSULTARESTADO") == ""
    # The next row goes on as usual.
    assert hasar_spooler.call("Hasar", "CONSULTARVERSION").startswith('{"ConsultarVersion":')


def test_a_printer_error_fills_the_error_fields(hasar_spooler, printer):
    printer.fault("printer_error", message="Comprobante no abierto")
    answer = hasar_spooler.call("Hasar", "IMPRIMIRITEM", '{"Descripcion":"x"}')
    assert json.loads(answer)["status"] == 400
    assert hasar_spooler.call("Hasar", "ERRORCODE") == " 400"
    assert hasar_spooler.call("Hasar", "ERRORMESSAGE") == ' "Comprobante no abierto"'


def test_a_customer_name_with_enye_travels_as_utf8_and_comes_back_unchanged(hasar_spooler,
                                                                          printer):
    params = '{"RazonSocial":"Peña Hnos.","NumeroDocumento":"20123456789"}'
    answer = hasar_spooler.call("Hasar", "CARGARDATOSCLIENTE", params)
    received = printer.log()[0]
    assert received["name"] == "CargarDatosCliente"
    assert received["params"]["RazonSocial"] == "Peña Hnos."
    assert received["body"] == '{"CargarDatosCliente":' + params + "}"
    assert json.loads(answer)["CargarDatosCliente"]["RazonSocial"] == "Peña Hnos."


# The busy wait: a printer that stays busy, and a stop that arrives while the spooler waits.

POLL_LIMIT = 240
POLL_INTERVAL = 0.5
WAIT_BOUND = 180.0
STAYED_BUSY = "The printer stayed busy: the wait for its answer ran out"


def wait_for_polls(printer, count, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if printer.names().count("ConsultarEstadoEspera") >= count:
            return
        time.sleep(0.05)
    raise AssertionError(f"fewer than {count} polls in {timeout} s: {printer.names()}")


def test_a_printer_that_stays_busy_ends_the_wait_at_its_poll_limit(hasar_spooler, printer):
    # No injection shortens the wait: it is the program's own 240 polls of 500 ms, two minutes.
    printer.fault("busy", count=100_000)
    started = time.monotonic()
    answer = hasar_spooler.call("Hasar", "CONSULTARVERSION", timeout=WAIT_BOUND + 30)
    took = time.monotonic() - started
    assert printer.names() == ["ConsultarVersion"] + ["ConsultarEstadoEspera"] * POLL_LIMIT
    assert POLL_LIMIT * POLL_INTERVAL <= took <= WAIT_BOUND + 15
    # The answer is the last poll's, and the error read-backs say why it is not the command's.
    poll = json.loads(answer)
    assert list(poll) == ["ConsultarEstadoEspera"]
    assert "ControladorOcupado" in poll["ConsultarEstadoEspera"]["Estado"]["Fiscal"]
    assert hasar_spooler.call("Hasar", "ERRORMESSAGE").rstrip() == STAYED_BUSY
    assert hasar_spooler.call("Hasar", "ERRORCOMMAND").rstrip() == "ConsultarVersion"


def test_sigterm_mid_wait_ends_the_spooler_at_once_and_the_row_is_not_sent_again(
        hasar_spooler, printer):
    printer.fault("busy", count=100_000)
    z_report = hasar_spooler.insert("Hasar", "CERRARJORNADAFISCAL", '{"Reporte":"ReporteZ"}')
    wait_for_polls(printer, 3)
    hasar_spooler.proc.send_signal(signal.SIGTERM)
    sent = time.monotonic()
    hasar_spooler.proc.wait(timeout=10)
    took = time.monotonic() - sent
    assert hasar_spooler.proc.returncode == 0, hasar_spooler.stderr()
    assert took < 2.0, f"the spooler took {took:.1f} s to end"
    polls = printer.names().count("ConsultarEstadoEspera")
    assert polls < 3 + 4  # at most a pause and its poll after the signal

    # The command reached the printer, so the row is read, with the last answer known.
    row = hasar_spooler.row(z_report)
    assert row[4] == 1
    assert json.loads(row[5])["ConsultarEstadoEspera"]["Estado"]["Fiscal"][0] == \
        "ControladorOcupado"

    # A restart carries out what came later, and never the Z report again.
    hasar_spooler.stop()
    hasar_spooler.start()
    sentinel = hasar_spooler.call("Hasar", "CONSULTARVERSION")
    assert sentinel.startswith('{"ConsultarVersion":')
    assert printer.names().count("CerrarJornadaFiscal") == 1
    assert printer.names()[-1] == "ConsultarVersion"
