#include "fiscal/epson_emulator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "fiscal/fiscal_printer_epson.h"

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
  printer.ImprimirItem(Item("2", "60.50"));
  EXPECT_EQ(printer.RETURNCODE.Value(), "0");
  printer.ImprimirPago(Payment("150"));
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
  printer.ImprimirItem(Item("1", "10"));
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

TEST_F(EpsonEmulatorTest, CommandsOutOfPlaceGetTheirReturnCodes) {
  struct Case {
    const char* name;
    std::function<void(FiscalPrinterEpson&)> setup;
    std::function<void(FiscalPrinterEpson&)> command;
    const char* code;
  };
  const Case cases[] = {
      {"item with no open document", [](auto&) {}, [](auto& p) { p.ImprimirItem(Item("1", "1")); },
       "101"},
      {"second open document", [](auto& p) { p.AbrirDocumento(Open("83")); },
       [](auto& p) { p.AbrirDocumento(Open("83")); }, "101"},
      {"payment with no open document", [](auto&) {}, [](auto& p) { p.ImprimirPago(Payment("1")); },
       "101"},
      {"cancel with no open document", [](auto&) {}, [](auto& p) { p.Cancelar(); }, "101"},
      {"unknown command", [](auto&) {}, [](auto& p) { p.Informacion(0, "NoExiste", 0); }, "102"},
      {"empty command name", [](auto&) {}, [](auto& p) { p.Informacion(0, "", 0); }, "102"},
      {"unknown document type", [](auto&) {}, [](auto& p) { p.AbrirDocumento(Open("7")); }, "904"},
      {"ticket closed without items", [](auto& p) { p.AbrirDocumento(Open("83")); },
       [](auto& p) { p.CerrarDocumento(EpsonRecord(kClose)); }, "909"},
      {"item with a quantity that is no number", [](auto& p) { p.AbrirDocumento(Open("83")); },
       [](auto& p) { p.ImprimirItem(Item("dos", "1")); }, "90A"},
      {"amount beyond what the printer holds", [](auto& p) { p.AbrirDocumento(Open("83")); },
       [](auto& p) { p.ImprimirItem(Item("999999999999999", "999999999999999")); }, "901"},
      {"Z report with a document open", [](auto& p) { p.AbrirDocumento(Open("83")); },
       [](auto& p) { p.CerrarJornadaFiscal("Z"); }, "80A"},
      {"unknown report type", [](auto&) {}, [](auto& p) { p.CerrarJornadaFiscal("Q"); }, "818"},
      {"header line out of range", [](auto&) {}, [](auto& p) { p.GetEncabezado(11); }, "216"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EpsonEmulator fresh;
    FiscalPrinterEpson p(fresh);
    p.SetPort(1, 9600);
    c.setup(p);
    p.ObtenerEstado();
    const std::string before = p.STATUSFISCAL.Value();
    const std::size_t sent = fresh.ReceivedCommands().size();
    c.command(p);
    // The first command the method sent; CerrarDocumento sends two more after it.
    FiscalPrinterEpson reader(fresh);
    reader.ProcessAnswer(fresh.ReceivedCommands()[sent].answer);
    EXPECT_EQ(reader.RETURNCODE.Value(), c.code);
    EXPECT_EQ(reader.STATUSFISCAL.Value(), before) << "a rejected command changes nothing";
  }
}

TEST_F(EpsonEmulatorTest, WithoutAPortOnlyThePortStatusComesBack) {
  EpsonEmulator unset;
  FiscalPrinterEpson p(unset);
  EXPECT_EQ(p.ObtenerEstado(), "EstadoPuerto,2");
  EXPECT_EQ(p.ERRORMESSAGE.Trimmed(), "Invalid Port");
  EXPECT_EQ(p.RETURNCODE.Value(), "");
  p.SetPort(1, 9600);
  p.ObtenerEstado();
  EXPECT_EQ(p.ERRORCODE.Trimmed(), "0");
  EXPECT_EQ(p.RETURNCODE.Value(), "0");
}

TEST_F(EpsonEmulatorTest, CancelAndZReportKeepTheirNumbers) {
  printer.AbrirDocumento(Open("83"));
  printer.ImprimirItem(Item("1", "5"));
  printer.Cancelar();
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
  printer.SetEncabezado(line);
  EXPECT_EQ(printer.GetEncabezado(3),
            "EstadoPuerto,0|EstadoFiscal,C000|EstadoImpresora,0000|CodigoRetorno,0|Linea,3|"
            "Texto,Kiosco  la esquina");
}

TEST_F(EpsonEmulatorTest, AbrirCajonShowsTheDrawerOpenInThatAnswer) {
  printer.AbrirCajon();
  EXPECT_EQ(printer.PRINTERFISCAL.Value(), "1000");
  printer.ObtenerEstado();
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
