"""A real SMTP server on 127.0.0.1 for the e-mail tests (aiosmtpd in its own thread): plain,
STARTTLS or implicit TLS, with or without AUTH, recording every connection, every login
attempt and every message exactly as it arrived. It can also misbehave as real servers do: greet
late, refuse recipients, or fall silent once MAIL FROM or a message's data has come."""

import asyncio
import base64
import email
import email.policy
import socket
import ssl
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Received:
    """One message as the server got it."""

    def __init__(self, envelope, tls):
        self.mail_from = envelope.mail_from
        self.rcpt_tos = list(envelope.rcpt_tos)
        self.raw = envelope.original_content or envelope.content
        self.tls = tls
        self.message = email.message_from_bytes(self.raw, policy=email.policy.compat32)
        # The message as a mail client reads it: headers decoded, parameters joined.
        self.parsed = email.message_from_bytes(self.raw, policy=email.policy.default)

    def header(self, name):
        """The header's raw value, unfolded, as it stood in the message."""
        value = self.message.get(name)
        return None if value is None else str(value)

    def parts(self):
        return [p for p in self.message.walk() if not p.is_multipart()]

    def part(self, content_type):
        found = [p for p in self.parts() if p.get_content_type() == content_type]
        assert len(found) == 1, [p.get_content_type() for p in self.parts()]
        return found[0]


# How long a silent server holds a command at most, so that every task ends by itself.
SILENT_HOLD_S = 120


class _Recorder:
    def __init__(self, refuse=None, silent_after_mail=False, data_reply=None,
                 silent_after_data=False):
        self.messages = []
        self.logins = []  # (mechanism, login, password)
        self.connections = 0
        self.mail_froms = 0
        self.refuse = refuse or {}  # recipient address -> the reply that refuses it
        self.silent_after_mail = silent_after_mail
        self.data_reply = data_reply
        self.silent_after_data = silent_after_data
        self.lock = threading.Condition()

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        with self.lock:
            self.mail_froms += 1
            self.lock.notify_all()
        if self.silent_after_mail:
            await asyncio.sleep(SILENT_HOLD_S)
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refuse:
            return self.refuse[address]
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.data_reply is not None:
            return self.data_reply
        tls = server.transport.get_extra_info("ssl_object") is not None
        with self.lock:
            self.messages.append(Received(envelope, tls))
            self.lock.notify_all()
        if self.silent_after_data:
            await asyncio.sleep(SILENT_HOLD_S)
        return "250 OK: queued"


class _CountingSMTP(SMTP):
    greeting_delay = 0.0

    async def _handle_client(self):
        # The greeting is the first thing aiosmtpd's client task does.
        if self.greeting_delay:
            await asyncio.sleep(self.greeting_delay)
        await super()._handle_client()

    def connection_made(self, transport):
        # Called once more after STARTTLS; only the first call is a new connection.
        if self._original_transport is None:
            with self.event_handler.lock:
                self.event_handler.connections += 1
        super().connection_made(transport)


class _Controller(Controller):
    greeting_delay = 0.0

    def factory(self):
        smtp = _CountingSMTP(self.handler, **self.SMTP_kwargs)
        smtp.greeting_delay = self.greeting_delay
        return smtp


class SmtpServer:
    """mode: "plain", "starttls" (STARTTLS required) or "implicit" (TLS from the first byte).
    cert: a trustme leaf certificate for the TLS modes. accept: the (user, password) that logs
    in; with it the server offers AUTH (over plain connections too when auth_plain is set).
    greeting_delay: seconds before the greeting; refuse: {recipient: reply}; silent_after_mail:
    MAIL FROM gets no answer; silent_after_data: a message is received whole (it counts among the
    messages) and its data gets no answer. auth_refusal: the reply to a refused login, formatted
    with the login and password as sent ({login}, {password}) and in base64 ({login64},
    {password64}); data_reply: the reply to the message's data, which then is not kept."""

    def __init__(self, mode="plain", cert=None, accept=None, auth_plain=False, greeting_delay=0.0,
                 refuse=None, silent_after_mail=False, auth_refusal=None, data_reply=None,
                 silent_after_data=False):
        self.recorder = _Recorder(refuse, silent_after_mail, data_reply, silent_after_data)
        self.auth_refusal = auth_refusal
        self.port = free_port()
        kwargs = {}
        context = None
        if mode != "plain":
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            cert.configure_cert(context)
        if mode == "starttls":
            kwargs.update(tls_context=context, require_starttls=True)
        if accept is not None or auth_plain:
            # aiosmtpd counts only STARTTLS as TLS for AUTH; implicit TLS is TLS all the same.
            kwargs.update(authenticator=self._authenticate,
                          auth_require_tls=mode == "starttls" and not auth_plain)
        self.accept = accept
        self.controller = _Controller(
            self.recorder, hostname="127.0.0.1", port=self.port,
            ssl_context=context if mode == "implicit" else None, **kwargs)
        self.greeting_delay = greeting_delay

    def _authenticate(self, server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        with self.recorder.lock:
            self.recorder.logins.append((mechanism, login, password))
        ok = self.accept is None or (login, password) == tuple(self.accept)
        message = None
        if not ok and self.auth_refusal is not None:
            message = self.auth_refusal.format(
                login=login, password=password,
                login64=base64.b64encode(auth_data.login).decode(),
                password64=base64.b64encode(auth_data.password).decode())
        # handled=False: the server itself answers 235 or 535 (or the refusal given).
        return AuthResult(success=ok, handled=False, message=message)

    def __enter__(self):
        self.controller.start()
        # Only now: the controller's start-up probe waits for a greeting.
        self.controller.greeting_delay = self.greeting_delay
        with self.recorder.lock:
            self.recorder.connections = 0  # the controller's own start-up probe
        return self

    def __exit__(self, *exc):
        self.controller.stop()

    @property
    def messages(self):
        with self.recorder.lock:
            return list(self.recorder.messages)

    @property
    def logins(self):
        with self.recorder.lock:
            return list(self.recorder.logins)

    @property
    def connections(self):
        with self.recorder.lock:
            return self.recorder.connections

    def _wait(self, arrived, timeout, what):
        deadline = time.monotonic() + timeout
        with self.recorder.lock:
            while not arrived():
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(what)
                self.recorder.lock.wait(left)

    def wait_mail_from(self, timeout=15.0):
        """Waits until a MAIL FROM has arrived."""
        self._wait(lambda: self.recorder.mail_froms, timeout, "no MAIL FROM arrived")

    def wait_message(self, timeout=10.0):
        self._wait(lambda: self.recorder.messages, timeout, "the server received no message")
        return self.messages[0]
