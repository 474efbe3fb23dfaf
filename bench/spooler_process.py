"""One spooler process in a working folder of its own, for the benchmark scripts.

    with spooler_process(binary, workdir, ini="[FISCAL]\\nDEBUG=0\\n") as (proc, table):
        ...

Writes KVRSpooler.INI (when given), points XDG_RUNTIME_DIR at the folder so that the instance
lock is private, sends stderr to stderr.txt there, waits for Request.tps and a settling pause,
and stops the spooler with SIGTERM on the way out.
"""

import contextlib
import os
import pathlib
import signal
import subprocess
import time


@contextlib.contextmanager
def spooler_process(binary, workdir, ini=None, poll=0.05, settle=0.5, stop_timeout=30):
    workdir = pathlib.Path(workdir)
    if ini is not None:
        (workdir / "KVRSpooler.INI").write_text(ini)
    env = dict(os.environ, XDG_RUNTIME_DIR=str(workdir))
    with open(workdir / "stderr.txt", "wb") as err:
        proc = subprocess.Popen([str(binary)], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)
        try:
            table = workdir / "Request.tps"
            deadline = time.monotonic() + 10
            while not table.exists():
                assert time.monotonic() < deadline, "no table"
                time.sleep(poll)
            time.sleep(settle)
            yield proc, table
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=stop_timeout)
