"""The request table's edges: keys at the ends of the range, rows the writer touches while they
run, write-backs the table refuses and two spoolers on one table. Every test is bounded in time."""

import json
import sqlite3
import time

import pytest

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
