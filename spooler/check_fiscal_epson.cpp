/*
 * Maps a method name to one action on the Epson printer object by searching two constant tables,
 * first the method cases and then the read-backs. A method case is data that RunCase interprets in
 * a fixed order: choose and fill the record, run the printer, set the answer, write the trace
 * line, store the document type. The document type and the printer object's fields outlive a call,
 * so an opened document decides which record later items, payments and the close use, and a
 * read-back returns what earlier commands left behind.
 */
#include "spooler/check_fiscal_epson.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/data/text.h"
#include "platform/runtime/trace.h"
#include "spooler/epson_document_type.h"
#include "spooler/epson_parameter_records.h"
#include "spooler/load_epson_parameters.h"
#include "spooler/program_data.h"

namespace kvr {

namespace {

constexpr const char* kProcedure = "CheckFiscalEpson";
constexpr const char* kModule = "KVRSpooler002";
constexpr const char* kModified = "2024-11-19 16:40";

// What a case hands its printer method.
struct CaseArguments {
  FiscalPrinterEpson& printer;
  const EpsonRecord* record;  // filled from the image; null for a case without record
  // The parameters cut at commas; PieceAt counts them from 1, so "3,9" has "3" as piece 1.
  const std::vector<std::string>& pieces;
  // The same text uncut, for calls that take it whole: CERRARJORNADAFISCAL passes "Z,1,2" on with
  // its commas.
  const std::string& parameters;
};

// The printer method of a case that hands it plain values, or does more than send a command
// (AbrirDocumento, CerrarDocumento), or calls nothing.
using PrinterCall = std::string (*)(const CaseArguments&);

// kResult stores the printer's reply without trailing blanks; kEmpty drops the reply and leaves
// the caller's answer text as it was.
enum class Answer : std::uint8_t { kResult, kEmpty };
// kAnswer traces the answer text, not the raw reply, so together with kEmpty it writes a line with
// no text, as PUTPREFERENCIAS does.
enum class TraceLine : std::uint8_t { kAnswer, kNone };
// The extra step of a case. Despite the type's name, kCopyLines acts before the command is sent,
// since it changes the record; kSetDocumentType acts once the printer call has returned. Both need
// a row that has a record.
enum class After : std::uint8_t { kNothing, kCopyLines, kSetDocumentType };

// One row of the method table. Each row sets exactly one of `command` and `call`; RunCase tests
// `command` alone, so a row with neither would call through a null pointer.
struct MethodCase {
  std::string_view method;
  // The command the case runs with its record (or none); null where `call` runs instead.
  const EpsonCommand* command;
  // A lambda without captures, which converts to a plain function pointer and so can stand in a
  // constexpr table. One that dereferences `record` needs a layout in its row.
  PrinterCall call;
  // The record filled from the image: the TIQUE record where the DNFH rule chooses, else the
  // only one; null when the case takes none.
  const EpsonRecordLayout* record;
  const EpsonRecordLayout* dnfh_record;  // null unless the DNFH rule chooses
  // Whether the reply becomes the request's answer; the reply itself is dropped under kEmpty even
  // when the printer method returned text.
  Answer answer;
  TraceLine trace;
  After after = After::kNothing;
};

long Number(std::string_view text) { return ToWholeNumber(text); }

// Reads piece n, counted from 1, as a 32-bit number. Text that does not start with a number gives
// 0, so "x" reaches the printer as 0 and is not refused.
std::int32_t PieceNumber(const CaseArguments& a, std::size_t n) {
  return static_cast<std::int32_t>(Number(PieceAt(a.pieces, n)));
}

// The command table's row; a name that is no command does not compile.
consteval const EpsonCommand* Command(std::string_view name) { return &EpsonCommandNamed(name); }

// Literals in comparison order; the first equal one runs.
constexpr MethodCase kMethodCases[] = {
    {"ABRIRDOCUMENTO", nullptr,
     [](const CaseArguments& a) { return a.printer.AbrirDocumento(*a.record); }, &ABRIRDOCUMENTOG,
     nullptr, Answer::kResult, TraceLine::kAnswer, After::kSetDocumentType},
    {"CARGARDATOSCLIENTE", Command("CargarDatosCliente"), nullptr, &CARGARDATOSCLIENTEG, nullptr,
     Answer::kResult, TraceLine::kAnswer},
    {"IMPRIMIRITEM", Command("ImprimirItem"), nullptr, &IMPRIMIRITEMTIQUEG, &IMPRIMIRITEMDNFHG,
     Answer::kResult, TraceLine::kAnswer},
    {"IMPRIMIRTEXTO", Command("ImprimirItem"), nullptr, &IMPRIMIRTEXTOG, nullptr, Answer::kResult,
     TraceLine::kAnswer},
    {"IMPRIMIRVARIASLINEAS", Command("ImprimirVariasLineas"), nullptr, &IMPRIMIRVARIASLINEASG,
     nullptr, Answer::kResult, TraceLine::kAnswer, After::kCopyLines},
    {"IMPRIMIRSUBTOTAL", Command("ImprimirSubTotal"), nullptr, &IMPRIMIRSUBTOTALTIQUEG,
     &IMPRIMIRSUBTOTALDNFHG, Answer::kResult, TraceLine::kAnswer},
    {"IMPRIMIRPAGO", Command("ImprimirPago"), nullptr, &IMPRIMIRPAGOTIQUEG, &IMPRIMIRPAGODNFHG,
     Answer::kResult, TraceLine::kAnswer},
    {"IMPRIMIRDESCUENTO", Command("ImprimirDescuento"), nullptr, &IMPRIMIRDESCUENTOTIQUEG,
     &IMPRIMIRDESCUENTODNFHG, Answer::kResult, TraceLine::kAnswer},
    {"IMPRIMIROTROSTRIBUTOS", Command("ImprimirOtrosTributos"), nullptr, &IMPRIMIROTROSTRIBUTOSG,
     nullptr, Answer::kResult, TraceLine::kAnswer},
    {"CERRARDOCUMENTO", nullptr,
     [](const CaseArguments& a) { return a.printer.CerrarDocumento(*a.record); },
     &CERRARDOCUMENTOTIQUEG, &CERRARDOCUMENTODNFHG, Answer::kResult, TraceLine::kAnswer},
    {"TIQUETECNICO", Command("TiqueTecnico"), nullptr, nullptr, nullptr, Answer::kResult,
     TraceLine::kAnswer},
    {"CERRARJORNADAFISCAL", nullptr,
     [](const CaseArguments& a) { return a.printer.CerrarJornadaFiscal(a.parameters); }, nullptr,
     nullptr, Answer::kResult, TraceLine::kAnswer},
    {"CANCELAR", Command("Cancelar"), nullptr, nullptr, nullptr, Answer::kResult,
     TraceLine::kAnswer},
    {"DESCARGARREPORTEZETA", Command("DescargarReportezeta"), nullptr, &DESCARGARREPORTEZETAG,
     nullptr, Answer::kResult, TraceLine::kAnswer},
    {"DESCARGARREPORTEFECHA", Command("DescargarReporteFecha"), nullptr, &DESCARGARREPORTEFECHAG,
     nullptr, Answer::kResult, TraceLine::kAnswer},
    {"GETFISCALIZACION", Command("GetFiscalizacion"), nullptr, nullptr, nullptr, Answer::kResult,
     TraceLine::kAnswer},
    {"SETCOLA", Command("SetCola"), nullptr, &SETCOLAG, nullptr, Answer::kResult, TraceLine::kNone},
    {"GETCOLA", nullptr,
     [](const CaseArguments& a) { return a.printer.GetCola(PieceNumber(a, 1)); }, nullptr, nullptr,
     Answer::kResult, TraceLine::kAnswer},
    {"SETENCABEZADO", Command("SetEncabezado"), nullptr, &SETENCABEZADOG, nullptr, Answer::kResult,
     TraceLine::kNone},
    {"GETENCABEZADO", nullptr,
     [](const CaseArguments& a) { return a.printer.GetEncabezado(PieceNumber(a, 1)); }, nullptr,
     nullptr, Answer::kResult, TraceLine::kAnswer},
    {"ABRIRCAJON", Command("AbrirCajon"), nullptr, nullptr, nullptr, Answer::kResult,
     TraceLine::kAnswer},
    {"GETSERIALIZACION", Command("GetSerializacion"), nullptr, nullptr, nullptr, Answer::kResult,
     TraceLine::kAnswer},
    {"AUDITORIAFECHA", Command("AuditoriaFecha"), nullptr, &AUDITORIAFECHAG, nullptr,
     Answer::kResult, TraceLine::kAnswer},
    {"AUDITORIAZETA", Command("AuditoriaFecha"), nullptr, &AUDITORIAZETAG, nullptr, Answer::kResult,
     TraceLine::kAnswer},
    {"INFORMACIONMEMORIA", Command("InformacionMemoria"), nullptr, nullptr, nullptr,
     Answer::kResult, TraceLine::kAnswer},
    {"PUTPREFERENCIAS", nullptr, [](const CaseArguments&) { return std::string(); }, nullptr,
     nullptr, Answer::kEmpty, TraceLine::kAnswer},
    {"SETPORT", nullptr,
     [](const CaseArguments& a) {
       // The cast keeps the low byte of the port: 300 is 256 + 44, so port 44 is set. The second
       // piece stays a full 32-bit number. The empty return value means that nothing of SetPort's
       // outcome reaches the answer.
       a.printer.SetPort(static_cast<std::uint8_t>(PieceNumber(a, 1)), PieceNumber(a, 2));
       return std::string();
     },
     nullptr, nullptr, Answer::kEmpty, TraceLine::kNone},
    {"AVANCEPAPEL", nullptr,
     [](const CaseArguments& a) {
       // Takes the whole text instead of a piece; reading stops at the first character that is no
       // digit, so "2.9" gives 2. The returned reply is dropped because the row answers kEmpty.
       return a.printer.AvancePapel(static_cast<std::int32_t>(Number(a.parameters)));
     },
     nullptr, nullptr, Answer::kEmpty, TraceLine::kNone},
    {"CORTEPAPEL", Command("CortarPapel"), nullptr, nullptr, nullptr, Answer::kEmpty,
     TraceLine::kNone},
    {"SETFECHAHORA", Command("SetFechaHora"), nullptr, &SETFECHAHORAG, nullptr, Answer::kEmpty,
     TraceLine::kNone},
    {"GETFECHAHORA", Command("GetFechaHora"), nullptr, nullptr, nullptr, Answer::kResult,
     TraceLine::kNone},
    {"SETRESPONSABILIDADIVA", Command("SetResponsabilidadIVA"), nullptr, &SETRESPONSABILIDADIVAG,
     nullptr, Answer::kResult, TraceLine::kAnswer},
    {"SETTASAIVAESTANDAR", Command("SetTasaIVAEstandar"), nullptr, &SETTASAIVAESTANDARG, nullptr,
     Answer::kResult, TraceLine::kAnswer},
    // One piece: the default command for that document type; otherwise piece 2 names it.
    {"INFORMACION", nullptr,
     [](const CaseArguments& a) {
       // The test is on the number of pieces, not on their content: "7" has one piece and takes
       // this form, while "5," has two and sends an empty command name through the form below.
       if (a.pieces.size() == 1) return a.printer.Informacion(PieceNumber(a, 1), "", 1);
       return a.printer.Informacion(PieceNumber(a, 1), PieceAt(a.pieces, 2), 0);
     },
     nullptr, nullptr, Answer::kResult, TraceLine::kNone},
    {"OBTENERID", Command("ObtenerID"), nullptr, nullptr, nullptr, Answer::kResult,
     TraceLine::kNone},
    {"INFORMACIONEQUIPO", Command("InformacionEquipo"), nullptr, nullptr, nullptr, Answer::kResult,
     TraceLine::kNone},
    {"INFORMACIONCERTIFICADOS", Command("InformacionCertificados"), nullptr, nullptr, nullptr,
     Answer::kResult, TraceLine::kNone},
    {"OBTENERESTADO", Command("ObtenerEstado"), nullptr, nullptr, nullptr, Answer::kResult,
     TraceLine::kNone},
    {"GETESTABLECIMIENTO", Command("GetEstablecimiento"), nullptr, &ESTABLECIMIENTOG, nullptr,
     Answer::kResult, TraceLine::kNone},
    {"SETESTABLECIMIENTO", Command("SetEstablecimiento"), nullptr, &ESTABLECIMIENTOG, nullptr,
     Answer::kResult, TraceLine::kNone},
    {"EMITIRDUPLICADO", Command("EmitirDuplicado"), nullptr, &EMITIRDUPLICADOG, nullptr,
     Answer::kResult, TraceLine::kNone},
};

// Read-backs: a field of the printer object, without its trailing blanks.
struct ReadBack {
  // Compared only after every method case has failed to match, so a name that stood in both tables
  // would never reach its read-back.
  std::string_view method;
  // Takes the printer as const: a read-back cannot send a command through it or change the fields
  // it reports.
  std::string (*field)(const FiscalPrinterEpson&);
  std::string_view trace;  // the trace line's prefix; empty: no trace line
};

// Rows may stand in any order as long as their names differ. Just RETURNCODE and RETURNCODEMESSAGE
// carry a trace prefix; the other read-backs run silently.
constexpr ReadBack kReadBacks[] = {
    {"NUMEROCOMPROBANTE", [](const FiscalPrinterEpson& p) { return p.NUMEROCOMPROBANTE.Trimmed(); },
     ""},
    {"NUMEROCOMPROBANTEAPROBADO",
     [](const FiscalPrinterEpson& p) { return p.NUMEROCOMPROBANTEAPROBADO.Trimmed(); }, ""},
    {"NUMEROULTIMOCOMPROBANTESOLICITADO",
     [](const FiscalPrinterEpson& p) { return p.NUMEROULTIMOCOMPROBANTESOLICITADO.Trimmed(); }, ""},
    {"NUMEROULTIMOCOMPROBANTECANCELADO",
     [](const FiscalPrinterEpson& p) { return p.NUMEROULTIMOCOMPROBANTECANCELADO.Trimmed(); }, ""},
    {"NUMEROULTIMOCIERREZ",
     [](const FiscalPrinterEpson& p) { return p.NUMEROULTIMOCIERREZ.Trimmed(); }, ""},
    {"MONTOTOTALTIQUE", [](const FiscalPrinterEpson& p) { return p.MONTOTOTALTIQUE.Trimmed(); },
     ""},
    {"MONTOTOTALIVA", [](const FiscalPrinterEpson& p) { return p.MONTOTOTALIVA.Trimmed(); }, ""},
    {"VUELTOFINAL", [](const FiscalPrinterEpson& p) { return p.VUELTOFINAL.Trimmed(); }, ""},
    {"ERRORCODE", [](const FiscalPrinterEpson& p) { return p.ERRORCODE.Trimmed(); }, ""},
    {"ERRORMESSAGE", [](const FiscalPrinterEpson& p) { return p.ERRORMESSAGE.Trimmed(); }, ""},
    {"RETURNCODE", [](const FiscalPrinterEpson& p) { return p.RETURNCODE.Trimmed(); },
     "RETURNCODE="},
    {"RETURNCODEMESSAGE", [](const FiscalPrinterEpson& p) { return p.RETURNCODEMESSAGE.Trimmed(); },
     "RETURNCODEMESSAGE="},
    {"PRINTERFISCAL", [](const FiscalPrinterEpson& p) { return p.PRINTERFISCAL.Trimmed(); }, ""},
    {"STATUSFISCAL", [](const FiscalPrinterEpson& p) { return p.STATUSFISCAL.Trimmed(); }, ""},
    {"PRINTERFISCALCODE", [](const FiscalPrinterEpson& p) { return p.PRINTERFISCALCODE.Trimmed(); },
     ""},
    {"STATUSFISCALCODE", [](const FiscalPrinterEpson& p) { return p.STATUSFISCALCODE.Trimmed(); },
     ""},
    {"PRINTERFISCALMESSAGE",
     [](const FiscalPrinterEpson& p) { return p.PRINTERFISCALMESSAGE.Trimmed(); }, ""},
    {"STATUSFISCALMESSAGE",
     [](const FiscalPrinterEpson& p) { return p.STATUSFISCALMESSAGE.Trimmed(); }, ""},
};

// Carries out one table row. The caller has already matched the method; `answer` is written only
// for kResult rows, and the record lives no longer than this call.
void RunCase(const MethodCase& c, FiscalPrinterEpson& printer, JSONClass& json,
             const std::string& parameters, const std::vector<std::string>& pieces,
             std::string& answer) {
  const EpsonRecordLayout* layout = c.record;
  // Uses the document type stored by the last ABRIRDOCUMENTO, possibly many requests ago. With
  // type 901, IMPRIMIRITEM fills IMPRIMIRITEMDNFHG; with type 0 it keeps IMPRIMIRITEMTIQUEG. Rows
  // without a second layout ignore the type.
  if (c.dnfh_record != nullptr && IsDnfhDocumentType(EpsonDocumentType())) layout = c.dnfh_record;
  std::optional<EpsonRecord> record;
  // A row without a layout leaves `record` empty, which later selects the form of Run that takes
  // no record.
  if (layout != nullptr) {
    record.emplace(*layout);
    LoadEpsonParameters(parameters, *record, json);
    if (c.after == After::kCopyLines) {
      // Relies on the layout's first field being the array of lines; its element count and width
      // set how the text is cut.
      const EpsonField& lines = layout->fields[0];
      for (std::size_t i = 1; i <= lines.elements; ++i) {
        const std::size_t from = (i - 1) * lines.width;
        // Writes every element, so the text placed by the load above is replaced. The bounds test
        // is needed because substr throws when the start lies beyond the end: a text of 200
        // characters gives element 2 its last 50, and element 3, starting at 300, gets the empty
        // text.
        record->SetText(lines.name,
                        from < parameters.size() ? parameters.substr(from, lines.width) : "", i);
      }
    }
  }
  std::string result;
  if (c.command == nullptr) {
    // Passes the address of the local record, which is valid for the duration of the call; a
    // printer method must not keep it.
    result = c.call(CaseArguments{printer, record ? &*record : nullptr, pieces, parameters});
  } else {
    result = record ? printer.Run(*c.command, *record) : printer.Run(*c.command);
  }
  // Trimming comes before the trace below, so the trace line shows exactly the text the caller
  // receives.
  if (c.answer == Answer::kResult) answer = TrimRight(result);
  if (c.trace == TraceLine::kAnswer) Trace(answer);
  if (c.after == After::kSetDocumentType) {
    // Runs whatever the printer replied, so an ABRIRDOCUMENTO that the printer refused still
    // changes the type. A blank TIPODOCUMENTO stores 0, which brings the TIQUE records back.
    EpsonDocumentType() = Number(record->Text("TIPODOCUMENTO"));
  }
}

}  // namespace

void DispatchEpsonMethod(FiscalPrinterEpson& printer, JSONClass& json, const std::string& method,
                         const std::string& parameters, std::string& answer) {
  // Cut once for whichever case runs; cases that fill a record or take the whole text work from
  // `parameters` instead.
  const std::vector<std::string> pieces = SplitPieces(parameters, ',');
  for (const MethodCase& c : kMethodCases) {
    if (SameText(method, c.method)) {
      RunCase(c, printer, json, parameters, pieces, answer);
      return;
    }
  }
  for (const ReadBack& r : kReadBacks) {
    if (SameText(method, r.method)) {
      // Replaces the answer with the field's current content; the parameters play no part and no
      // command is sent.
      answer = r.field(printer);
      if (!r.trace.empty()) Trace(std::string(r.trace) + answer);
      return;
    }
  }
}

std::string CheckFiscalEpson(FiscalPrinterEpson& printer, const std::string& method,
                             const std::string& parameters) {
  ProcedureTracker tracker;
  tracker.Init(GlobalDebug(), kProcedure, kModule, kApplicationName, kModified);
  // Created anew for each request, as is the answer, so neither carries anything over to the next
  // one.
  JSONClass json;
  std::string answer;
  // Only trailing blanks are removed: "cancelar  " finds CANCELAR, while " CANCELAR" matches no
  // row and leaves the answer empty.
  DispatchEpsonMethod(printer, json, TrimRight(ToUpper(method)), parameters, answer);
  return answer;
}

}  // namespace kvr
