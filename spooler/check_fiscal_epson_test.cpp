#include "spooler/check_fiscal_epson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fiscal/epson_status.h"
#include "fiscal/scripted_epson_library.h"
#include "platform/data/text.h"
#include "platform/testing/trace_capture.h"
#include "spooler/epson_document_type.h"

namespace kvr {
namespace {

using testing::TraceCapture;

bool IsJsonLine(const std::string& line) {
  return line.starts_with("!jSonSp=") || line.starts_with("!A#=");
}

// The trace lines of the request itself: the procedure's enter and leave lines and the JSON
// lines of the record are left out.
std::vector<std::string> RequestLines(const TraceCapture& trace) {
  std::vector<std::string> lines;
  for (const std::string& line : trace.lines) {
    if (!line.starts_with("!Enter ") && !line.starts_with("!Leave ") && !IsJsonLine(line)) {
      lines.push_back(line);
    }
  }
  return lines;
}

int JsonLines(const TraceCapture& trace) {
  return static_cast<int>(std::count_if(trace.lines.begin(), trace.lines.end(), IsJsonLine));
}

constexpr const char* kAnswer = "P,0|F,C080|I,0000|R,0  ";
constexpr const char* kTrimmed = "P,0|F,C080|I,0000|R,0";

class CheckFiscalEpsonTest : public ::testing::Test {
 protected:
  void SetUp() override { EpsonDocumentType() = 0; }
  void TearDown() override { EpsonDocumentType() = 0; }

  std::string Run(const std::string& method, const std::string& parameters = "") {
    return CheckFiscalEpson(printer, parameters, method);
  }

  ScriptedEpsonLibrary library;
  FiscalPrinterEpson printer{library};
};

// Each method sends its command with its record; the answer is the result or stays empty, and
// the answer is traced or not, as the method table says.
TEST_F(CheckFiscalEpsonTest, MethodsSendTheirCommandsWithTheirRecords) {
  struct Case {
    const char* method;
    const char* command;
    const char* record;
    bool answer_is_result;
    bool traced;
    bool from_image;  // the record is filled from the parameter image
  };
  const Case cases[] = {
      {"ABRIRDOCUMENTO", "AbrirDocumento", "ABRIRDOCUMENTOG", true, true, true},
      {"CARGARDATOSCLIENTE", "CargarDatosCliente", "CARGARDATOSCLIENTEG", true, true, true},
      {"IMPRIMIRITEM", "ImprimirItem", "IMPRIMIRITEMTIQUEG", true, true, true},
      {"IMPRIMIRTEXTO", "ImprimirItem", "IMPRIMIRTEXTOG", true, true, true},
      {"IMPRIMIRVARIASLINEAS", "ImprimirVariasLineas", "IMPRIMIRVARIASLINEASG", true, true, true},
      {"IMPRIMIRSUBTOTAL", "ImprimirSubTotal", "IMPRIMIRSUBTOTALTIQUEG", true, true, true},
      {"IMPRIMIRPAGO", "ImprimirPago", "IMPRIMIRPAGOTIQUEG", true, true, true},
      {"IMPRIMIRDESCUENTO", "ImprimirDescuento", "IMPRIMIRDESCUENTOTIQUEG", true, true, true},
      {"IMPRIMIROTROSTRIBUTOS", "ImprimirOtrosTributos", "IMPRIMIROTROSTRIBUTOSG", true, true,
       true},
      {"TIQUETECNICO", "TiqueTecnico", "", true, true, false},
      {"CERRARJORNADAFISCAL", "CerrarJornadaFiscal", "CERRARJORNADAFISCALG", true, true, false},
      {"CANCELAR", "Cancelar", "", true, true, false},
      {"DESCARGARREPORTEZETA", "DescargarReportezeta", "DESCARGARREPORTEZETAG", true, true, true},
      {"DESCARGARREPORTEFECHA", "DescargarReporteFecha", "DESCARGARREPORTEFECHAG", true, true,
       true},
      {"GETFISCALIZACION", "GetFiscalizacion", "", true, true, false},
      {"SETCOLA", "SetCola", "SETCOLAG", true, false, true},
      {"GETCOLA", "GetCola", "GETCOLAG", true, true, false},
      {"SETENCABEZADO", "SetEncabezado", "SETENCABEZADOG", true, false, true},
      {"GETENCABEZADO", "GetEncabezado", "GETENCABEZADOG", true, true, false},
      {"ABRIRCAJON", "AbrirCajon", "", true, true, false},
      {"GETSERIALIZACION", "GetSerializacion", "", true, true, false},
      {"AUDITORIAFECHA", "AuditoriaFecha", "AUDITORIAFECHAG", true, true, true},
      {"AUDITORIAZETA", "AuditoriaFecha", "AUDITORIAZETAG", true, true, true},
      {"INFORMACIONMEMORIA", "InformacionMemoria", "", true, true, false},
      {"SETPORT", "SetPort", "SETPORTG", false, false, false},
      {"AVANCEPAPEL", "AvancePapel", "AVANCEPAPELG", false, false, false},
      {"CORTEPAPEL", "CortarPapel", "", false, false, false},
      {"SETFECHAHORA", "SetFechaHora", "SETFECHAHORAG", false, false, true},
      {"GETFECHAHORA", "GetFechaHora", "", true, false, false},
      {"SETRESPONSABILIDADIVA", "SetResponsabilidadIVA", "SETRESPONSABILIDADIVAG", true, true,
       true},
      {"SETTASAIVAESTANDAR", "SetTasaIVAEstandar", "SETTASAIVAESTANDARG", true, true, true},
      {"INFORMACION", "Informacion", "INFORMACIONG", true, false, false},
      {"OBTENERID", "ObtenerID", "", true, false, false},
      {"INFORMACIONEQUIPO", "InformacionEquipo", "", true, false, false},
      {"INFORMACIONCERTIFICADOS", "InformacionCertificados", "", true, false, false},
      {"OBTENERESTADO", "ObtenerEstado", "", true, false, false},
      {"GETESTABLECIMIENTO", "GetEstablecimiento", "ESTABLECIMIENTOG", true, false, true},
      {"SETESTABLECIMIENTO", "SetEstablecimiento", "ESTABLECIMIENTOG", true, false, true},
      {"EMITIRDUPLICADO", "EmitirDuplicado", "EMITIRDUPLICADOG", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    library.calls.clear();
    library.answers = {kAnswer};
    TraceCapture trace;
    const std::string answer = Run(c.method, "7");
    ASSERT_EQ(library.calls.size(), 1u);
    EXPECT_EQ(TrimRight(library.calls[0].command), c.command);
    EXPECT_EQ(library.calls[0].record, c.record);
    EXPECT_EQ(answer, c.answer_is_result ? kTrimmed : "");
    EXPECT_EQ(RequestLines(trace), c.traced ? std::vector<std::string>{std::string("!") + kTrimmed}
                                            : std::vector<std::string>{});
    // A record filled from the image writes its two JSON trace lines.
    EXPECT_EQ(JsonLines(trace), c.from_image ? 2 : 0);
  }
}

TEST_F(CheckFiscalEpsonTest, CerrarDocumentoAnswersWithTheLastOfItsThreeCommands) {
  library.answers = {"P,0|R,0|a|b|c|d|e|N,5", "P,0|R,0", "P,0|F,C080|I,0000|R,0|A,5  "};
  EXPECT_EQ(Run("CERRARDOCUMENTO"), "P,0|F,C080|I,0000|R,0|A,5");
  ASSERT_EQ(library.calls.size(), 3u);
  EXPECT_EQ(library.calls[0].record, "CERRARDOCUMENTOTIQUEG");
}

TEST_F(CheckFiscalEpsonTest, AbrirDocumentoChoosesTheDnfhRecords) {
  std::string open(164, ' ');
  open += "901" + std::string(38, ' ');
  Run("ABRIRDOCUMENTO", open);
  EXPECT_EQ(EpsonDocumentType(), 901);
  EXPECT_EQ(TrimRight(library.calls[0].bytes.substr(164, 41)), "901");

  const std::string item(901, 'i');
  for (const char* method :
       {"IMPRIMIRITEM", "IMPRIMIRSUBTOTAL", "IMPRIMIRPAGO", "IMPRIMIRDESCUENTO"}) {
    library.calls.clear();
    Run(method, item);
    ASSERT_EQ(library.calls.size(), 1u);
    EXPECT_TRUE(library.calls[0].record.ends_with("DNFHG")) << method;
  }
  library.calls.clear();
  Run("CERRARDOCUMENTO");
  EXPECT_EQ(library.calls[0].record, "CERRARDOCUMENTODNFHG");
  // The type outlives the document.
  library.calls.clear();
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
  ASSERT_EQ(bytes.size(), 4500u);
  EXPECT_EQ(bytes.substr(0, 150), std::string(150, 'a'));
  EXPECT_EQ(bytes.substr(150, 150), std::string(50, 'b') + std::string(100, ' '));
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
  EXPECT_EQ(printer.PORT, 44);
}

TEST_F(CheckFiscalEpsonTest, PutPreferenciasTracesAnEmptyLineAndCallsNothing) {
  TraceCapture trace;
  EXPECT_EQ(Run("PUTPREFERENCIAS", "a,b"), "");
  EXPECT_TRUE(library.calls.empty());
  EXPECT_EQ(RequestLines(trace), std::vector<std::string>{"!"});
}

TEST_F(CheckFiscalEpsonTest, UnknownMethodsTouchNothing) {
  for (const char* method : {"CONSULTARESTADO", " CANCELAR", "", "SENDMAIL", "NUMERO"}) {
    TraceCapture trace;
    EXPECT_EQ(Run(method, "1,2"), "") << method;
    EXPECT_TRUE(library.calls.empty()) << method;
    EXPECT_TRUE(RequestLines(trace).empty()) << method;
  }
}

TEST_F(CheckFiscalEpsonTest, MethodIsUpperCasedAndTrimmed) {
  library.answers = {kAnswer};
  EXPECT_EQ(Run("cancelar  "), kTrimmed);
  ASSERT_EQ(library.calls.size(), 1u);
  EXPECT_EQ(library.calls[0].command, "Cancelar");
}

TEST_F(CheckFiscalEpsonTest, ReadBacksCopyTheFieldsLeftByTheLastCommand) {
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
    EXPECT_EQ(Run(c.method, "ignored"), c.answer);
    if (*c.trace == '\0') {
      EXPECT_TRUE(RequestLines(trace).empty());
    } else {
      EXPECT_EQ(RequestLines(trace),
                std::vector<std::string>{"!" + std::string(c.trace) + Win1252ToUtf8(c.answer)});
    }
  }
  EXPECT_EQ(library.calls.size(), 1u) << "read-backs make no printer call";
}

TEST_F(CheckFiscalEpsonTest, SetPortAnswersEmptyAndKeepsTheReadBacks) {
  library.answers = {"P,0|F,C080|I,0000|R,101", "P,3|F,FFFF|I,FFFF|R,1"};
  Run("OBTENERESTADO");
  EXPECT_EQ(Run("SETPORT", "2,19200"), "");
  EXPECT_EQ(Run("RETURNCODE"), "101");
  EXPECT_EQ(Run("ERRORCODE"), "0");
}

}  // namespace
}  // namespace kvr
