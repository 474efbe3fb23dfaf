"""The spooler's life on the real binary: its table, the scan, signals, single instance."""

import signal
import sqlite3
import time

import pytest

from conftest import SCHEMA


def test_creates_its_table_and_settles_rows_about_a_second_later(spooler):
    spooler.start()
    keep = spooler.insert("Hasar", "X", read=2, answer="keep")
    nowhere = spooler.insert("Nowhere", "X", "p", answer="as written")
    lower = spooler.insert("hasar", "X", "p", answer="lower")
    started = time.monotonic()
    assert spooler.wait_read(nowhere, timeout=5) == "as written"
    assert spooler.wait_read(lower, timeout=5) == "lower"
    assert time.monotonic() - started < 3.5
    # A pass that ran after the ones above has met the row marked 2 too.
    spooler.wait_read(spooler.insert("Other", "SENTINEL"), timeout=5)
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
    # The frame runs its passes: the signal meets the running program.
    spooler.wait_read(spooler.insert("Other", "SENTINEL"), timeout=5)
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


@pytest.mark.parametrize("key", [6.5, "abc"])
def test_a_table_whose_key_is_not_an_integer_primary_key_is_an_invalid_file(spooler, key):
    db = sqlite3.connect(spooler.table)
    db.executescript("CREATE TABLE Request (CODIGOREQUEST PRIMARY KEY, TEMPLATE, METHOD,"
                     " PARAMETERS, READ, ANSWER);")
    db.execute("INSERT INTO Request VALUES (?, 'Other', 'X', '', 0, '')", (key,))
    db.commit()
    db.close()
    content = spooler.table.read_bytes()
    spooler.start(wait_table=False)
    assert spooler.proc.wait(timeout=15) == 1
    err = spooler.stderr()
    assert ("Invalid File: Request.tps has an invalid File structure.|Error: CODIGOREQUEST - is "
            "not the table's INTEGER PRIMARY KEY|FileError: (none) - declared without a type|") in err
    assert "schema has changed" not in err
    assert spooler.table.read_bytes() == content


def _make_table(path, method):
    db = sqlite3.connect(path)
    db.executescript(SCHEMA)
    key = db.execute("INSERT INTO Request(TEMPLATE, METHOD) VALUES ('Other', ?)",
                     (method,)).lastrowid
    db.commit()
    db.close()
    return key


def _checkpoint(table):
    """Folds the journal into the file, as a writer must before it moves a table aside."""
    db = sqlite3.connect(table, timeout=15)
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()


def test_a_table_deleted_and_recreated_then_replaced_by_a_rename(spooler):
    spooler.start()
    spooler.wait_read(spooler.insert("Other", "BEFORE"), timeout=5)
    _checkpoint(spooler.table)
    for suffix in ("-wal", "-shm", ""):
        path = spooler.workdir / ("Request.tps" + suffix)
        if path.exists():
            path.unlink()
    spooler.wait_read(_make_table(spooler.table, "RECREATED"), timeout=10)

    replacement = spooler.workdir / "next.tps"
    _make_table(replacement, "FILLER")
    key = _make_table(replacement, "RENAMED")
    _checkpoint(spooler.table)
    replacement.rename(spooler.table)
    assert spooler.wait_read(key, timeout=10) == ""
    assert spooler.row(key)[2] == "RENAMED"
    assert spooler.stop() == 0
    err = spooler.stderr()
    assert ("Request.tps was deleted: the table is opened again." in err
            or "Request.tps now names another file: the table is opened again." in err), err
    assert "Request.tps now names another file: the table is opened again." in err


def test_a_prefilled_answer_of_an_unrouted_row_is_kept_byte_for_byte(spooler):
    spooler.start()
    answer = "日本語 ✓ keep 😀"
    key = spooler.insert("Nowhere", "X", "ñ中", answer=answer)
    assert spooler.wait_read(key, timeout=5) == answer
    with spooler.connect() as db:
        assert db.execute("SELECT hex(PARAMETERS), hex(ANSWER) FROM Request WHERE "
                          "CODIGOREQUEST = ?", (key,)).fetchone() == (
            "ñ中".encode().hex().upper(), answer.encode().hex().upper())


def test_a_writer_may_use_the_sqlite3_tool(spooler, tmp_path):
    import subprocess
    spooler.start()
    subprocess.run(["sqlite3", str(spooler.table),
                    "INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) VALUES ('Other','M','p');"],
                   check=True, timeout=15)
    with spooler.connect() as db:
        key = db.execute("SELECT max(CODIGOREQUEST) FROM Request").fetchone()[0]
    spooler.wait_read(key, timeout=5)


def _as_ordinary_user():
    """The command prefix that runs the spooler as an ordinary user: root writes any file."""
    import os
    import shutil
    if os.geteuid() != 0:
        return []
    if shutil.which("setpriv") is None:
        pytest.skip("setpriv is needed to run the spooler as an ordinary user")
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def test_a_table_in_a_folder_without_write_access_cannot_be_opened(tmp_path):
    """The journal files of a WAL table can be neither found nor made: that is no broken file."""
    import os
    import shutil
    import subprocess
    import tempfile

    from conftest import BINARY
    run_as = _as_ordinary_user()
    workdir = tempfile.mkdtemp(prefix="kvr-rofolder-")
    lockdir = tempfile.mkdtemp(prefix="kvr-rolock-")
    try:
        os.chmod(lockdir, 0o777)
        table = os.path.join(workdir, "Request.tps")
        db = sqlite3.connect(table)
        db.executescript(SCHEMA)
        db.execute("PRAGMA journal_mode=WAL")
        db.commit()
        db.close()
        os.chmod(table, 0o666)
        os.chmod(workdir, 0o555)
        env = dict(os.environ, XDG_RUNTIME_DIR=lockdir)
        proc = subprocess.run(run_as + [str(BINARY)], cwd=workdir, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=15)
        err = proc.stderr.decode("utf-8", "replace")
        if proc.returncode == 126 or "Permission denied" in err:
            pytest.skip("the binary cannot be run as an ordinary user here")
        assert proc.returncode == 1, err
        assert "Access Denied: Could not get write access to Request.tps so trying read-only." \
            in err
        assert "File Access Error: File Request.tps could not be opened." in err
        assert "Invalid File" not in err
    finally:
        os.chmod(workdir, 0o755)
        shutil.rmtree(workdir, ignore_errors=True)
        shutil.rmtree(lockdir, ignore_errors=True)


def test_read_only_table_executes_no_row_until_it_is_made_writable(tmp_path):
    """Without write access no answer could be kept: no row is executed, instead of executing
    every unread row again on every pass. Once the file is writable, its rows run without a
    restart."""
    import os
    import shutil
    import stat
    import subprocess
    import tempfile

    from conftest import BINARY
    from hasar_emulator import HasarEmulator
    run_as = _as_ordinary_user()
    printer = HasarEmulator().start()
    workdir = tempfile.mkdtemp(prefix="kvr-ro-")
    proc = None
    try:
        os.chmod(workdir, 0o777)
        ini = os.path.join(workdir, "KVRSpooler.INI")
        with open(ini, "w") as f:
            f.write(f"[FISCAL]\nURL={printer.address}\nDEBUG=0\n")
        os.chmod(ini, 0o666)
        table = os.path.join(workdir, "Request.tps")
        db = sqlite3.connect(table)
        db.executescript(SCHEMA)
        db.execute("PRAGMA journal_mode=WAL")
        db.execute("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) "
                   "VALUES ('Hasar', 'CONSULTARESTADO', '{\"Id\":1}')")
        db.commit()
        db.close()
        os.chmod(table, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        env = dict(os.environ, XDG_RUNTIME_DIR=workdir, KVR_WRITE_RETRY_MS="200")
        err_path = tmp_path / "stderr.txt"
        with open(err_path, "wb") as err_file:
            proc = subprocess.Popen(run_as + [str(BINARY)], cwd=workdir, env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err_file)

        def err():
            return err_path.read_bytes().decode("utf-8", "replace")

        deadline = time.monotonic() + 10
        while "is open read-only" not in err():
            if proc.poll() is not None:
                if proc.returncode == 126 or "Permission denied" in err():
                    pytest.skip("the binary cannot be run as an ordinary user here")
                raise AssertionError(err())
            assert time.monotonic() < deadline, err()
            time.sleep(0.05)
        assert "Access Denied: Could not get write access to Request.tps so trying read-only." \
            in err()
        # Several passes and tries of write access while the file stays read-only.
        time.sleep(1)
        made_writable = time.monotonic()
        # The journal files the read-only spooler made beside it took the file's mode.
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(table + suffix):
                os.chmod(table + suffix, 0o666)
        deadline = time.monotonic() + 10
        while True:
            with sqlite3.connect(table, timeout=15) as check:
                row = check.execute("SELECT READ, ANSWER FROM Request").fetchone()
            if row[0] == 1:
                break
            assert proc.poll() is None and time.monotonic() < deadline, err()
            time.sleep(0.05)
        assert row[1].startswith('{"ConsultarEstado":')
        commands = [entry for entry in printer.log() if entry["name"] == "ConsultarEstado"]
        # Once, and only after write access was granted.
        assert len(commands) == 1 and commands[0]["time"] > made_writable
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(timeout=10) == 0, err()
        assert "Request.tps is writable again: requests are executed." in err()
        assert "Record was not updated" not in err()
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        printer.stop()
        shutil.rmtree(workdir, ignore_errors=True)
