#include "fiscal/fiscal_printer_epson.h"

#include <span>
#include <vector>

#include "fiscal/epson_printer_records.h"
#include "fiscal/epson_status.h"
#include "platform/data/text.h"

namespace kvr {

namespace {

struct PortStatusText {
  long status;
  std::string_view text;
};

constexpr PortStatusText kPortStatusTexts[] = {
    {1, "Port In Use"},
    {2, "Invalid Port"},
    {3, "Port Already Open"},
    {4, "Port Already Close"},
};

// Which answer sections fill which document fields, by command.
struct SectionToField {
  std::size_t section;
  CString<255> FiscalPrinterEpson::*field;
};

struct AnswerFieldsRow {
  std::string_view command;
  std::span<const SectionToField> reads;
  bool number_is_approved;  // NUMEROCOMPROBANTE := the new NUMEROCOMPROBANTEAPROBADO
};

constexpr SectionToField kInformacionReads[] = {
    {5, &FiscalPrinterEpson::NUMEROULTIMOCIERREZ},
    {9, &FiscalPrinterEpson::NUMEROULTIMOCOMPROBANTESOLICITADO},
    {10, &FiscalPrinterEpson::NUMEROCOMPROBANTEAPROBADO},
    {11, &FiscalPrinterEpson::NUMEROULTIMOCOMPROBANTECANCELADO},
};
constexpr SectionToField kUltimaRespuestaReads[] = {
    {5, &FiscalPrinterEpson::NUMEROCOMPROBANTEAPROBADO},
    {7, &FiscalPrinterEpson::MONTOTOTALTIQUE},
    {8, &FiscalPrinterEpson::MONTOTOTALIVA},
    {9, &FiscalPrinterEpson::VUELTOFINAL},
};
constexpr SectionToField kDocumentNumberReads[] = {
    {8, &FiscalPrinterEpson::NUMEROCOMPROBANTE},
};

constexpr AnswerFieldsRow kAnswerFields[] = {
    {"Informacion", kInformacionReads, true},
    {"InformacionUltimaRespuesta", kUltimaRespuestaReads, false},
    {"CerrarDocumento", kDocumentNumberReads, false},
    {"Cancelar", kDocumentNumberReads, false},
    {"CerrarJornadaFiscal", kDocumentNumberReads, false},
};

// The answer without its trailing spaces, cut at every "|".
std::vector<std::string> Sections(std::string_view answer) {
  return SplitPieces(TrimRight(answer), '|');
}

// A section's value: its second ","-element, trailing spaces removed, leading ones kept.
std::string SectionValue(const std::vector<std::string>& sections, std::size_t n) {
  const std::string section = TrimRight(PieceAt(sections, n));
  return TrimRight(PieceAt(SplitPieces(section, ','), 2));
}

}  // namespace

FiscalPrinterEpson::FiscalPrinterEpson(EpsonLibrary& library) : library_(library) {}

std::string FiscalPrinterEpson::Send(std::string_view command, const EpsonRecord* record) {
  RESULT = library_.SCC(command, record);
  COMANDO = command;
  RESULT = TrimRight(ProcessAnswer(RESULT));
  return RESULT;
}

std::string FiscalPrinterEpson::EmitirDuplicado(const EpsonRecord& EMITIRDUPLICADOG) {
  return Send("EmitirDuplicado", &EMITIRDUPLICADOG);
}
std::string FiscalPrinterEpson::SetEstablecimiento(const EpsonRecord& ESTABLECIMIENTOG) {
  return Send("SetEstablecimiento", &ESTABLECIMIENTOG);
}
std::string FiscalPrinterEpson::GetEstablecimiento(const EpsonRecord& ESTABLECIMIENTOG) {
  return Send("GetEstablecimiento", &ESTABLECIMIENTOG);
}
std::string FiscalPrinterEpson::ObtenerEstado() { return Send("ObtenerEstado", nullptr); }
std::string FiscalPrinterEpson::InformacionCertificados() {
  return Send("InformacionCertificados", nullptr);
}
std::string FiscalPrinterEpson::InformacionEquipo() { return Send("InformacionEquipo", nullptr); }
std::string FiscalPrinterEpson::ObtenerID() { return Send("ObtenerID", nullptr); }
std::string FiscalPrinterEpson::AuditoriaFecha(const EpsonRecord& record) {
  return Send("AuditoriaFecha", &record);
}
std::string FiscalPrinterEpson::GetFiscalizacion() { return Send("GetFiscalizacion", nullptr); }
std::string FiscalPrinterEpson::GetSerializacion() { return Send("GetSerializacion", nullptr); }

std::string FiscalPrinterEpson::GetEncabezado(std::int32_t line) {
  EpsonRecord record(GETENCABEZADOG);
  record.SetNumber("LINEA", line);
  return Send("GetEncabezado", &record);
}

std::string FiscalPrinterEpson::SetEncabezado(const EpsonRecord& SETENCABEZADOG) {
  return Send("SetEncabezado", &SETENCABEZADOG);
}
std::string FiscalPrinterEpson::AbrirCajon() { return Send("AbrirCajon", nullptr); }
std::string FiscalPrinterEpson::InformacionMemoria() { return Send("InformacionMemoria", nullptr); }
std::string FiscalPrinterEpson::DescargarReporteFecha(const EpsonRecord& DESCARGARREPORTEFECHAG) {
  return Send("DescargarReporteFecha", &DESCARGARREPORTEFECHAG);
}
std::string FiscalPrinterEpson::DescargarReportezeta(const EpsonRecord& DESCARGARREPORTEZETAG) {
  return Send("DescargarReportezeta", &DESCARGARREPORTEZETAG);
}
std::string FiscalPrinterEpson::SetTasaIVAEstandar(const EpsonRecord& SETTASAIVAESTANDARG) {
  return Send("SetTasaIVAEstandar", &SETTASAIVAESTANDARG);
}
std::string FiscalPrinterEpson::SetResponsabilidadIVA(const EpsonRecord& SETRESPONSABILIDADIVAG) {
  return Send("SetResponsabilidadIVA", &SETRESPONSABILIDADIVAG);
}

std::string FiscalPrinterEpson::Informacion(std::int32_t document_type, std::string_view command,
                                            std::uint8_t use_default) {
  const FixedString<255> name(use_default != 0 ? std::string("Informacion") : TrimRight(command));
  EpsonRecord record(INFORMACIONG);
  record.SetNumber("TIPODOCUMENTO", document_type);
  return Send(name.Value(), &record);
}

void FiscalPrinterEpson::SetPort(std::uint8_t port, std::int32_t baud_rate) {
  PORT = port;
  EpsonRecord record(SETPORTG);
  record.SetNumber("PORT", port);
  record.SetNumber("BAUDRATE", baud_rate);
  RESULT = library_.SCC("SetPort", &record);
}

std::string FiscalPrinterEpson::AvancePapel(std::int32_t lines) {
  EpsonRecord record(AVANCEPAPELG);
  record.SetNumber("LINEAS", lines);
  return Send("AvancePapel", &record);
}

std::string FiscalPrinterEpson::CortarPapel() { return Send("CortarPapel", nullptr); }

std::string FiscalPrinterEpson::GetCola(std::int32_t line) {
  EpsonRecord record(GETCOLAG);
  record.SetNumber("LINEA", line);
  return Send("GetCola", &record);
}

std::string FiscalPrinterEpson::SetCola(const EpsonRecord& SETCOLAG) {
  return Send("SetCola", &SETCOLAG);
}
std::string FiscalPrinterEpson::GetFechaHora() { return Send("GetFechaHora", nullptr); }
std::string FiscalPrinterEpson::SetFechaHora(const EpsonRecord& SETFECHAHORAG) {
  return Send("SetFechaHora", &SETFECHAHORAG);
}
std::string FiscalPrinterEpson::TiqueTecnico() { return Send("TiqueTecnico", nullptr); }
std::string FiscalPrinterEpson::ImprimirVariasLineas(const EpsonRecord& IMPRIMIRVARIASLINEASG) {
  return Send("ImprimirVariasLineas", &IMPRIMIRVARIASLINEASG);
}
std::string FiscalPrinterEpson::ImprimirOtrosTributos(const EpsonRecord& IMPRIMIROTROSTRIBUTOSG) {
  return Send("ImprimirOtrosTributos", &IMPRIMIROTROSTRIBUTOSG);
}
std::string FiscalPrinterEpson::ImprimirDescuento(const EpsonRecord& record) {
  return Send("ImprimirDescuento", &record);
}
std::string FiscalPrinterEpson::ImprimirPago(const EpsonRecord& record) {
  return Send("ImprimirPago", &record);
}
std::string FiscalPrinterEpson::ImprimirSubTotal(const EpsonRecord& record) {
  return Send("ImprimirSubTotal", &record);
}
std::string FiscalPrinterEpson::ImprimirItem(const EpsonRecord& record) {
  return Send("ImprimirItem", &record);
}
std::string FiscalPrinterEpson::CargarDatosCliente(const EpsonRecord& CARGARDATOSCLIENTEG) {
  return Send("CargarDatosCliente", &CARGARDATOSCLIENTEG);
}
std::string FiscalPrinterEpson::Cancelar() { return Send("Cancelar", nullptr); }

std::string FiscalPrinterEpson::CerrarJornadaFiscal(std::string_view report_type) {
  EpsonRecord record(CERRARJORNADAFISCALG);
  record.SetText("TIPOREPORTE", report_type);
  return Send("CerrarJornadaFiscal", &record);
}

std::string FiscalPrinterEpson::CerrarDocumento(const EpsonRecord& record) {
  Send("CerrarDocumento", &record);
  const auto document_type = static_cast<std::int32_t>(ToWholeNumber(COMPROBANTEENCURSO.Value()));
  Informacion(document_type, "", 1);
  Informacion(document_type, "InformacionUltimaRespuesta", 0);
  return RESULT;
}

std::string FiscalPrinterEpson::AbrirDocumento(const EpsonRecord& ABRIRDOCUMENTOG) {
  COMPROBANTEENCURSO = ABRIRDOCUMENTOG.Text("TIPODOCUMENTO");
  return Send("AbrirDocumento", &ABRIRDOCUMENTOG);
}

std::string FiscalPrinterEpson::ProcessAnswer(std::string_view answer) {
  ERRORCODE.Clear();
  ERRORMESSAGE.Clear();
  ERRORCODE = SectionValue(Sections(answer), 1);
  const long port_status = ToWholeNumber(ERRORCODE.Value());
  for (const PortStatusText& row : kPortStatusTexts) {
    if (row.status == port_status) ERRORMESSAGE = row.text;
  }
  ParseStatus(answer, COMANDO.Value());
  return TrimRight(answer);
}

std::string FiscalPrinterEpson::ParseStatus(std::string_view answer, std::string_view command) {
  const std::vector<std::string> sections = Sections(answer);
  STATUSFISCAL = SectionValue(sections, 2);
  STATUSFISCALCODE = STATUSFISCAL.Value();
  STATUSFISCALMESSAGE = kvr::DecodeStatus(STATUSFISCAL.Value(), "Fiscal");
  PRINTERFISCAL = SectionValue(sections, 3);
  PRINTERFISCALCODE = PRINTERFISCAL.Value();
  PRINTERFISCALMESSAGE = kvr::DecodeStatus(PRINTERFISCAL.Value(), "Printer");
  RETURNCODE = SectionValue(sections, 4);
  RETURNCODEMESSAGE = kvr::DecodeStatus(RETURNCODE.Value(), "ReturnCode");
  ParseAnswerFields(answer, command);
  return TrimRight(answer);
}

std::string FiscalPrinterEpson::ParseAnswerFields(std::string_view answer,
                                                  std::string_view command) {
  for (const AnswerFieldsRow& row : kAnswerFields) {
    if (!SameText(command, row.command)) continue;
    const std::vector<std::string> sections = Sections(answer);
    for (const SectionToField& read : row.reads)
      this->*read.field = SectionValue(sections, read.section);
    if (row.number_is_approved) NUMEROCOMPROBANTE = NUMEROCOMPROBANTEAPROBADO.Value();
    break;
  }
  return TrimRight(answer);
}

std::string FiscalPrinterEpson::DecodeStatus(std::string_view value, std::string_view name) {
  return kvr::DecodeStatus(value, name);
}

}  // namespace kvr
