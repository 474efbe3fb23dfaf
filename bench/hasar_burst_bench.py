#!/usr/bin/python3
"""A burst of Hasar rows through the real spooler, beside the raw row loop, in one run.

Both talk to the same Hasar emulator process (tests/hasar_emulator.py) on loopback, one kept-alive
connection each. The raw loop (bench/raw_row_loop) does only what a row must do: one HTTP round
trip and one SQLite UPDATE in WAL with synchronous=FULL. The spooler gets the same rows
(CONSULTARESTADO with the parameters {"Id":i}) inserted in one transaction and carries them out in
one pass; its per-row cost is the time from the first row read to the last, over the rows in
between. The raw loop runs before and after the spooler and the two runs are averaged.

Usage: /usr/bin/python3 bench/hasar_burst_bench.py [--rows 10000] [--build build-bench]
"""

import argparse
import json
import os
import pathlib
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.request

REPO = pathlib.Path(__file__).resolve().parent.parent


def start_emulator():
    proc = subprocess.Popen([sys.executable, str(REPO / "tests" / "hasar_emulator.py"),
                             "--port", "0"], stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    address = line.strip().rsplit(" ", 1)[-1]
    return proc, address


def control(address, order):
    request = urllib.request.Request(f"http://{address}/control", json.dumps(order).encode(),
                                     {"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.load(answer)


def emulator_count(address):
    with urllib.request.urlopen(f"http://{address}/log", timeout=60) as answer:
        return json.load(answer)["count"]


def raw_loop(binary, workdir, address, rows, mode="both"):
    table = workdir / f"raw-{mode}-{time.monotonic_ns()}.db"
    out = subprocess.run([str(binary), str(table), address, str(rows), mode], check=True,
                         capture_output=True, text=True, timeout=3600)
    return json.loads(out.stdout)["us_per_row"]


def row_read(db, key):
    row = db.execute("SELECT READ FROM Request WHERE CODIGOREQUEST = ?", (key,)).fetchone()
    return row is not None and row[0] != 0


def spooler_burst(binary, workdir, address, rows, debug):
    work = workdir / f"spooler-debug{debug}"
    work.mkdir()
    (work / "KVRSpooler.INI").write_text(f"[FISCAL]\nURL={address}\nDEBUG={debug}\n")
    env = dict(os.environ, XDG_RUNTIME_DIR=str(work))
    with open(work / "stderr.txt", "wb") as err:
        proc = subprocess.Popen([str(binary)], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)
        try:
            table = work / "Request.tps"
            deadline = time.monotonic() + 10
            while not table.exists() and time.monotonic() < deadline:
                time.sleep(0.01)
            time.sleep(0.2)
            db = sqlite3.connect(table, timeout=30, isolation_level=None)
            db.execute("BEGIN IMMEDIATE")
            first = last = None
            for i in range(1, rows + 1):
                key = db.execute("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) "
                                 "VALUES ('Hasar', 'CONSULTARESTADO', ?)",
                                 (json.dumps({"Id": i}, separators=(",", ":")),)).lastrowid
                first = first or key
                last = key
            db.execute("COMMIT")
            # Poll the first row, then the last: 1 ms steps against seconds of work.
            deadline = time.monotonic() + 2 + rows * 0.05
            while not row_read(db, first):
                assert time.monotonic() < deadline, "first row not executed"
                time.sleep(0.001)
            t_first = time.monotonic()
            while not row_read(db, last):
                assert time.monotonic() < deadline, "last row not executed"
                time.sleep(0.001)
            t_last = time.monotonic()
            empty = db.execute("SELECT count(*) FROM Request WHERE ANSWER = ''").fetchone()[0]
            db.close()
            assert empty == 0, f"{empty} rows without an answer"
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=30)
    return (t_last - t_first) * 1e6 / (rows - 1)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=10000)
    parser.add_argument("--build", default=str(REPO / "build-bench"))
    parser.add_argument("--parts", action="store_true",
                        help="also time the HTTP round trip and the UPDATE alone")
    args = parser.parse_args(argv)
    build = pathlib.Path(args.build)
    spooler = build / "kvrspooler"
    raw = build / "bench" / "raw_row_loop"
    emulator, address = start_emulator()
    try:
        with tempfile.TemporaryDirectory(prefix="kvr-burst-") as tmp:
            workdir = pathlib.Path(tmp)
            results = {}
            if args.parts:
                results["http round trip alone"] = raw_loop(raw, workdir, address, args.rows,
                                                            "http")
                results["UPDATE alone"] = raw_loop(raw, workdir, address, args.rows, "sqlite")
            control(address, {"reset": True})
            before = raw_loop(raw, workdir, address, args.rows)
            for debug in (0, 1):
                control(address, {"reset": True})
                results[f"spooler, DEBUG={debug}"] = spooler_burst(spooler, workdir, address,
                                                                   args.rows, debug)
                count = emulator_count(address)
                assert count == args.rows, f"the printer saw {count} commands"
            control(address, {"reset": True})
            after = raw_loop(raw, workdir, address, args.rows)
            results["raw loop (before, after)"] = (before + after) / 2
    finally:
        emulator.terminate()
        emulator.wait(timeout=10)
    raw_cost = results["raw loop (before, after)"]
    print(f"rows: {args.rows}; raw loop before {before:.1f} us, after {after:.1f} us")
    print("| run | us per row | ratio to raw loop |")
    print("|---|---:|---:|")
    for name, cost in results.items():
        print(f"| {name} | {cost:.1f} | {cost / raw_cost:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
