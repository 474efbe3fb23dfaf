"""A real SMTP server on 127.0.0.1 for the e-mail tests (aiosmtpd in its own thread): plain,
STARTTLS or implicit TLS, with or without AUTH, recording every connection, every login
attempt and every message exactly as it arrived."""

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


class _Recorder:
    def __init__(self):
        self.messages = []
        self.logins = []  # (mechanism, login, password)
        self.connections = 0
        self.lock = threading.Condition()

    async def handle_DATA(self, server, session, envelope):
        tls = server.transport.get_extra_info("ssl_object") is not None
        with self.lock:
            self.messages.append(Received(envelope, tls))
            self.lock.notify_all()
        return "250 OK: queued"


class _CountingSMTP(SMTP):
    def connection_made(self, transport):
        # Called once more after STARTTLS; only the first call is a new connection.
        if self._original_transport is None:
            with self.event_handler.lock:
                self.event_handler.connections += 1
        super().connection_made(transport)


class _Controller(Controller):
    def factory(self):
        return _CountingSMTP(self.handler, **self.SMTP_kwargs)


class SmtpServer:
    """mode: "plain", "starttls" (STARTTLS required) or "implicit" (TLS from the first byte).
    cert: a trustme leaf certificate for the TLS modes. accept: the (user, password) that logs
    in; with it the server offers AUTH (over plain connections too when auth_plain is set)."""

    def __init__(self, mode="plain", cert=None, accept=None, auth_plain=False):
        self.recorder = _Recorder()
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

    def _authenticate(self, server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        with self.recorder.lock:
            self.recorder.logins.append((mechanism, login, password))
        ok = self.accept is None or (login, password) == tuple(self.accept)
        # handled=False: the server itself answers 235 or 535.
        return AuthResult(success=ok, handled=False)

    def __enter__(self):
        self.controller.start()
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

    def wait_message(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        with self.recorder.lock:
            while not self.recorder.messages:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("the server received no message")
                self.recorder.lock.wait(left)
            return self.recorder.messages[0]
