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
