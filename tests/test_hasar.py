"""Hasar rows on the real spooler against the emulated printer on loopback."""

import json
import signal
import socket
import ssl
import time

import pytest
import trustme

from conftest import Spooler
from hasar_emulator import HasarEmulator

STOP_MESSAGE = "Exchange cut short: the spooler is stopping"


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


@pytest.mark.parametrize("fault,options", [
    ("not_json", {"text": ""}),
    ("not_json", {"text": "Hasar fuera de servicio"}),
    ("http_error", {"status": 200, "text": "<html><body><h1>Hasar</h1></body></html>",
                    "type": "text/html"}),
    ("http_error", {"status": 200, "text": '{"ConsultarEstado":{}} {"Otro":{}}'}),
])
def test_a_success_that_is_not_one_json_object_is_a_library_error_that_says_so(
        hasar_spooler, printer, fault, options):
    printer.fault(fault, **options)
    answer, code, message, passed = answers(hasar_spooler, "CONSULTARESTADO", "ERRORCODE",
                                            "ERRORMESSAGE", "ERRORPASSEDMESSAGE")
    assert answer == ""
    assert (code, message) == ("200", "The printer's answer is not JSON (HTTP 200 OK)")
    assert passed == f"The reply is not one JSON object ({len(options['text'])} bytes)"


@pytest.mark.parametrize("number", ["1e400", "-2.5E+0309", "9" * 400])
def test_a_number_past_a_double_is_kept_as_the_printer_wrote_it(hasar_spooler, printer, number):
    printer.fault("huge_number", number=number)
    answer, code, message = answers(hasar_spooler, "CONSULTARESTADO", "ERRORCODE",
                                    "ERRORMESSAGE")
    assert answer.startswith('{"ConsultarEstado":{"Estado":'), answer
    assert f'"Saldo":{number}' in answer
    assert (code, message) == ("", "")
    saved = (hasar_spooler.workdir / "RConsultarEstado.Json").read_bytes().decode("utf-8")
    assert saved == answer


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
def answers(spooler, *rows):
    """Inserts the rows (a method, or a method and its parameters) at once, so that one pass
    carries them out in order, and returns their answers."""
    keys = [spooler.insert("Hasar", *([row] if isinstance(row, str) else row)) for row in rows]
    return [spooler.wait_read(key) for key in keys]


@pytest.mark.parametrize("trusted", [True, False])
def test_a_printer_over_https_answers_only_when_its_root_is_trusted(tmp_path, trusted):
    printer_ca, other_ca = trustme.CA(), trustme.CA()
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    printer_ca.issue_cert("127.0.0.1").configure_cert(context)
    roots = tmp_path / "roots.pem"
    (printer_ca if trusted else other_ca).cert_pem.write_to_path(str(roots))
    printer = HasarEmulator(tls=context).start()
    spooler = Spooler(tmp_path, env={"SSL_CERT_FILE": str(roots)})
    try:
        spooler.write_ini(f"[FISCAL]\nURL={printer.url}\n")
        spooler.start()
        answer, code, message, passed, host = answers(
            spooler, "CONSULTARESTADO", "ERRORCODE", "ERRORMESSAGE", "ERRORPASSEDMESSAGE",
            "ERRORHOST")
        if trusted:
            assert json.loads(answer)["ConsultarEstado"]["EstadoInterno"] == "Normal"
            assert (code, message) == ("", "")
            assert printer.names() == ["ConsultarEstado"]
        else:
            assert answer == ""
            assert code == "60", (code, message, passed)
            assert "certificate" in passed, passed
            assert host == "127.0.0.1"
            assert printer.names() == []
    finally:
        spooler.stop()
        printer.stop()


def test_a_printer_that_drops_the_connection_after_reading_an_item_sees_it_once(hasar_spooler,
                                                                                 printer):
    # A query first, so that a connection is open and kept for the item.
    assert hasar_spooler.call("Hasar", "CONSULTARESTADO").startswith('{"ConsultarEstado":')
    printer.fault("drop")
    item = '{"Descripcion":"Yerba","Cantidad":1,"PrecioUnitario":100}'
    answer, code, message, passed, command, version = answers(
        hasar_spooler, ("IMPRIMIRITEM", item), "ERRORCODE", "ERRORMESSAGE",
        "ERRORPASSEDMESSAGE", "ERRORCOMMAND", "CONSULTARVERSION")
    assert answer == ""
    assert code == "52", (code, message)
    assert message != ""
    assert "sent once and not repeated" in passed
    assert command == "ImprimirItem"
    # The next row goes on as usual.
    assert version.startswith('{"ConsultarVersion":')
    assert printer.names() == ["ConsultarEstado", "ImprimirItem", "ConsultarVersion"]


def test_a_wrong_path_answered_with_a_404_page_is_a_library_error_with_the_status(spooler,
                                                                                   printer):
    spooler.write_ini(f"[FISCAL]\nURL=http://{printer.address}/wrong/path\n")
    spooler.start()
    answer, code, message, url = answers(spooler, "CONSULTARESTADO", "ERRORCODE", "ERRORMESSAGE",
                                         "ERRORURL")
    assert answer == ""
    assert (code, message) == ("404", "The printer's answer is not JSON (HTTP 404 Not Found)")
    assert url == f"http://{printer.address}/wrong/path"


@pytest.mark.parametrize("status, reason, page", [
    (502, "Bad Gateway", "<html><body>{upstream} [down]</body></html>"),
    (500, "Internal Server Error", ""),
])
def test_an_http_error_without_json_is_a_library_error_that_names_the_status(hasar_spooler,
                                                                             printer, status,
                                                                             reason, page):
    printer.fault("http_error", status=status, text=page, type="text/html")
    answer, code, message = answers(hasar_spooler, "CONSULTARESTADO", "ERRORCODE",
                                    "ERRORMESSAGE")
    assert answer == ""
    assert code == str(status)
    assert message == f"The printer's answer is not JSON (HTTP {status} {reason})"


def test_a_printer_error_reply_stays_the_answer_whatever_its_http_status(hasar_spooler, printer):
    reply = ('{"status":500,"message":"Error interno","error":"Memoria",'
             '"cause": [{"description":"x"}]}')
    printer.fault("http_error", status=500, text=reply, type="application/json")
    answer, code = answers(hasar_spooler, ("IMPRIMIRPAGO", '{"Monto":"10.00"}'), "ERRORCODE")
    assert answer == reply.replace(": [", ":[")  # the compact form
    assert code == "500"


@pytest.mark.parametrize("params", [
    "hola mundo",
    '{"Descripcion":"x"},"AbrirCajonDinero":{}',
    '{"Descripcion":"x"} {"Descripcion":"y"}',
])
def test_parameters_that_are_not_one_json_object_never_reach_the_printer(hasar_spooler, printer,
                                                                         params):
    answer, message, command, _ = answers(hasar_spooler, ("IMPRIMIRITEM", params),
                                          "ERRORMESSAGE", "ERRORCOMMAND", "CONSULTARESTADO")
    assert answer == ""
    assert message == "The parameters are not a JSON object"
    assert command == "ImprimirItem"
    # The sentinel reached the printer, and nothing before it.
    assert printer.names() == ["ConsultarEstado"]


def test_a_stop_while_the_printer_never_answers_ends_the_spooler_and_the_row_is_not_sent_again(
        spooler, printer):
    spooler.write_ini(f"[FISCAL]\nURL={printer.address}\nDEBUG=1\n")
    spooler.start()
    printer.fault("hang")
    key = spooler.insert("Hasar", "CERRARJORNADAFISCAL")
    deadline = time.monotonic() + 10
    while printer.names() != ["CerrarJornadaFiscal"]:
        assert time.monotonic() < deadline, "the command never reached the printer"
        time.sleep(0.02)
    stopped_at = time.monotonic()
    spooler.proc.send_signal(signal.SIGTERM)
    # The exchange may last 120 s; a stop must not wait for it.
    assert spooler.proc.wait(timeout=5) == 0
    took = time.monotonic() - stopped_at
    assert STOP_MESSAGE in spooler.stderr(), spooler.stderr()
    row = spooler.row(key)
    assert row[4] == 1 and row[5] == ""
    spooler.stop()

    # The next start goes on after that row: the Z report is not sent a second time.
    spooler.start()
    assert spooler.call("Hasar", "CONSULTARESTADO").startswith('{"ConsultarEstado":')
    assert printer.names() == ["CerrarJornadaFiscal", "ConsultarEstado"]
    print(f"the spooler ended {took:.2f} s after SIGTERM")
