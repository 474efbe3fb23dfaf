#!/usr/bin/python3
"""A burst of Hasar rows through the real spooler, beside the raw row loop, in one run.

Both talk to the same Hasar emulator process (tests/hasar_emulator.py) on loopback. The raw loop
(bench/raw_row_loop) does only what a row must do: one HTTP round trip and one SQLite UPDATE in WAL
with synchronous=FULL. The spooler gets the same rows inserted in one transaction and carries them
out in one pass. Two bursts: "states", CONSULTARESTADO queries with the parameters {"Id":i}, which
keep one connection open; and "tickets", whole tickets (AbrirDocumento, five ImprimirItem,
ImprimirPago, CerrarDocumento), each command on a connection of its own in both, because a command
that changes the printer is never sent on a connection that might have gone stale. A second raw loop adds what the spooler must also do for a Hasar row: read the row, in a
transaction of its own, and write the answer file. All are timed alike, at the printer: from the
arrival of the first command to the last, over the rows in between, on the emulator's clock;
nothing polls the table meanwhile. They run in turn, in rounds, so that a slower minute of the
machine hits them all; the medians are compared.

Usage: /usr/bin/python3 bench/hasar_burst_bench.py [--rows 10000] [--rounds 5] [--parts]
                                                   [--build build-bench]
                                                   [--bursts states,tickets]
"""

import argparse
import json
import pathlib
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from spooler_process import spooler_process

REPO = pathlib.Path(__file__).resolve().parent.parent


def start_emulator():
    proc = subprocess.Popen([sys.executable, str(REPO / "tests" / "hasar_emulator.py"),
                             "--port", "0"], stdout=subprocess.PIPE, text=True)
    address = proc.stdout.readline().strip().rsplit(" ", 1)[-1]
    return proc, address


def reset(address):
    request = urllib.request.Request(f"http://{address}/control", b'{"reset": true}',
                                     {"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10):
        pass


def printer_cost(address, rows):
    """Microseconds per row at the printer; checks that it saw every row once."""
    with urllib.request.urlopen(f"http://{address}/log", timeout=60) as answer:
        log = json.load(answer)["commands"]
    assert [entry["params"]["Id"] for entry in log] == list(range(1, rows + 1)), \
        f"the printer saw {len(log)} commands, not the rows in order"
    return (log[-1]["time"] - log[0]["time"]) * 1e6 / (rows - 1)


def row_of(i, burst):
    """Method and parameters of row i (from 1), as bench/raw_row_loop.cpp makes them."""
    if burst == "states":
        return "CONSULTARESTADO", {"Id": i}
    step = (i - 1) % 8
    if step == 0:
        return "ABRIRDOCUMENTO", {"Id": i, "CodigoComprobante": "TiqueFactura"}
    if step == 6:
        return "IMPRIMIRPAGO", {"Id": i, "Descripcion": "Efectivo", "Monto": "605.00"}
    if step == 7:
        return "CERRARDOCUMENTO", {"Id": i}
    return "IMPRIMIRITEM", {"Id": i, "Descripcion": "Yerba 1 kg", "Cantidad": "1",
                            "PrecioUnitario": "121.00", "AlicuotaIVA": "21.00"}


def raw_loop(binary, workdir, address, rows, mode="both", burst="states"):
    reset(address)
    table = workdir / f"raw-{burst}-{mode}-{time.monotonic_ns()}.db"
    out = subprocess.run([str(binary), str(table), address, str(rows), mode, burst], check=True,
                         capture_output=True, text=True, timeout=3600)
    if mode == "sqlite":
        return json.loads(out.stdout)["us_per_row"]  # no printer to time it
    return printer_cost(address, rows)


def spooler_burst(binary, workdir, address, rows, debug, burst="states"):
    reset(address)
    work = workdir / f"spooler-{burst}-debug{debug}-{time.monotonic_ns()}"
    work.mkdir()
    ini = f"[FISCAL]\nURL={address}\nDEBUG={debug}\n"
    with spooler_process(binary, work, ini, poll=0.01, settle=0.2) as (_, table):
        db = sqlite3.connect(table, timeout=30, isolation_level=None)
        db.execute("BEGIN IMMEDIATE")
        for i in range(1, rows + 1):
            method, params = row_of(i, burst)
            last = db.execute("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) "
                              "VALUES ('Hasar', ?, ?)",
                              (method, json.dumps(params, separators=(",", ":")))).lastrowid
        db.execute("COMMIT")
        # Only the end is waited for, in long steps, so that no reader gets in the way.
        deadline = time.monotonic() + 10 + rows * 0.05
        time.sleep(rows * 0.0003)
        while db.execute("SELECT READ FROM Request WHERE CODIGOREQUEST = ?",
                         (last,)).fetchone()[0] == 0:
            assert time.monotonic() < deadline, "the burst was not carried out"
            time.sleep(0.2)
        empty = db.execute("SELECT count(*) FROM Request WHERE ANSWER = ''").fetchone()[0]
        db.close()
        assert empty == 0, f"{empty} rows without an answer"
    return printer_cost(address, rows)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--build", default=str(REPO / "build-bench"))
    parser.add_argument("--parts", action="store_true",
                        help="also time the HTTP round trip and the UPDATE alone")
    parser.add_argument("--bursts", default="states,tickets",
                        help="which bursts: states, tickets or both")
    args = parser.parse_args(argv)
    bursts = args.bursts.split(",")
    build = pathlib.Path(args.build)
    spooler = build / "kvrspooler"
    raw = build / "bench" / "raw_row_loop"
    emulator, address = start_emulator()
    names = ("raw loop", "spooler, DEBUG=0", "spooler, DEBUG=1",
             "raw loop + row read + answer file")
    runs = {burst: {name: [] for name in names} for burst in bursts}
    try:
        with tempfile.TemporaryDirectory(prefix="kvr-burst-") as tmp:
            workdir = pathlib.Path(tmp)
            for burst in bursts:
                if args.parts:
                    runs[burst]["HTTP round trip alone"] = [
                        raw_loop(raw, workdir, address, args.rows, "http", burst)]
                    runs[burst]["UPDATE alone"] = [
                        raw_loop(raw, workdir, address, args.rows, "sqlite", burst)]
            for _ in range(args.rounds):
                for burst in bursts:
                    run = runs[burst]
                    run["raw loop"].append(raw_loop(raw, workdir, address, args.rows,
                                                    burst=burst))
                    for debug in (0, 1):
                        run[f"spooler, DEBUG={debug}"].append(
                            spooler_burst(spooler, workdir, address, args.rows, debug, burst))
                    run["raw loop + row read + answer file"].append(
                        raw_loop(raw, workdir, address, args.rows, "full", burst))
    finally:
        emulator.terminate()
        emulator.wait(timeout=10)
    print(f"{args.rows} rows, {args.rounds} rounds: the median, each round in brackets")
    print("| burst | run | µs per row | ratio to the raw loop |")
    print("|---|---|---:|---:|")
    for burst in bursts:
        raw_cost = statistics.median(runs[burst]["raw loop"])
        for name, costs in runs[burst].items():
            each = ", ".join(f"{cost:.0f}" for cost in costs)
            cost = statistics.median(costs)
            print(f"| {burst} | {name} | {cost:.0f} ({each}) | {cost / raw_cost:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
