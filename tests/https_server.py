"""An HTTPS server on 127.0.0.1 for the system tests, in a thread of its own (Python's
http.server with ssl), with certificates from a trustme test CA. It records the request line and
the headers of every request as they arrived and answers with whatever reply the test has set,
or holds the connection without a word when told to stay silent."""

import http.server
import socket
import ssl
import threading

import trustme

# How long a silent handler holds on at most, so that every thread ends by itself.
SILENT_HOLD_S = 60


class Received:
    """One request as the server read it."""

    def __init__(self, request_line, headers):
        self.request_line = request_line
        self.headers = headers  # (name, value) pairs in the order they came

    def header(self, name):
        """The values of the header `name` (any case)."""
        return [v for k, v in self.headers if k.lower() == name.lower()]


class HttpsServer:
    """Serves HTTPS on 127.0.0.1 with a certificate that `ca` issues for `names`.

    `status`, `body` (bytes) and `headers` make the reply and may be changed between
    requests; with `silent` the server reads the request and then says nothing."""

    def __init__(self, ca, names=("127.0.0.1",), status=200, body=b"", headers=None,
                 silent=False):
        self.status = status
        self.body = body
        self.headers = headers if headers is not None else [("Content-Type", "application/json")]
        self.silent = silent
        self.requests = []
        self._release = threading.Event()
        self._lock = threading.Lock()

        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ca.issue_cert(*names).configure_cert(context)
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def setup(self):
                # The handshake runs here, in the handler's thread, so a failed one stops nothing.
                self.request.settimeout(SILENT_HOLD_S)
                self.request.do_handshake()
                super().setup()

            def do_GET(self):
                with outer._lock:
                    outer.requests.append(Received(self.requestline, list(self.headers.items())))
                if outer.silent:
                    outer._release.wait(SILENT_HOLD_S)
                    self.close_connection = True
                    return
                self.send_response(outer.status)
                for name, value in outer.headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(outer.body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(outer.body)
                self.close_connection = True

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def get_request(self):
                sock, address = self.socket.accept()
                return context.wrap_socket(sock, server_side=True,
                                           do_handshake_on_connect=False), address

            def handle_error(self, request, client_address):
                pass  # a client that rejects our certificate is an expected case

        self._server = Server(("127.0.0.1", 0), Handler)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.1}, daemon=True)

    @property
    def host(self):
        return f"127.0.0.1:{self.port}"

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._release.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(timeout=10)

    def received(self):
        with self._lock:
            return list(self.requests)


def refusing_port():
    """A port on 127.0.0.1 where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def trusted_ca(directory):
    """A test CA whose certificate the spooler trusts through SSL_CERT_FILE; returns the CA
    and the environment to start the spooler with."""
    ca = trustme.CA()
    path = directory / "trusted-roots.pem"
    ca.cert_pem.write_to_path(str(path))
    return ca, {"SSL_CERT_FILE": str(path)}
