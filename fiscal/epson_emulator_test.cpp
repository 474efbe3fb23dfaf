/*
 * Drives the emulated Epson printer through the FiscalPrinterEpson object and checks answers,
 * document numbers, refusals, the clock, the memory on disk and the command log. Small builders
 * make request records, the printer object sends them to the emulator it was built on, and the
 * answer is read back from fields such as RETURNCODE and STATUSFISCAL. A port has to be set first,
 * since without one an answer holds only the port status. Tests of the memory run in a temporary
 * working folder, because the state file's name is relative; a second emulator built there plays
 * the program's next run.
 */
#include "fiscal/epson_emulator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fiscal/fiscal_printer_epson.h"
#include "platform/runtime/trace.h"
#include "platform/testing/file_size_limit.h"
#include "platform/testing/temp_work_dir.h"

namespace kvr {
namespace {

// Small stand-ins for the request records: the printer finds fields by name only.
constexpr EpsonField kOpenFields[] = {StringField("TIPODOCUMENTO")};
constexpr EpsonRecordLayout kOpen{"ABRIR", kOpenFields};
constexpr EpsonField kItemFields[] = {StringField("DESCRIPCIONITEM"), StringField("CANTIDAD"),
                                      StringField("PRECIOUNITARIO"), StringField("TASAIVA")};
constexpr EpsonRecordLayout kItem{"ITEM", kItemFields};
constexpr EpsonField kPaymentFields[] = {StringField("MONTODEPAGO")};
constexpr EpsonRecordLayout kPayment{"PAGO", kPaymentFields};
constexpr EpsonField kCloseFields[] = {StringField("CORTARPAPEL")};
constexpr EpsonRecordLayout kClose{"CERRAR", kCloseFields};

// The type is text, not a number, so a test can also send blanks ("  83") or bytes that are no
// digits.
EpsonRecord Open(const char* type) {
  EpsonRecord record(kOpen);
  record.SetText("TIPODOCUMENTO", type);
  return record;
}

// Quantity and price stay text so that a test can send what is no number, such as "dos". The price
// includes the VAT of `rate`: at 21.00, an amount of 121.00 holds 100.00 net and 21.00 VAT.
EpsonRecord Item(const char* quantity, const char* price, const char* rate = "21.00") {
  EpsonRecord record(kItem);
  record.SetText("DESCRIPCIONITEM", "Cafe");
  record.SetText("CANTIDAD", quantity);
  record.SetText("PRECIOUNITARIO", price);
  record.SetText("TASAIVA", rate);
  return record;
}

EpsonRecord Payment(const char* amount) {
  EpsonRecord record(kPayment);
  record.SetText("MONTODEPAGO", amount);
  return record;
}

// Each test gets its own emulator, so its numbering starts at 1. The emulator has to be declared
// before the printer object: members are built in the order of declaration, and the printer object
// is built on the emulator.
class EpsonEmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { printer.SetPort(1, 9600); }
  EpsonEmulator emulator;
  FiscalPrinterEpson printer{emulator};
};

TEST_F(EpsonEmulatorTest, ASaleOpensTheDayAndNumbersTheTicket) {
  // No command opens the day: the first document does it, which is why the word is already C081
  // here and not C000.
  EXPECT_EQ(printer.AbrirDocumento(Open("83")),
            "EstadoPuerto,0|EstadoFiscal,C081|EstadoImpresora,0000|CodigoRetorno,0|"
            "NumeroComprobante,1");
  EXPECT_EQ(printer.RETURNCODEMESSAGE.Value(), "Resultado Exitoso|Titulo");
  // Two at 60.50 make 121.00, and 121.00 / 1.21 = 100.00 leaves the 21.00 of VAT checked below.
  // The payment of 150 then leaves 29.00 of change.
  printer.Run(EpsonCommandNamed("ImprimirItem"), Item("2", "60.50"));
  EXPECT_EQ(printer.RETURNCODE.Value(), "0");
  printer.Run(EpsonCommandNamed("ImprimirPago"), Payment("150"));
  EXPECT_EQ(printer.RETURNCODE.Value(), "0");
  printer.CerrarDocumento(EpsonRecord(kClose));
  EXPECT_EQ(printer.RETURNCODE.Value(), "0");
  EXPECT_EQ(printer.STATUSFISCAL.Value(), "C080");  // day open, no document in progress
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "1");
  EXPECT_EQ(printer.NUMEROCOMPROBANTEAPROBADO.Value(), "1");
  EXPECT_EQ(printer.MONTOTOTALTIQUE.Value(), "121.00");
  EXPECT_EQ(printer.MONTOTOTALIVA.Value(), "21.00");
  EXPECT_EQ(printer.VUELTOFINAL.Value(), "29.00");

  // The second ticket shows that the number goes on from the first, and that an exact payment
  // gives a change of "0.00" and not an empty field.
  printer.AbrirDocumento(Open("83"));
  printer.Run(EpsonCommandNamed("ImprimirItem"), Item("1", "10"));
  printer.Run(EpsonCommandNamed("ImprimirPago"), Payment("10"));
  printer.CerrarDocumento(EpsonRecord(kClose));
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "2");
  EXPECT_EQ(printer.NUMEROULTIMOCOMPROBANTESOLICITADO.Value(), "2");
  EXPECT_EQ(printer.VUELTOFINAL.Value(), "0.00");
}

// Type 901 closes with neither items nor a payment, where a ticket of type 83 in the same state is
// refused with 909.
TEST_F(EpsonEmulatorTest, ADnfhShowsInTheFiscalWordAndNeedsNoItems) {
  printer.AbrirDocumento(Open("901"));
  EXPECT_EQ(printer.STATUSFISCAL.Value(), "C08A");
  printer.CerrarDocumento(EpsonRecord(kClose));
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "1");
}

// The printer's clock as an answer shows it ("Fecha,yymmdd" and "Hora,hhmmss"), in seconds
// counted as if that local time were UTC.
long long ClockSeconds(const std::string& answer) {
  // Takes the six characters after "|label,": the 2 added to the label's length counts the bar and
  // the comma. The bar in the search makes the label match from its first letter. A label that is
  // not there gives an empty string, which the length check below turns into -1.
  auto value = [&answer](const std::string& label) {
    const std::size_t at = answer.find("|" + label + ",");
    return at == std::string::npos ? std::string() : answer.substr(at + label.size() + 2, 6);
  };
  const std::string stamp = value("Fecha") + value("Hora");
  // strptime sets only the parts its format names, so the others have to be zero before timegm
  // reads them.
  std::tm parts{};
  const char* end = strptime(stamp.c_str(), "%y%m%d%H%M%S", &parts);
  // Six digits of date and six of time make 12, and strptime must have used them all. The -1 is so
  // far from the present that the callers' comparison fails.
  if (stamp.size() != 12 || end == nullptr || *end != '\0') return -1;
  return static_cast<long long>(timegm(&parts));
}

// The machine's local time, counted the same way.
long long LocalSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  // timegm takes the parts as UTC, so the result is the true time plus the zone's offset.
  // ClockSeconds does the same, so the two can be subtracted in whatever zone the test runs.
  return static_cast<long long>(timegm(&parts));
}

constexpr EpsonField kDiscountFields[] = {StringField("DESCRIPCION"),
                                          StringField("MONTODESCUENTOAJUSTE")};
constexpr EpsonRecordLayout kDiscount{"DESCUENTO", kDiscountFields};
constexpr EpsonField kDateFields[] = {StringField("FECHA"), StringField("HORA")};
constexpr EpsonRecordLayout kDate{"FECHAHORA", kDateFields};

// The amount is given as a positive number, which lowers the total; one with a minus sign is
// refused with 206.
EpsonRecord Discount(const char* amount) {
  EpsonRecord record(kDiscount);
  record.SetText("DESCRIPCION", "Promo");
  record.SetText("MONTODESCUENTOAJUSTE", amount);
  return record;
}

// The date is yymmdd and the time hhmmss, so "250231" and "120000" ask for noon on 31 February
// 2025.
EpsonRecord Date(const char* date, const char* time) {
  EpsonRecord record(kDate);
  record.SetText("FECHA", date);
  record.SetText("HORA", time);
  return record;
}

// Leaves a ticket open with 10.00 to pay, so a payment of "10" lets it close and one of "9.99"
// does not.
void OpenWithItem(FiscalPrinterEpson& p) {
  p.AbrirDocumento(Open("83"));
  p.Run(EpsonCommandNamed("ImprimirItem"), Item("1", "10"));
}

// Every command the printer object can send is one the printer knows; anything else is not.
TEST_F(EpsonEmulatorTest, KnowsEveryCommandOfTheTableAndNoOther) {
  // Only 102, the unknown command, counts as a failure here. The commands go out without a record
  // and without a document open, so other refusals are expected.
  for (const EpsonCommand& command : kEpsonCommands) {
    SCOPED_TRACE(command.name);
    // The emulator is shared by the whole loop, and the port is itself set by a command. Without a
    // port the return code would be empty, and the comparison with "102" below would pass without
    // proving anything.
    printer.SetPort(1, 9600);
    printer.Run(command);
    EXPECT_NE(printer.RETURNCODE.Value(), "102");
    EXPECT_EQ(TrimRight(emulator.ReceivedCommands().back().command), command.name);
  }
  // "obtenerestado" differs from a known name only in its capitals, so this also holds the printer
  // to matching names with their case.
  for (const char* unknown : {"obtenerestado", "CortePapel", "SetPuerto"}) {
    printer.SetPort(1, 9600);
    // The second argument goes out as the command's name, which lets a test send names that are
    // not in the table.
    printer.Informacion(0, unknown, 0);
    EXPECT_EQ(printer.RETURNCODE.Value(), "102") << unknown;
  }
}

// For each case the status word, the memory file and the count of commands are noted after
// `setup`. Then `command` runs, and its first answer and the printer's state are compared with
// what was noted.
TEST(EpsonEmulatorRefusals, EachGetsItsCodeAndChangesNothing) {
  using Step = std::function<void(FiscalPrinterEpson&)>;
  // `setup` brings the printer to the state in which `command` must be refused with `code`.
  // `command` may send several commands, but `code` is that of the first.
  struct Case {
    const char* name;
    Step setup;
    Step command;
    const char* code;
  };
  const Case cases[] = {
      {"item with no open document", [](auto&) {},
       [](auto& p) { p.Run(EpsonCommandNamed("ImprimirItem"), Item("1", "1")); }, "101"},
      {"second open document", [](auto& p) { p.AbrirDocumento(Open("83")); },
       [](auto& p) { p.AbrirDocumento(Open("83")); }, "101"},
      {"payment with no open document", [](auto&) {},
       [](auto& p) { p.Run(EpsonCommandNamed("ImprimirPago"), Payment("1")); }, "101"},
      {"cancel with no open document", [](auto&) {},
       [](auto& p) { p.Run(EpsonCommandNamed("Cancelar")); }, "101"},
      {"unknown command", [](auto&) {}, [](auto& p) { p.Informacion(0, "NoExiste", 0); }, "102"},
      {"empty command name", [](auto&) {}, [](auto& p) { p.Informacion(0, "", 0); }, "102"},
      {"unknown document type", [](auto&) {}, [](auto& p) { p.AbrirDocumento(Open("7")); }, "904"},
      {"ticket closed without items", [](auto& p) { p.AbrirDocumento(Open("83")); },
       [](auto& p) { p.CerrarDocumento(EpsonRecord(kClose)); }, "909"},
      {"ticket closed with nothing paid", OpenWithItem,
       [](auto& p) { p.CerrarDocumento(EpsonRecord(kClose)); }, "907"},
      {"ticket closed with part of its total unpaid",
       [](auto& p) {
         // With 10.00 due and 9.99 paid, one hundredth is enough for the close to be refused.
         OpenWithItem(p);
         p.Run(EpsonCommandNamed("ImprimirPago"), Payment("9.99"));
       },
       [](auto& p) { p.CerrarDocumento(EpsonRecord(kClose)); }, "907"},
      {"item after a payment",
       [](auto& p) {
         // Half of the total is enough: the first payment ends the items, even while the ticket is
         // still partly unpaid.
         OpenWithItem(p);
         p.Run(EpsonCommandNamed("ImprimirPago"), Payment("5"));
       },
       [](auto& p) { p.Run(EpsonCommandNamed("ImprimirItem"), Item("1", "3")); }, "A0A"},
      {"negative discount, which would raise the total", OpenWithItem,
       [](auto& p) { p.Run(EpsonCommandNamed("ImprimirDescuento"), Discount("-5.00")); }, "206"},
      {"item with a quantity that is no number", [](auto& p) { p.AbrirDocumento(Open("83")); },
       [](auto& p) { p.Run(EpsonCommandNamed("ImprimirItem"), Item("dos", "1")); }, "90A"},
      {"amount beyond what the printer holds", [](auto& p) { p.AbrirDocumento(Open("83")); },
       [](auto& p) {
         // The product is about 10 to the 30th, beyond the printer's limit and also beyond a
         // 64-bit integer (about 9.2 times 10 to the 18th). Multiplying first in such an integer
         // and comparing afterwards would not be a valid check.
         p.Run(EpsonCommandNamed("ImprimirItem"), Item("999999999999999", "999999999999999"));
       },
       "901"},
      {"Z report with a document open", [](auto& p) { p.AbrirDocumento(Open("83")); },
       [](auto& p) { p.CerrarJornadaFiscal("Z"); }, "80A"},
      {"unknown report type", [](auto&) {}, [](auto& p) { p.CerrarJornadaFiscal("Q"); }, "818"},
      {"header line out of range", [](auto&) {}, [](auto& p) { p.GetEncabezado(11); }, "216"},
      {"31 February", [](auto&) {},
       [](auto& p) { p.Run(EpsonCommandNamed("SetFechaHora"), Date("250231", "120000")); }, "20C"},
      {"29 February of a common year", [](auto&) {},
       [](auto& p) { p.Run(EpsonCommandNamed("SetFechaHora"), Date("250229", "120000")); }, "20C"},
      {"31 April", [](auto&) {},
       [](auto& p) { p.Run(EpsonCommandNamed("SetFechaHora"), Date("250431", "120000")); }, "20C"},
      {"month 13", [](auto&) {},
       [](auto& p) { p.Run(EpsonCommandNamed("SetFechaHora"), Date("251301", "120000")); }, "20C"},
      {"25 o'clock", [](auto&) {},
       [](auto& p) { p.Run(EpsonCommandNamed("SetFechaHora"), Date("250301", "250000")); }, "20D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the memory of one from numbering the documents of the next.
    // It is declared before the emulator so that it is removed after it.
    testing::TempWorkDir work;
    EpsonEmulator fresh("", EpsonEmulator::kStateFile);
    FiscalPrinterEpson p(fresh);
    p.SetPort(1, 9600);
    c.setup(p);
    // Asks for the status so that `word` holds the state after the setup, also in the cases whose
    // setup does nothing.
    p.Run(EpsonCommandNamed("ObtenerEstado"));
    const std::string word = p.STATUSFISCAL.Value();
    const std::string memory = testing::TempWorkDir::FileText(EpsonEmulator::kStateFile);
    // The count before the command is also the index of the next command received, which is where
    // the answer is looked up below.
    const std::size_t sent = fresh.ReceivedCommands().size();
    c.command(p);
    // The first command the method sent; CerrarDocumento sends two more after it.
    FiscalPrinterEpson reader(fresh);
    // A second printer object reads the stored answer, because in `p` the fields may already hold
    // what a later command answered.
    reader.ProcessAnswer(fresh.ReceivedCommands()[sent].answer);
    EXPECT_EQ(reader.RETURNCODE.Value(), c.code);
    // A refused command changes nothing: not the printer's memory, not its clock.
    EXPECT_EQ(reader.STATUSFISCAL.Value(), word);
    EXPECT_EQ(testing::TempWorkDir::FileText(EpsonEmulator::kStateFile), memory);
    // Five seconds leave room for a slow run. The check matters most for the refused SetFechaHora
    // cases, whose dates must not have reached the clock.
    EXPECT_LE(std::llabs(ClockSeconds(p.Run(EpsonCommandNamed("GetFechaHora"))) - LocalSeconds()),
              5);
  }
}

// CerrarDocumento sends two more commands after the close, so the close's 907 must survive them.
// The sale closed first puts values in the fields, and the refused close has to empty them, or the
// caller would take ticket 1 for the one it tried to close.
TEST_F(EpsonEmulatorTest, ARefusedCloseAnswersWithTheRefusalAndNoDocument) {
  OpenWithItem(printer);
  printer.Run(EpsonCommandNamed("ImprimirPago"), Payment("10"));
  printer.CerrarDocumento(EpsonRecord(kClose));
  ASSERT_EQ(printer.NUMEROCOMPROBANTEAPROBADO.Value(), "1");

  OpenWithItem(printer);
  EXPECT_EQ(printer.CerrarDocumento(EpsonRecord(kClose)),
            "EstadoPuerto,0|EstadoFiscal,C081|EstadoImpresora,0000|CodigoRetorno,907|"
            "NumeroAprobado,|Tipo,|MontoTotal,|MontoIVA,|Vuelto,");
  EXPECT_EQ(printer.RETURNCODE.Value(), "907");
  // The message is a byte string with one byte per letter, \xe9 being the accented e of Latin-1;
  // it is not turned into UTF-8 on this path.
  EXPECT_EQ(printer.RETURNCODEMESSAGE.Value(),
            "Monto de pago insuficiente para cerrar el documento|Retornos sobre Transacciones "
            "Gen\xe9ricas");
  EXPECT_EQ(printer.NUMEROCOMPROBANTEAPROBADO.Value(), "");
  EXPECT_EQ(printer.MONTOTOTALTIQUE.Value(), "");

  // The ticket is still open and closes, once paid, with the next number.
  printer.Run(EpsonCommandNamed("ImprimirPago"), Payment("20"));
  // The refused close used up no number, so this ticket is number 2. It was paid 20 for 10.00,
  // hence the change of 10.00.
  printer.CerrarDocumento(EpsonRecord(kClose));
  EXPECT_EQ(printer.RETURNCODE.Value(), "0");
  EXPECT_EQ(printer.NUMEROCOMPROBANTEAPROBADO.Value(), "2");
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "2");
  EXPECT_EQ(printer.VUELTOFINAL.Value(), "10.00");
}

// Questions leave the remembered answer as it was. Other commands replace it, whether accepted or
// refused, so a close can be asked about only until the next such command.
TEST(EpsonEmulatorLastAnswer, ReportsTheLastCommandThatWasNoInformation) {
  using Step = std::function<void(FiscalPrinterEpson&)>;
  struct Case {
    const char* name;
    Step steps;
    const char* code;
    const char* number;  // NumeroAprobado
    const char* total;   // MontoTotal
  };
  // CerrarDocumento sends two commands after the close, and the close is still the remembered
  // answer, so those two have to count as questions.
  auto sale = [](FiscalPrinterEpson& p) {
    OpenWithItem(p);
    p.Run(EpsonCommandNamed("ImprimirPago"), Payment("10"));
    p.CerrarDocumento(EpsonRecord(kClose));
  };
  const Case cases[] = {
      {"nothing since the start", [](auto&) {}, "0", "", ""},
      {"a close", sale, "0", "1", "10.00"},
      {"a close, then only questions",
       [&sale](auto& p) {
         // Questions of several kinds in a row, among them Informacion itself; none may push the
         // close out of the memory of the last answer.
         sale(p);
         p.Run(EpsonCommandNamed("GetFechaHora"));
         p.Run(EpsonCommandNamed("ObtenerEstado"));
         p.GetEncabezado(1);
         p.Run(EpsonCommandNamed("InformacionMemoria"));
         p.Informacion(83, "", 1);
       },
       "0", "1", "10.00"},
      {"a close, then a refused item",
       [&sale](auto& p) {
         sale(p);
         p.Run(EpsonCommandNamed("ImprimirItem"), Item("1", "1"));
       },
       "101", "", ""},
      {"a close, then a command that closes nothing",
       [&sale](auto& p) {
         // The command is accepted, so the code is 0, but it approves no document: the number and
         // the total of the sale must not be shown as its own.
         sale(p);
         p.Run(EpsonCommandNamed("AbrirCajon"));
       },
       "0", "", ""},
      {"a refused set of the clock, then a question",
       [](auto& p) {
         // The refusal of the first command has to be reported although the second one succeeded.
         p.Run(EpsonCommandNamed("SetFechaHora"), Date("250231", "000000"));
         p.Run(EpsonCommandNamed("GetFechaHora"));
       },
       "20C", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EpsonEmulator emulator;
    FiscalPrinterEpson p(emulator);
    p.SetPort(1, 9600);
    c.steps(p);
    p.Informacion(83, "InformacionUltimaRespuesta", 0);
    EXPECT_EQ(p.RETURNCODE.Value(), c.code);
    EXPECT_EQ(p.NUMEROCOMPROBANTEAPROBADO.Value(), c.number);
    EXPECT_EQ(p.MONTOTOTALTIQUE.Value(), c.total);
  }
}

// TZ for the length of a test; the emulator reads it when it is built.
class ZoneForTest {
 public:
  // The old value is copied into a string before setenv, because the pointer from getenv need not
  // stay valid after it. tzset is needed since localtime_r is not required to read TZ again by
  // itself.
  explicit ZoneForTest(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Puts back what was there, and removes TZ where it was not set: an empty TZ would not mean the
  // same as none.
  ~ZoneForTest() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneForTest(const ZoneForTest&) = delete;
  ZoneForTest& operator=(const ZoneForTest&) = delete;

 private:
  // Holds nothing when TZ was not set, which an empty string could not tell from a TZ set to
  // empty.
  std::optional<std::string> previous_;
};

TEST(EpsonEmulatorClock, IsTheMachinesLocalTime) {
  struct Case {
    const char* zone;       // POSIX form: the offset is west of UTC
    long long east_of_utc;  // seconds
  };
  // The offsets lie on both sides of UTC, and one has a half hour, so a wrong sign or an offset
  // cut to whole hours shows up.
  const Case cases[] = {
      {"UTC0", 0},
      {"KVR-14", 14 * 3600},
      {"KVR+11", -11 * 3600},
      {"KVR-5:30", 5 * 3600 + 1800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // Has to come before the emulator, which would otherwise take the zone of the machine.
    ZoneForTest zone(c.zone);
    EpsonEmulator emulator;
    FiscalPrinterEpson p(emulator);
    p.SetPort(1, 9600);
    // The local time counted as if it were UTC: at 12:00 UTC, "KVR-5:30" adds 19800 seconds and
    // gives 17:30.
    const long long expected = static_cast<long long>(std::time(nullptr)) + c.east_of_utc;
    EXPECT_LE(std::llabs(ClockSeconds(p.Run(EpsonCommandNamed("GetFechaHora"))) - expected), 5);
    // Informacion carries the date and time too, and they must come from the same clock.
    EXPECT_LE(std::llabs(ClockSeconds(p.Informacion(83, "", 1)) - expected), 5);
  }
}

TEST(EpsonEmulatorClock, SetFechaHoraSetsTheLocalTimeFromThen) {
  ZoneForTest zone("KVR-14");
  EpsonEmulator emulator;
  FiscalPrinterEpson p(emulator);
  p.SetPort(1, 9600);
  // 2024 has a 29 February, so this date is accepted where "250229" is refused with 20C.
  p.Run(EpsonCommandNamed("SetFechaHora"), Date("240229", "231500"));  // a leap year's day
  EXPECT_EQ(p.RETURNCODE.Value(), "0");
  const std::string answer = p.Run(EpsonCommandNamed("GetFechaHora"));
  // Only the hour and minute are compared, since the clock runs on after it is set. Starting at
  // second 00 leaves almost a minute before "2315" would change.
  EXPECT_NE(answer.find("|Fecha,240229|Hora,2315"), std::string::npos) << answer;
}

TEST_F(EpsonEmulatorTest, WithoutAPortOnlyThePortStatusComesBack) {
  // The fixture's printer already has its port, so this test needs an emulator of its own.
  EpsonEmulator unset;
  FiscalPrinterEpson p(unset);
  // The answer ends after the port status and has no CodigoRetorno, which leaves RETURNCODE empty
  // rather than "0".
  EXPECT_EQ(p.Run(EpsonCommandNamed("ObtenerEstado")), "EstadoPuerto,2");
  EXPECT_EQ(p.ERRORMESSAGE.Trimmed(), "Invalid Port");
  EXPECT_EQ(p.RETURNCODE.Value(), "");
  p.SetPort(1, 9600);
  p.Run(EpsonCommandNamed("ObtenerEstado"));
  EXPECT_EQ(p.ERRORCODE.Trimmed(), "0");
  EXPECT_EQ(p.RETURNCODE.Value(), "0");
}

// A cancelled ticket uses up its number: 1 is the last one cancelled, while the last one approved
// stays 0.
TEST_F(EpsonEmulatorTest, CancelAndZReportKeepTheirNumbers) {
  printer.AbrirDocumento(Open("83"));
  printer.Run(EpsonCommandNamed("ImprimirItem"), Item("1", "5"));
  printer.Run(EpsonCommandNamed("Cancelar"));
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "1");
  printer.Informacion(83, "", 1);
  EXPECT_EQ(printer.NUMEROULTIMOCOMPROBANTECANCELADO.Value(), "1");
  EXPECT_EQ(printer.NUMEROCOMPROBANTEAPROBADO.Value(), "0");

  printer.CerrarJornadaFiscal("Z");
  EXPECT_EQ(printer.RETURNCODE.Value(), "0");
  // This 1 is the Z report's number, counted apart from the tickets although it is read from the
  // same field.
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "1");
  EXPECT_EQ(printer.STATUSFISCAL.Value(), "C000");  // the day is closed
  printer.Informacion(83, "", 1);
  EXPECT_EQ(printer.NUMEROULTIMOCIERREZ.Value(), "1");
}

TEST_F(EpsonEmulatorTest, HeaderLinesAreKept) {
  static constexpr EpsonField fields[] = {StringField("LINEA"), StringField("TEXTO")};
  static constexpr EpsonRecordLayout layout{"LINEA", fields};
  EpsonRecord line(layout);
  line.SetText("LINEA", "3");
  // The comma comes back as a blank, so the text returns with two blanks in a row: in an answer a
  // comma parts a name from its value.
  line.SetText("TEXTO", "Kiosco, la esquina");
  printer.Run(EpsonCommandNamed("SetEncabezado"), line);
  EXPECT_EQ(printer.GetEncabezado(3),
            "EstadoPuerto,0|EstadoFiscal,C000|EstadoImpresora,0000|CodigoRetorno,0|Linea,3|"
            "Texto,Kiosco  la esquina");
}

// The drawer shows in the answer to AbrirCajon alone; the next status is back to 0000, so a caller
// has to read it at once.
TEST_F(EpsonEmulatorTest, AbrirCajonShowsTheDrawerOpenInThatAnswer) {
  printer.Run(EpsonCommandNamed("AbrirCajon"));
  EXPECT_EQ(printer.PRINTERFISCAL.Value(), "1000");
  printer.Run(EpsonCommandNamed("ObtenerEstado"));
  EXPECT_EQ(printer.PRINTERFISCAL.Value(), "0000");
}

TEST_F(EpsonEmulatorTest, ReceivedCommandsShowEveryFieldByName) {
  printer.AbrirDocumento(Open("  83"));
  const auto& received = emulator.ReceivedCommands().back();
  EXPECT_EQ(received.command, "AbrirDocumento");
  // The size is that of the whole record and not of the text in it: the log test sends a longer
  // type and gets 41 as well.
  EXPECT_EQ(received.size, 41u);
  ASSERT_EQ(received.fields.size(), 1u);
  EXPECT_EQ(received.fields[0].first, "TIPODOCUMENTO");
  // The value is recorded with its leading blanks, as it was sent.
  EXPECT_EQ(received.fields[0].second, "  83");
  printer.Informacion(5, "", 1);
  EXPECT_EQ(emulator.ReceivedCommands().back().command, "Informacion");
  EXPECT_EQ(emulator.ReceivedCommands().back().fields[0].second, "5");
}

// Trace lines for the length of a test.
class TraceLines {
 public:
  TraceLines() {
    // The sink is given a view, so each line is copied to outlive the call. It also holds `this`,
    // which is why the class cannot be copied and the destructor has to take the sink away.
    UltimateDebug::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~TraceLines() { UltimateDebug::SetSink(nullptr); }
  TraceLines(const TraceLines&) = delete;
  TraceLines& operator=(const TraceLines&) = delete;
  // Counts the lines that contain `part`, not its occurrences: a line holding it twice counts
  // once.
  std::size_t Count(std::string_view part) const {
    std::size_t n = 0;
    for (const std::string& line : lines_)
      if (line.find(part) != std::string::npos) ++n;
    return n;
  }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

void Sale(FiscalPrinterEpson& p) {
  OpenWithItem(p);
  p.Run(EpsonCommandNamed("ImprimirPago"), Payment("10"));
  p.CerrarDocumento(EpsonRecord(kClose));
}

TEST(EpsonEmulatorMemory, NumbersDayAndOpenDocumentOutliveThePrinterObject) {
  testing::TempWorkDir work;
  {
    // The inner block ends the first printer before the second one is built. It sells ticket 1,
    // closes the day, sells ticket 2 and leaves ticket 3 open, so the number must go on across
    // both the Z report and the restart.
    EpsonEmulator first("", EpsonEmulator::kStateFile);
    FiscalPrinterEpson p(first);
    p.SetPort(1, 9600);
    Sale(p);
    p.CerrarJornadaFiscal("Z");
    Sale(p);
    OpenWithItem(p);  // left open, as by a program that ended in the middle of a ticket
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++files;
  EXPECT_EQ(files, 1u);  // the memory, and no temporary file beside it
  TraceLines trace;
  EpsonEmulator second("", EpsonEmulator::kStateFile);
  FiscalPrinterEpson p(second);
  p.SetPort(1, 9600);
  p.Run(EpsonCommandNamed("ObtenerEstado"));
  EXPECT_EQ(p.STATUSFISCAL.Value(), "C081");  // day open, a ticket in progress
  // This printer object saw no AbrirDocumento: it takes the open ticket from the printer, and
  // its close reads the ticket's own number.
  EXPECT_EQ(p.FollowOpenDocument(), 83);
  p.Run(EpsonCommandNamed("ImprimirPago"), Payment("10"));
  p.CerrarDocumento(EpsonRecord(kClose));
  EXPECT_EQ(p.RETURNCODE.Value(), "0");
  EXPECT_EQ(p.NUMEROCOMPROBANTE.Value(), "3");
  EXPECT_EQ(p.NUMEROCOMPROBANTEAPROBADO.Value(), "3");
  // With no document in progress the answer is 0, so 0 cannot be a document type.
  EXPECT_EQ(p.FollowOpenDocument(), 0);
  EXPECT_EQ(p.NUMEROULTIMOCIERREZ.Value(), "1");
  p.CerrarJornadaFiscal("Z");
  EXPECT_EQ(p.NUMEROCOMPROBANTE.Value(), "2");  // the Z report's own number
  // A memory in good order is taken without a word in the trace.
  EXPECT_TRUE(trace.Lines().empty());
}

TEST(EpsonEmulatorMemory, TheFileFormReadsBackWhatWasWritten) {
  EpsonEmulatorState state;
  state.z_number = 12;
  state.day_open = true;
  state.day_documents = 3;
  // The limit holds for one ticket and not for the day: three of the largest make 299,999,999,997
  // hundredths, which must still read back.
  state.day_total = 3 * EpsonEmulatorState::kMaxAmount;  // the sum of a day's largest tickets
  // In the order requested, approved, cancelled: of seven tickets opened, six were closed and one
  // was cancelled.
  state.numbers[83] = {7, 6, 1};
  state.numbers[901] = {2, 2, 0};
  state.open = true;
  state.document_type = 83;
  state.items = 4;
  state.text_lines = 2;
  state.total = EpsonEmulatorState::kMaxAmount;
  // So the VAT may be larger than the total, and a range check that held it to the total would
  // refuse a memory the printer itself wrote.
  state.vat = 2 * EpsonEmulatorState::kMaxAmount;  // discounts do not lower the VAT
  state.paid = 500;
  std::string why;
  const auto back = EpsonEmulatorState::FromText(
      state.ToText(), [](long type) { return type == 83 || type == 901; }, why);
  // Stops the test here on failure, since the comparison below reads the value and an empty
  // optional has none.
  ASSERT_TRUE(back.has_value()) << why;
  EXPECT_EQ(*back, state);
}

// A printer on the program's state file in the working folder, its port set.
struct MemoryPrinter {
  // Runs after both members are built, the emulator first and then the printer object on it, so
  // the port can be set here.
  MemoryPrinter() { p.SetPort(1, 9600); }
  EpsonEmulator emulator{"", EpsonEmulator::kStateFile};
  FiscalPrinterEpson p{emulator};
};

// What stands at the state file's name: its kind, and its bytes or where it links to.
std::string StateFileAsItStands() {
  namespace fs = std::filesystem;
  const fs::path path = EpsonEmulator::kStateFile;
  // Looks at the name itself and does not follow a link. A link to /dev/zero would otherwise be
  // reported as a device, and a link to a good memory as a plain file.
  const fs::file_status status = fs::symlink_status(path);
  if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string();
  if (fs::is_regular_file(status)) return "file " + testing::TempWorkDir::FileText(path);
  // Other kinds are compared by kind alone: opening a FIFO to read it would wait for a writer.
  return "kind " + std::to_string(static_cast<int>(status.type()));
}

// Runs `call` with the disk full.
void WithFullDisk(const std::function<void()>& call) {
  // A file size limit of 0 stands in for the full disk. It lasts as long as this object, so what a
  // test does after the call can write again.
  testing::FileSizeLimit full(0);
  call();
}

// The memory of one sold ticket, as the printer wrote it.
std::string OneTicketMemory() {
  MemoryPrinter printer;
  Sale(printer.p);
  // The file is read while the printer still exists, so the memory has to be on disk after each
  // command and not only when the printer ends.
  return testing::TempWorkDir::FileText(EpsonEmulator::kStateFile);
}

// The same memory as the build before wrote it: its title, no check line.
std::string WithoutCheck(const std::string& memory) {
  std::string text = memory.substr(0, memory.rfind("check="));
  text.replace(0, text.find('\n'), "KVRSpooler Epson printer memory 1");
  return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // Without this check a text that no longer holds `from` would come back unchanged, and the test
  // would go on with a good memory instead of a damaged one.
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A memory that cannot be used, or a change that cannot be written: the command that would
// change the printer is refused with 308 and changes nothing, the file stays as it stood, and
// no number is given twice after a restart. A damaged file is said in the trace at start and
// once more at the first refusal.
TEST(EpsonEmulatorMemory, WhatCannotBeKeptIsRefusedWith308) {
  namespace fs = std::filesystem;
  // Each case puts something at the state file's name, and the test then compares answers, trace
  // and file before, during and after the refusals. An empty `why` marks the write failure, where
  // the memory itself is good.
  struct Case {
    const char* name;
    std::function<void(const std::string& good)> make;  // what stands at the file's name
    const char* why;  // the trace's reason for a damaged file; empty for a write failure
    const char* number_after_restart;  // what an opened ticket gets then; empty: refused
  };
  auto put = [](const std::string& text) {
    std::ofstream(EpsonEmulator::kStateFile, std::ios::binary) << text;
  };
  const Case cases[] = {
      {"its check line lost",
       [&](const std::string& good) { put(good.substr(0, good.rfind("check="))); },
       "no check line at its end", ""},
      {"a line lost",
       [&](const std::string& good) { put(Replaced(good, "numbers=83,1,1,0\n", "")); },
       "its check does not match its content", ""},
      {"cut in the middle of a line",
       [&](const std::string& good) { put(good.substr(0, good.size() / 2)); },
       "no check line at its end", ""},
      {"one digit changed",
       [&](const std::string& good) {
         // Every value here is in its range, so only the check line can tell. Taken as it stands,
         // this memory would give number 1 a second time.
         put(Replaced(good, "numbers=83,1,1,0", "numbers=83,0,0,0"));
       },
       "its check does not match its content", ""},
      {"its check changed",
       [&](const std::string& good) { put(Replaced(good, "check=", "check=0")); },
       "its check does not match its content", ""},
      {"empty", [&](const std::string&) { put(""); }, "not a printer memory", ""},
      {"another file", [&](const std::string&) { put("Request.tps\n"); }, "not a printer memory",
       ""},
      {"the build before's, a value that is no number",
       [&](const std::string& good) {
         put(Replaced(WithoutCheck(good), "z_number=0", "z_number=O"));
       },
       "line 2 \"z_number=O\"", ""},
      {"the build before's, a line lost",
       [&](const std::string& good) { put(Replaced(WithoutCheck(good), "day_open=1\n", "")); },
       "no day_open", ""},
      {"a FIFO", [](const std::string&) { ASSERT_EQ(mkfifo(EpsonEmulator::kStateFile, 0600), 0); },
       "it is a FIFO, not a regular file", ""},
      {"a link to /dev/zero",
       [](const std::string&) { fs::create_symlink("/dev/zero", EpsonEmulator::kStateFile); },
       "it is a symbolic link, not a regular file", ""},
      {"a link to a good memory",
       [&](const std::string& good) {
         // The link is refused although its target is good: a rename over it would replace the
         // link and leave the target with the old numbers.
         std::ofstream("elsewhere.state", std::ios::binary) << good;
         fs::create_symlink("elsewhere.state", EpsonEmulator::kStateFile);
       },
       "it is a symbolic link, not a regular file", ""},
      {"a directory", [](const std::string&) { fs::create_directory(EpsonEmulator::kStateFile); },
       "it is a directory, not a regular file", ""},
      {"300 KiB", [&](const std::string& good) { put(good + std::string(300 * 1024, '\n')); },
       "it is larger than 65536 bytes", ""},
      {"a full disk", [&](const std::string& good) { put(good); }, "", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempWorkDir work;
    const std::string good = OneTicketMemory();
    // The name has to be free, since mkfifo and the making of a link or a folder do not replace a
    // file that is already there.
    fs::remove(EpsonEmulator::kStateFile);
    c.make(good);
    const std::string before = StateFileAsItStands();
    const bool damaged = *c.why != '\0';
    // Set up after the good memory is made and before the printer is built, so that it catches the
    // line a damaged file causes at the start.
    TraceLines trace;
    {
      MemoryPrinter printer;
      FiscalPrinterEpson& p = printer.p;
      // Questions are still answered with a damaged memory; only the commands that change the
      // printer are refused.
      p.Run(EpsonCommandNamed("ObtenerEstado"));
      const std::string status = p.STATUSFISCAL.Value();
      // AbrirDocumento comes first so that it is the command named in the trace. The refused Z
      // report after it must add no line of its own.
      auto refused = [&] {
        p.AbrirDocumento(Open("83"));
        EXPECT_EQ(p.RETURNCODE.Value(), "308");
        p.CerrarJornadaFiscal("Z");
        EXPECT_EQ(p.RETURNCODE.Value(), "308");
      };
      if (damaged) {
        refused();
      } else {
        WithFullDisk(refused);
      }
      // A search that may only match at position 0, which makes it a test of how the message
      // begins.
      EXPECT_EQ(p.RETURNCODEMESSAGE.Trimmed().rfind("Falla en la memoria fiscal|", 0), 0u);
      // The refusal is remembered as the last answer even though nothing could be written to the
      // file.
      p.Informacion(83, "InformacionUltimaRespuesta", 0);
      EXPECT_EQ(p.RETURNCODE.Value(), "308");
      p.Run(EpsonCommandNamed("ObtenerEstado"));
      EXPECT_EQ(p.STATUSFISCAL.Value(), status);  // no document open, the day as it was
      p.Informacion(83, "", 1);
      // A damaged memory counts as none, so the last number reads 0; on the full disk the good
      // memory stays in use and still says 1.
      EXPECT_EQ(p.NUMEROULTIMOCOMPROBANTESOLICITADO.Value(), damaged ? "0" : "1");
    }
    EXPECT_EQ(StateFileAsItStands(), before);
    if (damaged) {
      EXPECT_EQ(
          trace.Count(std::string("!Epson printer memory EpsonPrinter.state cannot be used (") +
                      c.why + "): every command that changes the printer is refused (308)"),
          1u);
      EXPECT_EQ(trace.Count(std::string("cannot be used (") + c.why +
                            "): AbrirDocumento is refused (308)"),
                1u);
      EXPECT_EQ(trace.Lines().size(), 2u);
    } else {
      EXPECT_EQ(trace.Count("!Epson printer memory EpsonPrinter.state cannot be written ("), 1u);
      EXPECT_EQ(trace.Count("): AbrirDocumento is refused (308)"), 1u);
      EXPECT_EQ(trace.Lines().size(), 1u);
    }
    // Built after the trace has been counted, because it adds lines of its own on a damaged file.
    MemoryPrinter restarted;
    restarted.p.AbrirDocumento(Open("83"));
    if (*c.number_after_restart == '\0') {
      EXPECT_EQ(restarted.p.RETURNCODE.Value(), "308");
      EXPECT_EQ(StateFileAsItStands(), before);
    } else {
      // The disk has room again, and the ticket gets 2: the refused one used up no number, and the
      // 1 already sold is not given again.
      EXPECT_EQ(restarted.p.RETURNCODE.Value(), "0");
      EXPECT_NE(
          restarted.p.RESULT.find("|NumeroComprobante," + std::string(c.number_after_restart)),
          std::string::npos)
          << restarted.p.RESULT;
    }
  }
}

// A close that cannot be recorded is not answered as a close: the ticket stays open, and after
// a restart it is closed with its own number.
TEST(EpsonEmulatorMemory, ACloseThatCannotBeWrittenLeavesTheDocumentOpen) {
  testing::TempWorkDir work;
  {
    MemoryPrinter printer;
    FiscalPrinterEpson& p = printer.p;
    OpenWithItem(p);
    p.Run(EpsonCommandNamed("ImprimirPago"), Payment("10"));
    // The limit covers the whole of CerrarDocumento, including the two commands that follow the
    // close.
    WithFullDisk([&] { p.CerrarDocumento(EpsonRecord(kClose)); });
    p.Run(EpsonCommandNamed("ObtenerEstado"));
    EXPECT_EQ(p.STATUSFISCAL.Value(), "C081");  // the ticket still in progress
    p.Informacion(83, "InformacionUltimaRespuesta", 0);
    EXPECT_EQ(p.RETURNCODE.Value(), "308");
    EXPECT_EQ(p.NUMEROCOMPROBANTEAPROBADO.Value(), "");
  }
  MemoryPrinter restarted;
  // The ticket is not paid again: the item and the payment were on disk before the failed close,
  // so the close is accepted at once.
  restarted.p.CerrarDocumento(EpsonRecord(kClose));
  EXPECT_EQ(restarted.p.RETURNCODE.Value(), "0");
  EXPECT_EQ(restarted.p.NUMEROCOMPROBANTEAPROBADO.Value(), "1");
}

// Once a person moves the damaged file away, the next command finds a new printer.
TEST(EpsonEmulatorMemory, ADamagedFileMovedAwayMakesANewPrinter) {
  testing::TempWorkDir work;
  std::ofstream(EpsonEmulator::kStateFile) << "damaged\n";
  TraceLines trace;
  MemoryPrinter printer;
  printer.p.AbrirDocumento(Open("83"));
  EXPECT_EQ(printer.p.RETURNCODE.Value(), "308");
  // Moved and not deleted, so that the test can check at the end that its bytes were left alone.
  std::filesystem::rename(EpsonEmulator::kStateFile, "EpsonPrinter.state.damaged");
  // The same printer object goes on without a restart, so the file has to be looked at again when
  // a command would change the printer.
  printer.p.AbrirDocumento(Open("83"));
  EXPECT_EQ(printer.p.RETURNCODE.Value(), "0");
  EXPECT_EQ(trace.Count("!Epson printer memory EpsonPrinter.state is gone: the printer starts as a "
                        "new one"),
            1u);
  EXPECT_EQ(testing::TempWorkDir::FileText("EpsonPrinter.state.damaged"), "damaged\n");
  // The new printer must also have written its memory: after a restart the ticket opened above is
  // still in progress.
  MemoryPrinter restarted;
  restarted.p.Run(EpsonCommandNamed("ObtenerEstado"));
  EXPECT_EQ(restarted.p.STATUSFISCAL.Value(), "C081");
}

// A good memory put back in place of the damaged one is taken again.
TEST(EpsonEmulatorMemory, AGoodMemoryPutBackIsTakenAgain) {
  testing::TempWorkDir work;
  const std::string good = OneTicketMemory();
  std::ofstream(EpsonEmulator::kStateFile) << "damaged\n";
  TraceLines trace;
  MemoryPrinter printer;
  printer.p.AbrirDocumento(Open("83"));
  EXPECT_EQ(printer.p.RETURNCODE.Value(), "308");
  std::ofstream(EpsonEmulator::kStateFile, std::ios::binary) << good;
  printer.p.AbrirDocumento(Open("83"));
  // The number goes on from the memory put back, which holds ticket 1. A printer that had started
  // as new would answer 1.
  EXPECT_NE(printer.p.RESULT.find("|CodigoRetorno,0|NumeroComprobante,2"), std::string::npos)
      << printer.p.RESULT;
  EXPECT_EQ(trace.Count("!Epson printer memory EpsonPrinter.state is usable again"), 1u);
}

// The memory the build before wrote, without a check line, is taken and written again at once
// with its check.
TEST(EpsonEmulatorMemory, TheMemoryOfTheBuildBeforeIsTakenAndGetsItsCheck) {
  testing::TempWorkDir work;
  const std::string good = OneTicketMemory();
  std::ofstream(EpsonEmulator::kStateFile, std::ios::binary) << WithoutCheck(good);
  TraceLines trace;
  MemoryPrinter printer;
  // Compared before any document is opened, so setting up the printer is enough for the file to be
  // rewritten. It equals `good` byte for byte, as only the title and the check line had been
  // changed.
  EXPECT_EQ(testing::TempWorkDir::FileText(EpsonEmulator::kStateFile), good);
  printer.p.AbrirDocumento(Open("83"));
  EXPECT_NE(printer.p.RESULT.find("|NumeroComprobante,2"), std::string::npos);
  EXPECT_TRUE(trace.Lines().empty());
}

TEST(EpsonEmulatorLog, AppendsOneJsonLinePerCommand) {
  // An array and not a pointer to a literal, because mkstemp writes the name it chose over the
  // X's.
  char path[] = "/tmp/kvr_epson_log_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // The inner block ends the emulator before its log is read.
    EpsonEmulator emulator(path);
    FiscalPrinterEpson printer(emulator);
    printer.SetPort(1, 9600);
    printer.AbrirDocumento(Open("Caf\xE9 \"1\"\\\n"));
  }
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  (void)std::remove(path);
  EXPECT_EQ(text.str(),
            "{\"command\":\"SetPort\",\"size\":5,\"fields\":{\"PORT\":\"1\",\"BAUDRATE\":\"9600\"},"
            "\"answer\":\"EstadoPuerto,0|EstadoFiscal,C000|EstadoImpresora,0000|CodigoRetorno,0|"
            "Puerto,1|Velocidad,9600\"}\n"
            "{\"command\":\"AbrirDocumento\",\"size\":41,\"fields\":{\"TIPODOCUMENTO\":"
            "\"Caf\xC3\xA9 \\\"1\\\"\\\\\\u000a\"},\"answer\":\"EstadoPuerto,0|EstadoFiscal,C000|"
            "EstadoImpresora,0000|CodigoRetorno,904\"}\n");
}

}  // namespace
}  // namespace kvr
