/*
 * Tests the printer object against a scripted library: a test queues raw answers, runs command
 * methods by name and then checks the returned text, the fields, the calls the library received
 * and the answer files. The fixture gives each test a fresh working directory and a pause that
 * only counts itself and moves a simulated clock, so waits of minutes end at once. Stops go
 * through the process-wide EventRuntime, which outlives a test, so a requested stop must be
 * cleared before the next case. One test stands outside the fixture because it needs the printer's
 * own pause and signals raised through the runtime.
 */
#include "fiscal/fiscal_printer_hasar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/data/text.h"
#include "platform/runtime/event_runtime.h"
#include "platform/testing/temp_work_dir.h"
#include "platform/testing/trace_capture.h"

namespace kvr {
namespace {

// Answers from a script, in order; records every call. An exhausted script answers "" (or the
// answer set for ConsultarEstadoEspera, when there is one).
class ScriptedLibrary : public HasarLibrary {
 public:
  // Holds its own strings because the call receives views, whose text need not live until the test
  // looks at it.
  struct Sent {
    std::string name;
    std::string params;
  };

  // Takes at most one entry from `stops` and one from `script` per call, each from the front and
  // independently of the other. Every call counts, so a command method that makes two calls needs
  // two entries, and a busy command needs its polls' answers queued behind its own.
  std::string Call(std::string_view name, std::string_view params) override {
    sent.push_back({std::string(name), std::string(params)});
    // Reset first, so that a stop listed for one call is not reported again for the next.
    last_stop = Stop::None;
    if (!stops.empty()) {
      last_stop = stops.front();
      stops.pop_front();
    }
    if (!script.empty()) {
      // Copied out before the pop, which destroys the element.
      std::string answer = script.front();
      script.pop_front();
      return answer;
    }
    return name == "ConsultarEstadoEspera" ? endless_poll_answer : std::string();
  }

  Stop LastStop() const override { return last_stop; }

  std::deque<std::string> script;
  // Used once the script is empty and for as long as it is set, so a wait can be kept going for
  // any number of polls without queueing them.
  std::string endless_poll_answer;
  std::vector<Sent> sent;
  // How a stop left each call, in order; calls beyond the list were not stopped.
  std::deque<Stop> stops;
  Stop last_stop = Stop::None;
};

// Each test runs in a fresh working directory, where the answer files land.
class FiscalPrinterHasarTest : public ::testing::Test {
 protected:
  static std::string FileText(const std::string& name) {
    return testing::TempWorkDir::FileText(name);
  }

  // Runs the command method of the command `name`.
  std::string Send(std::string_view name, std::string_view params = {}) {
    // An unknown name is reported with EXPECT, since ASSERT cannot be used in a function that
    // returns a value; the null check below then keeps the pointer from being dereferenced.
    const HasarCommand* command = FindHasarCommand(name);
    EXPECT_NE(command, nullptr) << name;
    return command != nullptr ? printer.Run(*command, params) : std::string();
  }

  // Declared before the printer, so the directory is entered before the printer exists and left
  // only after it is gone. The library comes before the printer for the same reason: the printer
  // keeps a reference to it.
  testing::TempWorkDir work_dir;
  ScriptedLibrary library;
  // The stop flag sits in a singleton; left set, it would cut short the waits of the tests that
  // follow.
  void TearDown() override { EventRuntime::Instance().ClearStopForTest(); }

  // The pauses do not wait; the wait's clock moves by each pause and by how long a poll takes.
  int sleeps = 0;
  std::function<void()> on_sleep;
  // Starts at the clock's zero and moves only in the pause below, so elapsed time is exact: three
  // pauses with `poll_takes` at 0 make 1500 ms.
  FiscalPrinterHasar::Clock::time_point now{};
  std::chrono::milliseconds poll_takes{0};
  // The scripted poll itself takes no time, so its duration is added to the pause in front of it.
  // `sleeps` is raised before `on_sleep` runs, so the hook sees 1 during the first pause.
  FiscalPrinterHasar printer{library,
                             [this](std::chrono::milliseconds pause) {
                               EXPECT_EQ(pause, FiscalPrinterHasar::kPollInterval);
                               ++sleeps;
                               now += pause + poll_takes;
                               if (on_sleep) on_sleep();
                             },
                             [this] { return now; }};
};

// The texts are compared after Trimmed: an empty one means the field must be left blank, while a
// leading space counts, as in " X".
struct ErrorCase {
  const char* what;
  const char* answer;
  const char* code;
  const char* message;
  const char* passed;
  const char* url;
  const char* host;
  const char* command;
  const char* cause;
};

TEST_F(FiscalPrinterHasarTest, SetsTheErrorFieldsByTheKindOfAnswer) {
  // A library error's value runs from its label to the next bar. Without a bar behind "Error
  // Code:5", the code becomes "5 Error Message:m", and "Host:h" at the very end gives nothing. A
  // printer error's message and error are raw text up to the next comma, quotes included, so "Bad,
  // thing" leaves only its opening quote and Bad. With both markers present, the library form wins
  // and the cause stays empty.
  const ErrorCase cases[] = {
      {"library error",
       "ErrorTrap|CommandConsultarEstado|Error Code:7|Error Message:Couldn't connect|"
       "Passed Message:refused|URL:http://10.0.0.9/fiscal.json|Host:10.0.0.9|",
       "7", "Couldn't connect", "refused", "http://10.0.0.9/fiscal.json", "10.0.0.9",
       "ConsultarEstado", ""},
      {"both markers: a library error",
       "ErrorTrap|Error Code:1|\"message\":\"m\",\"cause\": [{\"a\":1}]|Command X|", "1", "", "",
       "", "", " X", ""},
      {"missing labels and a label with no bar behind it", "ErrorTrap|Error Code:5|Host:h", "5", "",
       "", "", "", "", ""},
      {"a label whose own bar is missing runs to the next one",
       "ErrorTrap Error Code:5 Error Message:m|URL:u|", "5 Error Message:m", "m", "", "u", "", "",
       ""},
      {"Command matches its first occurrence, inside a value too",
       "ErrorTrap|Error Message:Command failed|CommandCancelar|", "", "Command failed", "", "", "",
       " failed", ""},
      {"printer error: raw stretches cut at commas",
       "{\"status\":500,\"message\":\"Bad, thing\",\"error\":\"E1\",\"cause\": "
       "[{\"code\":3,\"text\":\"x\"}]}",
       "500", "\"Bad", "\"E1\"", "", "", "", "\"code\":3,\"text\":\"x\""},
      {"printer error with no comma after the message", "{\"status\":1,\"message\":\"m\"}", "1", "",
       "", "", "", "", ""},
      {"an ordinary answer", "{\"ConsultarEstado\":{}}", "", "", "", "", "", "", ""},
  };
  // The two fields made stale belong to different kinds of answer: the URL to a library error, the
  // cause to a printer error. Whichever kind comes, at least one of them has to be emptied rather
  // than filled.
  for (const auto& c : cases) {
    // Earlier values must not survive into this answer's fields.
    printer.ERRORURL = "stale";
    printer.ERRORCAUSE = "stale";
    library.script = {c.answer};
    Send("ConsultarEstado", "");
    EXPECT_EQ(printer.ERRORCODE.Trimmed(), c.code) << c.what;
    EXPECT_EQ(printer.ERRORMESSAGE.Trimmed(), c.message) << c.what;
    EXPECT_EQ(printer.ERRORPASSEDMESSAGE.Trimmed(), c.passed) << c.what;
    EXPECT_EQ(printer.ERRORURL.Trimmed(), c.url) << c.what;
    EXPECT_EQ(printer.ERRORHOST.Trimmed(), c.host) << c.what;
    EXPECT_EQ(printer.ERRORCOMMAND.Trimmed(), c.command) << c.what;
    EXPECT_EQ(printer.ERRORCAUSE.Trimmed(), c.cause) << c.what;
  }
}

// The spaces around the colons and at the end make the raw text differ from its compact form. The
// three lists stand inside "Estado" rather than at the top, so finding them shows that the lookup
// goes below the first level.
const char* kStatusAnswer =
    "{ \"ConsultarEstado\" : { \"EstadoInterno\" : \"Normal\", \"ComprobanteEnCurso\" : 83,"
    " \"CodigoComprobante\" : \"TiqueFactura\", \"NumeroUltimoComprobante\" : 1520,"
    " \"CantidadEmitidos\" : 4, \"CantidadCancelados\" : 1, \"NumeroComprobante\" : 1521,"
    " \"CantidadDePaginas\" : 2, \"IndiceAuditoria\" : 9, \"CantidadIVAs\" : 3 },"
    " \"Estado\" : { \"Impresora\" : [\"TapaAbierta\", \"PocoPapel\"],"
    " \"Fiscal\" : [], \"EstadoAuxiliar\" : [\"MemoriaFiscalCasiLlena\"] },"
    " \"Saldo\" : 12.50 }   ";

TEST_F(FiscalPrinterHasarTest, LoadsStatusTablesAndBalanceAndReturnsTheCompactForm) {
  library.script = {kStatusAnswer};
  const std::string answer = Send("ConsultarEstado", "  ");
  // The first 46 characters reach exactly to the quote that opens the second field's name, enough
  // to show that the spaces after the braces, colons and commas are gone.
  EXPECT_EQ(answer.substr(0, 46), "{\"ConsultarEstado\":{\"EstadoInterno\":\"Normal\",\"");
  EXPECT_EQ(answer.back(), '}');
  EXPECT_EQ(printer.ESTADOINTERNO.Value(), "Normal");
  EXPECT_EQ(printer.COMPROBANTEENCURSO.Value(), "83");
  EXPECT_EQ(printer.CODIGOCOMPROBANTE.Value(), "TiqueFactura");
  EXPECT_EQ(printer.NUMEROULTIMOCOMPROBANTE.Value(), "1520");
  EXPECT_EQ(printer.CANTIDADEMITIDOS.Value(), "4");
  EXPECT_EQ(printer.CANTIDADCANCELADOS.Value(), "1");
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "1521");
  EXPECT_EQ(printer.CANTIDADDEPAGINAS.Value(), "2");
  EXPECT_EQ(printer.INDICEAUDITORIA.Value(), "9");
  EXPECT_EQ(printer.CANTIDADIVAS.Value(), "3");
  EXPECT_EQ(printer.IMPRESORA[0].Value(), "TapaAbierta");
  EXPECT_EQ(printer.IMPRESORA[1].Value(), "PocoPapel");
  // The list has two elements, so the third place of the table must be empty.
  EXPECT_EQ(printer.IMPRESORA[2].Value(), "");
  EXPECT_EQ(printer.FISCAL[0].Value(), "");
  EXPECT_EQ(printer.ESTADOAUXILIAR[0].Value(), "MemoriaFiscalCasiLlena");
  // The balance keeps the number's own text: 12.50 does not become 12.5.
  EXPECT_EQ(printer.SALDO.Value(), "12.50");
  EXPECT_EQ(printer.COMANDO.Value(), "ConsultarEstado");
  EXPECT_EQ(printer.ResultText(), answer);
  EXPECT_EQ(FileText("RConsultarEstado.Json"), answer);
}

// The first answer fills everything; the second has no "ConsultarVersion" member. The status
// fields are emptied and do not take the "EstadoInterno" found under "Otro". The lists and the
// balance do not depend on the command's member: Impresora is loaded from the new answer, while
// EstadoAuxiliar and Saldo end up empty because this answer does not carry them.
TEST_F(FiscalPrinterHasarTest, AnAnswerWithoutTheCommandsMemberEmptiesOnlyTheStatus) {
  library.script = {kStatusAnswer,
                    "{\"Otro\":{\"EstadoInterno\":\"x\"},\"Impresora\":[\"Sin papel\"]}"};
  Send("ConsultarEstado", "");
  EXPECT_EQ(Send("ConsultarVersion"),
            "{\"Otro\":{\"EstadoInterno\":\"x\"},\"Impresora\":[\"Sin papel\"]}");
  EXPECT_EQ(printer.ESTADOINTERNO.Value(), "");
  EXPECT_EQ(printer.CANTIDADIVAS.Value(), "");
  EXPECT_EQ(printer.IMPRESORA[0].Value(), "Sin papel");
  EXPECT_EQ(printer.IMPRESORA[1].Value(), "");
  EXPECT_EQ(printer.ESTADOAUXILIAR[0].Value(), "");
  EXPECT_EQ(printer.SALDO.Value(), "");
}

TEST_F(FiscalPrinterHasarTest, AnEmptyAnswerEmptiesEverythingAndTheAnswerFile) {
  library.script = {kStatusAnswer, ""};
  Send("ConsultarEstado", "");
  printer.ERRORCODE = "stale";
  EXPECT_EQ(Send("ConsultarEstado", ""), "");
  EXPECT_EQ(printer.ERRORCODE.Trimmed(), "");
  EXPECT_EQ(printer.ESTADOINTERNO.Value(), "");
  EXPECT_EQ(printer.IMPRESORA[0].Value(), "");
  EXPECT_EQ(printer.ESTADOAUXILIAR[0].Value(), "");
  EXPECT_EQ(printer.SALDO.Value(), "");
  // The file must still be there, cut to nothing: the first answer's text may not remain in it as
  // if it belonged to the second.
  EXPECT_TRUE(std::filesystem::exists("RConsultarEstado.Json"));
  EXPECT_EQ(FileText("RConsultarEstado.Json"), "");
}

TEST_F(FiscalPrinterHasarTest, ALibraryErrorReturnsTheEmptyText) {
  library.script = {"ErrorTrap|CommandImprimirItem|Error Code:28|URL:u|Host:h|"};
  EXPECT_EQ(Send("ImprimirItem", "{}"), "");
  EXPECT_EQ(printer.ERRORCODE.Trimmed(), "28");
  EXPECT_EQ(printer.ResultText(), "");
}

// Twenty elements are offered to a table of sixteen: F16 lands at [15], and F17 to F20 are dropped
// without moving anything already loaded.
TEST_F(FiscalPrinterHasarTest, TablesKeepSixteenElements) {
  std::string list;
  for (int i = 1; i <= 20; ++i)
    list += (i > 1 ? "," : "") + std::string("\"F") + std::to_string(i) + "\"";
  library.script = {"{\"ConsultarEstado\":{},\"Fiscal\":[" + list + "]}"};
  Send("ConsultarEstado", "");
  EXPECT_EQ(printer.FISCAL[0].Value(), "F1");
  EXPECT_EQ(printer.FISCAL[15].Value(), "F16");
}

// A FixedString gives its full width, 2048 or 255 characters here, whereas a CString<255> gives at
// most 254 characters, one fewer than its declared size.
TEST_F(FiscalPrinterHasarTest, FieldsAreCutToTheirWidths) {
  const std::string long_text(3000, 'x');
  library.script = {"ErrorTrap|Error Message:" + long_text + "|Host:" + long_text + "|",
                    "{\"ConsultarEstado\":{\"EstadoInterno\":\"" + long_text + "\"}}"};
  Send("ConsultarEstado", "");
  EXPECT_EQ(printer.ERRORMESSAGE.Value().size(), 2048u);
  EXPECT_EQ(printer.ERRORHOST.Value().size(), 255u);
  Send("ConsultarEstado", "");
  EXPECT_EQ(printer.ESTADOINTERNO.Value().size(), 254u);
}

// Trailing spaces in the parameter text are removed for ConsultarEstado but passed on untouched
// for ImprimirItem, so trimming is a matter of the command's row and not of the sending step.
TEST_F(FiscalPrinterHasarTest, MethodsPassTheirParameterTextAsTheyShould) {
  library.script = {"{}", "{}", "{}"};
  Send("ConsultarEstado", "{\"a\":1}   ");
  Send("ImprimirItem", "{\"b\":2}   ");
  Send("AbrirCajonDinero");
  ASSERT_EQ(library.sent.size(), 3u);
  EXPECT_EQ(library.sent[0].name, "ConsultarEstado");
  EXPECT_EQ(library.sent[0].params, "{\"a\":1}");
  EXPECT_EQ(library.sent[1].name, "ImprimirItem");
  EXPECT_EQ(library.sent[1].params, "{\"b\":2}   ");
  EXPECT_EQ(library.sent[2].name, "AbrirCajonDinero");
  EXPECT_EQ(library.sent[2].params, "");
}

TEST_F(FiscalPrinterHasarTest, CancelarAsksTheWaitStateFirstAndProcessesOnlyTheCancel) {
  // The first answer goes to the wait-state query. Its error code 99 must not show up in ERRORCODE
  // and no answer file may be written for it, since only the answer to the cancel is processed.
  library.script = {"ErrorTrap|Error Code:99|", "{\"Cancelar\":{},\"Impresora\":[\"ok\"]}  "};
  EXPECT_EQ(Send("Cancelar"), "{\"Cancelar\":{},\"Impresora\":[\"ok\"]}");
  ASSERT_EQ(library.sent.size(), 2u);
  EXPECT_EQ(library.sent[0].name, "ConsultarEstadoEspera");
  EXPECT_EQ(library.sent[1].name, "Cancelar");
  EXPECT_EQ(printer.ERRORCODE.Trimmed(), "");
  EXPECT_EQ(printer.COMANDO.Value(), "Cancelar");
  EXPECT_FALSE(std::filesystem::exists("RConsultarEstadoEspera.Json"));
}

TEST_F(FiscalPrinterHasarTest, BusyMarkerCountsOnlyWithinTheFirst25Characters) {
  struct Case {
    const char* answer;
    bool busy;
  };
  // The marker is looked for with its quotes, 20 characters in all. Starting at character 6 it
  // ends at 25 and counts; starting at 7 it ends at 26 and does not. The closing quote is part of
  // it, which is why a longer name such as "ControladorOcupadoX" does not match.
  const Case cases[] = {
      {"{\"ControladorOcupado\":{}}", true},
      {"{\"a\":\"ControladorOcupado\"}", true},    // marker at character 6
      {"{\"ab\":\"ControladorOcupado\"}", false},  // marker at character 7
      // The compact form counts, not the raw text.
      {"{                              \"ControladorOcupado\":1}", true},
      {"{\"ControladorOcupadoX\":1}", false},
  };
  for (const auto& c : cases) {
    library.sent.clear();
    library.script = {c.answer, "{\"ConsultarEstadoEspera\":{}}"};
    Send("ConsultarVersion");
    // A busy answer costs one more call, the poll, whose scripted answer ends the wait at once.
    // Otherwise that second answer stays unused.
    EXPECT_EQ(library.sent.size(), c.busy ? 2u : 1u) << c.answer;
    library.script.clear();
  }
}

TEST_F(FiscalPrinterHasarTest, BusyPrinterIsPolledUntilTheAwaitedAnswer) {
  library.script = {
      "{\"ControladorOcupado\":{},\"Fiscal\":[\"Ocupada\"]}",
      "{\"ConsultarEstadoEspera\":{},\"Fiscal\":[\"Ocupada\"],\"x\":1}",
      "{\"ConsultarEstadoEspera\":{},\"Fiscal\":[\"Ocupada\"],\"x\":2}",
      "{\"ConsultarSubTotal\":{\"CantidadItems\":2,\"Subtotal\":\"121.00\",\"EstadoInterno\":"
      "\"Normal\"},\"Impresora\":[]}",
  };
  const std::string answer = Send("ConsultarSubTotal", "");
  // A pause precedes each poll: two polls still find the printer busy and the third brings the
  // awaited answer, recognised by its "ConsultarSubTotal" member.
  EXPECT_EQ(sleeps, 3);
  ASSERT_EQ(library.sent.size(), 4u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(library.sent[i].name, "ConsultarEstadoEspera");
  EXPECT_EQ(answer.substr(0, 21), "{\"ConsultarSubTotal\":");
  // COMANDO names the last answer processed, which came from a poll, so after a wait it is not the
  // name of the command that was run.
  EXPECT_EQ(printer.COMANDO.Value(), "ConsultarEstadoEspera");
  // The status comes from the awaited answer, reread under the command's name.
  EXPECT_EQ(printer.ESTADOINTERNO.Value(), "Normal");
  // The file named after the command holds the awaited answer, not the busy one that came first.
  EXPECT_EQ(FileText("RConsultarSubTotal.Json"), answer);
  // And so does the group: the awaited answer carries this command's member.
  EXPECT_EQ(printer.RCSUBTOTALG.SUBTOTAL.Trimmed(), "121.00");
  EXPECT_EQ(printer.RCSUBTOTALG.CANTIDADITEMS.Trimmed(), "2");
}

// A poll without the command's member also ends the wait when it no longer shows a busy printer,
// here by an empty Fiscal list. The method then returns the poll's answer, and the status fields
// come from the poll's own member.
TEST_F(FiscalPrinterHasarTest, WaitEndsAtAPollThatIsNeitherBusyNorTheAwaitedAnswer) {
  library.script = {"{\"ControladorOcupado\":{}}",
                    "{\"ConsultarEstadoEspera\":{\"EstadoInterno\":\"Normal\"},\"Fiscal\":[]}"};
  EXPECT_EQ(Send("ImprimirItem", "{}"),
            "{\"ConsultarEstadoEspera\":{\"EstadoInterno\":\"Normal\"},\"Fiscal\":[]}");
  EXPECT_EQ(sleeps, 1);
  EXPECT_EQ(printer.ESTADOINTERNO.Value(), "Normal");
}

TEST_F(FiscalPrinterHasarTest, PollLimitHoldsAcrossNestedWaits) {
  struct Case {
    const char* what;
    const char* poll_answer;
  };
  // In the first case each poll's answer would start a wait of its own; the limit is shared, so
  // the total stays at 240 polls instead of 240 for each level. The pauses add up to 120 s, below
  // the 180 s bound, so the poll limit is what ends both cases. The clock is not set back between
  // them, so the second passes only if time is measured from the start of its own wait.
  const Case cases[] = {
      {"every poll busy itself: waits nest",
       "{\"ControladorOcupado\":{},\"Fiscal\":[\"Ocupada\"]}"},
      {"every poll still busy: one flat wait",
       "{\"ConsultarEstadoEspera\":1,\"Fiscal\":[\"x\"],\"y\":0}"},
  };
  for (const auto& c : cases) {
    library.sent.clear();
    sleeps = 0;
    library.script = {"{\"ControladorOcupado\":{}}"};
    library.endless_poll_answer = c.poll_answer;
    const std::string answer = Send("ConsultarVersion");
    EXPECT_EQ(sleeps, FiscalPrinterHasar::kPollLimit) << c.what;
    // The command itself plus 240 polls, 241 calls.
    EXPECT_EQ(library.sent.size(), 1u + FiscalPrinterHasar::kPollLimit) << c.what;
    EXPECT_EQ(answer, c.poll_answer) << c.what;
    EXPECT_EQ(printer.ERRORMESSAGE.Trimmed(), FiscalPrinterHasar::kStayedBusyMessage) << c.what;
    EXPECT_EQ(printer.ERRORCOMMAND.Trimmed(), "ConsultarVersion") << c.what;
    // A later command starts a wait with a fresh count, and its answer clears the message.
    library.sent.clear();
    library.endless_poll_answer.clear();
    library.script = {"{\"ControladorOcupado\":{}}", "{\"ConsultarVersion\":{}}"};
    Send("ConsultarVersion");
    EXPECT_EQ(library.sent.size(), 2u) << c.what;
    EXPECT_EQ(printer.ERRORMESSAGE.Trimmed(), "") << c.what;
  }
}

TEST_F(FiscalPrinterHasarTest, SlowPollsEndTheWaitAtItsWallClockBound) {
  // Each pause and its poll take 2 s: the three-minute bound comes before the poll limit.
  poll_takes = std::chrono::milliseconds(1500);
  const char* still_busy = "{\"ConsultarEstadoEspera\":1,\"Fiscal\":[\"x\"],\"y\":0}";
  library.script = {"{\"ControladorOcupado\":{}}"};
  library.endless_poll_answer = still_busy;
  EXPECT_EQ(Send("CerrarJornadaFiscal", "{}"), still_busy);
  // Each round moves the clock by 500 + 1500 ms. After 89 rounds it stands at 178 s and the wait
  // goes on; the 90th pause brings it to 180 s, its poll is still sent, and the wait ends there.
  // That makes 90 polls and, with the command, 91 calls.
  EXPECT_EQ(sleeps, 90);
  EXPECT_EQ(library.sent.size(), 91u);
  EXPECT_EQ(printer.ERRORMESSAGE.Trimmed(), FiscalPrinterHasar::kStayedBusyMessage);
  EXPECT_EQ(printer.ERRORCOMMAND.Trimmed(), "CerrarJornadaFiscal");
}

TEST_F(FiscalPrinterHasarTest, AStopEndsTheWaitWithWhatIsKnown) {
  struct Case {
    const char* what;
    int stop_at_pause;  // 0: the stop was pending before the command
    std::size_t polls;
    const char* answer;
  };
  const char* busy = "{\"ControladorOcupado\":{},\"Fiscal\":[\"Ocupada\"]}";
  const char* still_busy = "{\"ConsultarEstadoEspera\":1,\"Fiscal\":[\"x\"],\"y\":0}";
  // A stop during a pause prevents the poll that would follow it. Stopped in the third pause, the
  // wait has made two polls and returns the second one's answer; stopped in the first, it still
  // has only the command's busy answer.
  const Case cases[] = {
      {"pending before the wait: no poll", 0, 0, busy},
      {"during the third pause: two polls", 3, 2, still_busy},
      {"during the first pause: no poll", 1, 0, busy},
  };
  for (const auto& c : cases) {
    EventRuntime::Instance().ClearStopForTest();
    library.sent.clear();
    sleeps = 0;
    library.script = {busy};
    library.endless_poll_answer = still_busy;
    // Value 0 can never match in the hook below, which sees counts from 1 upwards, so that case
    // depends on this request alone.
    if (c.stop_at_pause == 0) EventRuntime::Instance().RequestStopForTest();
    on_sleep = [&] {
      if (sleeps == c.stop_at_pause) EventRuntime::Instance().RequestStopForTest();
    };
    EXPECT_EQ(Send("ImprimirItem", "{}"), c.answer) << c.what;
    EXPECT_EQ(library.sent.size(), 1u + c.polls) << c.what;
    // The text is spelled out instead of taken from the constant, so a change to its wording shows
    // here.
    EXPECT_EQ(printer.ERRORMESSAGE.Trimmed(), "Exchange cut short: the spooler is stopping")
        << c.what;
    EXPECT_EQ(printer.ERRORCOMMAND.Trimmed(), "ImprimirItem") << c.what;
  }
}

// A row cut short by a stop may run again only where its command cannot have changed the
// printer: a query, wherever it was cut, or a command whose request never left.
TEST_F(FiscalPrinterHasarTest, AStopLeavesTheRowToRunAgainOnlyWhenThePrinterCannotHaveChanged) {
  using Stop = HasarLibrary::Stop;
  struct Case {
    const char* what;
    const char* command;
    std::deque<Stop> stops;
    bool busy;  // the command's answer is busy and the stop comes in the wait's first pause
    bool run_again;
  };
  // The lists in `stops` go by call, not by command. Cancelar makes two calls, so its first entry
  // belongs to the wait-state query and only the second tells whether the cancel left. A busy
  // answer proves that the printer received the command, so after a stopped wait only the query
  // may run again.
  const Case cases[] = {
      {"a query answered", "ConsultarVersion", {}, false, false},
      {"a query cut before it left", "ConsultarEstado", {Stop::BeforeSending}, false, true},
      {"a query cut after it left", "ConsultarEstado", {Stop::AfterSending}, false, true},
      {"a query whose busy wait a stop ended", "ConsultarVersion", {}, true, true},
      {"a command answered", "ImprimirItem", {}, false, false},
      {"a command cut before it left", "ImprimirItem", {Stop::BeforeSending}, false, true},
      {"a command cut after it left", "ImprimirItem", {Stop::AfterSending}, false, false},
      {"a command whose busy wait a stop ended", "ImprimirItem", {}, true, false},
      {"Cancelar cut at its wait-state query, so it never left",
       "Cancelar",
       {Stop::AfterSending, Stop::BeforeSending},
       false,
       true},
      {"Cancelar cut after it left", "Cancelar", {Stop::None, Stop::AfterSending}, false, false},
  };
  for (const auto& c : cases) {
    EventRuntime::Instance().ClearStopForTest();
    sleeps = 0;
    library.sent.clear();
    library.stops = c.stops;
    library.script.clear();
    if (c.busy) library.script = {"{\"ControladorOcupado\":{},\"Fiscal\":[\"Ocupada\"]}"};
    library.endless_poll_answer = "{\"ConsultarEstadoEspera\":1,\"Fiscal\":[\"x\"],\"y\":0}";
    // Runs only in the busy cases: the others get an empty answer, which starts no wait and so no
    // pause.
    on_sleep = [] { EventRuntime::Instance().RequestStopForTest(); };
    Send(c.command, "{}");
    EXPECT_EQ(printer.RunAgain(), c.run_again) << c.what;
  }
  // The next command method that runs to its answer is not left to run again.
  EventRuntime::Instance().ClearStopForTest();
  library.script = {"{\"ConsultarVersion\":{}}"};
  Send("ConsultarVersion");
  EXPECT_FALSE(printer.RunAgain());
}

// The program's own pause is the runtime's wait: a signal that arrives while it sleeps is
// serviced there, and a stop that comes then ends the busy wait with what is known. (That the
// wait itself ends at the stop, not at its deadline, is the runtime's to show.)
TEST(FiscalPrinterHasarPause, AStopThatArrivesDuringThePauseEndsTheWait) {
  // SIGHUP arrives during the first poll. The second pause services it: the session's end is
  // asked, and SIGTERM arrives while it is (the answer: the session goes on). A pause deaf to
  // signals would go on to the second poll and its awaited answer.
  class SignallingLibrary : public ScriptedLibrary {
   public:
    std::string Call(std::string_view name, std::string_view params) override {
      // Checked before the base class records the call: a size of 1 means that only the command
      // has been sent, so the signal comes with the first poll and not with a later one.
      if (name == "ConsultarEstadoEspera" && sent.size() == 1) {
        EventRuntime::Instance().SignalForTest(SIGHUP);
      }
      return ScriptedLibrary::Call(name, params);
    }
  };
  EventRuntime& runtime = EventRuntime::Instance();
  int questions = 0;
  // The handler refers to locals of this test and is held by the singleton, so it has to be taken
  // out again before the test returns.
  runtime.SetOkToEndSessionHandler([&](long) -> long {
    ++questions;
    runtime.SignalForTest(SIGTERM);
    return 0;
  });
  testing::TempWorkDir work_dir;
  SignallingLibrary library;
  library.script = {"{\"ControladorOcupado\":{}}",
                    "{\"ConsultarEstadoEspera\":1,\"Fiscal\":[\"x\"],\"y\":0}",
                    "{\"ConsultarVersion\":{}}"};
  // Without a pause and a clock of its own, the printer uses the program's, so this test really
  // waits through its first pause.
  FiscalPrinterHasar printer(library);
  printer.Run(*FindHasarCommand("ConsultarVersion"));
  runtime.ClearStopForTest();
  runtime.SetOkToEndSessionHandler(nullptr);
  // Exactly one question: SIGHUP asks whether the session may end, and the SIGTERM raised inside
  // the handler does not ask a second time.
  EXPECT_EQ(questions, 1);
  // The third scripted answer is left in the queue, which shows that the second pause was not
  // followed by a poll.
  EXPECT_EQ(library.sent.size(), 2u);  // the command and the first poll
  EXPECT_EQ(printer.ERRORMESSAGE.Trimmed(), FiscalPrinterHasar::kStopMessage);
  EXPECT_EQ(printer.ERRORCOMMAND.Trimmed(), "ConsultarVersion");
}

// A group is filled only from an object under its command's member. The fourth answer lacks that
// member and the fifth has a plain text there, so the subtotal stays at 10.00 both times, while
// the status fields are emptied. FECHA exists twice: the group's holds the printer's date, 251218,
// the object's own the Z report's, 251217, and neither may overwrite the other.
TEST_F(FiscalPrinterHasarTest, GroupsChangeOnlyWhenTheirMemberComes) {
  library.script = {
      "{\"ConsultarFechaHora\":{\"Fecha\":\"251218\",\"Hora\":\"101500\"}}",
      "{\"CerrarJornadaFiscal\":{\"Reporte\":\"ReporteZ\",\"Numero\":12,\"Fecha\":\"251217\"}}",
      "{\"ConsultarSubTotal\":{\"Subtotal\":\"10.00\",\"MontoIVA\":\"2.10\"}}",
      "{\"Otro\":{\"Subtotal\":\"99\"},\"ConsultarEstado\":{\"EstadoInterno\":\"x\"}}",
      "{\"ConsultarSubTotal\":\"single value\"}",
  };
  Send("ConsultarFechaHora");
  Send("CerrarJornadaFiscal", "{}");
  Send("ConsultarSubTotal", "");
  EXPECT_EQ(printer.RCSUBTOTALG.SUBTOTAL.Trimmed(), "10.00");
  EXPECT_EQ(printer.RCSUBTOTALG.MONTOIVA.Trimmed(), "2.10");
  // A member missing from a group that did arrive becomes blank across its full width of 255.
  EXPECT_EQ(printer.RCSUBTOTALG.CANTIDADITEMS.Value(), std::string(255, ' '));
  EXPECT_EQ(printer.RCFECHAHORAG.FECHA.Trimmed(), "251218");
  EXPECT_EQ(printer.RCFECHAHORAG.HORA.Trimmed(), "101500");
  EXPECT_EQ(printer.FECHA.Value(), "251217");
  EXPECT_EQ(printer.NUMERO.Value(), "12");

  printer.ESTADOINTERNO = "stale";
  for (int i = 0; i < 2; ++i) {
    Send("ConsultarSubTotal", "");
    EXPECT_EQ(printer.RCSUBTOTALG.SUBTOTAL.Trimmed(), "10.00");
    EXPECT_EQ(printer.ESTADOINTERNO.Value(), "");
  }
  EXPECT_EQ(FileText("RConsultarSubTotal.Json"), "{\"ConsultarSubTotal\":\"single value\"}");
}

TEST_F(FiscalPrinterHasarTest, AFailedZReportEmptiesTheTwentyFields) {
  library.script = {
      "{\"CerrarJornadaFiscal\":{\"Reporte\":\"ReporteZ\",\"Numero\":12,\"Fecha\":\"251217\","
      "\"DF_Total\":\"100.00\",\"NC_TotalIVA\":\"1.00\",\"DNFH_CantidadEmitido\":3}}",
      "{\"status\":500,\"message\":\"Memoria llena\",\"error\":\"E\",\"cause\": [{}]}",
  };
  Send("CerrarJornadaFiscal", "{\"Reporte\":\"ReporteZ\"}");
  EXPECT_EQ(printer.REPORTE.Value(), "ReporteZ");
  EXPECT_EQ(printer.DF_TOTAL.Value(), "100.00");
  EXPECT_EQ(printer.NC_TOTALIVA.Value(), "1.00");
  EXPECT_EQ(printer.DNFH_CANTIDADEMITIDO.Value(), "3");
  // This command writes a further file, with a T behind its name, in which the report's name must
  // be found.
  EXPECT_NE(FileText("RCerrarJornadaFiscalT.Json").find("ReporteZ"), std::string::npos);

  // Unlike the groups, the Z-report fields do not outlive an answer without their member: after a
  // failed closing, the previous day's totals must not be read back as the new ones.
  Send("CerrarJornadaFiscal", "{}");
  EXPECT_EQ(printer.REPORTE.Value(), "");
  EXPECT_EQ(printer.NUMERO.Value(), "");
  EXPECT_EQ(printer.DF_TOTAL.Value(), "");
  EXPECT_EQ(printer.DNFH_CANTIDADEMITIDO.Value(), "");
  EXPECT_EQ(printer.ERRORMESSAGE.Trimmed(), "\"Memoria llena\"");
}

// An answer file that cannot be written is skipped: the answer is processed all the same, and
// the trace and the answer say which file and why. A link is never written through and a FIFO
// never waited on.
TEST_F(FiscalPrinterHasarTest, AnAnswerFileThatCannotBeWrittenIsSkippedAndSaidSo) {
  struct Case {
    const char* why;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"it is a directory, not a regular file",
       [] { std::filesystem::create_directory("RConsultarEstado.Json"); }},
      {"it is a FIFO, not a regular file",
       [] { ASSERT_EQ(mkfifo("RConsultarEstado.Json", 0600), 0); }},
      {"it is a symbolic link, not a regular file",
       [] { std::filesystem::create_symlink("elsewhere.txt", "RConsultarEstado.Json"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Clears whatever the previous case made under that name, a directory included; for a link it
    // removes the link and not the file it points to.
    std::filesystem::remove_all("RConsultarEstado.Json");
    std::ofstream("elsewhere.txt") << "kept";
    c.make();
    testing::TraceCapture trace;
    library.script = {kStatusAnswer};
    const std::string answer = Send("ConsultarEstado", "");
    EXPECT_EQ(printer.ESTADOINTERNO.Value(), "Normal");
    const std::string note = std::string("|RConsultarEstado.Json not written: ") + c.why;
    // Guards the subtraction below: with an answer shorter than the note, the unsigned difference
    // would wrap round and substr would throw.
    ASSERT_GT(answer.size(), note.size());
    EXPECT_EQ(answer.substr(answer.size() - note.size()), note);
    // Finding the text at position 0 means that the answer starts with it: the JSON comes first,
    // complete, and the note only follows it.
    EXPECT_EQ(answer.rfind("{\"ConsultarEstado\":{\"EstadoInterno\":\"Normal\"", 0), 0u);
    EXPECT_EQ(trace.Count(std::string("!Answer file RConsultarEstado.Json is not written: ") +
                          c.why + "."),
              1u);
    // Matters for the link case, where writing to the answer file's name would have replaced this
    // text.
    EXPECT_EQ(FileText("elsewhere.txt"), "kept");
    // The next command whose file can be written answers without the note.
    library.script = {"{\"ConsultarVersion\":{}}"};
    EXPECT_EQ(Send("ConsultarVersion"), "{\"ConsultarVersion\":{}}");
  }
}

TEST_F(FiscalPrinterHasarTest, AnswerFilesAreUtf8) {
  // The literal is split because a hex escape takes every hex digit that follows it, and the "a"
  // would be read as one.
  const std::string name =
      "Pe\xF1"
      "a";  // Peña
  library.script = {"{\"ConsultarDatosInicializacion\":{\"RazonSocial\":\"" + name + "\"}}"};
  Send("ConsultarDatosInicializacion");
  EXPECT_EQ(printer.RCDATOSINICIALIZACIONG.RAZONSOCIAL.Trimmed(), name);
  // The field keeps the single byte F1, while the file holds the same character as the two bytes
  // C3 B1: only the text written out is converted.
  EXPECT_EQ(FileText("RConsultarDatosInicializacion.Json"),
            "{\"ConsultarDatosInicializacion\":{\"RazonSocial\":\"Pe\xC3\xB1"
            "a\"}}");
}

TEST_F(FiscalPrinterHasarTest, BadAnswersOfAnyShapeNeverBreakTheObject) {
  // The second case gives its length, 43, because a string built from the bare literal would end
  // at the zero byte. The long run of brackets tests very deep nesting, and the last case a large
  // text that is no JSON at all.
  const std::string cases[] = {
      std::string(100'000, '['),
      std::string("{\"ConsultarEstado\":{\"EstadoInterno\":\"a\0b\"}}", 43),
      "{\"ConsultarEstado\":[1,2,{\"EstadoInterno\":\"last\"}],\"ConsultarEstado\":{}}",
      "{\"ConsultarEstado\":{\"EstadoInterno\":\"x\",\"EstadoInterno\":\"y\"}}",
      "garbage { not json ] \"message\":",
      std::string(2'000'000, 'x'),
  };
  for (const auto& answer : cases) {
    library.script = {answer};
    const std::string returned = Send("ConsultarEstado", "");
    // The empty check comes first because back() on an empty string is undefined.
    EXPECT_TRUE(returned.empty() || returned.back() != ' ');
  }
  EXPECT_EQ(printer.ERRORMESSAGE.Trimmed(), "");
  library.script = {cases[2]};
  Send("ConsultarEstado", "");
  // The member comes twice: the value is taken from the object in the first one's array, and the
  // empty second member does not clear it.
  EXPECT_EQ(printer.ESTADOINTERNO.Value(), "last");
  library.script = {cases[3]};
  Send("ConsultarEstado", "");
  // When a field is repeated inside the member, the later value stands.
  EXPECT_EQ(printer.ESTADOINTERNO.Value(), "y");
}

}  // namespace
}  // namespace kvr
