"""Fixtures shared by the system tests: the real spooler binary in a temporary working
directory, with its request table written and read through Python's sqlite3 like any writer."""

import contextlib
import os
import pathlib
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time

import pytest

REPO = pathlib.Path(__file__).resolve().parent.parent
BINARY = pathlib.Path(os.environ.get("KVR_BINARY", REPO / "build" / "kvrspooler"))

SCHEMA = """
CREATE TABLE IF NOT EXISTS Request (
  CODIGOREQUEST INTEGER PRIMARY KEY AUTOINCREMENT,
  TEMPLATE      TEXT    NOT NULL DEFAULT '',
  METHOD        TEXT    NOT NULL DEFAULT '',
  PARAMETERS    TEXT    NOT NULL DEFAULT '',
  READ          INTEGER NOT NULL DEFAULT 0,
  ANSWER        TEXT    NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS RequestUnread ON Request(CODIGOREQUEST) WHERE READ = 0;
"""


class Spooler:
    """One spooler process in `workdir`. Its standard error (the trace) goes to a file."""

    def __init__(self, workdir, env=None):
        self.workdir = pathlib.Path(workdir)
        self.env = dict(os.environ)
        # Each test gets its own single-instance lock.
        self.env["XDG_RUNTIME_DIR"] = str(self.workdir)
        if env:
            self.env.update(env)
        self.proc = None
        self.command_prefix = []  # for example setpriv, to run it as another user
        self.stderr_path = self.workdir / "stderr.txt"
        self._stderr = None

    @property
    def table(self):
        return self.workdir / "Request.tps"

    def write_ini(self, text):
        (self.workdir / "KVRSpooler.INI").write_text(text, encoding="utf-8")

    def start(self, *args, wait_table=True):
        self._stderr = open(self.stderr_path, "ab")
        self.proc = subprocess.Popen(
            [*self.command_prefix, str(BINARY), *args], cwd=self.workdir, env=self.env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._stderr)
        if wait_table:
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                if self.table.exists() and self._has_table():
                    return self
                if self.proc.poll() is not None:
                    raise AssertionError("spooler ended at start: " + self.stderr())
                time.sleep(0.05)
            raise AssertionError("the spooler did not create its table")
        return self

    def run_second(self, *args, timeout=10):
        """Starts another copy in the same directory and waits for it to end."""
        return subprocess.run([str(BINARY), *args], cwd=self.workdir, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)

    def _has_table(self):
        try:
            with self.connect() as db:
                return db.execute("SELECT count(*) FROM sqlite_master WHERE name='Request'"
                                  ).fetchone()[0] == 1
        except sqlite3.Error:
            return False

    def connect(self):
        db = sqlite3.connect(self.table, timeout=15)
        return db

    def insert(self, template, method, parameters="", read=0, answer=""):
        with self.connect() as db:
            cur = db.execute(
                "INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS, READ, ANSWER) "
                "VALUES (?, ?, ?, ?, ?)", (template, method, parameters, read, answer))
            return cur.lastrowid

    def row(self, key):
        with self.connect() as db:
            return db.execute("SELECT CODIGOREQUEST, TEMPLATE, METHOD, PARAMETERS, READ, ANSWER "
                              "FROM Request WHERE CODIGOREQUEST = ?", (key,)).fetchone()

    def wait_read(self, key, timeout=15.0):
        """Waits until the row is marked read and returns its answer."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            row = self.row(key)
            if row is not None and row[4] != 0:
                return row[5]
            if self.proc is not None and self.proc.poll() is not None:
                raise AssertionError("spooler ended: " + self.stderr())
            time.sleep(0.05)
        raise AssertionError(f"row {key} was not executed in {timeout} s")

    def call(self, template, method, parameters="", timeout=15.0):
        """Inserts one request and returns its answer once executed."""
        return self.wait_read(self.insert(template, method, parameters), timeout)

    def stderr(self):
        if not self.stderr_path.exists():
            return ""
        return self.stderr_path.read_bytes().decode("utf-8", "replace")

    def stop(self, sig=signal.SIGTERM, timeout=10):
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self._stderr:
            self._stderr.close()
            self._stderr = None
        return self.proc.returncode


@pytest.fixture
def spooler(tmp_path):
    """A spooler in a fresh working directory; not started: write the INI, then start()."""
    s = Spooler(tmp_path)
    yield s
    s.stop()


@contextlib.contextmanager
def ordinary_user_spooler():
    """A spooler that runs as an ordinary user (root writes any file), in a folder of its own
    that the user may enter, with its single-instance lock in another; not started."""
    prefix = []
    if os.geteuid() == 0:
        if shutil.which("setpriv") is None:
            pytest.skip("setpriv is needed to run the spooler as an ordinary user")
        prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    workdir = pathlib.Path(tempfile.mkdtemp(prefix="kvr-user-"))
    lockdir = tempfile.mkdtemp(prefix="kvr-user-lock-")
    os.chmod(workdir, 0o777)
    os.chmod(lockdir, 0o777)
    s = Spooler(workdir)
    s.command_prefix = prefix
    s.env["XDG_RUNTIME_DIR"] = lockdir
    try:
        yield s
    finally:
        s.stop()
        os.chmod(workdir, 0o755)
        shutil.rmtree(workdir, ignore_errors=True)
        shutil.rmtree(lockdir, ignore_errors=True)


def keep_only_the_table_writable(s):
    """Makes the folder of a stopped spooler read-only while its table stays writable: the
    returned connection keeps the table's journal files there until it is closed."""
    keep = sqlite3.connect(s.table)
    keep.execute("PRAGMA journal_mode=WAL")
    keep.execute("SELECT count(*) FROM Request").fetchone()
    for name in os.listdir(s.workdir):
        os.chmod(s.workdir / name, 0o666)
    os.chmod(s.workdir, 0o555)
    return keep
