// The Hasar fiscal library: the 31 printer commands, each one call that returns the printer's
// answer text. The printer object is its only caller. The program uses the HTTP implementation
// (http_hasar_library.h); unit tests of the printer object use a scripted fake. Program thread
// only: a call blocks until its answer is there.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kvr {

// One printer command: the library function's name, the command's mixed-case name (the JSON
// member the printer answers under and the name sent on the wire), and whether it takes the
// request's parameter text.
struct HasarCommand {
  std::string_view function;
  std::string_view name;
  bool takes_text;
};

inline constexpr std::array<HasarCommand, 31> kHasarCommands = {{
    {"ABRIRCAJONDINERO", "AbrirCajonDinero", false},
    {"ABRIRDOCUMENTO", "AbrirDocumento", true},
    {"CANCELAR", "Cancelar", false},
    {"CARGARBENEFICIARIO", "CargarBeneficiario", true},
    {"CARGARDATOSCLIENTE", "CargarDatosCliente", true},
    {"CARGARDOCUMENTOASOCIADO", "CargarDocumentoAsociado", true},
    {"CARGARTRANSPORTISTA", "CargarTransportista", true},
    {"CERRARDOCUMENTO", "CerrarDocumento", true},
    {"CERRARJORNADAFISCAL", "CerrarJornadaFiscal", true},
    {"CONFIGURARFECHAHORA", "ConfigurarFechaHora", true},
    {"CONFIGURARIMPRESORAFISCAL", "ConfigurarImpresoraFiscal", true},
    {"CONFIGURARZONA", "ConfigurarZona", true},
    {"CONSULTARDATOSINICIALIZACION", "ConsultarDatosInicializacion", false},
    {"CONSULTARESTADO", "ConsultarEstado", true},
    {"CONSULTARESTADOESPERA", "ConsultarEstadoEspera", false},
    {"CONSULTARFECHAHORA", "ConsultarFechaHora", false},
    {"CONSULTARSUBTOTAL", "ConsultarSubTotal", true},
    {"CONSULTARULTIMOERROR", "ConsultarUltimoError", false},
    {"CONSULTARVERSION", "ConsultarVersion", false},
    {"COPIARCOMPROBANTE", "CopiarComprobante", true},
    {"DESCARGARCTD", "DescargarCTD", true},
    {"IMPRIMIRAJUSTE", "ImprimirAjuste", true},
    {"IMPRIMIRDESCUENTOITEM", "ImprimirDescuentoItem", true},
    {"IMPRIMIRITEM", "ImprimirItem", true},
    {"IMPRIMIROTROSTRIBUTOS", "ImprimirOtrosTributos", true},
    {"IMPRIMIRPAGO", "ImprimirPago", true},
    {"IMPRIMIRTEXTOFISCAL", "ImprimirTextoFiscal", true},
    {"IMPRIMIRTEXTOGENERICO", "ImprimirTextoGenerico", true},
    {"PEDIRREIMPRESION", "PedirReimpresion", false},
    {"REPORTARZETASPORFECHA", "ReportarZetasPorFecha", true},
    {"REPORTARZETASPORNUMEROZETA", "ReportarZetasPorNumeroZeta", true},
}};

class HasarLibrary {
 public:
  virtual ~HasarLibrary() = default;

  // Sends the command `name` (mixed case, a name of kHasarCommands) with the parameter text
  // (Windows-1252; empty for a command without argument) and returns the answer text
  // (Windows-1252). Never fails: a failure comes back as the library-error text.
  virtual std::string Call(std::string_view name, std::string_view params) = 0;
};

}  // namespace kvr
