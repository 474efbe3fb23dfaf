"""The runtime's files and trace on the real binary, tried as other users and devices would try
them: the single-instance lock, the settings file, trace lines from a printer."""

import os
import shutil
import subprocess
import sys
import tempfile

import pytest

from conftest import Spooler
from hasar_emulator import HasarEmulator


def _other_user():
    """The command prefix that runs a program as another local user (nobody), or a skip."""
    if os.geteuid() != 0:
        pytest.skip("only root can act as another local user here")
    if shutil.which("setpriv") is None:
        pytest.skip("setpriv is needed to act as another local user")
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


HOLD = """
import fcntl, os, sys
path, kind = sys.argv[1], sys.argv[2]
if kind == "folder":
    os.mkdir(path, 0o700)
else:
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(fd, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()
"""


@pytest.mark.parametrize("kind", ["file", "folder"])
def test_another_user_holding_the_lock_name_does_not_stop_this_users_spooler(tmp_path, kind):
    """Without a runtime folder, the lock lived in the shared temporary folder under a name any
    user could take first: the spooler then took itself for a second copy and ended. Another
    user holding that name, or the name of this user's private lock folder, changes nothing."""
    run_as = _other_user()
    shared = tempfile.mkdtemp(prefix="kvr-shared-")
    holder = None
    spooler = Spooler(tmp_path)
    try:
        os.chmod(shared, 0o1777)  # as /tmp is
        uid = os.getuid()
        name = f"KVRSpooler-{uid}.lock" if kind == "file" else f"KVRSpooler-{uid}"
        holder = subprocess.Popen(run_as + [sys.executable, "-c", HOLD,
                                            os.path.join(shared, name), kind],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        assert holder.stdout.readline() == b"held\n"
        del spooler.env["XDG_RUNTIME_DIR"]
        spooler.env["TMPDIR"] = shared
        spooler.start()
        assert spooler.call("Other", "X", timeout=10) == ""
        if kind == "folder":
            assert (f"Single instance: no lock, this copy runs without one ({shared}/{name} "
                    f"belongs to user 65534, not to this user)") in spooler.stderr()
        assert spooler.stop() == 0
        assert "RunOnce_HandleSecondInstance" not in spooler.stderr()
    finally:
        spooler.stop()
        if holder is not None:
            holder.stdin.close()
            holder.wait(timeout=10)
        shutil.rmtree(shared, ignore_errors=True)


@pytest.mark.parametrize("content, rewritten", [
    (b"[Main]\nMaximize=No\n\x00\n[EMAIL]\nSERVER=mail.example\nPASSWORD=secret\n", False),
    (b"[EMAIL]\nSERVER=mail.example\nPASSWORD=secret\n", True),
])
def test_a_settings_file_that_was_not_read_whole_survives_a_window_close(spooler, content,
                                                                         rewritten):
    """SimpleIni reads up to a NUL byte; the frame's close wrote back what it had read, and the
    [EMAIL] section with its password was gone. Such a file stays byte for byte as it was."""
    ini = spooler.workdir / "KVRSpooler.INI"
    ini.write_bytes(content)
    spooler.start()
    spooler.call("Other", "X", timeout=10)
    assert spooler.stop() == 0
    after = ini.read_bytes()
    err = spooler.stderr()
    if rewritten:
        assert b"[Main]" in after and b"PASSWORD=secret" in after
        assert "is not written" not in err
    else:
        assert after == content
        assert ("Settings file ./KVRSpooler.INI is not written: it holds a NUL byte at offset 19, "
                "and nothing after it can be read.") in err
    assert [p.name for p in spooler.workdir.iterdir() if p.name.startswith("KVRSpooler.INI")] \
        == ["KVRSpooler.INI"]


@pytest.fixture
def printer():
    emulator = HasarEmulator().start()
    yield emulator
    emulator.stop()


FORGED = "ok\x1b[2J\r\n!Enter Main (KVRSpooler001, KVRSpooler.EXE, forged)\nend"


ANSWERS = {
    "forged": (FORGED, "!Hasar ConsultarEstado < 200 ok\\x1B[2J\\r\\n"
                       "!Enter Main (KVRSpooler001, KVRSpooler.EXE, forged)\\nend"),
    "long": ("x" * 300000, "!Hasar ConsultarEstado < 200 " + "x" * 2000 +
             "... (cut: 300000 characters)"),
}


@pytest.mark.parametrize("case", sorted(ANSWERS))
def test_a_printer_answer_traces_as_one_escaped_cut_line(spooler, printer, case):
    """A printer's answer went into the trace raw: its line ends wrote lines that looked like the
    spooler's own, and a long answer wrote all of itself."""
    answer, traced = ANSWERS[case]
    spooler.write_ini(f"[FISCAL]\nURL={printer.address}\nDEBUG=1\n")
    spooler.start()
    printer.fault("not_json", text=answer)
    spooler.call("Hasar", "CONSULTARESTADO", timeout=10)
    assert spooler.stop() == 0
    lines = spooler.stderr().split("\n")
    assert [line for line in lines if line.startswith("!Hasar ConsultarEstado <")] == [traced]
    assert not any("forged" in line for line in lines if line != traced)
