"""Faults around the spooler: locked tables, bursts, kills. Every test is bounded in time."""

import json
import pathlib
import signal
import sqlite3
import subprocess
import sys
import threading
import time
import urllib.request

import pytest

from hasar_emulator import HasarEmulator

NOTICES = ("Record not read", "Record Retrieval Error", "Record was not updated",
           "Record Was Not Updated", "File Access Error")


def test_a_writer_holding_the_table_for_five_seconds_only_delays_the_spooler(spooler):
    spooler.start()
    spooler.wait_read(spooler.insert("Other", "first"), timeout=10)
    db = sqlite3.connect(spooler.table, timeout=15, isolation_level=None)
    keys = []
    for i in range(10):
        keys.append(db.execute("INSERT INTO Request(TEMPLATE, METHOD) VALUES ('Other', ?)",
                               (f"M{i}",)).lastrowid)
    # The rows are visible; the next pass executes them and must wait to write their answers.
    db.execute("BEGIN EXCLUSIVE")
    db.execute("INSERT INTO Request(TEMPLATE, METHOD) VALUES ('Other', 'inside')")
    locked_at = time.monotonic()
    time.sleep(5)
    unread_while_locked = db.execute(
        "SELECT count(*) FROM Request WHERE READ = 0 AND METHOD LIKE 'M%'").fetchone()[0]
    db.execute("COMMIT")
    db.close()
    for key in keys:
        spooler.wait_read(key, timeout=15)
    assert unread_while_locked == 10
    assert time.monotonic() - locked_at >= 5
    with spooler.connect() as check:
        deadline = time.monotonic() + 5
        while check.execute("SELECT count(*) FROM Request WHERE READ = 0").fetchone()[0]:
            assert time.monotonic() < deadline
            time.sleep(0.1)
    assert spooler.stop() == 0
    err = spooler.stderr()
    assert not [n for n in NOTICES if n in err], err


# --- Hasar bursts ------------------------------------------------------------------------------

def _id_params(i):
    return json.dumps({"Id": i}, separators=(",", ":"))


def _insert_burst(spooler, rows):
    """Inserts `rows` CONSULTARESTADO rows in one transaction; row i carries {"Id": i}."""
    db = sqlite3.connect(spooler.table, timeout=15, isolation_level=None)
    db.execute("BEGIN IMMEDIATE")
    for i in range(1, rows + 1):
        db.execute("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) "
                   "VALUES ('Hasar', 'CONSULTARESTADO', ?)", (_id_params(i),))
    db.execute("COMMIT")
    db.close()


def _read_count(db):
    return db.execute("SELECT count(*) FROM Request WHERE READ <> 0").fetchone()[0]


def _wait_all_read(spooler, timeout):
    with spooler.connect() as db:
        deadline = time.monotonic() + timeout
        while db.execute("SELECT count(*) FROM Request WHERE READ = 0").fetchone()[0]:
            assert time.monotonic() < deadline, "rows left unread"
            if spooler.proc.poll() is not None:
                raise AssertionError("spooler ended: " + spooler.stderr())
            time.sleep(0.05)


def _restart_until_all_read(spooler, columns, timeout):
    """Starts the spooler again, waits until every row is read, stops it and returns the rows."""
    spooler.start()
    _wait_all_read(spooler, timeout=timeout)
    assert spooler.stop() == 0
    with spooler.connect() as db:
        return db.execute(f"SELECT {columns} FROM Request ORDER BY CODIGOREQUEST").fetchall()


def _executed_ids(log, name="ConsultarEstado"):
    """The Ids of the commands the printer received, in arrival order."""
    return [entry["params"]["Id"] for entry in log if entry["name"] == name]


@pytest.fixture
def printer():
    emulator = HasarEmulator().start()
    yield emulator
    emulator.stop()


def test_kill_9_in_a_burst_repeats_at_most_the_row_in_flight(spooler, printer):
    rows = 2000
    spooler.write_ini(f"[FISCAL]\nURL={printer.address}\nDEBUG=0\n")
    spooler.start()
    _insert_burst(spooler, rows)
    with spooler.connect() as db:
        deadline = time.monotonic() + 60
        while _read_count(db) < rows // 5:
            assert time.monotonic() < deadline, "the burst did not start"
            time.sleep(0.005)
    spooler.proc.send_signal(signal.SIGKILL)
    spooler.proc.wait(timeout=10)
    spooler.stop()
    with spooler.connect() as db:
        done_at_kill = _read_count(db)
        in_flight = db.execute("SELECT min(CODIGOREQUEST) FROM Request WHERE READ = 0"
                               ).fetchone()[0]
    assert done_at_kill < rows, "the kill came after the burst"

    answers = _restart_until_all_read(spooler, "CODIGOREQUEST, READ, ANSWER", timeout=120)
    assert len(answers) == rows
    assert all(read == 1 and answer.startswith('{"ConsultarEstado":')
               for _, read, answer in answers)
    # Keys and Ids both count from 1. The row in flight reached the printer before the kill or
    # not: either way every row is executed in key order, that one perhaps twice, no other.
    executed = _executed_ids(printer.log())
    assert executed in (list(range(1, rows + 1)),
                        list(range(1, in_flight + 1)) + list(range(in_flight, rows + 1)))


def test_a_writer_inserting_500_rows_a_second_for_a_minute(spooler, printer):
    rate, seconds = 500, 60
    rows = rate * seconds
    spooler.write_ini(f"[FISCAL]\nURL={printer.address}\nDEBUG=0\n")
    spooler.start()
    errors = []

    def write():
        try:
            db = sqlite3.connect(spooler.table, timeout=15, isolation_level=None)
            start = time.monotonic()
            for i in range(1, rows + 1):
                pause = start + i / rate - time.monotonic()
                if pause > 0:
                    time.sleep(pause)
                db.execute("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) "
                           "VALUES ('Hasar', 'CONSULTARESTADO', ?)", (_id_params(i),))
            db.close()
        except Exception as error:  # reported by the test below
            errors.append(error)

    writer = threading.Thread(target=write)
    writer.start()
    writer.join(timeout=seconds + 60)
    assert not writer.is_alive() and not errors, errors
    _wait_all_read(spooler, timeout=60)
    assert spooler.stop() == 0
    with spooler.connect() as db:
        table = db.execute("SELECT PARAMETERS, READ, ANSWER FROM Request ORDER BY CODIGOREQUEST"
                           ).fetchall()
    assert [json.loads(params)["Id"] for params, _, _ in table] == list(range(1, rows + 1))
    assert all(read == 1 and answer.startswith('{"ConsultarEstado":') for _, read, answer in table)
    # Exactly once each, in key order.
    assert _executed_ids(printer.log()) == list(range(1, rows + 1))
    err = spooler.stderr()
    assert not [n for n in NOTICES if n in err], err


class EmulatorProcess:
    """The emulator in a process of its own, so that it can go down for real and come back."""

    def __init__(self, port=0):
        self.proc = subprocess.Popen(
            [sys.executable, str(pathlib.Path(__file__).with_name("hasar_emulator.py")),
             "--port", str(port)], stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        self.address = line.strip().rsplit(" ", 1)[-1]
        self.port = int(self.address.rsplit(":", 1)[1])

    def log(self):
        with urllib.request.urlopen(f"http://{self.address}/log", timeout=10) as answer:
            return json.load(answer)["commands"]

    def kill(self):
        self.proc.kill()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


def test_a_printer_that_goes_down_and_comes_back_in_a_burst(spooler):
    printer = EmulatorProcess()
    spooler.write_ini(f"[FISCAL]\nURL={printer.address}\nDEBUG=0\n")
    spooler.start()
    # Each command row is followed by two read-backs of the error it left.
    commands = 2000
    db = sqlite3.connect(spooler.table, timeout=15, isolation_level=None)
    db.execute("BEGIN IMMEDIATE")
    for i in range(1, commands + 1):
        for method, params in (("CONSULTARESTADO", _id_params(i)), ("ERRORMESSAGE", ""),
                               ("ERRORURL", "")):
            db.execute("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) VALUES ('Hasar', ?, ?)",
                       (method, params))
    db.execute("COMMIT")
    back = None
    try:
        deadline = time.monotonic() + 60
        while _read_count(db) < 300:
            assert time.monotonic() < deadline, "the burst did not start"
            time.sleep(0.005)
        printer.kill()
        down_at = _read_count(db)
        while _read_count(db) < down_at + 90:
            assert time.monotonic() < deadline, "the spooler stopped while the printer was down"
            time.sleep(0.005)
        back = EmulatorProcess(printer.port)
        up_at = _read_count(db)
        assert up_at < 3 * commands, "the burst ended before the printer came back"
        _wait_all_read(spooler, timeout=120)
        received = _executed_ids(back.log())
    finally:
        if back is not None:
            back.kill()
        if printer.proc.poll() is None:
            printer.kill()
    rows = db.execute("SELECT METHOD, PARAMETERS, ANSWER FROM Request ORDER BY CODIGOREQUEST"
                      ).fetchall()
    db.close()
    assert spooler.stop() == 0

    url = f"http://127.0.0.1:{printer.port}/fiscal.json"
    states = []
    for at in range(0, len(rows), 3):
        (_, params, answer), (_, _, message), (_, _, error_url) = rows[at:at + 3]
        if answer:
            # The printer's answer, and no error behind it.
            assert answer.startswith('{"ConsultarEstado":') and message == error_url == ""
            states.append(("up", json.loads(params)["Id"]))
        else:
            # No answer: the command answers the empty text, the error fields hold the library's.
            assert message and error_url == url, (message, error_url)
            states.append(("down", json.loads(params)["Id"]))
    # Answered, then failed, then answered again: one stretch each, in key order.
    runs = [state for i, (state, _) in enumerate(states) if i == 0 or states[i - 1][0] != state]
    assert runs == ["up", "down", "up"]
    # The printer that came back received exactly the rows after the stretch, once each.
    first_down = [state for state, _ in states].index("down")
    assert received == [i for state, i in states[first_down:] if state == "up"]


# --- Whatever the writer stored ----------------------------------------------------------------

def _printer_ids(log, name="ConsultarEstado"):
    """The Id of every command the printer received (None for a command without one)."""
    return [entry["params"].get("Id") if isinstance(entry["params"], dict) else None
            for entry in log if entry["name"] == name]


def test_blob_values_are_read_as_text_and_run_once(spooler, printer):
    """A writer that binds bytes stores BLOBs even in TEXT columns; each row runs once."""
    spooler.write_ini(f"[FISCAL]\nURL={printer.address}\nDEBUG=0\n")
    spooler.start()
    rows = [  # TEMPLATE, METHOD, PARAMETERS, ANSWER
        ("Hasar", b"CONSULTARESTADO", '{"Id":1}', ""),
        ("Hasar", "CONSULTARESTADO", b'{"Id":2}', ""),
        ("Hasar", "CONSULTARESTADO", '{"Id":3}', b"old"),
        (b"Hasar", "CONSULTARESTADO", '{"Id":4}', b""),
        ("Hasar", "CONSULTARESTADO", b"", ""),
        ("Nowhere", b"X", b"", "\u65e5\u672c\u8a9e \u2713 keep".encode("utf-8")),
    ]
    with spooler.connect() as db:
        keys = [db.execute("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS, ANSWER) "
                           "VALUES (?, ?, ?, ?)", row).lastrowid for row in rows]
    answers = [spooler.wait_read(key, timeout=10) for key in keys]
    # A later pass has read past every one of them.
    spooler.wait_read(spooler.insert("Other", "SENTINEL"), timeout=10)
    assert sorted(_printer_ids(printer.log()), key=str) == [1, 2, 3, 4, None]
    for answer in answers[:5]:
        assert answer.startswith('{"ConsultarEstado":'), answer
    with spooler.connect() as db:
        stored = db.execute("SELECT typeof(TEMPLATE), typeof(METHOD), typeof(PARAMETERS), "
                            "READ FROM Request ORDER BY CODIGOREQUEST").fetchall()
        kept = db.execute("SELECT ANSWER FROM Request WHERE CODIGOREQUEST = ?",
                          (keys[-1],)).fetchone()[0]
    # What the spooler did not set is left exactly as the writer stored it.
    assert [row[:3] for row in stored[:6]] == [
        tuple("blob" if isinstance(v, bytes) else "text" for v in row[:3]) for row in rows]
    assert all(row[3] == 1 for row in stored)
    assert kept == rows[-1][3]
    assert "Record Was Not Updated" not in spooler.stderr()


# --- A bounded stop ----------------------------------------------------------------------------

def test_sigterm_while_a_writer_keeps_adding_slow_rows_ends_promptly(spooler, printer):
    """Each row takes 0.5 s at the printer and the writer never stops adding rows: the stop
    ends the pass at the row in flight; a restart runs the rest, each row once, and the query the
    stop cut short once more."""
    printer.fault("slow", seconds=0.5, count=10000)
    spooler.write_ini(f"[FISCAL]\nURL={printer.address}\nDEBUG=0\n")
    spooler.start()
    stop_writing = threading.Event()
    written = []

    def write():
        db = sqlite3.connect(spooler.table, timeout=15, isolation_level=None)
        i = 0
        while not stop_writing.is_set() and i < 400:
            i += 1
            db.execute("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) "
                       "VALUES ('Hasar', 'CONSULTARESTADO', ?)", (_id_params(i),))
            written.append(i)
            time.sleep(0.05)
        db.close()

    writer = threading.Thread(target=write)
    writer.start()
    try:
        with spooler.connect() as db:
            deadline = time.monotonic() + 30
            while _read_count(db) < 3:
                assert time.monotonic() < deadline, "the rows did not start"
                time.sleep(0.02)
        asked = time.monotonic()
        spooler.proc.send_signal(signal.SIGTERM)
        code = spooler.proc.wait(timeout=30)
        took = time.monotonic() - asked
    finally:
        stop_writing.set()
        writer.join(timeout=10)
    spooler.stop()
    assert code == 0
    # The row in flight (0.5 s) and the orderly shut-down; a pass that ran on with the writer
    # would take 0.5 s for every row the writer added meanwhile.
    assert took < 4, took
    with spooler.connect() as db:
        unread = db.execute("SELECT count(*) FROM Request WHERE READ = 0").fetchone()[0]
    assert unread > 0, "the writer's rows were all done before the stop"

    with printer.emulator.lock:
        printer.emulator.faults.clear()
    table = _restart_until_all_read(spooler, "PARAMETERS, READ, ANSWER", timeout=60)
    assert [json.loads(params)["Id"] for params, _, _ in table] == written
    assert all(read == 1 for _, read, _ in table)
    # The stop cuts the query in flight short: a query cannot have changed the printer, so its row
    # stays unread and runs again after the restart. Every row has its printer's answer.
    assert all(answer.startswith('{"ConsultarEstado":') for _, _, answer in table)
    # None lost, in key order across the restart; only that query can have reached the printer
    # twice, once on each side of the restart.
    received = _printer_ids(printer.log())
    twice = [i for before, i in zip(received, received[1:]) if before == i]
    assert len(twice) <= 1, twice
    assert [i for k, i in enumerate(received) if k == 0 or received[k - 1] != i] == written
