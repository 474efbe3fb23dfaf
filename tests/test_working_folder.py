"""The files of the working folder on the real binary: what stands in a file's place that is not
a regular file holds nothing up and is never written through, and an operator's edits of the
settings file survive the spooler's own saves."""

import os
import threading

import pytest

from conftest import keep_only_the_table_writable, ordinary_user_spooler
from hasar_emulator import HasarEmulator
from https_server import HttpsServer, trusted_ca
from smtp_server import SmtpServer

FIFO = "it is a FIFO, not a regular file"
LINK = "it is a symbolic link, not a regular file"
SENT = "Email Sent Successfully"


def put_in_place(spooler, name, kind):
    """A FIFO, or a link to a file elsewhere, named `name`; returns the file elsewhere."""
    path = spooler.workdir / name
    elsewhere = spooler.workdir.parent / (spooler.workdir.name + "-elsewhere.txt")
    elsewhere.write_bytes(b"not to be touched")
    if kind == "fifo":
        os.mkfifo(path)
    else:
        os.symlink(elsewhere, path)
    return elsewhere


def check_left_alone(spooler, name, kind, elsewhere):
    path = spooler.workdir / name
    if kind == "fifo":
        assert path.is_fifo()
    else:
        assert path.is_symlink()
    assert elsewhere.read_bytes() == b"not to be touched"


@pytest.mark.parametrize("kind,why", [("fifo", FIFO), ("link", LINK)])
def test_an_answer_file_that_is_no_regular_file_is_skipped_and_said_so(spooler, kind, why):
    printer = HasarEmulator().start()
    try:
        elsewhere = put_in_place(spooler, "RConsultarEstado.Json", kind)
        spooler.write_ini(f"[FISCAL]\nURL={printer.address}\n")
        spooler.start()
        answer = spooler.call("Hasar", "CONSULTARESTADO")
        assert answer.startswith('{"ConsultarEstado":')
        assert answer.endswith("}|RConsultarEstado.Json not written: " + why)
        # The next command's own file is written as ever.
        assert spooler.call("Hasar", "CONSULTARVERSION").startswith('{"ConsultarVersion":')
        assert (spooler.workdir / "RConsultarVersion.Json").is_file()
        assert spooler.stop() == 0
        assert f"!Answer file RConsultarEstado.Json is not written: {why}." in spooler.stderr()
        check_left_alone(spooler, "RConsultarEstado.Json", kind, elsewhere)
    finally:
        printer.stop()


def test_an_answer_file_in_a_read_only_folder_is_skipped_and_said_so():
    printer = HasarEmulator().start()
    try:
        with ordinary_user_spooler() as s:
            s.write_ini(f"[FISCAL]\nURL={printer.address}\n")
            s.start()
            s.call("Hasar", "CONSULTARVERSION")
            assert s.stop() == 0
            keep = keep_only_the_table_writable(s)
            try:
                s.start()
                answer = s.call("Hasar", "CONSULTARESTADO")
                assert s.stop() == 0
            finally:
                keep.close()
            why = "it cannot be opened: Permission denied"
            assert answer.startswith('{"ConsultarEstado":')
            assert answer.endswith("}|RConsultarEstado.Json not written: " + why)
            assert f"!Answer file RConsultarEstado.Json is not written: {why}." in s.stderr()
    finally:
        printer.stop()


@pytest.mark.parametrize("kind,why", [("fifo", FIFO), ("link", LINK)])
def test_an_sms_log_that_is_no_regular_file_is_skipped_and_said_so(spooler, tmp_path, kind, why):
    ca, env = trusted_ca(tmp_path)
    elsewhere = put_in_place(spooler, "LogSMS.txt", kind)
    with HttpsServer(ca, body=b'{"code":200,"message":"Mensaje enviado","id":"A1"}') as server:
        spooler.env.update(env)
        spooler.write_ini(f"[SMS]\nHOST={server.host}\n")
        spooler.start()
        answer = spooler.call("", "SENDSMS", "KEY|Alias|1155667788|Hola")
    assert answer == "code:200|message:Mensaje enviado|LogSMS.txt not written: " + why
    assert spooler.stop() == 0
    assert f"!SMS log ./LogSMS.txt is not written: {why}." in spooler.stderr()
    check_left_alone(spooler, "LogSMS.txt", kind, elsewhere)


def test_a_settings_file_that_is_a_fifo_is_neither_read_nor_written(spooler):
    os.mkfifo(spooler.workdir / "KVRSpooler.INI")
    spooler.start()
    # Rows run on the defaults; an SMS row says what the settings lack.
    assert spooler.call("", "SENDSMS", "KEY|Alias|1155667788|Hola").startswith(
        "SMS not sent: the SMS gateway host is not configured")
    assert spooler.stop() == 0
    trace = spooler.stderr()
    assert f"!Settings file ./KVRSpooler.INI is not read: {FIFO}." in trace
    assert f"!Settings file ./KVRSpooler.INI is not written: {FIFO}." in trace
    assert (spooler.workdir / "KVRSpooler.INI").is_fifo()


EDITS = 10_000  # at most; the editor stops when the mail rows are done
MAILS = 30


def test_an_operators_edits_survive_mail_rows(spooler):
    """An editor rewrites the settings file in a loop, now through a temporary file renamed over
    it, now in place, while mail rows read their [EMAIL] section from it and save their window's
    position into it. The editor finds its last edit in the file every time, [EMAIL] always
    there, and the file ends as the editor left it, byte for byte."""
    ini = spooler.workdir / "KVRSpooler.INI"
    with SmtpServer() as server:
        head = ("; the operator's own comment\n[EMAIL]\nSERVER = 127.0.0.1\n"
                f"PORT = {server.port}\nFROM=spooler@example.test\n\n[OPERATOR]\n")
        ini.write_bytes((head + "EDIT=000000\n").encode())
        spooler.start()
        params = "to@example.test||||||text||0"
        # The first mail saves its window's position; the later ones find it saved.
        assert spooler.call("", "SENDMAIL", params, timeout=30) == SENT

        done = threading.Event()
        problems = []
        edits = [0]

        def edit():
            last = ini.read_bytes()
            for n in range(1, EDITS + 1):
                if done.is_set():
                    return
                now = ini.read_bytes()
                if b"[EMAIL]" not in now:
                    problems.append(f"edit {n}: no [EMAIL] in {now!r}")
                if now != last:
                    problems.append(f"edit {n}: the file changed under the editor: {now!r}")
                    return
                text = now.replace(f"EDIT={n - 1:06d}".encode(), f"EDIT={n:06d}".encode())
                if n % 2:
                    temporary = ini.with_name("KVRSpooler.INI.edit")
                    temporary.write_bytes(text)
                    os.replace(temporary, ini)
                else:
                    with open(ini, "r+b") as f:  # the same length: written over in place
                        f.write(text)
                last = text
                edits[0] = n

        editor = threading.Thread(target=edit)
        editor.start()
        try:
            keys = [spooler.insert("", "SENDMAIL", params) for _ in range(MAILS)]
            answers = [spooler.wait_read(key, timeout=60) for key in keys]
        finally:
            done.set()
            editor.join(timeout=30)
        assert not editor.is_alive()
        assert len(server.messages) == MAILS + 1
    assert answers == [SENT] * MAILS
    assert problems == []
    assert edits[0] > 0
    assert ini.read_bytes().startswith((head + f"EDIT={edits[0]:06d}\n").encode())
    assert spooler.stop() == 0
