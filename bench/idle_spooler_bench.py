#!/usr/bin/python3
"""The idle spooler: resident memory and CPU time over a minute, read from /proc.

Two runs, each a fresh spooler in a temporary directory with its INI pointing at the Hasar
emulator (tests/hasar_emulator.py): one idle from its start, one idle after it has carried out a
burst of Hasar rows (so that the table, the printer object and libcurl's connection are all in
use). Each is measured from 2 s after the start (or after the burst) for --seconds: VmRSS, VmHWM,
RssAnon and RssFile from /proc/PID/status; utime+stime from /proc/PID/stat; the time on the CPU
in nanoseconds from /proc/PID/task/*/schedstat; the wake-ups (voluntary context switches).
bench/library_floor gives the resident memory of a program that only loads the same libraries.

Usage: /usr/bin/python3 bench/idle_spooler_bench.py [--seconds 60] [--rows 1000]
                                                    [--build build-bench]
"""

import argparse
import json
import os
import pathlib
import sqlite3
import subprocess
import sys
import tempfile
import time

from spooler_process import spooler_process

REPO = pathlib.Path(__file__).resolve().parent.parent
TICK = os.sysconf("SC_CLK_TCK")


def status(pid):
    values = {}
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        key, _, rest = line.partition(":")
        if key in ("VmRSS", "VmHWM", "RssAnon", "RssFile", "voluntary_ctxt_switches"):
            values[key] = int(rest.split()[0])
    return values


def cpu(pid):
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    ns = sum(int((task / "schedstat").read_text().split()[0])
             for task in pathlib.Path(f"/proc/{pid}/task").iterdir())
    return ticks / TICK, ns / 1e9


def burst(table, rows):
    db = sqlite3.connect(table, timeout=30, isolation_level=None)
    db.execute("BEGIN IMMEDIATE")
    for i in range(1, rows + 1):
        db.execute("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) "
                   "VALUES ('Hasar', 'CONSULTARESTADO', ?)", (f'{{"Id":{i}}}',))
    db.execute("COMMIT")
    deadline = time.monotonic() + 30 + rows * 0.05
    while db.execute("SELECT count(*) FROM Request WHERE READ = 0").fetchone()[0]:
        assert time.monotonic() < deadline, "the burst was not carried out"
        time.sleep(0.05)
    db.close()


def measure(binary, workdir, address, seconds, rows):
    with spooler_process(binary, workdir, f"[FISCAL]\nURL={address}\n") as (proc, table):
        if rows:
            burst(table, rows)
        time.sleep(2)
        start_status, (start_ticks, start_ns), t0 = status(proc.pid), cpu(proc.pid), \
            time.monotonic()
        time.sleep(seconds)
        end_status, (end_ticks, end_ns), t1 = status(proc.pid), cpu(proc.pid), \
            time.monotonic()
    wall = t1 - t0
    return {
        "VmRSS kB": end_status["VmRSS"], "VmHWM kB": end_status["VmHWM"],
        "RssAnon kB": end_status["RssAnon"], "RssFile kB": end_status["RssFile"],
        "CPU % (utime+stime)": 100 * (end_ticks - start_ticks) / wall,
        "CPU % (schedstat)": 100 * (end_ns - start_ns) / wall,
        "wake-ups per s": (end_status["voluntary_ctxt_switches"] -
                           start_status["voluntary_ctxt_switches"]) / wall,
    }


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--rows", type=int, default=1000, help="rows of the second run's burst")
    parser.add_argument("--build", default=str(REPO / "build-bench"))
    args = parser.parse_args(argv)
    build = pathlib.Path(args.build)
    floor = json.loads(subprocess.run([str(build / "bench" / "library_floor")], check=True,
                                      capture_output=True, text=True).stdout)
    emulator = subprocess.Popen([sys.executable, str(REPO / "tests" / "hasar_emulator.py"),
                                 "--port", "0"], stdout=subprocess.PIPE, text=True)
    address = emulator.stdout.readline().strip().rsplit(" ", 1)[-1]
    try:
        runs = {}
        for name, rows in (("idle from start", 0), (f"idle after {args.rows} rows", args.rows)):
            with tempfile.TemporaryDirectory(prefix="kvr-idle-") as tmp:
                runs[name] = measure(build / "kvrspooler", pathlib.Path(tmp), address,
                                     args.seconds, rows)
    finally:
        emulator.terminate()
        emulator.wait(timeout=10)
    keys = list(next(iter(runs.values())).keys())
    print(f"over {args.seconds:.0f} s; library floor: VmRSS {floor['VmRSS']} kB "
          f"(RssAnon {floor['RssAnon']}, RssFile {floor['RssFile']})")
    print("| | " + " | ".join(runs) + " |")
    print("|---|" + "---:|" * len(runs))
    for key in keys:
        cells = [f"{run[key]:.3f}" if isinstance(run[key], float) else str(run[key])
                 for run in runs.values()]
        print(f"| {key} | " + " | ".join(cells) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
