#include "fiscal/epson_emulator.h"

#include <gtest/gtest.h>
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

EpsonRecord Open(const char* type) {
  EpsonRecord record(kOpen);
  record.SetText("TIPODOCUMENTO", type);
  return record;
}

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

class EpsonEmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { printer.SetPort(1, 9600); }
  EpsonEmulator emulator;
  FiscalPrinterEpson printer{emulator};
};

TEST_F(EpsonEmulatorTest, ASaleOpensTheDayAndNumbersTheTicket) {
  EXPECT_EQ(printer.AbrirDocumento(Open("83")),
            "EstadoPuerto,0|EstadoFiscal,C081|EstadoImpresora,0000|CodigoRetorno,0|"
            "NumeroComprobante,1");
  EXPECT_EQ(printer.RETURNCODEMESSAGE.Value(), "Resultado Exitoso|Titulo");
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

  printer.AbrirDocumento(Open("83"));
  printer.Run(EpsonCommandNamed("ImprimirItem"), Item("1", "10"));
  printer.Run(EpsonCommandNamed("ImprimirPago"), Payment("10"));
  printer.CerrarDocumento(EpsonRecord(kClose));
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "2");
  EXPECT_EQ(printer.NUMEROULTIMOCOMPROBANTESOLICITADO.Value(), "2");
  EXPECT_EQ(printer.VUELTOFINAL.Value(), "0.00");
}

TEST_F(EpsonEmulatorTest, ADnfhShowsInTheFiscalWordAndNeedsNoItems) {
  printer.AbrirDocumento(Open("901"));
  EXPECT_EQ(printer.STATUSFISCAL.Value(), "C08A");
  printer.CerrarDocumento(EpsonRecord(kClose));
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "1");
}

// The printer's clock as an answer shows it ("Fecha,yymmdd" and "Hora,hhmmss"), in seconds
// counted as if that local time were UTC.
long long ClockSeconds(const std::string& answer) {
  auto value = [&answer](const std::string& label) {
    const std::size_t at = answer.find("|" + label + ",");
    return at == std::string::npos ? std::string() : answer.substr(at + label.size() + 2, 6);
  };
  const std::string stamp = value("Fecha") + value("Hora");
  std::tm parts{};
  const char* end = strptime(stamp.c_str(), "%y%m%d%H%M%S", &parts);
  if (stamp.size() != 12 || end == nullptr || *end != '\0') return -1;
  return static_cast<long long>(timegm(&parts));
}

// The machine's local time, counted the same way.
long long LocalSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return static_cast<long long>(timegm(&parts));
}

constexpr EpsonField kDiscountFields[] = {StringField("DESCRIPCION"),
                                          StringField("MONTODESCUENTOAJUSTE")};
constexpr EpsonRecordLayout kDiscount{"DESCUENTO", kDiscountFields};
constexpr EpsonField kDateFields[] = {StringField("FECHA"), StringField("HORA")};
constexpr EpsonRecordLayout kDate{"FECHAHORA", kDateFields};

EpsonRecord Discount(const char* amount) {
  EpsonRecord record(kDiscount);
  record.SetText("DESCRIPCION", "Promo");
  record.SetText("MONTODESCUENTOAJUSTE", amount);
  return record;
}

EpsonRecord Date(const char* date, const char* time) {
  EpsonRecord record(kDate);
  record.SetText("FECHA", date);
  record.SetText("HORA", time);
  return record;
}

void OpenWithItem(FiscalPrinterEpson& p) {
  p.AbrirDocumento(Open("83"));
  p.Run(EpsonCommandNamed("ImprimirItem"), Item("1", "10"));
}

// Every command the printer object can send is one the printer knows; anything else is not.
TEST_F(EpsonEmulatorTest, KnowsEveryCommandOfTheTableAndNoOther) {
  for (const EpsonCommand& command : kEpsonCommands) {
    SCOPED_TRACE(command.name);
    printer.SetPort(1, 9600);
    printer.Run(command);
    EXPECT_NE(printer.RETURNCODE.Value(), "102");
    EXPECT_EQ(TrimRight(emulator.ReceivedCommands().back().command), command.name);
  }
  for (const char* unknown : {"obtenerestado", "CortePapel", "SetPuerto"}) {
    printer.SetPort(1, 9600);
    printer.Informacion(0, unknown, 0);
    EXPECT_EQ(printer.RETURNCODE.Value(), "102") << unknown;
  }
}

TEST(EpsonEmulatorRefusals, EachGetsItsCodeAndChangesNothing) {
  using Step = std::function<void(FiscalPrinterEpson&)>;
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
         OpenWithItem(p);
         p.Run(EpsonCommandNamed("ImprimirPago"), Payment("9.99"));
       },
       [](auto& p) { p.CerrarDocumento(EpsonRecord(kClose)); }, "907"},
      {"item after a payment",
       [](auto& p) {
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
    testing::TempWorkDir work;
    EpsonEmulator fresh("", EpsonEmulator::kStateFile);
    FiscalPrinterEpson p(fresh);
    p.SetPort(1, 9600);
    c.setup(p);
    p.Run(EpsonCommandNamed("ObtenerEstado"));
    const std::string word = p.STATUSFISCAL.Value();
    const std::string memory = testing::TempWorkDir::FileText(EpsonEmulator::kStateFile);
    const std::size_t sent = fresh.ReceivedCommands().size();
    c.command(p);
    // The first command the method sent; CerrarDocumento sends two more after it.
    FiscalPrinterEpson reader(fresh);
    reader.ProcessAnswer(fresh.ReceivedCommands()[sent].answer);
    EXPECT_EQ(reader.RETURNCODE.Value(), c.code);
    // A refused command changes nothing: not the printer's memory, not its clock.
    EXPECT_EQ(reader.STATUSFISCAL.Value(), word);
    EXPECT_EQ(testing::TempWorkDir::FileText(EpsonEmulator::kStateFile), memory);
    EXPECT_LE(std::llabs(ClockSeconds(p.Run(EpsonCommandNamed("GetFechaHora"))) - LocalSeconds()),
              5);
  }
}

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
  EXPECT_EQ(printer.RETURNCODEMESSAGE.Value(),
            "Monto de pago insuficiente para cerrar el documento|Retornos sobre Transacciones "
            "Gen\xe9ricas");
  EXPECT_EQ(printer.NUMEROCOMPROBANTEAPROBADO.Value(), "");
  EXPECT_EQ(printer.MONTOTOTALTIQUE.Value(), "");

  // The ticket is still open and closes, once paid, with the next number.
  printer.Run(EpsonCommandNamed("ImprimirPago"), Payment("20"));
  printer.CerrarDocumento(EpsonRecord(kClose));
  EXPECT_EQ(printer.RETURNCODE.Value(), "0");
  EXPECT_EQ(printer.NUMEROCOMPROBANTEAPROBADO.Value(), "2");
  EXPECT_EQ(printer.NUMEROCOMPROBANTE.Value(), "2");
  EXPECT_EQ(printer.VUELTOFINAL.Value(), "10.00");
}

TEST(EpsonEmulatorLastAnswer, ReportsTheLastCommandThatWasNoInformation) {
  using Step = std::function<void(FiscalPrinterEpson&)>;
  struct Case {
    const char* name;
    Step steps;
    const char* code;
    const char* number;  // NumeroAprobado
    const char* total;   // MontoTotal
  };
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
         sale(p);
         p.Run(EpsonCommandNamed("AbrirCajon"));
       },
       "0", "", ""},
      {"a refused set of the clock, then a question",
       [](auto& p) {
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
  explicit ZoneForTest(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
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
  std::optional<std::string> previous_;
};

TEST(EpsonEmulatorClock, IsTheMachinesLocalTime) {
  struct Case {
    const char* zone;       // POSIX form: the offset is west of UTC
    long long east_of_utc;  // seconds
  };
  const Case cases[] = {
      {"UTC0", 0},
      {"KVR-14", 14 * 3600},
      {"KVR+11", -11 * 3600},
      {"KVR-5:30", 5 * 3600 + 1800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    ZoneForTest zone(c.zone);
    EpsonEmulator emulator;
    FiscalPrinterEpson p(emulator);
    p.SetPort(1, 9600);
    const long long expected = static_cast<long long>(std::time(nullptr)) + c.east_of_utc;
    EXPECT_LE(std::llabs(ClockSeconds(p.Run(EpsonCommandNamed("GetFechaHora"))) - expected), 5);
    EXPECT_LE(std::llabs(ClockSeconds(p.Informacion(83, "", 1)) - expected), 5);
  }
}

TEST(EpsonEmulatorClock, SetFechaHoraSetsTheLocalTimeFromThen) {
  ZoneForTest zone("KVR-14");
  EpsonEmulator emulator;
  FiscalPrinterEpson p(emulator);
  p.SetPort(1, 9600);
  p.Run(EpsonCommandNamed("SetFechaHora"), Date("240229", "231500"));  // a leap year's day
  EXPECT_EQ(p.RETURNCODE.Value(), "0");
  const std::string answer = p.Run(EpsonCommandNamed("GetFechaHora"));
  EXPECT_NE(answer.find("|Fecha,240229|Hora,2315"), std::string::npos) << answer;
}

TEST_F(EpsonEmulatorTest, WithoutAPortOnlyThePortStatusComesBack) {
  EpsonEmulator unset;
  FiscalPrinterEpson p(unset);
  EXPECT_EQ(p.Run(EpsonCommandNamed("ObtenerEstado")), "EstadoPuerto,2");
  EXPECT_EQ(p.ERRORMESSAGE.Trimmed(), "Invalid Port");
  EXPECT_EQ(p.RETURNCODE.Value(), "");
  p.SetPort(1, 9600);
  p.Run(EpsonCommandNamed("ObtenerEstado"));
  EXPECT_EQ(p.ERRORCODE.Trimmed(), "0");
  EXPECT_EQ(p.RETURNCODE.Value(), "0");
}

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
  line.SetText("TEXTO", "Kiosco, la esquina");
  printer.Run(EpsonCommandNamed("SetEncabezado"), line);
  EXPECT_EQ(printer.GetEncabezado(3),
            "EstadoPuerto,0|EstadoFiscal,C000|EstadoImpresora,0000|CodigoRetorno,0|Linea,3|"
            "Texto,Kiosco  la esquina");
}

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
  EXPECT_EQ(received.size, 41u);
  ASSERT_EQ(received.fields.size(), 1u);
  EXPECT_EQ(received.fields[0].first, "TIPODOCUMENTO");
  EXPECT_EQ(received.fields[0].second, "  83");
  printer.Informacion(5, "", 1);
  EXPECT_EQ(emulator.ReceivedCommands().back().command, "Informacion");
  EXPECT_EQ(emulator.ReceivedCommands().back().fields[0].second, "5");
}

// Trace lines for the length of a test.
class TraceLines {
 public:
  TraceLines() {
    UltimateDebug::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~TraceLines() { UltimateDebug::SetSink(nullptr); }
  TraceLines(const TraceLines&) = delete;
  TraceLines& operator=(const TraceLines&) = delete;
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
  p.Run(EpsonCommandNamed("ImprimirPago"), Payment("10"));
  p.CerrarDocumento(EpsonRecord(kClose));
  EXPECT_EQ(p.RETURNCODE.Value(), "0");
  // This printer object saw no AbrirDocumento: the approved number is the one to read.
  EXPECT_EQ(p.NUMEROCOMPROBANTEAPROBADO.Value(), "3");
  EXPECT_EQ(p.NUMEROULTIMOCIERREZ.Value(), "1");
  p.CerrarJornadaFiscal("Z");
  EXPECT_EQ(p.NUMEROCOMPROBANTE.Value(), "2");  // the Z report's own number
  EXPECT_TRUE(trace.Lines().empty());
}

TEST(EpsonEmulatorMemory, TheFileFormReadsBackWhatWasWritten) {
  EpsonEmulatorState state;
  state.z_number = 12;
  state.day_open = true;
  state.day_documents = 3;
  state.day_total = 3 * EpsonEmulatorState::kMaxAmount;  // the sum of a day's largest tickets
  state.numbers[83] = {7, 6, 1};
  state.numbers[901] = {2, 2, 0};
  state.open = true;
  state.document_type = 83;
  state.items = 4;
  state.text_lines = 2;
  state.total = EpsonEmulatorState::kMaxAmount;
  state.vat = 2 * EpsonEmulatorState::kMaxAmount;  // discounts do not lower the VAT
  state.paid = 500;
  std::string why;
  const auto back = EpsonEmulatorState::FromText(
      state.ToText(), [](long type) { return type == 83 || type == 901; }, why);
  ASSERT_TRUE(back.has_value()) << why;
  EXPECT_EQ(*back, state);
}

TEST(EpsonEmulatorMemory, AFileThatCannotBeReadIsReportedAndThePrinterStartsFresh) {
  std::string good;
  {
    testing::TempWorkDir work;
    EpsonEmulator emulator("", EpsonEmulator::kStateFile);
    FiscalPrinterEpson p(emulator);
    p.SetPort(1, 9600);
    OpenWithItem(p);
    good = testing::TempWorkDir::FileText(EpsonEmulator::kStateFile);
  }
  ASSERT_FALSE(good.empty());
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    return at == std::string::npos ? std::string("no such line: ") + from
                                   : text.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not a printer memory", "Request.tps\n"},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"a value that is no number", replaced("z_number=0", "z_number=O")},
      {"a negative count", replaced("z_number=0", "z_number=-1")},
      {"a flag that is no flag", replaced("day_open=1", "day_open=2")},
      {"an unknown key", replaced("z_number=0", "z_count=0")},
      {"a key twice", replaced("z_number=0", "z_number=0\nz_number=1")},
      {"numbers of an unknown type", replaced("numbers=83,", "numbers=84,")},
      {"more approved than requested", replaced("numbers=83,1,0,0", "numbers=83,1,2,0")},
      {"an open document with no number", replaced("numbers=83,1,0,0", "numbers=83,0,0,0")},
      {"an open document on a closed day", replaced("day_open=1", "day_open=0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.content.find("no such line"), std::string::npos) << c.content;
    testing::TempWorkDir work;
    std::ofstream(EpsonEmulator::kStateFile, std::ios::binary) << c.content;
    TraceLines trace;
    EpsonEmulator emulator("", EpsonEmulator::kStateFile);
    EXPECT_EQ(trace.Count("!Epson printer memory EpsonPrinter.state cannot be read ("), 1u);
    EXPECT_EQ(trace.Count("): the printer starts fresh"), 1u);
    FiscalPrinterEpson p(emulator);
    p.SetPort(1, 9600);
    p.Run(EpsonCommandNamed("ObtenerEstado"));
    EXPECT_EQ(p.STATUSFISCAL.Value(), "C000");
    // The next change replaces the file with one that reads.
    Sale(p);
    EpsonEmulator again("", EpsonEmulator::kStateFile);
    FiscalPrinterEpson q(again);
    q.SetPort(1, 9600);
    q.Informacion(83, "", 1);
    EXPECT_EQ(q.NUMEROCOMPROBANTEAPROBADO.Value(), "1");
    EXPECT_EQ(trace.Lines().size(), 1u);
  }
}

TEST(EpsonEmulatorMemory, AFolderInPlaceOfTheFileIsReportedNotFatal) {
  testing::TempWorkDir work;
  std::filesystem::create_directory(EpsonEmulator::kStateFile);
  TraceLines trace;
  EpsonEmulator emulator("", EpsonEmulator::kStateFile);
  EXPECT_EQ(
      trace.Count("cannot be read (it is a directory, not a regular file): the printer starts "
                  "fresh"),
      1u);
  FiscalPrinterEpson p(emulator);
  p.SetPort(1, 9600);
  Sale(p);
  EXPECT_EQ(p.RETURNCODE.Value(), "0");
  EXPECT_EQ(trace.Count("cannot be written (it is a directory, not a regular file)"), 1u);
}

TEST(EpsonEmulatorMemory, AFileThatCannotBeWrittenIsReportedOnceAndThePrinterGoesOn) {
  testing::TempWorkDir work;
  TraceLines trace;
  EpsonEmulator emulator("", "no-such-folder/EpsonPrinter.state");
  FiscalPrinterEpson p(emulator);
  p.SetPort(1, 9600);
  Sale(p);
  Sale(p);
  EXPECT_EQ(p.RETURNCODE.Value(), "0");
  EXPECT_EQ(p.NUMEROCOMPROBANTE.Value(), "2");
  ASSERT_EQ(trace.Lines().size(), 1u);
  EXPECT_EQ(trace.Lines()[0],
            "!Epson printer memory no-such-folder/EpsonPrinter.state cannot be written (no "
            "temporary file beside it: No such file or directory): it holds the state before");
}

TEST(EpsonEmulatorLog, AppendsOneJsonLinePerCommand) {
  char path[] = "/tmp/kvr_epson_log_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    EpsonEmulator emulator(path);
    FiscalPrinterEpson printer(emulator);
    printer.SetPort(1, 9600);
    printer.AbrirDocumento(Open("Caf\xE9 \"1\"\\\n"));
  }
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  std::remove(path);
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
