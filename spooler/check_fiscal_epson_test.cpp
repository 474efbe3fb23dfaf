/*
 * Checks the request mapping against a scripted printer library that hands out prepared replies
 * and records every command, record name and record content it receives. One fixture calls
 * CheckFiscalEpson directly, for details such as record bytes, number parsing and the choice of
 * record. The other inserts a row in a temporary request table and lets one pass of the scan carry
 * it out, so the stored answer, the read mark and the trace are checked together. The document
 * type is kept outside the printer object, so both fixtures set it to 0 before and after each
 * test.
 */
#include "spooler/check_fiscal_epson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fiscal/epson_printer_records.h"
#include "fiscal/epson_status.h"
#include "fiscal/scripted_epson_library.h"
#include "platform/data/text.h"
#include "platform/runtime/event_runtime.h"
#include "platform/testing/trace_capture.h"
#include "spooler/epson_document_type.h"
#include "spooler/request_callees.h"
#include "spooler/request_scan.h"
#include "spooler/request_table.h"
#include "spooler/request_table_test_support.h"

namespace kvr {
namespace {

using testing::TraceCapture;

// The two prefixes of the JSON lines that filling a record from the parameters leaves in the
// trace; the leading "!" is part of each captured line.
bool IsJsonLine(const std::string& line) {
  return line.starts_with("!jSonSp=") || line.starts_with("!A#=");
}

// The trace lines of the request itself: the procedure's enter and leave lines and the JSON
// lines of the record are left out.
std::vector<std::string> RequestLines(const std::vector<std::string>& trace) {
  std::vector<std::string> lines;
  for (const std::string& line : trace) {
    // Matches by prefix and keeps the order. A bare "!", which is how an empty trace text looks,
    // passes the filter and can be asserted on.
    if (!line.starts_with("!Enter ") && !line.starts_with("!Leave ") && !IsJsonLine(line)) {
      lines.push_back(line);
    }
  }
  return lines;
}

// Ends in two blanks on purpose of the comparison with kTrimmed: a test that expects kTrimmed
// fails if the reply is passed on untrimmed.
constexpr const char* kAnswer = "P,0|F,C080|I,0000|R,0  ";
constexpr const char* kTrimmed = "P,0|F,C080|I,0000|R,0";

// Calls the mapping without table or scan. Printer and library are members, so several Run calls
// in one test share the fields and recorded calls, as successive requests do.
class CheckFiscalEpsonTest : public ::testing::Test {
 protected:
  // A type left at 901 by an earlier test would make IMPRIMIRITEM and its like choose the DNFH
  // records here.
  void SetUp() override { EpsonDocumentType() = 0; }
  void TearDown() override { EpsonDocumentType() = 0; }

  std::string Run(const std::string& method, const std::string& parameters = "") {
    return CheckFiscalEpson(printer, method, parameters);
  }

  ScriptedEpsonLibrary library;
  // Declared after `library`, because its initialiser uses that member and members are built in
  // order of declaration.
  FiscalPrinterEpson printer{library};
};

// Rows of the Epson template as a writer leaves them, each carried out by one pass of the scan:
// what reaches the printer, what the writer reads back in the row and what the trace shows.
class EpsonRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EpsonDocumentType() = 0;
    // A fatal failure in SetUp keeps the test body from running, so no row is inserted into a
    // table that did not open.
    ASSERT_EQ(table.Open(), FileResult::Ok);
    // Routes the scan's Epson callee to the fixture's own printer, so the commands arrive in
    // `library`.
    callees.CheckFiscalEpson = [this](const std::string& method, const std::string& parameters) {
      return CheckFiscalEpson(printer, method, parameters);
    };
  }
  void TearDown() override { EpsonDocumentType() = 0; }

  // The answer the writer finds in the row once it is marked read.
  std::string Request(const std::string& method, const std::string& parameters = "") {
    // Calls and trace start empty for each row, so the counts asserted later belong to this
    // request alone. The prepared replies stay, since tests set them before calling.
    library.calls.clear();
    table.trace.clear();
    const std::int64_t key = table.Insert("Epson", method, parameters);
    // A new scan is made for every request; what lasts from one to the next is in the table, the
    // printer object and the document type.
    RequestScan scan(*RequestTableAccess(), frame, callees);
    scan.PollRequests();
    const testing::TempTable::Row row = table.Get(key);
    // Non-fatal, so the answer is still returned and the failure names the method.
    EXPECT_EQ(row.read, 1) << method;
    return row.answer;
  }

  int JsonLines() const {
    return static_cast<int>(std::count_if(table.trace.begin(), table.trace.end(), IsJsonLine));
  }

  testing::TempTable table;
  Window frame{WindowDefinition{"frame", 10, 10, false, 100}};
  RequestCallees callees;
  ScriptedEpsonLibrary library;
  FiscalPrinterEpson printer{library};
};

// The records the printer object builds from plain values; every other record of a request is
// filled from the row's parameter image.
bool BuiltByThePrinter(const std::string& record) {
  // Compared by layout name, because the library reports the record it received as text.
  for (const EpsonRecordLayout* built : {&GETENCABEZADOG, &GETCOLAG, &AVANCEPAPELG, &INFORMACIONG,
                                         &CERRARJORNADAFISCALG, &SETPORTG}) {
    if (record == built->name) return true;
  }
  return false;
}

struct RowCase {
  const char* method;
  const char* command;  // as the library receives it
  const char* record;   // empty: none
};

// A row that sends a command gets the printer's reply as its answer, without trailing spaces. A
// record from the image carries the parameter text ("7") in its first field and writes its two
// JSON trace lines; the operator sees the answer in the trace unless the request is quiet.
TEST_F(EpsonRowsTest, ARowSendsItsCommandAndGetsTheReplyAsItsAnswer) {
  // All rows run in one test with the same printer. The first, ABRIRDOCUMENTO, gets the text "7",
  // which leaves TIPODOCUMENTO blank and the type 0; that is why the item, subtotal, payment and
  // discount rows expect their TIQUE records.
  const RowCase cases[] = {
      {"ABRIRDOCUMENTO", "AbrirDocumento", "ABRIRDOCUMENTOG"},
      {"CARGARDATOSCLIENTE", "CargarDatosCliente", "CARGARDATOSCLIENTEG"},
      {"IMPRIMIRITEM", "ImprimirItem", "IMPRIMIRITEMTIQUEG"},
      {"IMPRIMIRTEXTO", "ImprimirItem", "IMPRIMIRTEXTOG"},
      {"IMPRIMIRVARIASLINEAS", "ImprimirVariasLineas", "IMPRIMIRVARIASLINEASG"},
      {"IMPRIMIRSUBTOTAL", "ImprimirSubTotal", "IMPRIMIRSUBTOTALTIQUEG"},
      {"IMPRIMIRPAGO", "ImprimirPago", "IMPRIMIRPAGOTIQUEG"},
      {"IMPRIMIRDESCUENTO", "ImprimirDescuento", "IMPRIMIRDESCUENTOTIQUEG"},
      {"IMPRIMIROTROSTRIBUTOS", "ImprimirOtrosTributos", "IMPRIMIROTROSTRIBUTOSG"},
      {"TIQUETECNICO", "TiqueTecnico", ""},
      {"CERRARJORNADAFISCAL", "CerrarJornadaFiscal", "CERRARJORNADAFISCALG"},
      {"CANCELAR", "Cancelar", ""},
      {"DESCARGARREPORTEZETA", "DescargarReportezeta", "DESCARGARREPORTEZETAG"},
      {"DESCARGARREPORTEFECHA", "DescargarReporteFecha", "DESCARGARREPORTEFECHAG"},
      {"GETFISCALIZACION", "GetFiscalizacion", ""},
      {"SETCOLA", "SetCola", "SETCOLAG"},
      {"GETCOLA", "GetCola", "GETCOLAG"},
      {"SETENCABEZADO", "SetEncabezado", "SETENCABEZADOG"},
      {"GETENCABEZADO", "GetEncabezado", "GETENCABEZADOG"},
      {"ABRIRCAJON", "AbrirCajon", ""},
      {"GETSERIALIZACION", "GetSerializacion", ""},
      {"AUDITORIAFECHA", "AuditoriaFecha", "AUDITORIAFECHAG"},
      {"AUDITORIAZETA", "AuditoriaFecha", "AUDITORIAZETAG"},
      {"INFORMACIONMEMORIA", "InformacionMemoria", ""},
      {"GETFECHAHORA", "GetFechaHora", ""},
      {"SETRESPONSABILIDADIVA", "SetResponsabilidadIVA", "SETRESPONSABILIDADIVAG"},
      {"SETTASAIVAESTANDAR", "SetTasaIVAEstandar", "SETTASAIVAESTANDARG"},
      {"INFORMACION", "Informacion", "INFORMACIONG"},
      {"OBTENERID", "ObtenerID", ""},
      {"INFORMACIONEQUIPO", "InformacionEquipo", ""},
      {"INFORMACIONCERTIFICADOS", "InformacionCertificados", ""},
      {"OBTENERESTADO", "ObtenerEstado", ""},
      {"GETESTABLECIMIENTO", "GetEstablecimiento", "ESTABLECIMIENTOG"},
      {"SETESTABLECIMIENTO", "SetEstablecimiento", "ESTABLECIMIENTOG"},
      {"EMITIRDUPLICADO", "EmitirDuplicado", "EMITIRDUPLICADOG"},
  };
  // The requests that leave no trace line of their own.
  const std::set<std::string> quiet = {"SETCOLA",
                                       "SETENCABEZADO",
                                       "GETFECHAHORA",
                                       "INFORMACION",
                                       "OBTENERID",
                                       "INFORMACIONEQUIPO",
                                       "OBTENERESTADO",
                                       "GETESTABLECIMIENTO",
                                       "SETESTABLECIMIENTO",
                                       "INFORMACIONCERTIFICADOS",
                                       "EMITIRDUPLICADO"};
  // Some commands occur twice, such as ImprimirItem for IMPRIMIRITEM and IMPRIMIRTEXTO; only the
  // record name tells those rows apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    library.answers = {kAnswer};
    EXPECT_EQ(Request(c.method, "7"), kTrimmed);
    // Must be fatal: the lines below index the first call. It also shows that each of these rows
    // sends a single command.
    ASSERT_EQ(library.calls.size(), 1u);
    // Trimmed because a command name may arrive padded: INFORMACION's is 255 characters long.
    EXPECT_EQ(TrimRight(library.calls[0].command), c.command);
    EXPECT_EQ(library.calls[0].record, c.record);
    // True when the row names a record that the printer object does not build itself. GETCOLA, for
    // example, turns "7" into a binary number, so its bytes do not start with the text.
    const bool from_image = *c.record != '\0' && !BuiltByThePrinter(c.record);
    if (from_image) {
      // The blank after the 7 shows that the text field is padded to its width.
      EXPECT_EQ(library.calls[0].bytes.substr(0, 2), "7 ");
    }
    EXPECT_EQ(JsonLines(), from_image ? 2 : 0);
    // The expected line is the trimmed reply behind the trace prefix "!"; a quiet row must leave
    // no line at all.
    EXPECT_EQ(RequestLines(table.trace),
              quiet.contains(c.method) ? std::vector<std::string>{}
                                       : std::vector<std::string>{std::string("!") + kTrimmed});
  }
}

// Four rows only make the printer act: their answer stays empty whatever it replied, and nothing
// is traced. The reply is parsed all the same, so the next row reads its return code back;
// SETPORT's reply alone is never parsed, and RETURNCODE still gives the code before it.
TEST_F(EpsonRowsTest, FourRowsAnswerEmptyAndLeaveTheReplyToReadBack) {
  struct Case {
    const char* method;
    const char* command;
    const char* record;
    const char* parameters;
    const char* return_code;  // what "RETURNCODE" answers next
  };
  const Case cases[] = {
      {"SETPORT", "SetPort", "SETPORTG", "1,9600", "101"},
      {"AVANCEPAPEL", "AvancePapel", "AVANCEPAPELG", "3", "206"},
      {"CORTEPAPEL", "CortarPapel", "", "", "0"},
      {"SETFECHAHORA", "SetFechaHora", "SETFECHAHORAG", "251218", "20A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Puts the known code 101 in the printer object first, so a later read-back can show whether
    // the next reply was parsed.
    library.answers = {"P,0|F,C080|I,0000|R,101"};
    Request("OBTENERESTADO");
    // SETPORT's reply carries 0 while its expected read-back is 101, so parsing it would fail the
    // test. The other replies carry the expected code itself, which differs from 101 and can only
    // come from the new reply.
    library.answers = {std::string("P,0|F,C080|I,0000|R,") +
                       (std::string_view(c.method) == "SETPORT" ? "0" : c.return_code)};
    EXPECT_EQ(Request(c.method, c.parameters), "");
    ASSERT_EQ(library.calls.size(), 1u);
    EXPECT_EQ(TrimRight(library.calls[0].command), c.command);
    EXPECT_EQ(library.calls[0].record, c.record);
    // SETFECHAHORA alone fills its record from the parameters; SETPORT and AVANCEPAPEL have theirs
    // built by the printer object, and CORTEPAPEL has none.
    EXPECT_EQ(JsonLines(), std::string_view(c.record) == "SETFECHAHORAG" ? 2 : 0);
    // Checked before the read-back, which clears the trace and writes a RETURNCODE line of its
    // own.
    EXPECT_TRUE(RequestLines(table.trace).empty());
    EXPECT_EQ(Request("RETURNCODE"), c.return_code);
  }
}

TEST_F(CheckFiscalEpsonTest, CerrarDocumentoAnswersWithTheLastOfItsThreeCommands) {
  // Three different replies, one per command. The answer must be the third without its trailing
  // blanks; "A,5" at its end sets it apart from the first, which ends in "N,5".
  library.answers = {"P,0|R,0|a|b|c|d|e|N,5", "P,0|R,0", "P,0|F,C080|I,0000|R,0|A,5  "};
  EXPECT_EQ(Run("CERRARDOCUMENTO"), "P,0|F,C080|I,0000|R,0|A,5");
  ASSERT_EQ(library.calls.size(), 3u);
  // No document was opened in this test, so the type is 0 and the first command takes the TIQUE
  // record.
  EXPECT_EQ(library.calls[0].record, "CERRARDOCUMENTOTIQUEG");
}

TEST_F(CheckFiscalEpsonTest, AbrirDocumentoChoosesTheDnfhRecords) {
  // TIPODOCUMENTO starts at offset 164 and is 41 characters wide, so 164 blanks come before it and
  // "901" is filled up with 38.
  std::string open(164, ' ');
  open += "901" + std::string(38, ' ');
  Run("ABRIRDOCUMENTO", open);
  EXPECT_EQ(EpsonDocumentType(), 901);
  EXPECT_EQ(TrimRight(library.calls[0].bytes.substr(164, 41)), "901");

  // Here 901 is a length, not the document type: it is the full size of the IMPRIMIRITEMDNFHG
  // record, as the check with one more character below shows.
  const std::string item(901, 'i');
  for (const char* method :
       {"IMPRIMIRITEM", "IMPRIMIRSUBTOTAL", "IMPRIMIRPAGO", "IMPRIMIRDESCUENTO"}) {
    library.calls.clear();
    Run(method, item);
    ASSERT_EQ(library.calls.size(), 1u);
    // Tests the suffix, since the four methods have different record names that share the ending
    // DNFHG.
    EXPECT_TRUE(library.calls[0].record.ends_with("DNFHG")) << method;
  }
  library.calls.clear();
  Run("CERRARDOCUMENTO");
  EXPECT_EQ(library.calls[0].record, "CERRARDOCUMENTODNFHG");
  // The type outlives the document.
  library.calls.clear();
  // One character more than the record holds. The closed document has not reset the type, so the
  // DNFH record is still used, and the extra "x" is cut off.
  Run("IMPRIMIRITEM", item + "x");
  EXPECT_EQ(library.calls[0].record, "IMPRIMIRITEMDNFHG");
  EXPECT_EQ(library.calls[0].bytes, item);

  // A text shorter than 165 characters leaves TIPODOCUMENTO blank: type 0, TIQUE records.
  Run("ABRIRDOCUMENTO", "short");
  EXPECT_EQ(EpsonDocumentType(), 0);
  library.calls.clear();
  Run("IMPRIMIRITEM", item);
  EXPECT_EQ(library.calls[0].record, "IMPRIMIRITEMTIQUEG");
}

TEST_F(CheckFiscalEpsonTest, ImprimirVariasLineasCutsThirtyLinesOf150) {
  Run("IMPRIMIRVARIASLINEAS", std::string(150, 'a') + std::string(50, 'b'));
  ASSERT_EQ(library.calls.size(), 1u);
  const std::string& bytes = library.calls[0].bytes;
  // 30 lines of 150 characters make 4500; the record keeps this size however short the text is.
  ASSERT_EQ(bytes.size(), 4500u);
  EXPECT_EQ(bytes.substr(0, 150), std::string(150, 'a'));
  EXPECT_EQ(bytes.substr(150, 150), std::string(50, 'b') + std::string(100, ' '));
  // The 28 unused lines are blank: 28 times 150 is 4200.
  EXPECT_EQ(bytes.substr(300), std::string(4200, ' '));
}

TEST_F(CheckFiscalEpsonTest, InformacionHasTwoForms) {
  struct Case {
    const char* parameters;
    std::string command;
    std::string type_bytes;
  };
  const Case cases[] = {
      {"7", "Informacion", std::string("\x07\x00\x00\x00", 4)},
      {"5,InformacionUltimaRespuesta", "InformacionUltimaRespuesta",
       std::string("\x05\x00\x00\x00", 4)},
      {"", "", std::string(4, '\0')},
      {"5,", "", std::string("\x05\x00\x00\x00", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    library.calls.clear();
    Run("INFORMACION", c.parameters);
    ASSERT_EQ(library.calls.size(), 1u);
    // The name is sent at a fixed width of 255, which is why the next check trims it.
    EXPECT_EQ(library.calls[0].command.size(), 255u);
    EXPECT_EQ(TrimRight(library.calls[0].command), c.command);
    EXPECT_EQ(library.calls[0].bytes, c.type_bytes);
  }
}

TEST_F(CheckFiscalEpsonTest, NumbersComeFromPiecesOrTheWholeText) {
  struct Case {
    const char* method;
    const char* parameters;
    std::string bytes;
  };
  const Case cases[] = {
      {"GETCOLA", "3,9", std::string("\x03\x00\x00\x00", 4)},
      {"GETENCABEZADO", " 4 ,1", std::string("\x04\x00\x00\x00", 4)},
      {"GETENCABEZADO", "x", std::string(4, '\0')},
      {"AVANCEPAPEL", "12", std::string("\x0c\x00\x00\x00", 4)},
      {"AVANCEPAPEL", "2.9", std::string("\x02\x00\x00\x00", 4)},
      {"SETPORT", "2,19200", std::string("\x02\x00\x4b\x00\x00", 5)},
      {"SETPORT", "300,-1", std::string("\x2c\xff\xff\xff\xff", 5)},  // the port's low byte
      {"CERRARJORNADAFISCAL", "Z,1,2", "Z,1,2" + std::string(36, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.parameters);
    library.calls.clear();
    Run(c.method, c.parameters);
    ASSERT_EQ(library.calls.size(), 1u);
    EXPECT_EQ(library.calls[0].bytes, c.bytes);
  }
  // Left by the last SETPORT row, "300,-1": 300 minus 256 is 44.
  EXPECT_EQ(printer.PORT, 44);
}

TEST_F(CheckFiscalEpsonTest, PutPreferenciasTracesAnEmptyLineAndCallsNothing) {
  TraceCapture trace;
  EXPECT_EQ(Run("PUTPREFERENCIAS", "a,b"), "");
  EXPECT_TRUE(library.calls.empty());
  // The traced answer is empty, so nothing follows the prefix.
  EXPECT_EQ(RequestLines(trace.lines), std::vector<std::string>{"!"});
}

TEST_F(CheckFiscalEpsonTest, UnknownMethodsTouchNothing) {
  // Includes near misses: CANCELAR with a leading blank, which is not trimmed, and NUMERO, which
  // merely begins the name of several read-backs and must not match them.
  for (const char* method : {"CONSULTARESTADO", " CANCELAR", "", "SENDMAIL", "NUMERO"}) {
    // Lives for one pass of the loop, so it is gone before the next capture takes over the sink.
    TraceCapture trace;
    EXPECT_EQ(Run(method, "1,2"), "") << method;
    EXPECT_TRUE(library.calls.empty()) << method;
    EXPECT_TRUE(RequestLines(trace.lines).empty()) << method;
  }
}

TEST_F(CheckFiscalEpsonTest, MethodIsUpperCasedAndTrimmed) {
  library.answers = {kAnswer};
  EXPECT_EQ(Run("cancelar  "), kTrimmed);
  ASSERT_EQ(library.calls.size(), 1u);
  EXPECT_EQ(library.calls[0].command, "Cancelar");
}

TEST_F(CheckFiscalEpsonTest, ReadBacksCopyTheFieldsLeftByTheLastCommand) {
  // Before any command the fields are blank, and their trimmed text is empty.
  EXPECT_EQ(Run("RETURNCODE"), "");
  EXPECT_EQ(Run("ERRORMESSAGE"), "");
  EXPECT_EQ(Run("STATUSFISCALMESSAGE"), "");

  library.answers = {"P,2|F,C080|I,0600|R,A33|x|y|z|N,42"};
  Run("CANCELAR");
  struct Case {
    const char* method;
    std::string answer;
    const char* trace;  // the trace line, "" for none
  };
  const Case cases[] = {
      {"NUMEROCOMPROBANTE", "42", ""},
      {"NUMEROCOMPROBANTEAPROBADO", "", ""},
      {"ERRORCODE", "2", ""},
      {"ERRORMESSAGE", "Invalid Port", ""},
      {"RETURNCODE", "A33", "RETURNCODE="},
      {"RETURNCODEMESSAGE", DecodeStatus("A33", "ReturnCode"), "RETURNCODEMESSAGE="},
      {"STATUSFISCAL", "C080", ""},
      {"STATUSFISCALCODE", "C080", ""},
      {"STATUSFISCALMESSAGE", TrimRight(DecodeStatus("C080", "Fiscal")), ""},
      {"PRINTERFISCAL", "0600", ""},
      {"PRINTERFISCALCODE", "0600", ""},
      {"PRINTERFISCALMESSAGE", TrimRight(DecodeStatus("0600", "Printer")), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    TraceCapture trace;
    // The parameter text is passed to show that a read-back does not use it.
    EXPECT_EQ(Run(c.method, "ignored"), c.answer);
    if (*c.trace == '\0') {
      EXPECT_TRUE(RequestLines(trace.lines).empty());
    } else {
      EXPECT_EQ(RequestLines(trace.lines),
                std::vector<std::string>{"!" + std::string(c.trace) + Win1252ToUtf8(c.answer)});
    }
  }
  // The one call is the CANCELAR above; a read-back that reached the printer would raise the
  // count.
  EXPECT_EQ(library.calls.size(), 1u) << "read-backs make no printer call";
}

TEST_F(CheckFiscalEpsonTest, SetPortAnswersEmptyAndKeepsTheReadBacks) {
  // The second reply goes to SETPORT and differs from the first in every part, so a trace of it in
  // the fields would change the read-backs below.
  library.answers = {"P,0|F,C080|I,0000|R,101", "P,3|F,FFFF|I,FFFF|R,1"};
  Run("OBTENERESTADO");
  EXPECT_EQ(Run("SETPORT", "2,19200"), "");
  // Still the code of OBTENERESTADO; had SETPORT's reply been parsed, this would be 1 and
  // ERRORCODE would be 3.
  EXPECT_EQ(Run("RETURNCODE"), "101");
  EXPECT_EQ(Run("ERRORCODE"), "0");
}

}  // namespace
}  // namespace kvr
