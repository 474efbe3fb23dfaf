// The program's global objects: built by InitProgramData before the program body runs, in the
// order Hasar printer, Epson printer, debugger, error reporter, settings store, and destroyed by
// KillProgramData in the reverse order. Program thread only.
#pragma once

namespace kvr {

class ErrorReporter;
class FiscalPrinterEpson;
class FiscalPrinterHasar;
class SettingsStore;

// The program's name, as every procedure's enter line gives it.
inline constexpr const char* kApplicationName = "KVRSpooler.EXE";

void InitProgramData();
void KillProgramData();

// Valid between InitProgramData and KillProgramData.
FiscalPrinterHasar& HasarPrinter();
FiscalPrinterEpson& EpsonPrinter();
ErrorReporter& GlobalErrorReporter();
SettingsStore& GlobalSettings();

}  // namespace kvr
