"""Peak memory of the spooler while it reads one row with a very large PARAMETERS value.

A fresh spooler in a temporary working directory; once it is idle, a writer inserts one row
('Other', 'X', <size> bytes of text or a BLOB) and the script waits until the row is marked
read, then reads VmHWM (the peak) and VmRSS from /proc/PID/status. The row routes nowhere, so
what is measured is the table's own reading and write-back.

    /usr/bin/python3 bench/large_row_bench.py [--build build-bench] [--mb 200]
"""

import argparse
import pathlib
import sqlite3
import shutil
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests"))
from conftest import SCHEMA  # noqa: E402
from spooler_process import spooler_process  # noqa: E402


def status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
                fields[key] = int(value.split()[0])
    return fields


def run(binary, megabytes, as_blob):
    workdir = pathlib.Path(tempfile.mkdtemp(prefix="kvr-large-"))
    db = sqlite3.connect(workdir / "Request.tps")
    db.executescript(SCHEMA)
    db.execute("PRAGMA journal_mode=WAL")
    db.close()
    try:
        # The table is made above, so the wait for it is only the two seconds' settling.
        with spooler_process(binary, workdir, settle=2) as (proc, table):
            idle = status(proc.pid)
            value = "p" * (megabytes * 1000 * 1000)
            db = sqlite3.connect(table, timeout=30)
            with db:
                key = db.execute("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) VALUES "
                                 "('Other', 'X', ?)",
                                 (value.encode() if as_blob else value,)).lastrowid
            del value
            started = time.monotonic()
            while db.execute("SELECT READ FROM Request WHERE CODIGOREQUEST = ?",
                             (key,)).fetchone()[0] == 0:
                if time.monotonic() - started > 120:
                    raise SystemExit("the row was not read in 120 s")
                time.sleep(0.05)
            took = time.monotonic() - started
            time.sleep(2)
            after = status(proc.pid)
            db.close()
            return idle, after, took
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(REPO / "build-bench"))
    parser.add_argument("--mb", type=int, default=200)
    args = parser.parse_args()
    binary = str(pathlib.Path(args.build) / "kvrspooler")
    for as_blob in (False, True):
        idle, after, took = run(binary, args.mb, as_blob)
        kind = "BLOB" if as_blob else "TEXT"
        print(f"{args.mb} MB {kind}: idle VmHWM {idle['VmHWM']} kB, after the row VmHWM "
              f"{after['VmHWM']} kB, VmRSS {after['VmRSS']} kB, row read in {took:.2f} s")


if __name__ == "__main__":
    main()
