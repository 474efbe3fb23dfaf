"""The request table's edges: keys at the ends of the range, rows the writer touches while they
run, write-backs the table refuses and two spoolers on one table. Every test is bounded in time."""

import json
import shutil
import signal
import sqlite3
import time

import pytest

from conftest import SCHEMA, Spooler
from hasar_emulator import HasarEmulator


@pytest.fixture
def printer():
    emulator = HasarEmulator().start()
    yield emulator
    emulator.stop()


def _hasar(spooler, printer):
    spooler.write_ini(f"[FISCAL]\nURL={printer.address}\nDEBUG=0\n")
    spooler.start()


def _ids(printer, name="ConsultarEstado"):
    return [entry["params"].get("Id") for entry in printer.log() if entry["name"] == name]


def _insert_at(spooler, key, method, params):
    with spooler.connect() as db:
        db.execute("INSERT INTO Request(CODIGOREQUEST, TEMPLATE, METHOD, PARAMETERS) "
                   "VALUES (?, 'Hasar', ?, ?)", (key, method, params))


def test_the_smallest_and_the_largest_key_run_once(spooler, printer):
    _hasar(spooler, printer)
    keys = [-9223372036854775808, 9223372036854775807]
    for i, key in enumerate(keys, 1):
        _insert_at(spooler, key, "CONSULTARESTADO", json.dumps({"Id": i}))
    for key in keys:
        assert spooler.wait_read(key, timeout=10).startswith('{"ConsultarEstado":')
    # Later passes read past both without running either again.
    with spooler.connect() as db:
        db.execute("INSERT INTO Request(CODIGOREQUEST, TEMPLATE, METHOD) VALUES (0, 'Other', 'X')")
    spooler.wait_read(0, timeout=10)
    assert spooler.stop() == 0
    assert sorted(_ids(printer)) == [1, 2]


def _wait_for_command(printer, count, timeout=10):
    deadline = time.monotonic() + timeout
    while len(printer.log()) < count:
        assert time.monotonic() < deadline, "the command did not reach the printer"
        time.sleep(0.01)


@pytest.mark.parametrize("change,sent", [
    # The writer marks its row while the command is at the printer: the spooler's READ and answer
    # are written over the mark, and the command is not sent again.
    ("ANSWER = 'pendiente'", [1]),
    ("READ = 2", [1]),
    # A rewritten request is a new one: it runs again.
    ("PARAMETERS = '{\"Id\":2}'", [1, 2]),
])
def test_a_row_the_writer_touches_while_its_command_is_at_the_printer(spooler, printer, change,
                                                                      sent):
    printer.fault("slow", seconds=2, count=1)
    _hasar(spooler, printer)
    key = spooler.insert("Hasar", "CONSULTARESTADO", json.dumps({"Id": 1}))
    _wait_for_command(printer, 1)
    with spooler.connect() as db:
        touched = db.execute(f"UPDATE Request SET {change} WHERE CODIGOREQUEST = ? AND READ = 0",
                             (key,)).rowcount
    assert touched == 1, "the row was written back before the writer touched it"
    deadline = time.monotonic() + 15
    while spooler.row(key)[4] != 1:
        assert time.monotonic() < deadline, "the row was not written back"
        time.sleep(0.05)
    answer = spooler.row(key)[5]
    # A later pass has gone by.
    spooler.wait_read(spooler.insert("Other", "SENTINEL"), timeout=10)
    assert spooler.stop() == 0
    assert _ids(printer) == sent
    assert answer.startswith('{"ConsultarEstado":'), answer


# --- Two spoolers, one table ---------------------------------------------------------------------

def _epson_commands(path):
    if not path.exists():
        return []
    return [json.loads(line)["command"] for line in path.read_text(encoding="utf-8").splitlines()
            if json.loads(line)["command"] != "SetPort"]


def _insert_rows(spooler, first_id, count):
    keys = []
    for i in range(first_id, first_id + count):
        keys.append(spooler.insert("Hasar", "CONSULTARESTADO", json.dumps({"Id": i})))
        keys.append(spooler.insert("Epson", "AVANCEPAPEL"))
    return keys


def _wait_trace(spooler, text, timeout=10):
    deadline = time.monotonic() + timeout
    while text not in spooler.stderr():
        assert time.monotonic() < deadline, spooler.stderr()
        time.sleep(0.05)


def test_two_spoolers_on_one_table_run_each_row_once(spooler, printer, tmp_path):
    """Two spoolers each with their own single-instance lock (another XDG_RUNTIME_DIR) share one
    folder: the first serves the table, the second runs nothing until the first has ended."""
    spooler.env["KVR_EPSON_LOG"] = str(tmp_path / "epson-first.log")
    _hasar(spooler, printer)
    second_run = tmp_path / "second-run"
    second_run.mkdir()
    second = Spooler(tmp_path, env={"XDG_RUNTIME_DIR": str(second_run),
                                    "KVR_EPSON_LOG": str(tmp_path / "epson-second.log")})
    second.stderr_path = tmp_path / "second-stderr.txt"
    try:
        second.start()
        _wait_trace(second, f"Request.tps is served by another spooler (pid {spooler.proc.pid}):"
                            " this one executes no request while it does.")
        keys = _insert_rows(spooler, 1, 10)
        for key in keys:
            spooler.wait_read(key, timeout=15)
        assert spooler.stop() == 0
        assert second.proc.poll() is None
        keys = _insert_rows(spooler, 11, 5)
        for key in keys:
            second.wait_read(key, timeout=15)
        _wait_trace(second, "Request.tps is no longer served by another spooler")
        assert second.stop() == 0
    finally:
        second.stop()
    assert sorted(_ids(printer)) == list(range(1, 16))
    assert _epson_commands(tmp_path / "epson-first.log") == ["AvancePapel"] * 10
    assert _epson_commands(tmp_path / "epson-second.log") == ["AvancePapel"] * 5
    # Told once, not at every pass.
    assert second.stderr().count("is served by another spooler") == 1


# --- Write-backs the table refuses ---------------------------------------------------------------

WRITER_TABLE = """
CREATE TABLE Request (CODIGOREQUEST INTEGER PRIMARY KEY, TEMPLATE TEXT NOT NULL DEFAULT '',
  METHOD TEXT NOT NULL DEFAULT '', PARAMETERS TEXT NOT NULL DEFAULT '',
  READ INTEGER NOT NULL DEFAULT 0, ANSWER TEXT NOT NULL DEFAULT '' {answer});
CREATE INDEX RequestUnread ON Request(CODIGOREQUEST) WHERE READ = 0;
{trigger}
"""


def _writer_table(spooler, answer="", trigger=""):
    db = sqlite3.connect(spooler.table)
    db.executescript(WRITER_TABLE.format(answer=answer, trigger=trigger))
    db.close()


@pytest.mark.parametrize("answer,trigger", [
    ("CHECK (ANSWER NOT LIKE '{%')", ""),
    ("", "CREATE TRIGGER Refuse BEFORE UPDATE OF ANSWER ON Request WHEN NEW.ANSWER <> '' "
         "BEGIN SELECT RAISE(ABORT, 'no answers here'); END;"),
])
def test_a_table_that_refuses_the_answer_gets_the_row_marked_read(spooler, printer, answer,
                                                                  trigger):
    _writer_table(spooler, answer, trigger)
    _hasar(spooler, printer)
    key = spooler.insert("Hasar", "CONSULTARESTADO", json.dumps({"Id": 1}))
    assert spooler.wait_read(key, timeout=10) == ""
    assert spooler.stop() == 0
    # Not sent again after a restart either.
    spooler.start()
    spooler.wait_read(spooler.insert("Other", "SENTINEL"), timeout=10)
    assert spooler.stop() == 0
    assert _ids(printer) == [1]
    err = spooler.stderr()
    assert f"Request.tps: row {key} refused its answer (" in err
    assert "it is marked read without it. The answer was: {\"ConsultarEstado\":" in err


def test_a_key_that_comes_to_hold_another_request_runs_it(spooler, printer):
    _writer_table(spooler, trigger="CREATE TRIGGER Refuse BEFORE UPDATE ON Request "
                                   "BEGIN SELECT RAISE(ABORT, 'closed'); END;")
    _hasar(spooler, printer)
    _insert_at(spooler, 5, "CONSULTARESTADO", json.dumps({"Id": 1}))
    _wait_for_command(printer, 1)
    # The write-back fails for a few passes, then the writer replaces the row under its key.
    _wait_trace(spooler, "Record was not updated")
    time.sleep(2.5)
    with spooler.connect() as db:
        db.executescript("DROP TRIGGER Refuse; DELETE FROM Request WHERE CODIGOREQUEST = 5;")
        db.execute("INSERT INTO Request(CODIGOREQUEST, TEMPLATE, METHOD, PARAMETERS) "
                   "VALUES (5, 'Hasar', 'CONSULTARESTADO', ?)", (json.dumps({"Id": 2}),))
    answer = spooler.wait_read(5, timeout=10)
    spooler.wait_read(spooler.insert("Other", "SENTINEL"), timeout=10)
    assert spooler.stop() == 0
    assert _ids(printer) == [1, 2]
    assert answer.startswith('{"ConsultarEstado":'), answer
    err = spooler.stderr()
    # Told when it started and when it ended, not at every pass.
    assert err.count("Record was not updated") == 1, err
    assert "Request.tps: rows are written back again; the failure lasted " in err


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
@pytest.mark.parametrize("writer_lets_go", [True, False])
def test_a_stop_while_the_writer_holds_the_table_tries_the_kept_answer_once_more(
        spooler, printer, writer_lets_go, sig):
    """The writer holds its write lock past the write-back's 10 s wait, and the spooler is told to
    stop (or the session ends) meanwhile: the kept answer is tried again before the end, for up
    to 10 s."""
    _hasar(spooler, printer)
    db = sqlite3.connect(spooler.table, timeout=15, isolation_level=None)
    key = db.execute("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) VALUES "
                     "('Hasar', 'IMPRIMIRTEXTOFISCAL', ?)", (json.dumps({"Id": 1}),)).lastrowid
    db.execute("BEGIN IMMEDIATE")
    try:
        _wait_for_command(printer, 1)
        # The exchange is over in milliseconds; the write-back then waits for the writer.
        time.sleep(1)
        spooler.proc.send_signal(sig)
        if writer_lets_go:
            time.sleep(12)
            db.execute("ROLLBACK")
        code = spooler.proc.wait(timeout=30)
    finally:
        if db.in_transaction:
            db.execute("ROLLBACK")
        db.close()
    spooler.stop()
    assert code == 0
    err = spooler.stderr()
    lost = f"Request.tps: row {key} could not be written back before the end; its answer was: "
    if writer_lets_go:
        assert spooler.row(key)[4] == 1
        assert lost not in err
    else:
        assert spooler.row(key)[4] == 0
        assert lost in err
    assert _ids(printer, "ImprimirTextoFiscal") == [1]


# --- A table the writer replaces or deletes --------------------------------------------------------


def _old_rows(spooler, count):
    keys = [spooler.insert("Other", f"OLD{i}") for i in range(count)]
    for key in keys:
        spooler.wait_read(key, timeout=10)


@pytest.mark.parametrize("how", ["renamed over", "deleted"])
def test_a_table_made_anew_holds_its_own_rows(spooler, tmp_path, how):
    """The old table's journal stays at the table's name when its file goes: the file now there
    must not take up the old file's rows, and a writer that kept the old file open must not bar
    the new one."""
    spooler.start()
    _old_rows(spooler, 5)
    holder = sqlite3.connect(spooler.table)
    holder.execute("SELECT count(*) FROM Request").fetchone()
    try:
        if how == "renamed over":
            new = tmp_path / "new.tps"
            db = sqlite3.connect(new)
            db.executescript(SCHEMA)
            db.execute("INSERT INTO Request(CODIGOREQUEST, TEMPLATE, METHOD) "
                       "VALUES (100, 'Other', 'NEW')")
            db.commit()
            db.close()
            new.rename(spooler.table)
            _wait_trace(spooler, "Request.tps now names another file: the table is opened again.")
        else:
            spooler.table.unlink()
            _wait_trace(spooler, "Request.tps was deleted: the table is opened again.")
            deadline = time.monotonic() + 10
            while not spooler._has_table():
                assert time.monotonic() < deadline, spooler.stderr()
                time.sleep(0.05)
            with spooler.connect() as db:
                db.execute("INSERT INTO Request(CODIGOREQUEST, TEMPLATE, METHOD) "
                           "VALUES (100, 'Other', 'NEW')")
        spooler.wait_read(100, timeout=10)
    finally:
        holder.close()
    with spooler.connect() as db:
        assert db.execute("SELECT CODIGOREQUEST, METHOD FROM Request").fetchall() == [(100, "NEW")]
    assert spooler.stop() == 0
    assert "disk I/O error" not in spooler.stderr()


def _good_table(path, key):
    db = sqlite3.connect(path)
    db.executescript(SCHEMA)
    db.execute("INSERT INTO Request(CODIGOREQUEST, TEMPLATE, METHOD) VALUES (?, 'Other', 'NEW')",
               (key,))
    db.commit()
    db.close()


def _half_copied(path):
    _good_table(path, 1)
    data = path.read_bytes()
    path.write_bytes(data[:len(data) // 2])


@pytest.mark.parametrize("make_bad", [
    lambda path: path.write_bytes(b"not a table yet, the writer is still at it\n" * 100),
    _half_copied,
], ids=["not a database", "half copied"])
@pytest.mark.parametrize("put", [
    lambda good, table: good.rename(table),
    # The same file written over: only its contents tell that it changed.
    lambda good, table: shutil.copyfile(good, table),
], ids=["renamed", "copied in place"])
def test_a_table_that_cannot_be_opened_again_is_tried_again(spooler, tmp_path, make_bad, put):
    """The writer puts a file at the table's name that is not yet a table, then the table: the
    spooler goes on without a restart and runs the new table's row."""
    spooler.start()
    _old_rows(spooler, 1)
    bad = tmp_path / "bad.tps"
    make_bad(bad)
    bad.rename(spooler.table)
    failed = "Request.tps could not be opened again; it is tried again at later passes: "
    _wait_trace(spooler, failed)
    # Passes go by while the file stays as it is: the failure is told once.
    time.sleep(2.5)
    assert spooler.proc.poll() is None, spooler.stderr()
    good = tmp_path / "good.tps"
    _good_table(good, 100)
    put(good, spooler.table)
    assert spooler.wait_read(100, timeout=10) == ""
    _wait_trace(spooler, "Request.tps is open again.")
    assert spooler.stop() == 0
    err = spooler.stderr()
    assert err.count(failed) == 1, err
    assert "Press OK to end this application" not in err
