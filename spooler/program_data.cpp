/*
 * Holds the program's long-lived objects in one function-local static and hands out references to
 * them. InitProgramData fills the pointers, the accessors dereference them unchecked, and
 * KillProgramData empties them in reverse. An accessor called outside that span would dereference
 * a null pointer.
 */
#include "spooler/program_data.h"

#include <memory>

#include "fiscal/epson_emulator.h"
#include "fiscal/fiscal_printer_epson.h"
#include "fiscal/fiscal_printer_hasar.h"
#include "fiscal/http_hasar_library.h"
#include "platform/runtime/error_reporter.h"
#include "platform/runtime/settings_store.h"
#include "platform/runtime/trace.h"

namespace kvr {

namespace {

struct ProgramData {
  // In construction order; destroyed in the reverse order.
  std::unique_ptr<HttpHasarLibrary> hasar_library;
  std::unique_ptr<FiscalPrinterHasar> hasar;
  std::unique_ptr<EpsonEmulator> epson_library;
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
  data.hasar_library = std::make_unique<HttpHasarLibrary>();
  // Each printer is built on a reference to its library, so the library has to be created first
  // and destroyed after the printer.
  data.hasar = std::make_unique<FiscalPrinterHasar>(*data.hasar_library);
  data.epson_library = std::make_unique<EpsonEmulator>(EpsonEmulator::LogFileFromEnvironment(),
                                                       EpsonEmulator::kStateFile);
  data.epson = std::make_unique<FiscalPrinterEpson>(*data.epson_library);
  GlobalDebug();  // the debugger object comes into being here
  data.errors = std::make_unique<ErrorReporter>();
  data.settings = std::make_unique<SettingsStore>();
}

// Explicit resets fix the moment of destruction; left to the static, the objects would live until
// the process exits. A second call finds the pointers null and does nothing.
void KillProgramData() {
  ProgramData& data = Data();
  data.settings.reset();
  data.errors.reset();
  data.epson.reset();
  data.epson_library.reset();
  data.hasar.reset();
  data.hasar_library.reset();
}

FiscalPrinterHasar& HasarPrinter() { return *Data().hasar; }
FiscalPrinterEpson& EpsonPrinter() { return *Data().epson; }
ErrorReporter& GlobalErrorReporter() { return *Data().errors; }
SettingsStore& GlobalSettings() { return *Data().settings; }

}  // namespace kvr
