"""Epson rows on the real spooler. The Epson printer is emulated inside the spooler; with
KVR_EPSON_LOG naming a file it appends one JSON line per command it received, which is how these
tests see what reached the printer."""

import datetime
import json
import os
import pathlib
import time
import zoneinfo

import pytest

from conftest import Spooler, keep_only_the_table_writable, ordinary_user_spooler


@pytest.fixture
def epson_spooler(spooler):
    spooler.env["KVR_EPSON_LOG"] = str(spooler.workdir / "epson.log")
    return spooler.start()


def printer_log(spooler):
    path = spooler.workdir / "epson.log"
    if not path.exists():
        return []
    return [json.loads(line) for line in path.read_text(encoding="utf-8").splitlines()]


def image(width, fields):
    """A parameter image: each value at its characters (first, from 1), blanks elsewhere."""
    text = [" "] * width
    for first, value in fields.items():
        text[first - 1:first - 1 + len(value)] = value
    return "".join(text)


# IMPRIMIRITEMDNFHG: DESCRIPCION02 is 40 wide, so everything after it sits one character
# earlier than in the 902-character TIQUE record.
ITEM_DNFH = {
    247: "Caf\u00e9 con leche, a\u00f1o 2024",  # DESCRIPCION01
    288: "  segunda \"linea\" \\ 40 caracteres",  # DESCRIPCION02, 288-327
    328: "tercera",                           # DESCRIPCION03
    410: "Medialunas",                        # DESCRIPCIONITEM
    451: "3",                                 # CANTIDAD
    492: "40.00",                             # PRECIOUNITARIO
    533: "21.00",                             # TASAIVA
}

FISCAL_STATUS_DAY_OPEN = (
    "Fiscal Status|* Modo fiscal|* Certificados digitales V\u00e1lidos"
    "|* Modo t\u00e9cnico inactivo|* Memoria fiscal en perfecto estado"
    "|* Memoria de transacciones en perfecto estado|* Jornada fiscal abierta"
    "|* Sin subestados|* Sin documentos en progreso|* |* |*")


def test_start_up_sets_the_port(epson_spooler):
    # Any row shows that start-up is over; the first command is the port setting.
    epson_spooler.call("Epson", "PUTPREFERENCIAS")
    first = printer_log(epson_spooler)[0]
    assert first["command"] == "SetPort"
    assert first["fields"] == {"PORT": "1", "BAUDRATE": "9600"}


def test_a_dnfh_document_is_cut_with_its_own_layout_and_read_back(epson_spooler):
    s = epson_spooler
    opened = s.call("Epson", "ABRIRDOCUMENTO", image(205, {165: "901"}))
    assert opened.startswith("EstadoPuerto,0|EstadoFiscal,C08A|EstadoImpresora,0000|"
                             "CodigoRetorno,0")

    item = image(901, ITEM_DNFH)
    assert "CodigoRetorno,0|Subtotal,120.00" in s.call("Epson", "IMPRIMIRITEM", item)
    received = printer_log(s)[-1]
    assert received["command"] == "ImprimirItem"
    assert received["size"] == 901
    fields = received["fields"]
    assert fields["DESCRIPCION01"] == item[246:287].rstrip()
    assert fields["DESCRIPCION02"] == item[287:327].rstrip()  # leading blanks, quotes kept
    assert fields["DESCRIPCION03"] == "tercera"
    assert fields["DESCRIPCIONITEM"] == "Medialunas"
    assert fields["CANTIDAD"] == "3"
    assert fields["PRECIOUNITARIO"] == "40.00"
    assert "MONTODELITEMENPALABRAS" in fields and "MARCARITEM" not in fields

    closed = s.call("Epson", "CERRARDOCUMENTO")
    assert closed.startswith("EstadoPuerto,0|EstadoFiscal,C080|")
    assert [entry["command"] for entry in printer_log(s)[-3:]] == [
        "CerrarDocumento", "Informacion", "InformacionUltimaRespuesta"]
    assert printer_log(s)[-3]["size"] == 492  # CERRARDOCUMENTODNFHG
    assert printer_log(s)[-2]["fields"] == {"TIPODOCUMENTO": "901"}

    assert s.call("Epson", "NUMEROCOMPROBANTE") == "1"
    assert s.call("Epson", "MONTOTOTALTIQUE") == "120.00"
    assert s.call("Epson", "RETURNCODE") == "0"
    assert s.call("Epson", "RETURNCODEMESSAGE") == "Resultado Exitoso|Titulo"
    assert s.call("SAMS", "STATUSFISCALMESSAGE") == FISCAL_STATUS_DAY_OPEN

    # The type outlives the document: the next item is cut the same way.
    s.call("Epson", "IMPRIMIRITEM", item)
    assert printer_log(s)[-1]["size"] == 901
    trace = s.stderr()
    assert "!jSonSp={" in trace and "!A#=0" in trace
    assert "!RETURNCODE=0" in trace


def test_a_command_out_of_place_reads_back_its_decoded_code(epson_spooler):
    s = epson_spooler
    s.call("Epson", "IMPRIMIRITEM", image(902, {493: "1", 534: "10.00"}))
    assert printer_log(s)[-1]["size"] == 902  # no DNFH opened: the TIQUE record
    assert s.call("Epson", "RETURNCODE") == "101"
    assert s.call("Epson", "RETURNCODEMESSAGE") == (
        "Comando inv\u00e1lido para el estado actual|Retornos sobre Comandos Gen\u00e9ricos")
    assert s.call("Epson", "ERRORCODE") == "0"
    assert s.call("Epson", "ERRORMESSAGE") == ""


def test_unknown_methods_answer_with_the_empty_text(epson_spooler):
    s = epson_spooler
    s.call("Epson", "PUTPREFERENCIAS")
    before = len(printer_log(s))
    assert s.call("Epson", "CONSULTARESTADO") == ""
    assert s.call("SAMS", "NOSUCHMETHOD", "1,2,3") == ""
    assert s.call("Epson", " CANCELAR") == ""
    assert len(printer_log(s)) == before
    # A row the printer rejects by name answers with its reply and a decoded code.
    assert "CodigoRetorno,102" in s.call("Epson", "INFORMACION", "5,NoExiste")
    assert s.call("Epson", "RETURNCODEMESSAGE") == (
        "Comando no reconocido por el equipo|Retornos sobre Comandos Gen\u00e9ricos")


def batch(s, *rows):
    """Inserts (method, parameters) Epson rows in one transaction, so that one pass of the scan
    carries them all out, and returns their answers in order."""
    with s.connect() as db:
        keys = [db.execute("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) VALUES (?, ?, ?)",
                           ("Epson", method, parameters)).lastrowid
                for method, parameters in rows]
    return [s.wait_read(key) for key in keys]


# A ticket (type 83) in its records' images: IMPRIMIRITEMTIQUEG has CANTIDAD at 493,
# PRECIOUNITARIO at 534 and TASAIVA at 575; IMPRIMIRPAGOTIQUEG has MONTODEPAGO at 370.
OPEN_TICKET = ("ABRIRDOCUMENTO", image(205, {165: "83"}))
ITEM = ("IMPRIMIRITEM", image(902, {493: "2", 534: "60.50", 575: "21.00"}))
PAYMENT = ("IMPRIMIRPAGO", image(492, {370: "121.00"}))
CLOSE = ("CERRARDOCUMENTO", "")


def whole_ticket(s):
    """A ticket opened, sold, paid and closed; the answer of its close."""
    answers = batch(s, OPEN_TICKET, ITEM, PAYMENT, CLOSE)
    assert all("|CodigoRetorno,0" in answer for answer in answers[:3]), answers
    return answers[3]


def test_a_close_with_nothing_paid_is_refused_and_read_back_so(epson_spooler):
    s = epson_spooler
    assert "|CodigoRetorno,0|NumeroAprobado,1|" in whole_ticket(s)

    *_, closed, code, message, total = batch(
        s, OPEN_TICKET, ITEM, CLOSE,
        ("RETURNCODE", ""), ("RETURNCODEMESSAGE", ""), ("MONTOTOTALTIQUE", ""))
    assert closed == ("EstadoPuerto,0|EstadoFiscal,C081|EstadoImpresora,0000|CodigoRetorno,907|"
                      "NumeroAprobado,|Tipo,|MontoTotal,|MontoIVA,|Vuelto,")
    assert [entry["answer"].split("|")[3] for entry in printer_log(s)[-3:]] == [
        "CodigoRetorno,907", "CodigoRetorno,0", "CodigoRetorno,907"]
    assert code == "907"
    assert message == ("Monto de pago insuficiente para cerrar el documento|"
                       "Retornos sobre Transacciones Gen\u00e9ricas")
    assert total == ""
    assert "!RETURNCODE=907" in s.stderr()

    # The refused ticket is still open: paid, it closes with the next number.
    *_, closed, number, total = batch(
        s, PAYMENT, CLOSE, ("NUMEROCOMPROBANTE", ""), ("MONTOTOTALTIQUE", ""))
    assert "|CodigoRetorno,0|NumeroAprobado,2|" in closed
    assert (number, total) == ("2", "121.00")
    assert "|CodigoRetorno,0|NumeroAprobado,3|" in whole_ticket(s)


def test_the_printer_remembers_its_numbers_across_a_restart(epson_spooler):
    s = epson_spooler
    whole_ticket(s)
    assert s.call("Epson", "NUMEROCOMPROBANTE") == "1"
    assert s.stop() == 0
    assert "numbers=83,1,1,0" in (s.workdir / "EpsonPrinter.state").read_text()

    s.start()
    assert "|CodigoRetorno,0|NumeroAprobado,2|" in whole_ticket(s)
    assert s.call("Epson", "NUMEROCOMPROBANTE") == "2"
    assert "cannot be read" not in s.stderr()


def waiting_second(workdir):
    """A second spooler on the same folder, with a single-instance lock of its own, started and
    waiting while the first serves the table."""
    second_run = workdir / "second-run"
    second_run.mkdir()
    second = Spooler(workdir, env={"XDG_RUNTIME_DIR": str(second_run),
                                   "KVR_EPSON_LOG": str(workdir / "epson.log")})
    second.stderr_path = workdir / "second-stderr.txt"
    second.start()
    deadline = time.monotonic() + 10
    while "is served by another spooler" not in second.stderr():
        assert time.monotonic() < deadline, second.stderr()
        time.sleep(0.05)
    return second


def test_a_spooler_that_takes_over_the_table_goes_on_from_the_printers_memory(epson_spooler,
                                                                              tmp_path):
    """A second spooler on the same folder waits while the first serves the table; when it takes
    over, the printer's memory is the one the first left, not the one it found at its start."""
    first = epson_spooler
    second = waiting_second(tmp_path)
    try:
        assert "|CodigoRetorno,0|NumeroAprobado,1|" in whole_ticket(first)
        assert first.stop() == 0
        assert "|CodigoRetorno,0|NumeroAprobado,2|" in whole_ticket(second)
        assert second.call("Epson", "NUMEROCOMPROBANTE") == "2"
        assert second.stop() == 0
    finally:
        second.stop()
    assert "numbers=83,2,2,0" in (tmp_path / "EpsonPrinter.state").read_text()


MEMORY_FAILURE = "Falla en la memoria fiscal|Retornos sobre Problemas de Hardware"


def memory_as_it_stands(path):
    if path.is_symlink():
        return "link to " + os.readlink(path)
    if path.is_fifo():
        return "FIFO"
    return path.read_bytes()


def cut_in_the_middle(text):
    return text[:len(text) // 2]


def one_digit_changed(text):
    return text.replace(b"numbers=83,1,1,0", b"numbers=83,0,0,0")


@pytest.mark.parametrize("damage, why", [
    ("cut", "no check line at its end"),
    ("digit", "its check does not match its content"),
    ("fifo", "it is a FIFO, not a regular file"),
    ("zero", "it is a symbolic link, not a regular file"),
    ("large", "it is larger than 65536 bytes"),
])
def test_a_damaged_printer_memory_is_used_for_nothing_until_it_is_moved_away(
        epson_spooler, damage, why):
    s = epson_spooler
    whole_ticket(s)
    assert s.stop() == 0
    memory = s.workdir / "EpsonPrinter.state"
    good = memory.read_bytes()
    memory.unlink()
    if damage == "cut":
        memory.write_bytes(cut_in_the_middle(good))
    elif damage == "digit":
        memory.write_bytes(one_digit_changed(good))
    elif damage == "fifo":
        os.mkfifo(memory)
    elif damage == "zero":
        os.symlink("/dev/zero", memory)
    else:
        memory.write_bytes(good + b"\n" * (300 * 1024))
    before = memory_as_it_stands(memory)

    s.start()
    opened, code, message = batch(s, OPEN_TICKET, ("RETURNCODE", ""), ("RETURNCODEMESSAGE", ""))
    assert opened == "EstadoPuerto,0|EstadoFiscal,C000|EstadoImpresora,0000|CodigoRetorno,308"
    assert (code, message) == ("308", MEMORY_FAILURE)
    assert "|CodigoRetorno,308" in batch(s, ("CERRARJORNADAFISCAL", "Z"))[0]
    assert memory_as_it_stands(memory) == before
    trace = s.stderr()
    assert (f"!Epson printer memory EpsonPrinter.state cannot be used ({why}): every command "
            "that changes the printer is refused (308) until the file is moved away") in trace
    assert trace.count(f"cannot be used ({why}): AbrirDocumento is refused (308)") == 1
    assert f"cannot be used ({why}): CerrarJornadaFiscal" not in trace

    # A person looks at it, then moves it away: the next ticket is a new printer's first.
    memory.rename(s.workdir / "EpsonPrinter.state.damaged")
    assert "|CodigoRetorno,0|NumeroAprobado,1|" in whole_ticket(s)
    assert s.stop() == 0
    assert "!Epson printer memory EpsonPrinter.state is gone: the printer starts as a new one" \
        in s.stderr()


@pytest.mark.parametrize("read_only", ["folder", "file"])
def test_a_printer_memory_that_cannot_be_written_refuses_the_change(read_only):
    """The change is refused with 308, nothing in the printer changes, and after a restart the
    printer gives the number it did not give."""
    with ordinary_user_spooler() as s:
        s.start()
        assert "|CodigoRetorno,0|NumeroAprobado,1|" in whole_ticket(s)
        assert s.stop() == 0
        memory = s.workdir / "EpsonPrinter.state"
        good = memory.read_bytes()
        if read_only == "folder":
            keep = keep_only_the_table_writable(s)
        else:
            keep = None
            os.chmod(memory, 0o444)

        s.start()
        opened, status, code = batch(s, OPEN_TICKET, ("STATUSFISCAL", ""), ("RETURNCODE", ""))
        assert opened == "EstadoPuerto,0|EstadoFiscal,C080|EstadoImpresora,0000|CodigoRetorno,308"
        assert (status, code) == ("C080", "308")  # the day open, no ticket in progress
        assert memory.read_bytes() == good
        assert s.stop() == 0
        assert "!Epson printer memory EpsonPrinter.state cannot be written (" in s.stderr()
        assert "): AbrirDocumento is refused (308)" in s.stderr()

        if keep is not None:
            keep.close()
        os.chmod(s.workdir, 0o777)
        os.chmod(memory, 0o666)
        s.start()
        assert "|CodigoRetorno,0|NumeroAprobado,2|" in whole_ticket(s)
        assert s.stop() == 0


def test_a_document_open_at_a_stop_goes_on_after_the_restart(epson_spooler):
    s = epson_spooler
    # A ticket: opened and sold before the stop, paid and closed after it.
    batch(s, OPEN_TICKET, ITEM)
    assert s.stop() == 0
    s.start()
    *_, closed, number = batch(s, PAYMENT, CLOSE, ("NUMEROCOMPROBANTE", ""))
    assert "|CodigoRetorno,0|NumeroAprobado,1|" in closed
    assert number == "1"

    # A DNFH document: opened before the stop, its item after it in the DNFH layout.
    opened = s.call("Epson", "ABRIRDOCUMENTO", image(205, {165: "901"}))
    assert "|CodigoRetorno,0|" in opened
    assert s.stop() == 0
    s.start()
    assert "CodigoRetorno,0|Subtotal,120.00" in s.call("Epson", "IMPRIMIRITEM",
                                                       image(901, ITEM_DNFH))
    assert printer_log(s)[-1]["size"] == 901
    closed = s.call("Epson", "CERRARDOCUMENTO")
    assert "|CodigoRetorno,0|NumeroAprobado,1|" in closed
    assert s.call("Epson", "NUMEROCOMPROBANTE") == "1"


def printer_clock(answer):
    values = dict(section.split(",")[:2] for section in answer.split("|"))
    return datetime.datetime.strptime(values["Fecha"] + values["Hora"], "%y%m%d%H%M%S")


@pytest.mark.parametrize("zone, offset", [
    ("Pacific/Kiritimati", None),                       # UTC+14, from the zone database
    ("KVR+11", datetime.timezone(datetime.timedelta(hours=-11))),   # POSIX form, UTC-11
])
def test_getfechahora_is_the_local_time_of_tz(spooler, zone, offset):
    if offset is None:
        if not pathlib.Path("/usr/share/zoneinfo", zone).exists():
            pytest.skip("no zone database")
        offset = zoneinfo.ZoneInfo(zone)
    spooler.env["TZ"] = zone
    s = spooler.start()
    s.call("Epson", "PUTPREFERENCIAS")  # start-up is over
    before = datetime.datetime.now(offset).replace(tzinfo=None, microsecond=0)
    answer = s.call("Epson", "GETFECHAHORA")
    after = datetime.datetime.now(offset).replace(tzinfo=None)
    assert "|CodigoRetorno,0|" in answer
    assert before <= printer_clock(answer) <= after, (answer, before, after)


@pytest.mark.parametrize("before,after,wants,item_size", [
    # A ticket: its close reads back the ticket's own number.
    ([OPEN_TICKET, ITEM], [PAYMENT, CLOSE], ["|CodigoRetorno,0|", "|NumeroAprobado,1|"], 902),
    # A DNFH document: its item is cut in the DNFH layout, and its close reads its number.
    ([("ABRIRDOCUMENTO", image(205, {165: "901"}))],
     [("IMPRIMIRITEM", image(901, ITEM_DNFH)), CLOSE],
     ["|CodigoRetorno,0|Subtotal,120.00", "|NumeroAprobado,1|"], 901),
], ids=["ticket", "dnfh"])
def test_a_document_open_when_another_spooler_takes_over_goes_on(epson_spooler, tmp_path, before,
                                                                 after, wants, item_size):
    """The first spooler opens a document and stops; the second, which waited since before the
    document was opened, carries on with it as the first would have."""
    first = epson_spooler
    second = waiting_second(tmp_path)
    try:
        assert all("|CodigoRetorno,0|" in answer for answer in batch(first, *before))
        assert first.stop() == 0
        *replies, number = batch(second, *after, ("NUMEROCOMPROBANTE", ""))
        assert second.stop() == 0
    finally:
        second.stop()
    for reply, want in zip(replies, wants):
        assert want in reply, replies
    assert number == "1"
    items = [entry for entry in printer_log(first) if entry["command"] == "ImprimirItem"]
    assert items[-1]["size"] == item_size
