/*
 * Checks the Epson printer object against a scripted library that hands out prepared answers and
 * records the command, record name and record bytes of each call. The parsing tests feed answers
 * straight to the parse methods or through Run and compare the fields; the sending tests compare
 * the recorded calls. Within one test the printer keeps its fields from step to step, and several
 * expectations depend on that order. Byte expectations show numbers as four bytes, lowest first.
 */
#include "fiscal/fiscal_printer_epson.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fiscal/epson_status.h"
#include "fiscal/scripted_epson_library.h"

namespace kvr {
namespace {

// A stand-in for a request record: the printer object reads only TIPODOCUMENTO by name.
constexpr EpsonField kDocumentFields[] = {StringField("PRIMERO"), StringField("TIPODOCUMENTO")};
constexpr EpsonRecordLayout kDocumentRecord{"DOCUMENTOG", kDocumentFields};

// GoogleTest builds a new fixture for each test, so no fields, answers or calls carry over between
// tests.
class FiscalPrinterEpsonTest : public ::testing::Test {
 protected:
  // Declared before the printer, which keeps a reference to it: members are built in this order
  // and destroyed in reverse.
  ScriptedEpsonLibrary library;
  FiscalPrinterEpson printer{library};
};

// One answer and the trimmed values expected from its first four sections; the decoded messages
// are worked out from these in the loop.
struct ParseCase {
  const char* name;
  std::string answer;
  std::string errorcode;
  std::string errormessage;
  std::string statusfiscal;
  std::string printerfiscal;
  std::string returncode;
};

// The cases cover short answers, empty sections and stray blanks, where a wrong section count
// would show as a value in the wrong field.
TEST_F(FiscalPrinterEpsonTest, ProcessAnswerReadsTheFirstFourSections) {
  const ParseCase cases[] = {
      {"empty answer", "", "", "", "", "", ""},
      {"port in use", "P,1|F,C080|I,0000|R,0", "1", "Port In Use", "C080", "0000", "0"},
      {"invalid port", "P,2|F,C080|I,0000|R,0", "2", "Invalid Port", "C080", "0000", "0"},
      {"already open", "P,3", "3", "Port Already Open", "", "", ""},
      {"already close", "P,4", "4", "Port Already Close", "", "", ""},
      {"port status 5", "P,5|F,C080", "5", "", "C080", "", ""},
      {"port status 0", "P,0|F,C080|I,0000|R,101", "0", "", "C080", "0000", "101"},
      {"leading blank kept, trailing dropped, third element ignored", "P,0|F, 0600 ,x|I,0|R,1", "0",
       "", " 0600", "0", "1"},
      {"section without comma", "P,0|C080|I,0000", "0", "", "", "0000", ""},
      {"fourth section missing", "P,0|F,C080|I,0000", "0", "", "C080", "0000", ""},
      {"empty sections count", "|F,C080||R,A33", "", "", "C080", "", "A33"},
      {"trailing spaces of the answer", "P,0|F,C080|I,0000|R,0    ", "0", "", "C080", "0000", "0"},
  };
  // The same printer serves all cases, so an empty expectation also proves that the value of the
  // case before was removed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This command has no row of document fields, which limits the case to the error and status
    // fields.
    printer.COMANDO = "ObtenerEstado";
    EXPECT_EQ(printer.ProcessAnswer(c.answer), TrimRight(c.answer));
    // ERRORCODE is padded with blanks to its full width, hence Trimmed; the CString fields below
    // are compared as they are.
    EXPECT_EQ(printer.ERRORCODE.Trimmed(), c.errorcode);
    EXPECT_EQ(printer.ERRORMESSAGE.Trimmed(), c.errormessage);
    EXPECT_EQ(printer.STATUSFISCAL.Value(), c.statusfiscal);
    EXPECT_EQ(printer.STATUSFISCALCODE.Value(), c.statusfiscal);
    // Compares with the decoder's own output, so this checks that the right value and name reach
    // it, not the wording of the text.
    EXPECT_EQ(printer.STATUSFISCALMESSAGE.Value(), DecodeStatus(c.statusfiscal, "Fiscal"));
    EXPECT_EQ(printer.PRINTERFISCAL.Value(), c.printerfiscal);
    EXPECT_EQ(printer.PRINTERFISCALCODE.Value(), c.printerfiscal);
    EXPECT_EQ(printer.PRINTERFISCALMESSAGE.Value(), DecodeStatus(c.printerfiscal, "Printer"));
    EXPECT_EQ(printer.RETURNCODE.Value(), c.returncode);
    EXPECT_EQ(printer.RETURNCODEMESSAGE.Value(), DecodeStatus(c.returncode, "ReturnCode"));
  }
}

TEST_F(FiscalPrinterEpsonTest, EmptyAnswerStillSetsTheDecodedTexts) {
  library.answers = {""};
  EXPECT_EQ(printer.Run(EpsonCommandNamed("ObtenerEstado")), "");
  // Written out in full, unlike the comparisons above, to pin what the decoder gives for an empty
  // value.
  EXPECT_EQ(printer.STATUSFISCALMESSAGE.Value(), "Fiscal Status|* |* |* |* |* |* |* |* |* |* |* ");
  EXPECT_EQ(printer.RETURNCODEMESSAGE.Value(), "Error desconocido|IMPORTANTE");
}

TEST_F(FiscalPrinterEpsonTest, CommandReturnsTheAnswerWithoutTrailingSpaces) {
  library.answers = {"  P,0|F,C080|I,0000|R,0   "};
  // Only the trailing blanks go. The leading ones stay in the returned text and in RESULT.
  EXPECT_EQ(printer.Run(EpsonCommandNamed("ObtenerEstado")), "  P,0|F,C080|I,0000|R,0");
  EXPECT_EQ(printer.RESULT, "  P,0|F,C080|I,0000|R,0");
  EXPECT_EQ(printer.COMANDO.Value(), "ObtenerEstado");
}

TEST_F(FiscalPrinterEpsonTest, LongValuesAreCutToTheirFields) {
  // 300 and 150 characters, each longer than the field that receives it.
  library.answers = {"P," + std::string(300, '7') + "|F," + std::string(150, 'C')};
  printer.Run(EpsonCommandNamed("ObtenerEstado"));
  EXPECT_EQ(printer.ERRORCODE.Value(), std::string(255, '7'));
  // A CString<100> holds 99 characters, while the FixedString<255> above uses all 255.
  EXPECT_EQ(printer.STATUSFISCAL.Value(), std::string(99, 'C'));
}

TEST_F(FiscalPrinterEpsonTest, DocumentFieldsFollowTheCommandsRow) {
  // Eleven sections: "Z" is the 5th, "S" the 9th, "A" the 10th and "C" the 11th. The 6th to 8th
  // are fillers that must not reach a field.
  const std::string informacion = "P,0|F,C080|I,0000|R,0|Z,12|a,x|b,y|c,z|S,40|A,41|C,7";
  // The trailing blanks after the name must not prevent the match.
  printer.ParseAnswerFields(informacion, "Informacion   ");
  EXPECT_EQ(printer.NUMEROULTIMOCIERREZ.Value(), "12");
  EXPECT_EQ(printer.NUMEROULTIMOCOMPROBANTESOLICITADO.Value(), "40");
  EXPECT_EQ(printer.NUMEROCOMPROBANTEAPROBADO.Value(), "41");
  EXPECT_EQ(printer.NUMEROULTIMOCOMPROBANTECANCELADO.Value(), "7");
  // No section of its own: this is the approved number 41, copied.
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "41");

  // Ten sections: the cancelled number becomes empty.
  printer.ParseAnswerFields("P,0|F,C080|I,0000|R,0|Z,13|a,x|b,y|c,z|S,50|A,51", "Informacion");
  EXPECT_EQ(printer.NUMEROULTIMOCOMPROBANTECANCELADO.Value(), "");
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "51");

  // Case counts: nothing changes.
  printer.ParseAnswerFields("P,0|F,C080|I,0000|R,0|Z,99", "informacion");
  // Still 13 from the step before, not the 99 of this answer.
  EXPECT_EQ(printer.NUMEROULTIMOCIERREZ.Value(), "13");

  // Here the approved number is section 5 and the amounts are sections 7 to 9, so the same field
  // is filled from another place than for "Informacion".
  printer.ParseAnswerFields("P,0|F,0|I,0|R,0|A,61|x,x|T,121.00|I,21.00|V,0.00",
                            "InformacionUltimaRespuesta");
  EXPECT_EQ(printer.NUMEROCOMPROBANTEAPROBADO.Value(), "61");
  EXPECT_EQ(printer.MONTOTOTALTIQUE.Value(), "121.00");
  EXPECT_EQ(printer.MONTOTOTALIVA.Value(), "21.00");
  EXPECT_EQ(printer.VUELTOFINAL.Value(), "0.00");
  // Stays at 51 although the approved number is now 61, because this command's row does not ask
  // for the copy.
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "51");

  for (const char* command : {"CerrarDocumento", "Cancelar", "CerrarJornadaFiscal"}) {
    // The 8th section carries the command's own name, so each pass expects a different value and
    // cannot succeed on what the pass before left.
    printer.ParseAnswerFields("P,0|F,0|I,0|R,0|a,1|b,2|c,3|N," + std::string(command), command);
    EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), command);
  }
  // Another command leaves every document field as it was.
  printer.ParseAnswerFields("P,0|F,0|I,0|R,0|a,1|b,2|c,3|N,9|S,9|A,9|C,9", "AbrirDocumento");
  // Left by the last pass of the loop above; the 9s of this answer appear nowhere.
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "CerrarJornadaFiscal");
  EXPECT_EQ(printer.NUMEROCOMPROBANTEAPROBADO.Value(), "61");
}

TEST_F(FiscalPrinterEpsonTest, CerrarDocumentoSendsThreeCommandsForTheOpenDocumentType) {
  EpsonRecord open(kDocumentRecord);
  open.SetText("TIPODOCUMENTO", "901");
  library.answers = {"P,0|F,C08A|I,0000|R,0"};
  printer.AbrirDocumento(open);
  // The record pads its text to 41 characters, 3 digits and 38 blanks here, and the field takes it
  // over with the blanks.
  EXPECT_EQ(printer.COMPROBANTEENCURSO.Value(), "901" + std::string(38, ' '));

  EpsonRecord close(kDocumentRecord);
  // Answers in the order of the calls: the closing, "Informacion" and
  // "InformacionUltimaRespuesta". Their numbers differ (17 against 21) so that the source of each
  // field can be told.
  library.answers = {"P,0|F,C080|I,0000|R,0|a,1|b,2|c,3|N,17",
                     "P,0|F,C080|I,0000|R,0|Z,4|a,x|b,y|c,z|S,20|A,21|C,3",
                     "P,0|F,C080|I,0000|R,0|A,21|t,901|T,10.00|I,0.00|V,2.50   "};
  EXPECT_EQ(printer.CerrarDocumento(close),
            "P,0|F,C080|I,0000|R,0|A,21|t,901|T,10.00|I,0.00|V,2.50");

  // One call from AbrirDocumento and three from CerrarDocumento; the indexes below start after the
  // opening call.
  ASSERT_EQ(library.calls.size(), 4u);
  EXPECT_EQ(library.calls[1].command, "CerrarDocumento");
  EXPECT_EQ(library.calls[1].record, "DOCUMENTOG");
  // 11 letters and 244 blanks make the 255 characters of the padded name.
  EXPECT_EQ(library.calls[2].command, "Informacion" + std::string(244, ' '));
  EXPECT_EQ(library.calls[2].record, "INFORMACIONG");
  // 901 is 0x0385, stored lowest byte first. The length 4 is given because the text contains zero
  // bytes, at which a plain literal would end.
  EXPECT_EQ(library.calls[2].bytes, std::string("\x85\x03\x00\x00", 4));  // 901
  EXPECT_EQ(library.calls[3].command, "InformacionUltimaRespuesta" + std::string(229, ' '));
  EXPECT_EQ(library.calls[3].bytes, std::string("\x85\x03\x00\x00", 4));

  // Trimmed because COMANDO keeps the first 99 characters of the padded name, blanks included.
  EXPECT_EQ(TrimRight(printer.COMANDO.Value()), "InformacionUltimaRespuesta");
  // The closing answer's number is replaced by the approved number of "Informacion".
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "21");
  // Comes from the second answer and outlives the third, whose command does not read this field.
  EXPECT_EQ(printer.NUMEROULTIMOCIERREZ.Value(), "4");
  EXPECT_EQ(printer.MONTOTOTALTIQUE.Value(), "10.00");
  EXPECT_EQ(printer.VUELTOFINAL.Value(), "2.50");
}

// Nothing was opened, so COMPROBANTEENCURSO is empty and converts to 0; both follow-up requests
// are still sent.
TEST_F(FiscalPrinterEpsonTest, CerrarDocumentoWithoutAnOpenDocumentAsksForType0) {
  EpsonRecord close(kDocumentRecord);
  printer.CerrarDocumento(close);
  ASSERT_EQ(library.calls.size(), 3u);
  EXPECT_EQ(library.calls[1].bytes, std::string(4, '\0'));
  EXPECT_EQ(library.calls[2].bytes, std::string(4, '\0'));
}

TEST_F(FiscalPrinterEpsonTest, InformacionNamesItsCommand) {
  // A nonzero last argument makes the given name irrelevant.
  printer.Informacion(7, "ignored", 1);
  // The caller's two blanks are dropped before padding, so the sent name is again 255 characters
  // long.
  printer.Informacion(5, "InformacionUltimaRespuesta  ", 0);
  // An empty name is not replaced by the default: 255 blanks are sent.
  printer.Informacion(5, "", 0);
  // 300 characters are cut to 255 for the library and to 99 in COMANDO.
  printer.Informacion(5, std::string(300, 'c'), 0);
  ASSERT_EQ(library.calls.size(), 4u);
  EXPECT_EQ(library.calls[0].command, "Informacion" + std::string(244, ' '));
  EXPECT_EQ(library.calls[0].bytes, std::string("\x07\x00\x00\x00", 4));
  EXPECT_EQ(library.calls[1].command, "InformacionUltimaRespuesta" + std::string(229, ' '));
  EXPECT_EQ(library.calls[2].command, std::string(255, ' '));
  EXPECT_EQ(library.calls[3].command, std::string(255, 'c'));
  EXPECT_EQ(printer.COMANDO.Value(), std::string(99, 'c'));
}

TEST_F(FiscalPrinterEpsonTest, SetPortKeepsTheAnswerUnparsed) {
  library.answers = {"P,0|F,C080|I,0000|R,0", "P,2|F,FFFF|I,FFFF|R,1  "};
  // Fills the fields first, so that the checks after SetPort can tell untouched values from newly
  // parsed ones.
  printer.Run(EpsonCommandNamed("ObtenerEstado"));
  printer.SetPort(2, 19200);
  EXPECT_EQ(printer.PORT, 2);
  // The trailing blanks are still there, since this answer is not trimmed either.
  EXPECT_EQ(printer.RESULT, "P,2|F,FFFF|I,FFFF|R,1  ");
  EXPECT_EQ(printer.COMANDO.Value(), "ObtenerEstado");
  EXPECT_EQ(printer.ERRORCODE.Trimmed(), "0");
  EXPECT_EQ(printer.STATUSFISCAL.Value(), "C080");
  EXPECT_EQ(printer.RETURNCODE.Value(), "0");
  ASSERT_EQ(library.calls.size(), 2u);
  EXPECT_EQ(library.calls[1].command, "SetPort");
  // One byte for the port, then 19200, which is 0x4B00, as four bytes lowest first.
  EXPECT_EQ(library.calls[1].bytes, std::string("\x02\x00\x4B\x00\x00", 5));
}

TEST_F(FiscalPrinterEpsonTest, CerrarJornadaFiscalCutsTheReportTypeTo41) {
  printer.CerrarJornadaFiscal("Z");
  // 44 characters, of which the final "bcd" does not fit.
  printer.CerrarJornadaFiscal(std::string(41, 'a') + "bcd");
  EXPECT_EQ(library.calls[0].bytes, "Z" + std::string(40, ' '));
  EXPECT_EQ(library.calls[1].bytes, std::string(41, 'a'));
}

// A row goes to the library under its own name, with the caller's record or with none.
TEST_F(FiscalPrinterEpsonTest, RunSendsTheRowWithTheCallersRecord) {
  const EpsonRecord record(kDocumentRecord);
  for (const EpsonCommand& command : kEpsonCommands) {
    SCOPED_TRACE(command.name);
    // Emptied for each row so that indexes 0 and 1 are the two runs of this command.
    library.calls.clear();
    library.answers = {"P,0|F,C080|I,0000|R,0  "};
    EXPECT_EQ(printer.Run(command, record), "P,0|F,C080|I,0000|R,0");
    EXPECT_EQ(printer.COMANDO.Value(), command.name);
    // Only what was sent is checked for this second run, as the single scripted answer belongs to
    // the first.
    printer.Run(command);
    // Exactly two calls also for "CerrarDocumento": through Run it sends no follow-up requests.
    ASSERT_EQ(library.calls.size(), 2u);
    EXPECT_EQ(library.calls[0].command, command.name);
    EXPECT_EQ(library.calls[0].record, "DOCUMENTOG");
    EXPECT_EQ(library.calls[1].command, command.name);
    // An empty name is how the scripted library reports a call without a record.
    EXPECT_EQ(library.calls[1].record, "");
  }
}

// The methods that build their record, or take the caller's and do more, send their command.
TEST_F(FiscalPrinterEpsonTest, MethodsThatDoMoreSendTheirCommandText) {
  EpsonRecord record(kDocumentRecord);
  // Pairs a call with the command and record name it must produce; "call" takes the printer as an
  // argument, so the table can be built before anything is sent.
  struct Case {
    std::function<void(FiscalPrinterEpson&)> call;
    const char* command;
    const char* record;
  };
  const Case cases[] = {
      {[](auto& p) { p.GetEncabezado(3); }, "GetEncabezado", "GETENCABEZADOG"},
      {[](auto& p) { p.SetPort(1, 9600); }, "SetPort", "SETPORTG"},
      {[](auto& p) { p.AvancePapel(4); }, "AvancePapel", "AVANCEPAPELG"},
      {[](auto& p) { p.GetCola(2); }, "GetCola", "GETCOLAG"},
      {[](auto& p) { p.CerrarJornadaFiscal("Z"); }, "CerrarJornadaFiscal", "CERRARJORNADAFISCALG"},
      {[&](auto& p) { p.AbrirDocumento(record); }, "AbrirDocumento", "DOCUMENTOG"},
  };
  for (const auto& c : cases) {
    library.calls.clear();
    c.call(printer);
    // Guards the index below and shows that each of these methods makes a single call.
    ASSERT_EQ(library.calls.size(), 1u) << c.command;
    EXPECT_EQ(library.calls[0].command, c.command);
    EXPECT_EQ(library.calls[0].record, c.record) << c.command;
  }
}

TEST_F(FiscalPrinterEpsonTest, NumberArgumentsFillTheirRecords) {
  printer.GetEncabezado(3);
  // A negative number is passed on unchanged: -1 has all four bytes FF.
  printer.GetCola(-1);
  // 70000 is 0x00011170, too large for two bytes, so it shows that the full four-byte number is
  // written.
  printer.AvancePapel(70000);
  EXPECT_EQ(library.calls[0].bytes, std::string("\x03\x00\x00\x00", 4));
  EXPECT_EQ(library.calls[1].bytes, std::string("\xFF\xFF\xFF\xFF", 4));
  EXPECT_EQ(library.calls[2].bytes, std::string("\x70\x11\x01\x00", 4));
}

}  // namespace
}  // namespace kvr
