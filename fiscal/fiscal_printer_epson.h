// FiscalPrinterEpson: the controller of the Epson fiscal printer. Each printer command (a row of
// kEpsonCommands, run by Run or by a method of its own where it does more) sends its command and
// record through the library's SCC, parses the answer into the error, status and document fields
// below and returns the answer without its trailing spaces. The fields keep their values between
// calls, which is what later read-back requests copy. The program has one long-lived instance; it
// borrows its library, which must outlive it. Program thread only: calls must not overlap
// (COMANDO drives the parsing of the next answer).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fiscal/epson_commands.h"
#include "fiscal/epson_library.h"
#include "fiscal/epson_record.h"
#include "platform/data/fixed_string.h"

namespace kvr {

class FiscalPrinterEpson {
 public:
  // Construct: every text empty, PORT 0, RESULT holding no text.
  explicit FiscalPrinterEpson(EpsonLibrary& library);
  FiscalPrinterEpson(const FiscalPrinterEpson&) = delete;
  FiscalPrinterEpson& operator=(const FiscalPrinterEpson&) = delete;

  FixedString<255> ERRORCODE;
  FixedString<2048> ERRORMESSAGE;
  std::string RESULT;  // the last answer of a command
  std::uint8_t PORT = 0;
  CString<100> COMANDO;             // the command whose answer is parsed
  CString<255> COMPROBANTEENCURSO;  // document type of the document opened last
  CString<255> NUMEROCOMPROBANTE;
  CString<255> NUMEROCOMPROBANTEAPROBADO;
  CString<255> NUMEROULTIMOCOMPROBANTECANCELADO;
  CString<255> NUMEROULTIMOCOMPROBANTESOLICITADO;
  CString<255> NUMEROULTIMOCIERREZ;
  CString<255> MONTOTOTALTIQUE;
  CString<255> MONTOTOTALIVA;
  CString<255> VUELTOFINAL;
  CString<100> STATUSFISCAL;
  CString<100> STATUSFISCALCODE;
  CString<1024> STATUSFISCALMESSAGE;
  CString<100> PRINTERFISCAL;
  CString<100> PRINTERFISCALCODE;
  CString<1024> PRINTERFISCALMESSAGE;
  CString<100> RETURNCODE;
  CString<1024> RETURNCODEMESSAGE;

  // A command method's plain steps for one row of kEpsonCommands: sends the command with the
  // record the caller gives (where a command has a DNFH and a TIQUE record, either) or with none,
  // parses the answer and returns it without its trailing spaces.
  std::string Run(const EpsonCommand& command);
  std::string Run(const EpsonCommand& command, const EpsonRecord& record);

  // The command methods that do more.
  // GetEncabezado, GetCola, AvancePapel: the number goes into the record they build.
  std::string GetEncabezado(std::int32_t line);
  std::string GetCola(std::int32_t line);
  std::string AvancePapel(std::int32_t lines);
  // The report type padded with spaces or cut to 41 characters.
  std::string CerrarJornadaFiscal(std::string_view report_type);
  // Sends "Informacion" when `use_default` is not 0, else `command` without its trailing
  // spaces; the name goes to the library padded with spaces to 255 characters.
  std::string Informacion(std::int32_t document_type, std::string_view command,
                          std::uint8_t use_default);
  // Sends "SetPort"; the answer stays in RESULT unparsed and no other field changes.
  void SetPort(std::uint8_t port, std::int32_t baud_rate);
  // The document the printer holds open, as the printer's memory says now (at start, or when
  // this program takes over from another): its type goes to COMPROBANTEENCURSO, as an
  // AbrirDocumento would have put it. Returns the type, 0 when no
  // document is open (COMPROBANTEENCURSO then stays as it is).
  long FollowOpenDocument();
  // Keeps the record's TIPODOCUMENTO in COMPROBANTEENCURSO before sending.
  std::string AbrirDocumento(const EpsonRecord& ABRIRDOCUMENTOG);
  // Sends "CerrarDocumento", then "Informacion" and "InformacionUltimaRespuesta" for the
  // document type kept by AbrirDocumento, and returns the last answer.
  std::string CerrarDocumento(const EpsonRecord& record);  // CERRARDOCUMENTODNFHG or ...TIQUEG

  // Answer parsing: fills ERRORCODE, ERRORMESSAGE, the status fields and, by command, the
  // document fields; each returns the answer without its trailing spaces.
  std::string ProcessAnswer(std::string_view answer);
  std::string ParseStatus(std::string_view answer, std::string_view command);
  std::string ParseAnswerFields(std::string_view answer, std::string_view command);

  // The status decoder; it uses nothing of the object.
  static std::string DecodeStatus(std::string_view value, std::string_view name);

 private:
  // One command: send, keep the answer, parse it, return it without trailing spaces.
  std::string Send(std::string_view command, const EpsonRecord* record);
  // A command whose record the object builds with one number field.
  std::string RunWithNumber(const EpsonCommand& command, const EpsonRecordLayout& layout,
                            std::string_view field, std::int32_t number);

  EpsonLibrary& library_;
};

}  // namespace kvr
