"""What a stop does to the row in flight. A request that cannot have reached its peer (a Hasar
query, a Hasar command or an SMS whose request had not left, a mail whose data had not gone) keeps
its row unread: it runs once at the next start. One that may have reached its peer is read with
the cut exchange's answer and never sent again. Each case cuts a row short at a peer that falls
silent, restarts the spooler against a working peer and counts what the peers received. SIGHUP,
the end of the session, cuts the row the same way and ends the process as soon as it is written,
also in a pass that never waits."""

import json
import signal
import socket
import sqlite3
import subprocess
import threading
import time

import pytest

from hasar_emulator import HasarEmulator
from https_server import HttpsServer, trusted_ca
from smtp_server import SmtpServer

FAILED = "Bummer! Send Failed. "
MAIL_CUT = FAILED + "The send was cut short by the stop of the spooler"
SMS_CUT = "The request was cut short by the stop of the spooler (host "
# A stop must not wait for a silent peer: the process ends within this, whatever the peer does.
END_WITHIN_S = 5


def wait_until(condition, what, timeout=15.0):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.02)


def signal_and_wait(spooler, sig):
    """Sends `sig` and returns the exit code; the process must end within END_WITHIN_S."""
    spooler.proc.send_signal(sig)
    try:
        code = spooler.proc.wait(timeout=END_WITHIN_S)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"the spooler did not end within {END_WITHIN_S} s") from None
    spooler.stop()
    return code


class SilentPeer:
    """A TCP listener on 127.0.0.1 that takes every connection and never says a word, so that
    neither a TLS handshake nor anything after it gets anywhere. It counts the connections."""

    def __init__(self):
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(8)
        self._listener.settimeout(0.1)
        self.port = self._listener.getsockname()[1]
        self._held = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)

    def _serve(self):
        while not self._stop.is_set():
            try:
                connection, _ = self._listener.accept()
            except OSError:
                continue
            self._held.append(connection)

    @property
    def connections(self):
        return len(self._held)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(timeout=10)
        for connection in self._held:
            connection.close()
        self._listener.close()


# --- The kinds of request, each with its silent peer and its working one ------------------------

class HasarKind:
    """A Hasar row. `cut` is "hang" (the emulator takes the command and never answers: it left)
    or "silent" (a peer that never finishes the TLS handshake: it never left)."""

    def __init__(self, method, params, cut):
        self.row = ("Hasar", method, params)
        self.command = {"IMPRIMIRTEXTOFISCAL": "ImprimirTextoFiscal",
                        "CONSULTARESTADO": "ConsultarEstado"}[method]
        self.cut = cut

    def __enter__(self):
        self.printer = HasarEmulator().start()
        self.silent = SilentPeer().__enter__() if self.cut == "silent" else None
        return self

    def __exit__(self, *exc):
        if self.silent is not None:
            self.silent.__exit__(*exc)
        self.printer.stop()

    def received(self):
        return self.printer.names().count(self.command)

    def start_cut(self, spooler):
        if self.cut == "hang":
            self.printer.fault("hang")
            url = self.printer.address
        else:
            url = f"https://127.0.0.1:{self.silent.port}/fiscal.json"
        spooler.write_ini(f"[FISCAL]\nURL={url}\n")

    def wait_in_flight(self):
        if self.cut == "hang":
            wait_until(lambda: self.received() == 1, "the command never reached the printer")
        else:
            wait_until(lambda: self.silent.connections == 1, "the spooler never connected")

    def start_working(self, spooler):
        with self.printer.emulator.lock:
            self.printer.emulator.faults.clear()
        spooler.write_ini(f"[FISCAL]\nURL={self.printer.address}\n")

    def answered(self, answer):
        return answer.startswith("{\"" + self.command + "\":")


class MailKind:
    """A SENDMAIL row; the silent server takes MAIL FROM and says nothing (the data never goes),
    or takes the whole message and never answers it."""

    def __init__(self, silent_after_data):
        self.row = ("", "SENDMAIL", "|".join(["ana@example.test", "", "", "", "", "Aviso",
                                              "hola", "", "0"]))
        self.silent_after_data = silent_after_data

    def __enter__(self):
        self.silent = SmtpServer(silent_after_mail=not self.silent_after_data,
                                 silent_after_data=self.silent_after_data).__enter__()
        self.working = SmtpServer().__enter__()
        return self

    def __exit__(self, *exc):
        self.working.__exit__(*exc)
        self.silent.__exit__(*exc)

    def received(self):
        return len(self.silent.messages) + len(self.working.messages)

    @staticmethod
    def ini(port):
        return f"[EMAIL]\nSERVER=127.0.0.1\nPORT={port}\nFROM=spooler@example.test\n"

    def start_cut(self, spooler):
        spooler.write_ini(self.ini(self.silent.port))

    def wait_in_flight(self):
        if self.silent_after_data:
            self.silent.wait_message()
        else:
            self.silent.wait_mail_from()

    def start_working(self, spooler):
        spooler.write_ini(self.ini(self.working.port))

    def answered(self, answer):
        return answer == "Email Sent Successfully"


class SmsKind:
    """A SENDSMS row; the silent gateway never finishes the TLS handshake (the request never
    leaves), or reads the request and never answers it."""

    def __init__(self, request_sent, tmp_path):
        self.row = ("", "SENDSMS", "KEY|Alias|1155667788|Hola")
        self.request_sent = request_sent
        self.ca, self.env = trusted_ca(tmp_path)

    def __enter__(self):
        if self.request_sent:
            self.silent = HttpsServer(self.ca, silent=True).__enter__()
        else:
            self.silent = SilentPeer().__enter__()
        self.working = HttpsServer(self.ca, body=b'{"code":200,"message":"Enviado","id":1}')
        self.working.__enter__()
        return self

    def __exit__(self, *exc):
        self.working.__exit__(*exc)
        self.silent.__exit__(*exc)

    def received(self):
        sent = len(self.silent.received()) if self.request_sent else 0
        return sent + len(self.working.received())

    def start_cut(self, spooler):
        spooler.env.update(self.env)
        spooler.write_ini(f"[SMS]\nHOST=127.0.0.1:{self.silent.port}\n")

    def wait_in_flight(self):
        if self.request_sent:
            wait_until(lambda: len(self.silent.received()) == 1, "the request never came")
        else:
            wait_until(lambda: self.silent.connections == 1, "the spooler never connected")

    def start_working(self, spooler):
        spooler.write_ini(f"[SMS]\nHOST={self.working.host}\n")

    def answered(self, answer):
        return answer == "code:200|message:Enviado"


# kind, whether the row is kept unread, and the answer a read row holds
CASES = {
    "a Hasar query, though it left": (
        lambda tmp: HasarKind("CONSULTARESTADO", "", "hang"), True, None),
    "a Hasar command that never left": (
        lambda tmp: HasarKind("IMPRIMIRTEXTOFISCAL", '{"Texto":"uno"}', "silent"), True, None),
    "a Hasar command that left": (
        lambda tmp: HasarKind("IMPRIMIRTEXTOFISCAL", '{"Texto":"uno"}', "hang"), False, ""),
    "a mail whose data never went": (
        lambda tmp: MailKind(silent_after_data=False), True, None),
    "a mail whose data went, its answer awaited": (
        lambda tmp: MailKind(silent_after_data=True), False, MAIL_CUT),
    "an SMS whose request never left": (
        lambda tmp: SmsKind(request_sent=False, tmp_path=tmp), True, None),
    "an SMS whose request left": (
        lambda tmp: SmsKind(request_sent=True, tmp_path=tmp), False, SMS_CUT),
}


# SIGTERM is the orderly stop; SIGHUP the end of the session, which cuts the row in flight the
# same way and then ends without the rest of the shut-down.
@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
@pytest.mark.parametrize("case", list(CASES))
def test_the_row_in_flight_at_a_stop_runs_again_only_when_it_cannot_have_reached_its_peer(
        spooler, tmp_path, case, sig):
    make, kept, cut_answer = CASES[case]
    with make(tmp_path) as kind:
        kind.start_cut(spooler)
        spooler.start()
        key = spooler.insert(*kind.row)
        kind.wait_in_flight()
        before = kind.received()
        assert signal_and_wait(spooler, sig) == 0
        row = spooler.row(key)
        if kept:
            assert row[4:] == (0, ""), row
        else:
            assert row[4] == 1, row
            assert row[5].startswith(cut_answer), row
        # The end of the session saves no window position; the orderly stop does.
        saved = "[Main]" in (spooler.workdir / "KVRSpooler.INI").read_text()
        assert saved == (sig == signal.SIGTERM)

        # The next start, against a working peer.
        kind.start_working(spooler)
        spooler.start()
        if kept:
            assert kind.answered(spooler.wait_read(key, timeout=30)), spooler.row(key)
            assert kind.received() == before + 1
        else:
            spooler.wait_read(spooler.insert("Other", "SENTINEL"), timeout=30)
            assert kind.received() == before
            assert spooler.row(key)[4:] == row[4:]
        assert spooler.stop() == 0


def _epson_states(spooler):
    """How many ObtenerEstado commands the emulated Epson printer received."""
    path = spooler.workdir / "epson.log"
    lines = path.read_text(encoding="utf-8").splitlines() if path.exists() else []
    return sum(json.loads(line)["command"] == "ObtenerEstado" for line in lines)


def test_sighup_in_a_long_pass_of_epson_rows_ends_before_the_next_row(spooler):
    rows = 3000
    spooler.env["KVR_EPSON_LOG"] = str(spooler.workdir / "epson.log")
    spooler.start()
    db = sqlite3.connect(spooler.table, timeout=15, isolation_level=None)
    db.execute("BEGIN IMMEDIATE")
    for _ in range(rows):
        db.execute("INSERT INTO Request(TEMPLATE, METHOD) VALUES ('Epson', 'OBTENERESTADO')")
    db.execute("COMMIT")
    read = "SELECT count(*) FROM Request WHERE READ <> 0"
    wait_until(lambda: db.execute(read).fetchone()[0] >= 20, "the pass did not start", 60)
    assert signal_and_wait(spooler, signal.SIGHUP) == 0
    done = db.execute(read).fetchone()[0]
    assert done < rows, "the pass ran to its end"
    # Every row the printer received was written; none was half done.
    assert _epson_states(spooler) == done
    assert not (spooler.workdir / "KVRSpooler.INI").exists()

    spooler.start()
    wait_until(lambda: db.execute(read).fetchone()[0] == rows, "rows left unread", 120)
    assert spooler.stop() == 0
    db.close()
    assert _epson_states(spooler) == rows
