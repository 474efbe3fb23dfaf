"""SENDSMS rows on the real binary against an HTTPS gateway on 127.0.0.1 whose certificate comes
from a trustme CA that the spooler trusts through SSL_CERT_FILE."""

import time

import pytest
import trustme

from https_server import HttpsServer, refusing_port, trusted_ca

CONTENT_TYPE = "application/x-www-form-urlencoded; charset=UTF-8"
NOT_CONFIGURED = ("SMS not sent: the SMS gateway host is not configured (HOST in the [SMS] "
                  "section of KVRSpooler.INI)")
NOT_VALID = ("SMS not sent: the SMS gateway host (HOST in the [SMS] section of KVRSpooler.INI) "
             "is not a host name with an optional :port")
EARLIER_LOG = b"code:7|message:an earlier answer"


def sms(key="Z9SECRETKEY", alias="Alias", number="1155667788", message="Hola"):
    return "|".join([key, alias, number, message])


def start(spooler, env, host, *args):
    spooler.env.update(env)
    spooler.write_ini(f"[SMS]\nHOST={host}\n")
    spooler.start(*args)


def log_file(spooler):
    return spooler.workdir / "LogSMS.txt"


def test_query_and_headers_as_the_gateway_receives_them(spooler, tmp_path):
    ca, env = trusted_ca(tmp_path)
    key = "S3CR3T-K3Y&cmd=x+y"
    body = b'{"code":200,"message":"Mensaje enviado","id":"A1"}'
    with HttpsServer(ca, body=body) as server:
        start(spooler, env, server.host, "/netall")
        answer = spooler.call("", "SENDSMS", sms(
            key=key, alias="Comercio Ejemplo SRL Sucursal Centro", number="+54 9 11 5566-7788",
            message="Pago #12 = $100 & 5% \u00bfok? adi\u00f3s"))
        received = server.received()

    assert answer == "code:200|message:Mensaje enviado"
    assert len(received) == 1
    request = received[0]
    assert request.request_line == (
        "GET /api/0.2/?alias=Comercio%20Ejemplo%20SRL"
        "&apikey=S3CR3T-K3Y%26cmd%3Dx%2By"
        "&cmd=enviar"
        "&num=%2B54%209%2011%205566-7788"
        "&msj=Pago%20%2312%20%3D%20%24100%20%26%205%25%20%C2%BFok%3F%20adi%C3%B3s"
        " HTTP/1.1")
    assert request.header("Host") == [server.host]
    assert request.header("Content-Type") == [CONTENT_TYPE]
    assert request.header("Connection") == ["Close"]
    assert request.header("Accept-Encoding") == []
    assert request.header("Proxy-Connection") == []
    # The network kit logs everything with /netall, but never the query with the key.
    trace = spooler.stderr()
    assert f"GET https://{server.host}/api/0.2/" in trace
    assert "S3CR3T" not in trace
    # The window procedure's shared shape: one enter and one leave line, the position kept.
    assert trace.count("!Enter SendSMSSpooler") == 1
    assert trace.count("!Leave SendSMSSpooler") == 1
    spooler.stop()
    assert "[SendSMSSpooler]" in (spooler.workdir / "KVRSpooler.INI").read_text()


REPLY_CASES = [
    ("code, then message, then more members", 200,
     '{"code":200,"message":"Mensaje enviado","id":"A1"}', "code:200|message:Mensaje enviado"),
    ("message is the last member", 200, '{"code":200,"message":"Enviado"}', "code:200|message:"),
    ("members between code and message", 200,
     '{"code":200,"status":"ok","message":"x","id":1}', 'code:200,"status":"ok"|message:x'),
    ("no members", 200, '{"status":"ok"}', "code:|message:"),
    ("not JSON at all", 200, "<html>Hola</html>", "code:|message:"),
    ("escapes left as they are", 200, '{"code":1,"message":"Env\\u00edo \\"ok\\"","x":1}',
     'code:1|message:Env\\u00edo \\"ok\\"'),
    ("accented letters in UTF-8", 200,
     '{"code":0,"message":"Env\u00edo aceptado, se\u00f1al","x":1}',
     "code:0|message:Env\u00edo aceptado, se\u00f1al"),
    ("longer than 255 characters", 200, '{"code":1,"message":"' + "x" * 300 + '","x":1}',
     "code:1|message:" + "x" * 300),
    # An error page names nothing of the gateway's: its status line does.
    ("an error page", 502, "<html>Bad Gateway</html>", "code:502|message:Bad Gateway"),
    ("an error without a body", 500, "", "code:500|message:Internal Server Error"),
    ("an error that carries the gateway's own code", 400,
     '{"code":-3,"message":"Numero invalido","data":null}', "code:-3|message:Numero invalido"),
]


def test_reply_cases(spooler, tmp_path):
    ca, env = trusted_ca(tmp_path)
    with HttpsServer(ca) as server:
        start(spooler, env, server.host)
        for name, status, reply, whole in REPLY_CASES:
            server.body = reply.encode("utf-8")
            server.status = status
            answer = spooler.call("", "SENDSMS", sms())
            # The row holds at most 255 characters; the log file the whole answer, no line end,
            # in UTF-8 as the gateway wrote it.
            assert answer == whole[:255], name
            assert log_file(spooler).read_bytes() == whole.encode("utf-8"), name
        assert len(server.received()) == len(REPLY_CASES)
    spooler.stop()
    # Without any switch, the trace names each status that was not a success.
    trace = spooler.stderr()
    for status in (502, 500, 400):
        assert f"!SendSMSSpooler: the SMS gateway answered HTTP {status} " in trace, status
    assert "answered HTTP 200" not in trace


def assert_failed(spooler, answer, host):
    assert f"(host {host}, libcurl error " in answer
    assert "SECRETKEY" not in answer and "SECRETKEY" not in spooler.stderr()
    assert log_file(spooler).read_bytes() == EARLIER_LOG


@pytest.mark.parametrize("case", ["refused", "untrusted CA", "other host name"])
def test_failed_request_answers_the_error_and_leaves_the_log(spooler, tmp_path, case):
    ca, env = trusted_ca(tmp_path)
    log_file(spooler).write_bytes(EARLIER_LOG)
    if case == "refused":
        host = f"127.0.0.1:{refusing_port()}"
        start(spooler, env, host)
        answer = spooler.call("", "SENDSMS", sms())
        assert answer.startswith("Couldn't connect to server"), answer
    else:
        issuer = trustme.CA() if case == "untrusted CA" else ca
        names = ("127.0.0.1",) if case == "untrusted CA" else ("sms.example.com",)
        with HttpsServer(issuer, names=names, body=b'{"code":1,"message":"x","y":0}') as server:
            host = server.host
            start(spooler, env, host)
            answer = spooler.call("", "SENDSMS", sms())
            # The key never reached a server that failed verification.
            assert server.received() == []
        # The answer says what was wrong with the certificate.
        problem = ("does not come from a trusted root" if case == "untrusted CA"
                   else "is for another host name")
        assert answer.startswith("Certificate not accepted: the server's certificate " + problem), \
            answer
    assert_failed(spooler, answer, host)


def test_reply_longer_than_1_mib_is_a_failed_request(spooler, tmp_path):
    ca, env = trusted_ca(tmp_path)
    log_file(spooler).write_bytes(EARLIER_LOG)
    body = b'{"code":1,"message":"' + b"x" * (1 << 20) + b'","y":0}'
    with HttpsServer(ca, body=body) as server:
        start(spooler, env, server.host)
        answer = spooler.call("", "SENDSMS", sms())
    assert answer.startswith("The reply is longer than 1048576 bytes (host "), answer
    assert_failed(spooler, answer, server.host)


def test_silent_gateway_ends_after_20_seconds(spooler, tmp_path):
    ca, env = trusted_ca(tmp_path)
    log_file(spooler).write_bytes(EARLIER_LOG)
    with HttpsServer(ca, silent=True) as server:
        start(spooler, env, server.host)
        answer = spooler.call("", "SENDSMS", sms(), timeout=60)
        assert len(server.received()) == 1
    assert answer.startswith("No answer from the server for 20 s"), answer
    assert_failed(spooler, answer, server.host)


def test_sigterm_while_the_gateway_is_silent_ends_at_once(spooler, tmp_path):
    ca, env = trusted_ca(tmp_path)
    log_file(spooler).write_bytes(EARLIER_LOG)
    with HttpsServer(ca, silent=True) as server:
        start(spooler, env, server.host)
        first = spooler.insert("", "SENDSMS", sms())
        spooler.insert("", "SENDSMS", sms(message="second"))
        deadline = time.monotonic() + 15
        while not server.received() and time.monotonic() < deadline:
            time.sleep(0.05)
        assert len(server.received()) == 1
        started = time.monotonic()
        assert spooler.stop(timeout=30) == 0
        took = time.monotonic() - started
        # The row behind it never reached the gateway.
        assert len(server.received()) == 1
    assert took < 10, took
    row = spooler.row(first)
    assert row[4] == 1
    assert row[5].startswith("The request was cut short by the stop of the spooler (host "), row[5]
    assert log_file(spooler).read_bytes() == EARLIER_LOG


@pytest.mark.parametrize("ini, expected", [
    (None, NOT_CONFIGURED),
    ("[SMS]\nHOST=\n", NOT_CONFIGURED),
    ("[SMS]\nHOST={host}/x?\n", NOT_VALID),
], ids=["no settings file", "blank HOST", "HOST with a path"])
def test_without_a_usable_host_nothing_is_sent(spooler, tmp_path, ini, expected):
    ca, env = trusted_ca(tmp_path)
    with HttpsServer(ca) as server:
        spooler.env.update(env)
        if ini is not None:
            spooler.write_ini(ini.format(host=server.host))
        spooler.start()
        answer = spooler.call("", "SENDSMS", sms())
        assert server.received() == []
    assert answer == expected
    assert not log_file(spooler).exists()
