#include "spooler/run_spooler.h"

#include <cstdlib>

#include "fiscal/fiscal_printer_epson.h"
#include "platform/data/text.h"
#include "platform/net/net_debug.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/error_reporter.h"
#include "platform/runtime/event_runtime.h"
#include "platform/runtime/instance_lock.h"
#include "platform/runtime/settings_store.h"
#include "platform/runtime/trace.h"
#include "platform/runtime/win_event.h"
#include "spooler/epson_document_type.h"
#include "spooler/main_window.h"
#include "spooler/program_data.h"
#include "spooler/request_table.h"
#include "spooler/run_once_window.h"

namespace kvr {

long SecondInstance = 0;

namespace {

constexpr const char* kSettingsFile = "./KVRSpooler.INI";
constexpr const char* kTemplateLine = "[Nettalk Template] NetTalk Template version 11.11";
constexpr const char* kToolsLine = "[Nettalk Template] Built with the C++20 tool chain (g++/CMake)";
constexpr const char* kObjectLine = "[Nettalk Template] NetTalk Object version 11.11";
constexpr const char* kClassLine = "[Nettalk Template] Class library chain: ABC";
constexpr const char* kClosingLine =
    "[Nettalk Template] Closing Down NetTalk (Object) version 11.11";

struct ThreadData {
  unsigned char request = 0;
  unsigned char response = 0;
  long navigation = 0;
};

thread_local ThreadData t_thread;

bool BannerWanted() {
  if (!CommandLineValue("/netnolog").empty()) return false;
  for (const char* name : {"/nettalklog", "/nettalklogerrors", "/neterrors", "/netall"}) {
    if (!CommandLineValue(name).empty()) return true;
  }
  return false;
}

long ReadFiscalNumber(const char* key) {
  const std::string text = ReadIniValue("FISCAL", key, "1", kSettingsFile);
  return ToWholeNumber(text);
}

}  // namespace

CString<1024>& InstanceMutexName() {
  static CString<1024> name;
  return name;
}

InstanceLock& InstanceMutex() {
  static InstanceLock lock;
  return lock;
}

void InitThreadData() {
  t_thread.request = 0;
  t_thread.response = 0;
  t_thread.navigation = 0;
}

// The program starts no thread of its own: the first thread's tear-down disposes of the table.
void KillThreadData() { TeardownRequestTable(); }

long OnShutdownQuery(long /*flag*/) { return 1; }

void OnShutdownNotice(long /*flag*/) {}

void RunSpooler() {
  // The settings store on the settings file, and the request table's objects (Main opens the
  // table). The error reporter already stands: the program's data built it.
  GlobalSettings().Init(kSettingsFile);
  SetupRequestTable();

  // The [FISCAL] settings go to the fiscal libraries, which read them from their command line
  // from now on.
  FiscalSettings fiscal;
  fiscal.Messages = ReadFiscalNumber("MESSAGES");
  fiscal.Progress = ReadFiscalNumber("PROGRESS");
  fiscal.InDebug = ReadFiscalNumber("DEBUG");
  fiscal.DireccionIp = ReadIniValue("FISCAL", "URL", "", kSettingsFile);
  SetCommandLine(fiscal.CommandLine());

  // Trace lines go to the debug output only.
  UltimateDebug& debugger = GlobalDebug();
  debugger.DEBUGOFF = 0;
  debugger.DEBUGPREFIX = "!";
  debugger.SAVETOFILE = 0;
  debugger.SAVETOJSON = 0;
  debugger.DEBUGNOCR = 1;

  // The Epson printer sits on port 1 at 9600 baud; its answer is not looked at.
  EpsonPrinter().SetPort(1, 9600);
  // A document the run before left open goes on as if the program had not stopped: its items
  // keep their layout and its close reads its own number.
  FollowOpenEpsonDocument(EpsonPrinter());

  // The network kit's start banner, when its log switches ask for one.
  const bool banner = BannerWanted();
  if (banner) {
    NetDebugTrace(kTemplateLine);
    NetDebugTrace(kToolsLine);
    NetDebugTrace(kObjectLine);
    NetDebugTrace(kClassLine);
  }

  // One copy per session: a second copy hands over to the running one and ends.
  InstanceMutexName() = "KVRSpooler";
  if (InstanceMutex().Create(InstanceMutexName().Value()) == InstanceLock::Outcome::AlreadyExists) {
    SecondInstance = 1;
    InstanceMutex().Release();
    RunOnce_HandleSecondInstance();
    NetCloseCallBackWindow();
    std::exit(0);
  }

  // The default window icon and the end-of-session handlers.
  SetDefaultWindowIcon("PrinterHasar.ico");
  EventRuntime& runtime = EventRuntime::Instance();
  runtime.SetOkToEndSessionHandler(OnShutdownQuery);
  runtime.SetEndSessionHandler(OnShutdownNotice);

  // The tray frame runs the program until it closes.
  Main();

  // Shut-down: settings written, the single-instance lock released, the network kit's window
  // closed, its closing banner, the settings store released.
  GlobalSettings().Flush();
  InstanceMutex().Release();
  NetCloseCallBackWindow();
  if (banner) {
    NetDebugTrace(kTemplateLine);
    NetDebugTrace(kToolsLine);
    NetDebugTrace(kClosingLine);
  }
  GlobalSettings().Kill();
}

}  // namespace kvr
