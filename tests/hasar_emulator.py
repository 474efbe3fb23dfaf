#!/usr/bin/env python3
"""A second-generation Hasar fiscal printer, emulated: JSON over HTTP on loopback.

Each command arrives as POST /fiscal.json with the body {"CommandName": PARAMS} and is answered
with a member of its name carrying plausible results, the printer's state lists under
"Estado" ("Impresora", "Fiscal") and the members the spooler reads for the subtotal, date and
time, initialisation data and Z report. The emulator keeps a small fiscal day: an open document,
its items and payments, the document numbers.

Control (for tests and demos):
  POST /control  {"fault": "printer_error" | "not_json" | "slow" | "drop" | "busy" |
                           "http_error" | "hang" | "huge_number",
                  "count": N (faults: how many commands it hits; busy: how many polls stay busy),
                  "seconds": S (slow), "text": T (not_json, http_error),
                  "status": S, "type": T (http_error: a reply that is not the printer's JSON,
                                          at any status, 200 included),
                  "number": N (huge_number: the usual answer with "Saldo" written as the text N,
                               by default 1e400, past a double's range)}
                 drop: reads the command and closes the connection without a word;
                 hang: reads the command and never answers (until the emulator stops)
                 {"answer": {"CommandName": {...}}}   fixed results for a command
                 {"reset": true}                      no faults, no fixed results, empty log
  POST to any other path: an HTML "404 Not Found" page, as a web server says of a wrong path
  GET  /log      {"count": n, "commands": [{"name", "params", "body", "time"}, ...]} in arrival
                 order; "time" is the emulator's monotonic clock in seconds at arrival

Standalone: python3 tests/hasar_emulator.py --port 8080   (port 0: any free port)
Over HTTPS (tests): HasarEmulator(tls=context), the context holding the server's certificate.
Python standard library only.
"""

import argparse
import collections
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

COMMANDS = [
    "AbrirCajonDinero", "AbrirDocumento", "Cancelar", "CargarBeneficiario",
    "CargarDatosCliente", "CargarDocumentoAsociado", "CargarTransportista", "CerrarDocumento",
    "CerrarJornadaFiscal", "ConfigurarFechaHora", "ConfigurarImpresoraFiscal", "ConfigurarZona",
    "ConsultarDatosInicializacion", "ConsultarEstado", "ConsultarEstadoEspera",
    "ConsultarFechaHora", "ConsultarSubTotal", "ConsultarUltimoError", "ConsultarVersion",
    "CopiarComprobante", "DescargarCTD", "ImprimirAjuste", "ImprimirDescuentoItem",
    "ImprimirItem", "ImprimirOtrosTributos", "ImprimirPago", "ImprimirTextoFiscal",
    "ImprimirTextoGenerico", "PedirReimpresion", "ReportarZetasPorFecha",
    "ReportarZetasPorNumeroZeta",
]


def _money(value):
    return f"{value:.2f}"


def _number(value, default=0.0):
    try:
        return float(value)
    except (TypeError, ValueError):
        return default


class FiscalDay:
    """What the printer remembers between commands."""

    def __init__(self):
        self.last_number = 1520
        self.z_number = 41
        self.issued = 0
        self.cancelled = 0
        self.day_total = 0.0
        self.day_iva = 0.0
        self.document = None  # the open document: type, items, IVA, paid
        self.customer = None

    def state(self, busy=False):
        impresora = [] if self.document is None else ["DocumentoAbierto"]
        fiscal = ["MemoriaFiscalInicializada"]
        if self.document is not None:
            fiscal.append("DocumentoFiscalAbierto")
        if busy:
            fiscal = ["ControladorOcupado", "ImpresionEnCurso"]
        # "Fiscal" stands before "Impresora", as the printer sends them.
        return {"Fiscal": fiscal, "Impresora": impresora}

    def results(self, name, params):
        p = params if isinstance(params, dict) else {}
        doc = self.document
        if name == "AbrirDocumento":
            self.document = {"type": p.get("CodigoComprobante", "TiqueFactura"), "items": 0,
                             "total": 0.0, "iva": 0.0, "paid": 0.0}
            return {"NumeroComprobante": str(self.last_number + 1)}
        if name == "ImprimirItem":
            if doc is not None:
                amount = _number(p.get("Cantidad"), 1.0) * _number(p.get("PrecioUnitario"), 0.0)
                rate = _number(p.get("AlicuotaIVA"), 21.0)
                doc["items"] += 1
                doc["total"] += amount
                doc["iva"] += amount * rate / (100.0 + rate)
            return {}
        if name == "ImprimirPago":
            if doc is not None:
                doc["paid"] += _number(p.get("Monto"), 0.0)
            return {"Saldo": _money(max(0.0, (doc or {"total": 0.0})["total"] -
                                        (doc or {"paid": 0.0})["paid"]))}
        if name == "ConsultarSubTotal":
            d = doc or {"items": 0, "total": 0.0, "iva": 0.0, "paid": 0.0}
            return {"CantidadItems": str(d["items"]), "Subtotal": _money(d["total"]),
                    "MontoIVA": _money(d["iva"]), "MontoPagado": _money(d["paid"]),
                    "MontoOtrosTributos": "0.00", "OperacionMonto": "0.00",
                    "MontoImpInternos": "0.00", "MontoBase": _money(d["total"] - d["iva"]),
                    "AjusteRedondeo": "0.00"}
        if name == "CerrarDocumento":
            number = self.last_number
            if doc is not None:
                self.last_number += 1
                number = self.last_number
                self.issued += 1
                self.day_total += doc["total"]
                self.day_iva += doc["iva"]
                self.document = None
            return {"CantidadDePaginas": "1", "NumeroComprobante": str(number)}
        if name == "Cancelar":
            if doc is not None:
                self.cancelled += 1
                self.document = None
            return {}
        if name == "CargarDatosCliente":
            self.customer = p
            return {"RazonSocial": p.get("RazonSocial", "")}
        if name == "ConsultarEstado":
            return {"EstadoInterno": "Normal" if doc is None else "DocumentoAbierto",
                    "ComprobanteEnCurso": "Ninguno" if doc is None else doc["type"],
                    "CodigoComprobante": "TiqueFactura",
                    "NumeroUltimoComprobante": str(self.last_number),
                    "CantidadEmitidos": str(self.issued),
                    "CantidadCancelados": str(self.cancelled),
                    "NumeroComprobante": str(self.last_number + (0 if doc is None else 1)),
                    "CantidadDePaginas": "1", "IndiceAuditoria": "0", "CantidadIVAs": "1"}
        if name == "ConsultarFechaHora":
            now = time.localtime()
            return {"Fecha": time.strftime("%y%m%d", now), "Hora": time.strftime("%H%M%S", now)}
        if name == "ConsultarDatosInicializacion":
            return {"CUIT": "30712345671", "RazonSocial": "Comercio de Prueba S.A.",
                    "Registro": "HSHAA0001234", "NumeroPos": "7",
                    "FechaInicioActividades": "150301", "IngBrutos": "901-123456-7",
                    "ResponsabilidadIVA": "ResponsableInscripto",
                    "FechaInicioActividadesCompleta": "2015-03-01"}
        if name == "CerrarJornadaFiscal":
            self.z_number += 1
            report = {"Reporte": p.get("Reporte", "ReporteZ"), "Numero": str(self.z_number),
                      "Fecha": time.strftime("%y%m%d"), "DF_Total": _money(self.day_total),
                      "DF_TotalGravado": _money(self.day_total - self.day_iva),
                      "DF_TotalNoGravado": "0.00", "DF_TotalExento": "0.00",
                      "DF_TotalIVA": _money(self.day_iva),
                      "DF_CantidadEmitidos": str(self.issued),
                      "DF_CantidadCancelados": str(self.cancelled), "NC_Total": "0.00",
                      "NC_TotalGravado": "0.00", "NC_TotalNoGravado": "0.00",
                      "NC_TotalExento": "0.00", "NC_TotalIVA": "0.00",
                      "NC_TotalTributos": "0.00", "NC_CantidadEmitidos": "0",
                      "NC_CantidadCancelados": "0", "DNFH_Total": "0.00",
                      "DNFH_CantidadEmitido": "0"}
            self.issued = self.cancelled = 0
            self.day_total = self.day_iva = 0.0
            return report
        if name == "ConsultarVersion":
            return {"NombreProducto": "Emulador Hasar 2G", "Marca": "HASAR",
                    "VersionFirmware": "1.00.07", "VersionMotor": "1.0"}
        if name == "ConsultarUltimoError":
            return {"UltimoError": "0", "NumeroParametro": "0", "NombreParametro": "",
                    "Descripcion": "Sin errores", "Contexto": ""}
        if name in ("ReportarZetasPorFecha", "ReportarZetasPorNumeroZeta", "DescargarCTD",
                    "CopiarComprobante"):
            return {"Registro": [{"Linea": "Reporte emulado"}]}
        return {}


class Emulator:
    """The printer and its control state; shared by the request handler threads."""

    # How long a hanging command holds its connection at most, so that every thread ends.
    HANG_LIMIT_S = 60

    def __init__(self):
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.reset()

    def reset(self):
        self.day = FiscalDay()
        self.faults = collections.deque()
        self.fixed = {}
        self.log = []
        self.busy_polls = 0       # polls still to answer busy
        self.awaited = None       # the answer held back while busy

    def answer_for(self, name, params):
        """(kind, payload): kind is "json", "text", "drop"; a slow fault sleeps first."""
        with self.lock:
            if name != "ConsultarEstadoEspera":
                # Any other command means the caller stopped waiting.
                self.awaited = None
                self.busy_polls = 0
            elif self.awaited is not None:
                if self.busy_polls > 0:
                    self.busy_polls -= 1
                    return "json", {name: {"Estado": self.day.state(busy=True)}}, 0
                awaited, self.awaited = self.awaited, None
                return "json", awaited, 0
            fault = self.faults.popleft() if self.faults else None
            if fault is not None and fault.get("count", 1) > 1 and fault["fault"] != "busy":
                again = dict(fault, count=fault["count"] - 1)
                self.faults.appendleft(again)
            delay = 0
            if fault is not None:
                kind = fault["fault"]
                if kind == "printer_error":
                    return "json", {
                        "status": 400,
                        "message": fault.get("message", "Comando invalido en el estado actual"),
                        "error": "EstadoIncorrecto",
                        "cause": [{"code": 1031, "description": "Comprobante no abierto"}],
                    }, 0
                if kind == "not_json":
                    return "text", fault.get("text", "Hasar fuera de servicio"), 0
                if kind in ("drop", "hang"):
                    return kind, None, 0
                if kind == "http_error":
                    return "http_error", fault, 0
                if kind == "huge_number":
                    answer = self._result(name, params)
                    answer[name]["Saldo"] = "@number@"
                    text = json.dumps(answer, ensure_ascii=False)
                    return "raw_json", text.replace('"@number@"', fault.get("number", "1e400")), 0
                if kind == "slow":
                    delay = float(fault.get("seconds", 2))
                if kind == "busy":
                    self.busy_polls = int(fault.get("count", 1))
                    self.awaited = self._result(name, params)
                    return "json", {"ControladorOcupado": {"Estado": self.day.state(busy=True)}}, 0
            return "json", self._result(name, params), delay

    def _result(self, name, params):
        if name in self.fixed:
            results = dict(self.fixed[name])
        else:
            results = self.day.results(name, params)
        member = {"Estado": self.day.state()}
        member.update(results)
        return {name: member}


def make_handler(emulator):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and body go out as two writes; with Nagle on, the body would wait for the
        # client's delayed ACK (about 40 ms) on every kept-alive exchange.
        disable_nagle_algorithm = True

        def log_message(self, *args):
            pass

        def setup(self):
            # Over TLS the handshake runs here, in the handler's thread, so a failed one stops
            # nothing else.
            if isinstance(self.request, ssl.SSLSocket):
                self.request.settimeout(10)
                self.request.do_handshake()
                self.request.settimeout(None)
            super().setup()

        def _send(self, status, body, content_type="application/json; charset=utf-8"):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def _send_json(self, obj, status=200):
            self._send(status, json.dumps(obj, ensure_ascii=False).encode("utf-8"))

        def _body(self):
            length = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(length) if length > 0 else b""

        def do_GET(self):
            if self.path == "/log":
                with emulator.lock:
                    log = list(emulator.log)
                self._send_json({"count": len(log), "commands": log})
            else:
                self._send_json({"error": "unknown path"}, 404)

        def do_POST(self):
            raw = self._body()
            if self.path == "/control":
                self._control(json.loads(raw.decode("utf-8") or "{}"))
                return
            if self.path != "/fiscal.json":
                # What a web server in front of the printer says about a wrong path.
                self._send(404, b"<html><body><h1>404 Not Found</h1></body></html>",
                           "text/html; charset=utf-8")
                return
            text = raw.decode("utf-8", "replace")
            try:
                request = json.loads(text)
            except ValueError:
                request = None
            if not isinstance(request, dict) or len(request) != 1:
                with emulator.lock:
                    emulator.log.append({"name": None, "params": None, "body": text,
                                         "time": time.monotonic()})
                self._send_json({"status": 400, "message": "JSON invalido", "error": "Sintaxis",
                                 "cause": [{"description": "se esperaba un comando"}]}, 400)
                return
            (name, params), = request.items()
            with emulator.lock:
                emulator.log.append({"name": name, "params": params, "body": text,
                                     "time": time.monotonic()})
            if name not in COMMANDS:
                self._send_json({"status": 404, "message": "Comando desconocido",
                                 "error": name, "cause": [{"description": name}]}, 404)
                return
            kind, payload, delay = emulator.answer_for(name, params)
            if delay:
                time.sleep(delay)
            if kind == "hang":
                emulator.stopping.wait(Emulator.HANG_LIMIT_S)
            if kind in ("drop", "hang"):
                self.close_connection = True
                return
            if kind == "http_error":
                self._send(int(payload.get("status", 500)),
                           payload.get("text", "").encode("utf-8"),
                           payload.get("type", "text/html; charset=utf-8"))
                return
            if kind == "text":
                self._send(200, payload.encode("utf-8"), "text/plain; charset=utf-8")
                return
            if kind == "raw_json":
                self._send(200, payload.encode("utf-8"))
                return
            self._send_json(payload)

        def _control(self, order):
            with emulator.lock:
                if order.get("reset"):
                    emulator.reset()
                if "fault" in order:
                    emulator.faults.append(order)
                for name, results in order.get("answer", {}).items():
                    emulator.fixed[name] = results
            self._send_json({"ok": True})

    return Handler


class _Server(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that refuses the certificate or leaves mid-exchange is no news here.
        if not isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)


class HasarEmulator:
    """Runs the emulator on 127.0.0.1 in a background thread: start(), .port, stop()."""

    def __init__(self, port=0, tls=None):
        self.emulator = Emulator()
        self.server = _Server(("127.0.0.1", port), make_handler(self.emulator))
        self.server.daemon_threads = True
        self.scheme = "https" if tls is not None else "http"
        if tls is not None:
            self.server.socket = tls.wrap_socket(self.server.socket, server_side=True,
                                                 do_handshake_on_connect=False)
        self.port = self.server.server_address[1]
        self.thread = None

    @property
    def address(self):
        return f"127.0.0.1:{self.port}"

    def start(self):
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True)
        self.thread.start()
        return self

    @property
    def url(self):
        return f"{self.scheme}://{self.address}/fiscal.json"

    def stop(self):
        self.emulator.stopping.set()
        self.server.shutdown()
        self.server.server_close()

    # Direct control for tests in the same process (the same as POST /control and GET /log).
    def fault(self, kind, **options):
        with self.emulator.lock:
            self.emulator.faults.append(dict(options, fault=kind))

    def fix_answer(self, name, results):
        with self.emulator.lock:
            self.emulator.fixed[name] = results

    def log(self):
        with self.emulator.lock:
            return list(self.emulator.log)

    def names(self):
        return [entry["name"] for entry in self.log()]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free)")
    args = parser.parse_args(argv)
    emulator = HasarEmulator(args.port)
    print(f"Hasar emulator listening on {emulator.address}", flush=True)
    try:
        emulator.server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        emulator.server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
