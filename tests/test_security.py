"""Secrets and query values on one spooler that sends both an e-mail and an SMS with "/netall"
(every diagnostic log on): the SMTP password and the SMS API key appear in no trace line, no
answer and no file the spooler writes, and values that try to add query parameters reach the
gateway as one value each."""

import base64
import urllib.parse

from https_server import HttpsServer, trusted_ca
from smtp_server import SmtpServer

PASSWORD = "Pw-7e1b4c!secreta"
API_KEY = "KEY-93f0d2&apikey=other"
SMUGGLED_NUMBER = "1155&cmd=borrar&num=999#frag"
SMUGGLED_TEXT = "hola?x=1&msj=otro+100%"


def test_secrets_stay_out_and_query_values_stay_whole(spooler, tmp_path):
    ca, env = trusted_ca(tmp_path)
    spooler.env.update(env)
    with SmtpServer("starttls", ca.issue_cert("127.0.0.1"),
                    accept=("operador@example.test", PASSWORD)) as smtp, \
            HttpsServer(ca, body=b'{"code":200,"message":"ok","id":"A1"}') as gateway:
        spooler.write_ini(
            "[EMAIL]\nSERVER=127.0.0.1\nPORT=%d\nUSER=operador@example.test\nPASSWORD=%s\n"
            "TLS=1\nFROM=spooler@example.test\n[SMS]\nHOST=%s\n"
            % (smtp.port, PASSWORD, gateway.host))
        spooler.start("/netall")
        mail = spooler.call("", "SENDMAIL", "ana@example.test||||||cuerpo||0", timeout=30)
        sms = spooler.call("", "SENDSMS", "|".join([API_KEY, "Alias", SMUGGLED_NUMBER,
                                                    SMUGGLED_TEXT]), timeout=30)
        received = gateway.received()
    assert spooler.stop() == 0
    assert mail == "Email Sent Successfully"
    assert sms == "code:200|message:ok"

    # One value per key, each exactly as written.
    assert len(received) == 1
    query = urllib.parse.urlsplit(received[0].request_line.split(" ")[1]).query
    pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
    assert pairs == [("alias", "Alias"), ("apikey", API_KEY), ("cmd", "enviar"),
                     ("num", SMUGGLED_NUMBER), ("msj", SMUGGLED_TEXT)]

    secrets = [PASSWORD, base64.b64encode(PASSWORD.encode()).decode(), "KEY-93f0d2",
               urllib.parse.quote(API_KEY, safe="")]
    trace = spooler.stderr()
    assert "[NetEmailSend]" in trace  # the log was on
    for secret in secrets:
        assert secret not in trace, secret
    with spooler.connect() as db:
        answers = [row[0] for row in db.execute("SELECT ANSWER FROM Request")]
    for secret in secrets:
        assert not [a for a in answers if secret in a], secret
    for path in spooler.workdir.iterdir():
        if path.name.startswith("Request.tps") or path.name == "stderr.txt" or path.is_dir():
            continue  # the table holds the writer's own parameters; checked above by answer
        data = path.read_bytes().decode("utf-8", "replace")
        if path.name == "KVRSpooler.INI":
            # The setting itself stays where the user put it, and nowhere else.
            data = data.replace("PASSWORD=" + PASSWORD, "")
        for secret in secrets:
            assert secret not in data, (path.name, secret)
