// The Epson printer commands, stated once. Each row: the command text the library's SCC receives
// and whether the command only asks, changing nothing in the printer. The printer object sends a
// row (FiscalPrinterEpson::Run; the methods that do more than send wrap the row of their own);
// the request mapping names the row each of its methods runs; the emulated printer answers every
// row and no other command.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kvr {

struct EpsonCommand {
  std::string_view name;
  bool information;
};

inline constexpr std::array<EpsonCommand, 39> kEpsonCommands = {{
    {"EmitirDuplicado", false},
    {"SetEstablecimiento", false},
    {"GetEstablecimiento", true},
    {"ObtenerEstado", true},
    {"InformacionCertificados", true},
    {"InformacionEquipo", true},
    {"ObtenerID", true},
    {"AuditoriaFecha", false},  // with AUDITORIAFECHAG or AUDITORIAZETAG
    {"GetFiscalizacion", true},
    {"GetSerializacion", true},
    {"GetEncabezado", true},
    {"SetEncabezado", false},
    {"AbrirCajon", false},
    {"InformacionMemoria", true},
    {"DescargarReporteFecha", false},
    {"DescargarReportezeta", false},  // the printer's own spelling, lower-case z
    {"SetTasaIVAEstandar", false},
    {"SetResponsabilidadIVA", false},
    {"Informacion", true},
    {"InformacionUltimaRespuesta", true},  // sent through Informacion, by name
    {"SetPort", false},
    {"AvancePapel", false},
    {"CortarPapel", false},
    {"GetCola", true},
    {"SetCola", false},
    {"GetFechaHora", true},
    {"SetFechaHora", false},
    {"TiqueTecnico", false},
    {"ImprimirVariasLineas", false},
    {"ImprimirOtrosTributos", false},
    {"ImprimirDescuento", false},
    {"ImprimirPago", false},
    {"ImprimirSubTotal", false},
    {"ImprimirItem", false},  // an item or, with IMPRIMIRTEXTOG, a line of text
    {"CargarDatosCliente", false},
    {"Cancelar", false},
    {"CerrarJornadaFiscal", false},
    {"CerrarDocumento", false},
    {"AbrirDocumento", false},
}};

// The row of a command text (compared exactly), or nullptr.
constexpr const EpsonCommand* FindEpsonCommand(std::string_view name) {
  for (const auto& command : kEpsonCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// The row of a name written in the code: a name that is no command does not compile. It walks
// by index: GCC's null-pointer sanitizer makes a pointer comparison no constant expression.
consteval const EpsonCommand& EpsonCommandNamed(std::string_view name) {
  for (std::size_t i = 0; i < kEpsonCommands.size(); ++i) {
    if (kEpsonCommands[i].name == name) return kEpsonCommands[i];
  }
  throw "not an Epson command";
}

}  // namespace kvr
