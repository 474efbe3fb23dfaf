#include "spooler/program_data.h"

#include <memory>

#include "fiscal/epson_emulator.h"
#include "fiscal/fiscal_printer_epson.h"
#include "platform/error_reporter.h"
#include "platform/settings_store.h"
#include "platform/trace.h"

namespace kvr {

namespace {

struct ProgramData {
  // In construction order; destroyed in the reverse order.
  std::unique_ptr<FiscalPrinterEpson> epson;
  std::unique_ptr<ErrorReporter> errors;
  std::unique_ptr<SettingsStore> settings;
};

ProgramData& Data() {
  static ProgramData data;
  return data;
}

}  // namespace

void InitProgramData() {
  ProgramData& data = Data();
  // Second, after the Hasar printer.
  data.epson = std::make_unique<FiscalPrinterEpson>(ProgramEpsonLibrary());
  GlobalDebug();  // the debugger object comes into being here
  data.errors = std::make_unique<ErrorReporter>();
  data.settings = std::make_unique<SettingsStore>();
}

void KillProgramData() {
  ProgramData& data = Data();
  data.settings.reset();
  data.errors.reset();
  data.epson.reset();
}

FiscalPrinterEpson& EpsonPrinter() { return *Data().epson; }
ErrorReporter& GlobalErrorReporter() { return *Data().errors; }
SettingsStore& GlobalSettings() { return *Data().settings; }

}  // namespace kvr
