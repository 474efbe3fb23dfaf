/*
 * Runs DispatchHasarMethod on a real FiscalPrinterHasar whose library is a recorder, so a test
 * sees both the answer text and the exact calls sent. A test sets next_answer or next_stop,
 * dispatches a command to use it up, then reads the printer's fields back through the same
 * dispatcher. Read-backs must leave the list of sent calls as it was, which several tests check.
 * The fixture builds a new recorder and printer for each test, so fields start blank.
 */
#include "spooler/dispatch_hasar_method.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/testing/temp_work_dir.h"

namespace kvr {
namespace {

// Records what reaches the printer and answers each command under its own member.
class RecordingLibrary : public HasarLibrary {
 public:
  // For ConsultarFechaHora with no parameters this records "ConsultarFechaHora()" and returns an
  // empty object under that name, unless the test has set next_answer.
  std::string Call(std::string_view name, std::string_view params) override {
    sent.push_back(std::string(name) + "(" + std::string(params) + ")");
    // The stop counts for one call only: last_stop is overwritten even with None, so an earlier
    // stop cannot colour the next command.
    last_stop = std::exchange(next_stop, Stop::None);
    // The canned answer is emptied as it is returned. An empty next_answer means the default
    // reply, so a test cannot ask for an empty one.
    if (!next_answer.empty()) return std::exchange(next_answer, std::string());
    return "{\"" + std::string(name) + "\":{}}";
  }
  Stop LastStop() const override { return last_stop; }
  std::vector<std::string> sent;
  std::string next_answer;
  Stop next_stop = Stop::None;
  Stop last_stop = Stop::None;
};

// Each test runs in a fresh working directory, where the answer files land.
class DispatchHasarMethodTest : public ::testing::Test {
 protected:
  // Declared first, so it is built before the printer and destroyed after it.
  testing::TempWorkDir work_dir;

  // For cases that must answer. The starting text "untouched" comes back if a case matches without
  // setting the answer, and value_or lets the test go on after a failed check.
  std::string Answer(const std::string& method, const std::string& params = "") {
    std::optional<std::string> answer = "untouched";
    EXPECT_TRUE(DispatchHasarMethod(printer, method, params, answer)) << method;
    EXPECT_TRUE(answer.has_value()) << method;
    return answer.value_or("");
  }

  RecordingLibrary library;
  // The library has to be declared before the printer that receives it. The callback returns at
  // once, so a wait made through it takes no time.
  FiscalPrinterHasar printer{library, [](std::chrono::milliseconds) {}};
};

TEST_F(DispatchHasarMethodTest, EveryCommandCaseSendsItsCommand) {
  for (const auto& command : kHasarCommands) {
    const std::string method(command.method);
    library.sent.clear();
    // The two trailing blanks show what happens to the parameters: they reach the library as
    // given, except that CONSULTARESTADO loses them and a command without an argument sends
    // nothing.
    const std::string answer = Answer(method, "{\"p\":1}  ");
    const std::string expected_params = command.argument == HasarArgument::None ? ""
                                        : method == "CONSULTARESTADO"           ? "{\"p\":1}"
                                                                                : "{\"p\":1}  ";
    // An assertion that ends the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(library.sent.empty()) << method;
    EXPECT_EQ(library.sent.back(), std::string(command.name) + "(" + expected_params + ")")
        << method;
    // CANCELAR makes two calls and its own comes last, which is why the check above looks at the
    // last entry.
    EXPECT_EQ(library.sent.size(), method == "CANCELAR" ? 2u : 1u) << method;
    EXPECT_EQ(answer, "{\"" + std::string(command.name) + "\":{}}") << method;
  }
  // The one method that differs from its command's name.
  library.sent.clear();
  Answer("CONFIGURARIMPRESOAFISCAL", "{}");
  EXPECT_EQ(library.sent, std::vector<std::string>{"ConfigurarImpresoraFiscal({})"});
}

TEST_F(DispatchHasarMethodTest, OtherMethodsMatchNoCaseAndLeaveTheAnswer) {
  // Matching is exact. The tab after RCFECHAHORAG is neither the end of the name nor a dot, so the
  // group is passed over; "RCSUBTOTALG." leaves an empty member name, which no row has. Lower case
  // fails because the caller does the upper-casing.
  const char* methods[] = {"CONFIGURARIMPRESORAFISCAL",
                           "RCFECHAHORAG\t",
                           " CONSULTARESTADO",
                           "SENDMAIL",
                           "SENDSMS",
                           "IMPRIMIRTEXTO",
                           "consultarestado",
                           "",
                           "RCSUBTOTALG.",
                           "COMANDO",
                           "RESULT"};
  for (const char* method : methods) {
    std::optional<std::string> answer = "as the row had it";
    EXPECT_FALSE(DispatchHasarMethod(printer, method, "", answer)) << method;
    EXPECT_EQ(answer, "as the row had it") << method;
  }
  EXPECT_TRUE(library.sent.empty());
}

TEST_F(DispatchHasarMethodTest, ACommandAStopKeptFromThePrinterMatchesWithoutAnAnswer) {
  struct Case {
    const char* method;
    HasarLibrary::Stop stop;
    bool answered;
  };
  // A stop before sending leaves either kind of command repeatable. After sending, the status
  // query may still run again, but the item may have been printed, so its request must get an
  // answer.
  const Case cases[] = {
      {"IMPRIMIRITEM", HasarLibrary::Stop::BeforeSending, false},
      {"CONSULTARESTADO", HasarLibrary::Stop::AfterSending, false},
      {"IMPRIMIRITEM", HasarLibrary::Stop::AfterSending, true},
  };
  for (const Case& c : cases) {
    library.next_stop = c.stop;
    std::optional<std::string> answer = "as the row had it";
    EXPECT_TRUE(DispatchHasarMethod(printer, c.method, "{}", answer)) << c.method;
    EXPECT_EQ(answer.has_value(), c.answered) << c.method;
  }
}

// Blank members are trimmed to nothing and only the separators remain: two members give one comma,
// nine give eight, eight give seven.
TEST_F(DispatchHasarMethodTest, WholeGroupsBeforeAnyCommandAreTheirCommas) {
  EXPECT_EQ(Answer("RCFECHAHORAG"), ",");
  EXPECT_EQ(Answer("RCSUBTOTALG"), ",,,,,,,,");
  EXPECT_EQ(Answer("RCDATOSINICIALIZACIONG"), ",,,,,,,");
  EXPECT_TRUE(library.sent.empty());
}

TEST_F(DispatchHasarMethodTest, ReadBacksCopyWhatTheAnswersLeft) {
  library.next_answer = "{\"ConsultarFechaHora\":{\"Fecha\":\"251218\",\"Hora\":\"101500\"}}";
  Answer("CONSULTARFECHAHORA");
  library.next_answer =
      "{\"CerrarJornadaFiscal\":{\"Fecha\":\"251217\",\"DF_Total\":\"10.00\"},\"Saldo\":3}";
  Answer("CERRARJORNADAFISCAL", "{}");
  // The group has nine members, so eight separators; the comma inside "1,5" makes nine in the text
  // expected below.
  library.next_answer = "{\"ConsultarSubTotal\":{\"Subtotal\":\"1,5\",\"MontoIVA\":\".3\"}}";
  Answer("CONSULTARSUBTOTAL");
  const std::size_t sent = library.sent.size();

  EXPECT_EQ(Answer("RCFECHAHORAG"), "251218,101500");
  // A single member keeps its padding, 6 characters plus 249 blanks for a width of 255, while the
  // whole group above is trimmed.
  EXPECT_EQ(Answer("RCFECHAHORAG.FECHA"), "251218" + std::string(249, ' '));
  // The bare name reads the daily closing's field, not the group member of the same name, which
  // still holds 251218.
  EXPECT_EQ(Answer("FECHA"), "251217");
  EXPECT_EQ(Answer("DF_TOTAL"), "10.00");
  // A comma inside a member is written as it stands.
  EXPECT_EQ(Answer("RCSUBTOTALG"), ",1,5,.3,,,,,,");
  EXPECT_EQ(Answer("SALDO"), "");  // the last answer carried none
  EXPECT_EQ(library.sent.size(), sent);
}

TEST_F(DispatchHasarMethodTest, ErrorFieldsReadBackAtTheirWidths) {
  // An error text in place of JSON: the command answers empty and the parts go to the error
  // fields, the command name without its "Command" prefix.
  library.next_answer = "ErrorTrap|CommandConsultarEstado|URL:http://h/fiscal.json|Host:h|";
  EXPECT_EQ(Answer("CONSULTARESTADO"), "");
  // The address has 20 characters, so 492 blanks fill the field to 512.
  EXPECT_EQ(Answer("ERRORURL"), "http://h/fiscal.json" + std::string(512 - 20, ' '));
  EXPECT_EQ(Answer("ERRORHOST").substr(0, 2), "h ");
  EXPECT_EQ(Answer("ERRORCAUSE").size(), 2048u);
  EXPECT_EQ(Answer("ERRORCOMMAND").substr(0, 16), "ConsultarEstado ");
}

TEST_F(DispatchHasarMethodTest, TheLongestGroupTextFitsTheAnswer) {
  for (const auto& member : kRCSUBTOTALGMembers)
    printer.RCSUBTOTALG.*member.field = std::string(300, 'x');
  // Each 300-character value is cut to 255, so nine members and eight commas make 2303 characters.
  EXPECT_EQ(Answer("RCSUBTOTALG").size(), 9u * 255 + 8);
}

TEST_F(DispatchHasarMethodTest, TableElementsOneToSixteenAndNothingElse) {
  // Each value carries its table and its number counted from 1, so a wrong table or an index off
  // by one shows in the answer.
  for (std::size_t i = 0; i < FiscalPrinterHasar::kTableSize; ++i) {
    printer.ESTADOAUXILIAR[i] = "A" + std::to_string(i + 1);
    printer.IMPRESORA[i] = "I" + std::to_string(i + 1);
    printer.FISCAL[i] = "F" + std::to_string(i + 1);
  }
  struct Case {
    const char* params;
    const char* element;  // of ESTADOAUXILIAR
  };
  // Leading zeros are accepted, so "0003" is 3. The twenty nines are held at 1000 while being
  // read, so they cannot wrap round into the range 1 to 16. A tab is not a blank here.
  const Case cases[] = {
      {"1", "A1"},
      {"16", "A16"},
      {" 2  ", "A2"},
      {"0003", "A3"},
      {"0", ""},
      {"17", ""},
      {"-1", ""},
      {"+1", ""},
      {"", ""},
      {"abc", ""},
      {"3x", ""},
      {"1.0", ""},
      {"99999999999999999999", ""},
      {"2\t", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer("ESTADOAUXILIAR", c.params), c.element) << c.params;
  EXPECT_EQ(Answer("IMPRESORA", "16"), "I16");
  EXPECT_EQ(Answer("FISCAL", "1"), "F1");
  EXPECT_EQ(Answer("FISCAL", "17"), "");
}

}  // namespace
}  // namespace kvr
