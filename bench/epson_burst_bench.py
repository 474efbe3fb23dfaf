#!/usr/bin/python3
"""A burst of Epson rows through the real spooler: what the printer's memory file costs a row.

Two kinds of rows, in turn, in rounds: IMPRIMIRITEM on an open ticket (every one changes the
printer's state, so every one replaces EpsonPrinter.state) and OBTENERESTADO (changes nothing,
writes no file). Both pay the same request-table work (the row read, the answer written in WAL
with synchronous=FULL), so the difference of their medians is the memory's cost per row. Each
burst is inserted in one transaction and carried out in one pass; it is timed on the table, from
the first row marked read to the last, over the rows in between.

Usage: /usr/bin/python3 bench/epson_burst_bench.py [--rows 2000] [--rounds 5]
                                                   [--build build-bench]
"""

import argparse
import pathlib
import sqlite3
import statistics
import tempfile
import time

from spooler_process import spooler_process

REPO = pathlib.Path(__file__).resolve().parent.parent


def image(width, fields):
    text = [" "] * width
    for first, value in fields.items():
        text[first - 1:first - 1 + len(value)] = value
    return "".join(text)


OPEN_TICKET = ("ABRIRDOCUMENTO", image(205, {165: "83"}))
ITEM = ("IMPRIMIRITEM", image(902, {493: "1", 534: "1.00", 575: "21.00"}))
STATUS = ("OBTENERESTADO", "")


def insert(table, rows):
    with sqlite3.connect(table, timeout=30) as db:
        return [db.execute("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) VALUES (?, ?, ?)",
                           ("Epson", method, parameters)).lastrowid
                for method, parameters in rows]


def read_at(table, key, poll):
    """The time the row was first seen marked read."""
    with sqlite3.connect(table, timeout=30) as db:
        deadline = time.monotonic() + 600
        while time.monotonic() < deadline:
            if db.execute("SELECT READ FROM Request WHERE CODIGOREQUEST = ?",
                          (key,)).fetchone()[0]:
                return time.monotonic()
            time.sleep(poll)
    raise AssertionError(f"row {key} was not carried out")


def burst(table, row, rows):
    keys = insert(table, [row] * rows)
    first = read_at(table, keys[0], 0.0005)
    last = read_at(table, keys[-1], 0.002)
    return (last - first) * 1e6 / (rows - 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--build", default="build-bench")
    args = parser.parse_args()
    binary = REPO / args.build / "kvrspooler"

    with tempfile.TemporaryDirectory(dir=REPO / args.build) as work:
        work = pathlib.Path(work)
        ini = "[FISCAL]\nDEBUG=0\n"
        with spooler_process(binary, work, ini, stop_timeout=10) as (_, table):
            read_at(table, insert(table, [OPEN_TICKET])[0], 0.01)
            results = {"IMPRIMIRITEM": [], "OBTENERESTADO": []}
            for _ in range(args.rounds):
                for row in (ITEM, STATUS):
                    results[row[0]].append(burst(table, row, args.rows))
        memory = (work / "EpsonPrinter.state").read_text()
        assert f"items={args.rows * args.rounds}" in memory, memory

    medians = {}
    for name, values in results.items():
        medians[name] = statistics.median(values)
        rounds = ", ".join(f"{v:.0f}" for v in values)
        print(f"{name:14} {medians[name]:7.0f} us per row ({rounds})")
    print(f"the memory file: {medians['IMPRIMIRITEM'] - medians['OBTENERESTADO']:.0f} us per row")


if __name__ == "__main__":
    main()
