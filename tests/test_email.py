"""The e-mail sender on the real binary: SENDMAIL rows sent to a real SMTP server (aiosmtpd) on
127.0.0.1, each checked as the server received it."""

import base64
import re
import time

import pytest
import trustme

from smtp_server import SmtpServer

SENT = "Email Sent Successfully"
FAILED = "Bummer! Send Failed. "
USER = "operador@example.test"
PASSWORD = "S3cr3t-Pa55/word"


def params(to="", cc="", bcc="", files="", embeds="", subject="", text="", html="", hide="0"):
    return "|".join([to, cc, bcc, files, embeds, subject, text, html, hide])


def ini(port=None, **keys):
    """An [EMAIL] section; a key given as None is left out."""
    values = {"SERVER": "127.0.0.1", "PORT": port, "FROM": "spooler@example.test", "USER": "",
              "PASSWORD": ""}
    values.update(keys)
    lines = [f"{k}={v}" for k, v in values.items() if v is not None]
    return "[EMAIL]\n" + "\n".join(lines) + "\n"


@pytest.fixture(scope="module")
def ca():
    return trustme.CA()


@pytest.fixture
def trusted(spooler, ca, tmp_path):
    """The spooler trusts the test CA (and only it) through SSL_CERT_FILE."""
    path = tmp_path / "roots.pem"
    ca.cert_pem.write_to_path(str(path))
    spooler.env["SSL_CERT_FILE"] = str(path)
    return spooler


def send(spooler, server, parameters, *args, **keys):
    spooler.write_ini(ini(server.port, **keys))
    spooler.start(*args)
    return spooler.call("", "SENDMAIL", parameters, timeout=30)


def test_plain_message_as_received(spooler):
    to = '"Perez; Juan" <juan@example.test>, ana@example.test'
    html = "<p>Precio: 10 &euro; \u00e9</p><p>a=3Db</p>"
    with SmtpServer() as server:
        answer = send(spooler, server, params(
            to=to, cc="cc@example.test", bcc="oculto@example.test", subject="Factura de prueba \u00f1",
            text="L\u00ednea uno\nL\u00ednea dos", html=html))
        assert answer == SENT
        m = server.messages[0]
    assert m.mail_from == "spooler@example.test"
    assert m.rcpt_tos == ["juan@example.test", "ana@example.test", "cc@example.test",
                          "oculto@example.test"]
    assert not m.tls
    assert m.header("From") == "spooler@example.test"
    assert m.header("To") == '"Perez; Juan" <juan@example.test>, ana@example.test'
    assert m.header("Cc") == "cc@example.test"
    # Bcc is in the envelope only.
    assert m.header("Bcc") is None
    assert b"oculto@" not in m.raw
    assert m.header("Subject") == "=?iso-8859-1?Q?Factura_de_prueba_=F1?="
    assert m.header("X-Mailer") == "DozuzuruzAdid"
    assert m.header("Date") and m.header("Message-ID")

    text = m.part("text/plain")
    assert text.get_content_charset() == "iso-8859-1"
    assert text["Content-Transfer-Encoding"] == "7bit"
    # The text unchanged: Windows-1252 bytes, lines ended by CRLF.
    assert b"\r\n\r\nL\xednea uno\r\nL\xednea dos\r\n" in m.raw

    part = m.part("text/html")
    assert part.get_content_charset() == "utf-8"
    assert part["Content-Transfer-Encoding"] == "quoted-printable"
    # UTF-8 for the accented letter; the writer's own "=3D" reaches the message unchanged.
    assert html.encode("utf-8") in m.raw
    assert [p.get_content_type() for p in m.message.walk()] == [
        "multipart/mixed", "multipart/alternative", "text/plain", "text/html"]


def test_text_only_message_with_empty_subject(spooler):
    # A line holding only "." must not end the message early, nor anything after it become an
    # SMTP command, whatever the line ends.
    text = "Solo texto\n.\nMAIL FROM:<otro@example.test>\r.\r\nfin"
    with SmtpServer() as server:
        answer = send(spooler, server, params(to="ana@example.test", text=text))
        assert answer == SENT
        assert len(server.messages) == 1
        m = server.messages[0]
    assert m.header("Subject") == "=?iso-8859-1?Q??="
    assert [p.get_content_type() for p in m.parts()] == ["text/plain"]
    assert b"\r\n\r\nSolo texto\r\n.\r\nMAIL FROM:<otro@example.test>\r\n.\r\nfin\r\n" in m.raw


@pytest.mark.parametrize("mode,switch", [("starttls", "TLS"), ("implicit", "SSL")])
def test_secure_connection_with_login(trusted, ca, mode, switch):
    with SmtpServer(mode, ca.issue_cert("127.0.0.1"), accept=(USER, PASSWORD)) as server:
        answer = send(trusted, server, params(to="ana@example.test", subject="Seguro",
                                              text="cifrado"),
                      USER=USER, PASSWORD=PASSWORD, **{switch: 1})
        assert answer == SENT
        assert server.logins == [("LOGIN", USER, PASSWORD)]
        m = server.messages[0]
    assert m.tls
    assert m.rcpt_tos == ["ana@example.test"]
    assert m.header("Subject") == "=?iso-8859-1?Q?Seguro?="


@pytest.mark.parametrize("password", [PASSWORD, "o"])
def test_rejected_login_answers_the_server_text_whole(trusted, ca, password):
    # A one-letter password must not garble the answer with masks.
    with SmtpServer("starttls", ca.issue_cert("127.0.0.1"), accept=(USER, "otra")) as server:
        answer = send(trusted, server, params(to="ana@example.test", text="x"),
                      USER=USER, PASSWORD=password, TLS=1)
        assert server.logins == [("LOGIN", USER, password)]
        assert server.messages == []
    assert answer == FAILED + "Login denied (server: 535 5.7.8 Authentication credentials invalid)"
    assert "*" not in answer


PASSWORD64 = base64.b64encode(PASSWORD.encode()).decode()
USER64 = base64.b64encode(USER.encode()).decode()

# A server that quotes what it was sent in its refusal: (what it echoes, its reply, the answer's
# tail).
ECHOES = [
    ("the password", "535 5.7.8 bad credentials {password}", "bad credentials ****"),
    ("its base64 form", "535 5.7.8 bad credentials <{password64}>", "bad credentials <****>"),
    ("its base64 form without padding", "535 5.7.8 bad credentials " + PASSWORD64.rstrip("="),
     "bad credentials ****"),
    ("the user name's line", "535 5.7.8 no login {login64}", "no login ****"),
    ("all at once", "535 5.7.8 {login64}:{password64}:{password}", "****:****:****"),
]


@pytest.mark.parametrize("switch", [None, "/netall"])
def test_server_echo_of_the_credentials_is_blanked_in_the_answer_and_the_trace(trusted, ca,
                                                                               switch):
    assert len(PASSWORD64) > len(PASSWORD64.rstrip("="))  # the unpadded form is a form of its own
    with SmtpServer("starttls", ca.issue_cert("127.0.0.1"), accept=(USER, "otra")) as server:
        trusted.write_ini(ini(server.port, USER=USER, PASSWORD=PASSWORD, TLS=1))
        trusted.start(*[a for a in (switch,) if a])
        for what, reply, tail in ECHOES:
            server.auth_refusal = reply
            answer = trusted.call("", "SENDMAIL", params(to="ana@example.test", text="x"),
                                  timeout=30)
            assert answer == FAILED + "Login denied (server: 535 5.7.8 " + tail + ")", what
        assert len(server.logins) == len(ECHOES)
        assert server.messages == []
    trusted.stop()
    log = trusted.stderr()
    if switch:
        assert "[NetEmailSend] < 535 5.7.8 bad credentials ****" in log
    for form in (PASSWORD, PASSWORD64, PASSWORD64.rstrip("="), USER64):
        assert form not in log, form


@pytest.mark.parametrize("keys,logins", [
    # Missing keys read as "---Unknown---", which is not empty: the sender logs in with it.
    ({"USER": None, "PASSWORD": None}, [("LOGIN", "---Unknown---", "---Unknown---")]),
    # Both present and empty: no AUTH at all.
    ({"USER": "", "PASSWORD": ""}, []),
])
def test_credential_keys(spooler, keys, logins):
    with SmtpServer(auth_plain=True) as server:
        answer = send(spooler, server, params(to="ana@example.test", text="x"), **keys)
        assert answer == SENT
        assert server.logins == logins
        assert len(server.messages) == 1


@pytest.mark.parametrize("mode,switch", [("starttls", "TLS"), ("implicit", "SSL")])
@pytest.mark.parametrize("fault", ["untrusted", "wrong host name"])
def test_bad_certificate_is_refused(trusted, ca, mode, switch, fault):
    if fault == "untrusted":
        cert = trustme.CA().issue_cert("127.0.0.1")
    else:
        cert = ca.issue_cert("mail.example.test")
    with SmtpServer(mode, cert, accept=(USER, PASSWORD)) as server:
        answer = send(trusted, server, params(to="ana@example.test", text="x"),
                      USER=USER, PASSWORD=PASSWORD, **{switch: 1})
        # Refused before anything of the mail or the login went over the wire.
        assert server.logins == []
        assert server.messages == []
    assert answer.startswith(FAILED)
    assert re.search(r"certificate|SSL", answer), answer


def test_missing_port_fails_and_a_changed_section_counts_at_once(spooler):
    with SmtpServer() as server:
        spooler.write_ini(ini(None))
        spooler.start()
        answer = spooler.call("", "SENDMAIL", params(to="ana@example.test", text="x"), timeout=30)
        assert answer.startswith(FAILED) and len(answer) > len(FAILED), answer
        assert server.connections == 0
        # No restart: the next mail reads [EMAIL] afresh.
        spooler.write_ini(ini(server.port))
        assert spooler.call("", "SENDMAIL", params(to="ana@example.test", text="x")) == SENT
        assert len(server.messages) == 1


def test_no_recipient_fails_without_a_connection(spooler):
    with SmtpServer() as server:
        answer = send(spooler, server, params(subject="nadie", text="x"))
        assert answer.startswith(FAILED) and len(answer) > len(FAILED), answer
        assert server.connections == 0


@pytest.mark.parametrize("subject,header", [
    # The euro sign is Windows-1252's own: the label says so.
    ("=?utf-8?B?" + base64.b64encode("A\u00f1o nuevo \u20ac".encode()).decode() + "?=",
     "=?windows-1252?Q?A=F1o_nuevo_=80?="),
    ("=?iso-8859-1?Q?Caf=E9_listo?=", "=?iso-8859-1?Q?Caf=E9_listo?="),
])
def test_encoded_subject_is_encoded_once(spooler, subject, header):
    with SmtpServer() as server:
        assert send(spooler, server, params(to="ana@example.test", subject=subject)) == SENT
        assert server.messages[0].header("Subject") == header


def test_attachment_and_embedded_image(spooler):
    logo = bytes(range(256)) * 4
    report = "informe, final.txt"
    (spooler.workdir / "logo.png").write_bytes(logo)
    (spooler.workdir / report).write_bytes(b"linea 1\r\nlinea 2\r\n")
    html = '<p>Logo:</p><img src="logo.png"><img src="http://example.test/remoto.png">'
    with SmtpServer() as server:
        answer = send(spooler, server, params(to="ana@example.test", files=f'"{report}"',
                                              text="ver adjunto", html=html))
        assert answer == SENT
        m = server.messages[0]
    by_type = {p.get_content_type(): p for p in m.parts()}
    attachment = [p for p in m.parts() if p.get_filename() == report]
    assert len(attachment) == 1
    assert attachment[0].get_payload(decode=True) == b"linea 1\r\nlinea 2\r\n"

    image = by_type["image/png"]
    assert image.get_payload(decode=True) == logo
    content_id = image["Content-ID"].strip("<>")
    html_part = by_type["text/html"].get_payload(decode=False)
    assert f'<img src="cid:{content_id}">' in html_part
    # A remote image is no file of ours: it stays a link.
    assert '<img src="http://example.test/remoto.png">' in html_part
    assert [p.get_content_type() for p in m.message.walk()] == [
        "multipart/mixed", "multipart/alternative", "text/plain", "multipart/related",
        "text/html", "image/png", attachment[0].get_content_type()]


def test_password_never_in_the_log_of_netall(trusted, ca):
    other = "Otra-Clave-99"
    with SmtpServer("starttls", ca.issue_cert("127.0.0.1"), accept=(USER, PASSWORD)) as server:
        assert send(trusted, server, params(to="ana@example.test", text="x"), "/netall",
                    USER=USER, PASSWORD=PASSWORD, TLS=1) == SENT
        trusted.write_ini(ini(server.port, USER=USER, PASSWORD=other, TLS=1))
        answer = trusted.call("", "SENDMAIL", params(to="ana@example.test", text="x"), timeout=30)
        assert answer.startswith(FAILED)
    trusted.stop()
    log = trusted.stderr()
    assert "[NetEmailSend] > AUTH LOGIN" in log
    assert "[NetEmailSend] < 235" in log and "[NetEmailSend] < 535" in log
    for secret in (PASSWORD, other, USER):
        for form in (secret, base64.b64encode(secret.encode()).decode()):
            assert form not in log, form


def test_accented_names_and_windows_1252_text_as_a_mail_client_reads_them(spooler):
    attachment = "remito N\u00ba 7 a\u00f1o.pdf"
    image = "logo se\u00f1al.png"
    pdf = b"%PDF-1.4 remito\r\n" + bytes(range(256))
    logo = bytes(range(255, -1, -1)) * 3
    (spooler.workdir / attachment).write_bytes(pdf)
    (spooler.workdir / image).write_bytes(logo)
    subject = "Factura \u2013 10 \u20ac"
    text = "Total \u2013 10 \u20ac\n\u201cGracias\u201d"
    html = f'<p>Se\u00f1al</p><img src="{image}">'
    to = '"P\u00e9rez, Juan" <juan@example.test>'
    cc = "N\u00fa\u00f1ez Ana <ana@example.test>, otro@example.test"
    with SmtpServer() as server:
        answer = send(spooler, server, params(to=to, cc=cc, files=f'"{attachment}"',
                                              subject=subject, text=text, html=html))
        assert answer == SENT
        m = server.messages[0]
    # Every header is 7-bit: the names travel as encoded words and RFC 2231 parameters.
    head = m.raw.split(b"\r\n\r\n", 1)[0]
    assert all(b < 0x80 for b in head), head
    parsed = m.parsed
    assert [(a.display_name, a.addr_spec) for a in parsed["To"].addresses] == [
        ("P\u00e9rez, Juan", "juan@example.test")]
    assert [(a.display_name, a.addr_spec) for a in parsed["Cc"].addresses] == [
        ("N\u00fa\u00f1ez Ana", "ana@example.test"), ("", "otro@example.test")]
    assert parsed["Subject"] == subject
    assert m.header("Subject").startswith("=?windows-1252?Q?")

    parts = [p for p in parsed.walk() if not p.is_multipart()]
    plain = [p for p in parts if p.get_content_type() == "text/plain"][0]
    assert plain.get_content_charset() == "windows-1252"
    assert plain.get_content().replace("\r\n", "\n").rstrip("\n") == text
    html_part = [p for p in parts if p.get_content_type() == "text/html"][0]
    assert "Se\u00f1al" in html_part.get_content()

    files = {p.get_filename(): p for p in parts if p.get_filename()}
    assert set(files) == {attachment, image}
    assert files[attachment].get_content() == pdf
    assert files[attachment].get_content_disposition() == "attachment"
    assert files[image].get_content() == logo
    assert files[image].get_content_disposition() == "inline"
    assert f'src="cid:{files[image]["Content-ID"].strip("<>")}"' in html_part.get_content()


def test_plain_iso_8859_1_text_keeps_its_label(spooler):
    with SmtpServer() as server:
        assert send(spooler, server, params(to="ana@example.test", subject="Se\u00f1or",
                                            text="Caf\u00e9")) == SENT
        parsed = server.messages[0].parsed
    body = parsed.get_body(("plain",))
    assert body.get_content_charset() == "iso-8859-1"
    assert body.get_content().rstrip("\r\n") == "Caf\u00e9"
    assert parsed["Subject"] == "Se\u00f1or"
    assert server.messages[0].header("Subject") == "=?iso-8859-1?Q?Se=F1or?="


@pytest.mark.parametrize("field", ["to", "cc", "bcc"])
def test_address_that_is_not_ascii_is_refused_and_nothing_sent(spooler, field):
    with SmtpServer() as server:
        answer = send(spooler, server, params(
            **{field: '"Jos\u00e9" <jos\u00e9@example.test>'}, text="x"))
        assert server.connections == 0
    assert answer == (FAILED + "Recipient address not ASCII: "
                      '"Jos\u00e9" <jos\u00e9@example.test>')


def addresses(count, last):
    return [f"cliente{i:02}@empresa.com" for i in range(count)] + [last]


def test_recipient_list_that_fills_its_field_arrives_whole(spooler):
    to = addresses(10, "cliente.final@empresa.com")
    assert len(", ".join(to)) == 255
    with SmtpServer() as server:
        assert send(spooler, server, params(to=", ".join(to), text="x")) == SENT
        m = server.wait_message()
    assert m.rcpt_tos == to
    assert [a.addr_spec for a in m.parsed["To"].addresses] == to


@pytest.mark.parametrize("field,name,value", [
    # Cut at 255, the last address would read "cliente.final@empresa.com", which nobody wrote.
    ("to", "To", ", ".join(addresses(10, "cliente.final@empresa.com.ar"))),
    ("cc", "CC", ", ".join(addresses(999, "ultimo@empresa.com"))),
    ("bcc", "BCC", ", ".join(addresses(10, "cliente.final@empresa.com.ar"))),
])
def test_recipient_list_longer_than_its_field_fails_without_a_connection(spooler, field, name,
                                                                         value):
    assert len(value) > 255
    with SmtpServer() as server:
        answer = send(spooler, server, params(**{field: value}, text="x"))
        assert server.connections == 0
    assert answer == (FAILED + f"Recipient list too long: the {name} list is limited to 255 "
                      "characters")


def test_refused_recipient_answers_with_the_server_reply(spooler):
    refusal = "550 5.1.1 <nadie@example.test>: unknown user"
    with SmtpServer(refuse={"nadie@example.test": refusal}) as server:
        answer = send(spooler, server, params(to="nadie@example.test", text="x"))
        assert server.messages == []
    assert answer == FAILED + "RCPT failed: " + refusal


@pytest.mark.parametrize("server_keys,reply", [
    ({"data_reply": "451 4.3.0 try again later"}, "451 4.3.0 try again later"),
    ({"refuse": {"ana@example.test": "450 4.2.1 mailbox busy"}}, "450 4.2.1 mailbox busy"),
])
def test_temporary_refusal_says_so_with_the_server_words(spooler, server_keys, reply):
    with SmtpServer(**server_keys) as server:
        answer = send(spooler, server, params(to="ana@example.test", text="x"))
        assert server.messages == []
        # Sent again once the server takes mail, the same row's mail arrives whole.
        server.recorder.data_reply = None
        server.recorder.refuse = {}
        assert spooler.call("", "SENDMAIL", params(to="ana@example.test", text="x")) == SENT
        delivered = server.wait_message()
    assert answer == FAILED + "Temporary failure (server: " + reply + ")"
    assert delivered.rcpt_tos == ["ana@example.test"]
    assert delivered.parsed.get_body(("plain",)).get_content().rstrip("\r\n") == "x"


def test_greeting_after_14_seconds_is_sent(spooler):
    # 12 s bound the opening of the connection only; the greeting falls under the silence rule.
    with SmtpServer(greeting_delay=14) as server:
        answer = send(spooler, server, params(to="ana@example.test", text="tarde"))
        assert answer == SENT
        assert len(server.messages) == 1


def test_sigterm_while_a_server_is_silent_after_mail_from_ends_at_once(spooler):
    # The silence limit itself is a unit test's (with a short limit); here the stop.
    with SmtpServer(silent_after_mail=True) as server:
        spooler.write_ini(ini(server.port))
        spooler.start()
        key = spooler.insert("", "SENDMAIL", params(to="ana@example.test", text="x"))
        server.wait_mail_from()
        started = time.monotonic()
        assert spooler.stop(timeout=20) == 0
        took = time.monotonic() - started
        assert server.messages == []
    assert took < 10, took
    # The server cannot have taken the mail: the row stays as it was, to run at the next start.
    row = spooler.row(key)
    assert row[4:] == (0, "")
