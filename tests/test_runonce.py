"""A second start while a spooler runs: it hands "[RunOnce]" and its arguments to
127.0.0.1:7777 and ends with exit code 0, and the running copy goes on."""

import configparser
import errno
import socket

import pytest

PORT = 7777
# The port is the machine's: when the tests run in parallel, these run one after another.
pytestmark = pytest.mark.xdist_group("runonce_port")
# Well above the hand-over's one-second open time-out, far below the system's own connect
# time-out (about two minutes): a copy still running then has not given up on its own.
SECOND_COPY_LIMIT = 5


def listener(backlog=1):
    """A listener on 127.0.0.1:7777, or a skip when the machine already uses the port."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        sock.bind(("127.0.0.1", PORT))
    except OSError as e:
        sock.close()
        if e.errno == errno.EADDRINUSE:
            pytest.skip("127.0.0.1:7777 is in use on this machine")
        raise
    sock.listen(backlog)
    sock.settimeout(SECOND_COPY_LIMIT)
    return sock


def nothing_listening():
    """Skips when something on this machine accepts connections on 127.0.0.1:7777."""
    try:
        with socket.create_connection(("127.0.0.1", PORT), timeout=1):
            pass
    except OSError:
        return
    pytest.skip("something listens on 127.0.0.1:7777 on this machine")


def receive_until_end(conn):
    """Everything the connection carries until the peer ends it; fails when it never ends."""
    conn.settimeout(SECOND_COPY_LIMIT)
    data = b""
    while True:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk


def settings(spooler):
    ini = configparser.ConfigParser(interpolation=None)
    ini.optionxform = str
    ini.read(spooler.workdir / "KVRSpooler.INI", encoding="latin-1")
    return ini


def test_with_nothing_listening_the_second_copy_ends_quietly_and_the_first_goes_on(spooler):
    nothing_listening()
    spooler.start()

    second = spooler.run_second("/netnolog", timeout=SECOND_COPY_LIMIT)

    assert second.returncode == 0
    trace = second.stderr.decode("utf-8", "replace")
    assert "!Enter RunOnce_HandleSecondInstance" in trace
    assert "!Leave RunOnce_HandleSecondInstance" in trace
    assert "NetTalk Error" not in trace  # no message, not even headless
    assert "Enter Main" not in trace  # the second copy never became a spooler
    assert spooler.proc.poll() is None
    assert spooler.call("Hasar", "ANYTHING") is not None


@pytest.mark.parametrize("args, expected", [
    ([], b"[RunOnce]"),
    (["/netnolog", "a  b", " c  "], b"[RunOnce]/netnolog a  b  c"),
    (["x" * 20000], b"[RunOnce]" + b"x" * (16384 - 9)),
    # The cut lands on blanks: they are trailing blanks of what is left.
    (["x" * 16370 + " " * 10 + "y"], b"[RunOnce]" + b"x" * 16370),
], ids=["empty", "blanks", "cut", "cut-on-blanks"])
def test_a_listener_receives_the_bare_message_and_then_the_end(spooler, args, expected):
    server = listener()
    try:
        spooler.start()
        second = spooler.run_second(*args, timeout=SECOND_COPY_LIMIT)
        conn, _ = server.accept()
        with conn:
            received = receive_until_end(conn)
    finally:
        server.close()

    assert second.returncode == 0
    assert received == expected
    assert spooler.proc.poll() is None


def test_an_open_that_is_never_answered_is_given_up(spooler):
    # The listener's queue is full, so the system drops the second copy's handshake.
    server = listener(backlog=0)
    fillers = []
    try:
        for _ in range(2):
            filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            filler.setblocking(False)
            filler.connect_ex(("127.0.0.1", PORT))
            fillers.append(filler)
        spooler.start()
        # "/neterrors" puts the kit's error line into the trace.
        second = spooler.run_second("/neterrors", timeout=SECOND_COPY_LIMIT)
    finally:
        for filler in fillers:
            filler.close()
        server.close()

    assert second.returncode == 0
    trace = second.stderr.decode("utf-8", "replace")
    assert "[NetSimple] Open: Connection timed out" in trace
    assert "NetTalk Error" not in trace


def test_every_second_start_rewrites_the_hand_over_section(spooler):
    nothing_listening()
    spooler.start()

    assert spooler.run_second(timeout=SECOND_COPY_LIMIT).returncode == 0
    section = dict(settings(spooler)["RunOnce_HandleSecondInstance"])
    assert section == {"Maximize": "No", "Minimize": "No", "XPos": "0", "YPos": "0"}

    # A section that restores nothing is written afresh by the next start.
    ini = settings(spooler)
    ini["RunOnce_HandleSecondInstance"] = {"Maximize": "neither", "XPos": "77", "Width": "9"}
    with open(spooler.workdir / "KVRSpooler.INI", "w", encoding="latin-1") as f:
        ini.write(f, space_around_delimiters=False)

    assert spooler.run_second(timeout=SECOND_COPY_LIMIT).returncode == 0
    section = dict(settings(spooler)["RunOnce_HandleSecondInstance"])
    assert section == {"Maximize": "No", "Minimize": "No", "XPos": "0", "YPos": "0"}
