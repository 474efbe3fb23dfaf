"""The spooler's life on the real binary: its table, the scan, signals, single instance."""

import signal
import sqlite3
import time

import pytest


def test_creates_its_table_and_settles_rows_about_a_second_later(spooler):
    spooler.start()
    keep = spooler.insert("Hasar", "X", read=2, answer="keep")
    nowhere = spooler.insert("Nowhere", "X", "p", answer="as written")
    lower = spooler.insert("hasar", "X", "p", answer="lower")
    started = time.monotonic()
    assert spooler.wait_read(nowhere, timeout=5) == "as written"
    assert spooler.wait_read(lower, timeout=5) == "lower"
    assert time.monotonic() - started < 3.5
    time.sleep(1.5)
    assert spooler.row(keep)[4:] == (2, "keep")
    with spooler.connect() as db:
        assert db.execute("PRAGMA journal_mode").fetchone()[0] == "wal"
    assert spooler.stop() == 0


def test_sigterm_ends_cleanly_and_saves_the_frame_position(spooler):
    spooler.start()
    assert spooler.stop(signal.SIGTERM) == 0
    ini = (spooler.workdir / "KVRSpooler.INI").read_text()
    assert "[Main]" in ini and "Maximize=No" in ini
    err = spooler.stderr()
    assert "!Enter Main" in err and "!Leave Main" in err


def test_end_of_session_ends_without_the_shut_down_steps(spooler):
    spooler.start()
    time.sleep(0.3)
    assert spooler.stop(signal.SIGHUP) == 0
    assert not (spooler.workdir / "KVRSpooler.INI").exists()


def test_second_copy_ends_with_zero_and_the_first_goes_on(spooler):
    spooler.start()
    second = spooler.run_second()
    assert second.returncode == 0
    key = spooler.insert("Other", "X")
    spooler.wait_read(key, timeout=5)
    assert spooler.stop() == 0
    # Once the running copy has ended, a new start becomes the running copy.
    spooler.start()
    spooler.wait_read(spooler.insert("Other", "Y"), timeout=5)
    assert spooler.stop() == 0


@pytest.mark.parametrize("args,banner", [
    (["/neterrors"], True),
    (["/netall"], True),
    (["/netnolog", "/netall"], False),
    ([], False),
])
def test_network_switches_decide_the_banner(spooler, args, banner):
    spooler.start(*args)
    assert spooler.stop() == 0
    err = spooler.stderr()
    assert ("[Nettalk Template] NetTalk Template version 11.11" in err) == banner
    assert ("[Nettalk Template] Closing Down NetTalk (Object) version 11.11" in err) == banner
    assert err.count("[Nettalk Template]") == (7 if banner else 0)


@pytest.mark.parametrize("content", [
    b"this is not a database" * 400,
    None,  # a real table file cut in the middle of a page
])
def test_invalid_table_file_is_fatal_and_left_unchanged(spooler, content):
    if content is None:
        db = sqlite3.connect(spooler.table)
        db.executescript("CREATE TABLE Request (CODIGOREQUEST INTEGER PRIMARY KEY AUTOINCREMENT,"
                         " TEMPLATE TEXT NOT NULL DEFAULT '', METHOD TEXT NOT NULL DEFAULT '',"
                         " PARAMETERS TEXT NOT NULL DEFAULT '', READ INTEGER NOT NULL DEFAULT 0,"
                         " ANSWER TEXT NOT NULL DEFAULT '');")
        db.executemany("INSERT INTO Request(METHOD, PARAMETERS) VALUES (?, ?)",
                       [("M", "p" * 500)] * 200)
        db.commit()
        db.close()
        data = spooler.table.read_bytes()
        content = data[: len(data) // 2 + 1000]
    spooler.table.write_bytes(content)
    spooler.start(wait_table=False)
    assert spooler.proc.wait(timeout=15) == 1
    assert "Invalid File: Request.tps has an invalid File structure." in spooler.stderr()
    assert spooler.table.read_bytes() == content
    assert not (spooler.workdir / "Request.tps-wal").exists()


def test_a_writer_may_use_the_sqlite3_tool(spooler, tmp_path):
    import subprocess
    spooler.start()
    subprocess.run(["sqlite3", str(spooler.table),
                    "INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) VALUES ('Other','M','p');"],
                   check=True, timeout=15)
    with spooler.connect() as db:
        key = db.execute("SELECT max(CODIGOREQUEST) FROM Request").fetchone()[0]
    spooler.wait_read(key, timeout=5)


def test_read_only_table_executes_no_row(tmp_path):
    """Without write access no answer could be kept: no row is executed, instead of executing
    every unread row again on every pass."""
    import os
    import shutil
    import stat
    import subprocess
    import tempfile

    from conftest import BINARY, SCHEMA
    run_as = []
    if os.geteuid() == 0:
        # Root writes any file; the spooler runs as an ordinary user here.
        if shutil.which("setpriv") is None:
            pytest.skip("setpriv is needed to run the spooler as an ordinary user")
        run_as = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    workdir = tempfile.mkdtemp(prefix="kvr-ro-")
    try:
        os.chmod(workdir, 0o777)
        table = os.path.join(workdir, "Request.tps")
        db = sqlite3.connect(table)
        db.executescript(SCHEMA)
        db.execute("PRAGMA journal_mode=WAL")
        db.execute("INSERT INTO Request(TEMPLATE, METHOD) VALUES ('Other', 'X')")
        db.commit()
        db.close()
        os.chmod(table, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        env = dict(os.environ, XDG_RUNTIME_DIR=workdir)
        proc = subprocess.Popen(run_as + [str(BINARY)], cwd=workdir, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        time.sleep(2.5)
        proc.send_signal(signal.SIGTERM)
        _, err = proc.communicate(timeout=10)
        err = err.decode("utf-8", "replace")
        if "Permission denied" in err or proc.returncode == 126:
            pytest.skip("the binary cannot be run as an ordinary user here")
        assert proc.returncode == 0, err
        assert "Access Denied: Could not get write access to Request.tps so trying read-only." in err
        assert "Record was not updated" not in err
        with sqlite3.connect(table) as check:
            assert check.execute("SELECT READ, ANSWER FROM Request").fetchall() == [(0, "")]
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
