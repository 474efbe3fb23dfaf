/*
 * Sends commands to the printer library and turns each "|"-separated answer into the object's text
 * fields. Commands meet in Send, which stores the answer and the command name and then has the
 * answer parsed: first the port status, then the status sections, then the document fields chosen
 * by command name. SetPort stays outside that path. Sections and their elements are counted from
 * 1, and a missing one reads as empty text, so a short answer empties fields instead of failing.
 * Closing a document relies on the type that AbrirDocumento or FollowOpenDocument stored before.
 */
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
  // Counted from 1, as PieceAt counts: in "P,0|F,C080" section 2 is "F,C080".
  std::size_t section;
  CString<255> FiscalPrinterEpson::*field;
};

// The command is held by reference, so it must refer to a command that lives as long as the table.
struct AnswerFieldsRow {
  const EpsonCommand& command;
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

// Commands without a row here leave all document fields as they were.
constexpr AnswerFieldsRow kAnswerFields[] = {
    {EpsonCommandNamed("Informacion"), kInformacionReads, true},
    {EpsonCommandNamed("InformacionUltimaRespuesta"), kUltimaRespuestaReads, false},
    {EpsonCommandNamed("CerrarDocumento"), kDocumentNumberReads, false},
    {EpsonCommandNamed("Cancelar"), kDocumentNumberReads, false},
    {EpsonCommandNamed("CerrarJornadaFiscal"), kDocumentNumberReads, false},
};

// The answer without its trailing spaces, cut at every "|".
std::vector<std::string> Sections(std::string_view answer) {
  // Empty pieces count, which keeps later sections in place: in "|F,C080||R,A33" the "R" section
  // is still number 4.
  return SplitPieces(TrimRight(answer), '|');
}

// A section's value: its second ","-element, trailing spaces removed, leading ones kept.
std::string SectionValue(const std::vector<std::string>& sections, std::size_t n) {
  const std::string section = TrimRight(PieceAt(sections, n));
  // "F, 0600 ,x" gives " 0600"; a section without a comma, such as "C080", has no second element
  // and gives empty text.
  return TrimRight(PieceAt(SplitPieces(section, ','), 2));
}

}  // namespace

FiscalPrinterEpson::FiscalPrinterEpson(EpsonLibrary& library) : library_(library) {}

std::string FiscalPrinterEpson::Send(std::string_view command, const EpsonRecord* record) {
  RESULT = library_.SCC(command, record);
  // Must be set before ProcessAnswer, which picks the document fields by COMANDO. It keeps at most
  // 99 characters, enough for a padded name to still match its row.
  COMANDO = command;
  RESULT = TrimRight(ProcessAnswer(RESULT));
  return RESULT;
}

std::string FiscalPrinterEpson::Run(const EpsonCommand& command) {
  return Send(command.name, nullptr);
}

std::string FiscalPrinterEpson::Run(const EpsonCommand& command, const EpsonRecord& record) {
  return Send(command.name, &record);
}

std::string FiscalPrinterEpson::RunWithNumber(const EpsonCommand& command,
                                              const EpsonRecordLayout& layout,
                                              std::string_view field, std::int32_t number) {
  EpsonRecord record(layout);
  record.SetNumber(field, number);
  return Run(command, record);
}

std::string FiscalPrinterEpson::GetEncabezado(std::int32_t line) {
  return RunWithNumber(EpsonCommandNamed("GetEncabezado"), GETENCABEZADOG, "LINEA", line);
}

std::string FiscalPrinterEpson::GetCola(std::int32_t line) {
  return RunWithNumber(EpsonCommandNamed("GetCola"), GETCOLAG, "LINEA", line);
}

std::string FiscalPrinterEpson::AvancePapel(std::int32_t lines) {
  return RunWithNumber(EpsonCommandNamed("AvancePapel"), AVANCEPAPELG, "LINEAS", lines);
}

std::string FiscalPrinterEpson::CerrarJornadaFiscal(std::string_view report_type) {
  EpsonRecord record(CERRARJORNADAFISCALG);
  record.SetText("TIPOREPORTE", report_type);
  return Run(EpsonCommandNamed("CerrarJornadaFiscal"), record);
}

std::string FiscalPrinterEpson::Informacion(std::int32_t document_type, std::string_view command,
                                            std::uint8_t use_default) {
  // TrimRight comes before the padding, so blanks given by the caller do not count towards the 255
  // characters.
  const FixedString<255> name(use_default != 0 ? EpsonCommandNamed("Informacion").name
                                               : std::string_view(TrimRight(command)));
  EpsonRecord record(INFORMACIONG);
  record.SetNumber("TIPODOCUMENTO", document_type);
  // Goes straight to Send because the padded name is built here and is no row of the command
  // table.
  return Send(name.Value(), &record);
}

void FiscalPrinterEpson::SetPort(std::uint8_t port, std::int32_t baud_rate) {
  PORT = port;
  EpsonRecord record(SETPORTG);
  record.SetNumber("PORT", port);
  record.SetNumber("BAUDRATE", baud_rate);
  // Assigned directly instead of through Send, so COMANDO and the parsed fields still describe the
  // command before this one.
  RESULT = library_.SCC(EpsonCommandNamed("SetPort").name, &record);
}

long FiscalPrinterEpson::FollowOpenDocument() {
  const long type = library_.OpenDocumentType();
  // Stored without padding, while AbrirDocumento stores the record's padded text; CerrarDocumento
  // converts either to the same number.
  if (type != 0) COMPROBANTEENCURSO = std::to_string(type);
  return type;
}

std::string FiscalPrinterEpson::AbrirDocumento(const EpsonRecord& ABRIRDOCUMENTOG) {
  // Stored before the answer is known, so the type is replaced even when the printer reports an
  // error.
  COMPROBANTEENCURSO = ABRIRDOCUMENTOG.Text("TIPODOCUMENTO");
  return Run(EpsonCommandNamed("AbrirDocumento"), ABRIRDOCUMENTOG);
}

std::string FiscalPrinterEpson::CerrarDocumento(const EpsonRecord& record) {
  Run(EpsonCommandNamed("CerrarDocumento"), record);
  // "901" followed by blanks becomes 901; with no document opened yet the text is empty and the
  // type is 0.
  const auto document_type = static_cast<std::int32_t>(ToWholeNumber(COMPROBANTEENCURSO.Value()));
  // Replaces the NUMEROCOMPROBANTE just read from the closing answer with the approved number.
  Informacion(document_type, "", 1);
  // Goes last because its answer is the one returned. It refills NUMEROCOMPROBANTEAPROBADO and the
  // amounts but leaves NUMEROCOMPROBANTE alone.
  Informacion(document_type, EpsonCommandNamed("InformacionUltimaRespuesta").name, 0);
  return RESULT;
}

std::string FiscalPrinterEpson::ProcessAnswer(std::string_view answer) {
  ERRORCODE.Clear();
  // Needed because the loop below writes a message only for statuses 1 to 4; after "P,0" or "P,5"
  // an earlier text would otherwise remain.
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
  // Decoded from the stored field, so a value longer than the field is decoded as cut. An empty
  // value is decoded too and still yields a text.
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
    // Upper and lower case differ here, but trailing blanks do not, so the padded name sent by
    // Informacion finds its row.
    if (!SameText(command, row.command.name)) continue;
    const std::vector<std::string> sections = Sections(answer);
    // Writes each field of the row, also when its section is missing: an "Informacion" answer of
    // ten sections empties NUMEROULTIMOCOMPROBANTECANCELADO, which reads section 11.
    for (const SectionToField& read : row.reads)
      this->*read.field = SectionValue(sections, read.section);
    // Has to follow the loop, which has just read the approved number from section 10.
    if (row.number_is_approved) NUMEROCOMPROBANTE = NUMEROCOMPROBANTEAPROBADO.Value();
    break;
  }
  return TrimRight(answer);
}

std::string FiscalPrinterEpson::DecodeStatus(std::string_view value, std::string_view name) {
  // The qualifier is essential: without it the name would find this member and call itself without
  // end.
  return kvr::DecodeStatus(value, name);
}

}  // namespace kvr
