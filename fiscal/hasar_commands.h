// The Hasar printer commands, stated once. Each row: the request method that selects the command
// (a row's METHOD, upper-cased), the name it travels under (the JSON member the printer answers
// under, the name kept in COMANDO and the answer file's name), what it takes of the request's
// parameter text, and the command method's extra work on the answer. The request mapping walks
// this table; the printer object runs a row; the library sends the name.
#pragma once

#include <array>
#include <string_view>

namespace kvr {

enum class HasarArgument {
  None,         // sent without argument
  Text,         // the parameter text, unchanged
  TrimmedText,  // the parameter text without its trailing spaces
};

// The kind of command method: what it does besides sending the command and processing the answer.
enum class HasarMember {
  Plain,
  WaitStateFirst,            // Cancelar: the wait-state query goes first, unprocessed
  CierreZ,                   // the Z report into the twenty Z-report fields
  SubTotalGroup,             // RCSUBTOTALG
  FechaHoraGroup,            // RCFECHAHORAG
  DatosInicializacionGroup,  // RCDATOSINICIALIZACIONG
};

struct HasarCommand {
  std::string_view method;
  std::string_view name;
  HasarArgument argument;
  HasarMember member;
};

// "CONFIGURARIMPRESOAFISCAL" (IMPRESOA) is the method writers send for ConfigurarImpresoraFiscal;
// the correctly spelt "CONFIGURARIMPRESORAFISCAL" selects nothing.
inline constexpr std::array<HasarCommand, 31> kHasarCommands = [] {
  using enum HasarArgument;
  using enum HasarMember;
  return std::array<HasarCommand, 31>{{
      {"ABRIRCAJONDINERO", "AbrirCajonDinero", None, Plain},
      {"ABRIRDOCUMENTO", "AbrirDocumento", Text, Plain},
      {"CANCELAR", "Cancelar", None, WaitStateFirst},
      {"CARGARBENEFICIARIO", "CargarBeneficiario", Text, Plain},
      {"CARGARDATOSCLIENTE", "CargarDatosCliente", Text, Plain},
      {"CARGARDOCUMENTOASOCIADO", "CargarDocumentoAsociado", Text, Plain},
      {"CARGARTRANSPORTISTA", "CargarTransportista", Text, Plain},
      {"CERRARDOCUMENTO", "CerrarDocumento", Text, Plain},
      {"CERRARJORNADAFISCAL", "CerrarJornadaFiscal", Text, CierreZ},
      {"CONFIGURARFECHAHORA", "ConfigurarFechaHora", Text, Plain},
      {"CONFIGURARIMPRESOAFISCAL", "ConfigurarImpresoraFiscal", Text, Plain},
      {"CONFIGURARZONA", "ConfigurarZona", Text, Plain},
      {"CONSULTARDATOSINICIALIZACION", "ConsultarDatosInicializacion", None,
       DatosInicializacionGroup},
      {"CONSULTARESTADO", "ConsultarEstado", TrimmedText, Plain},
      {"CONSULTARESTADOESPERA", "ConsultarEstadoEspera", None, Plain},
      {"CONSULTARFECHAHORA", "ConsultarFechaHora", None, FechaHoraGroup},
      {"CONSULTARSUBTOTAL", "ConsultarSubTotal", Text, SubTotalGroup},
      {"CONSULTARULTIMOERROR", "ConsultarUltimoError", None, Plain},
      {"CONSULTARVERSION", "ConsultarVersion", None, Plain},
      {"COPIARCOMPROBANTE", "CopiarComprobante", Text, Plain},
      {"DESCARGARCTD", "DescargarCTD", Text, Plain},
      {"IMPRIMIRAJUSTE", "ImprimirAjuste", Text, Plain},
      {"IMPRIMIRDESCUENTOITEM", "ImprimirDescuentoItem", Text, Plain},
      {"IMPRIMIRITEM", "ImprimirItem", Text, Plain},
      {"IMPRIMIROTROSTRIBUTOS", "ImprimirOtrosTributos", Text, Plain},
      {"IMPRIMIRPAGO", "ImprimirPago", Text, Plain},
      {"IMPRIMIRTEXTOFISCAL", "ImprimirTextoFiscal", Text, Plain},
      {"IMPRIMIRTEXTOGENERICO", "ImprimirTextoGenerico", Text, Plain},
      {"PEDIRREIMPRESION", "PedirReimpresion", None, Plain},
      {"REPORTARZETASPORFECHA", "ReportarZetasPorFecha", Text, Plain},
      {"REPORTARZETASPORNUMEROZETA", "ReportarZetasPorNumeroZeta", Text, Plain},
  }};
}();

// The row a request method selects, or nullptr.
constexpr const HasarCommand* FindHasarMethod(std::string_view method) {
  for (const auto& command : kHasarCommands) {
    if (command.method == method) return &command;
  }
  return nullptr;
}

// The row of a command name ("ConsultarEstadoEspera"), or nullptr.
constexpr const HasarCommand* FindHasarCommand(std::string_view name) {
  for (const auto& command : kHasarCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// The busy wait's poll, and the query Cancelar sends first.
inline constexpr const HasarCommand& kConsultarEstadoEspera =
    *FindHasarCommand("ConsultarEstadoEspera");

}  // namespace kvr
