/*
 * Runs the program's tray frame. Start-up opens the request table, builds the scan over it, hides
 * the frame and asks for the tray icon; after that each timer event polls the scan, while icon
 * events show the frame or open the menu. Closing only hides the frame until the menu's exit
 * choice has set the quit flag. Tear-down runs backwards: icon, kept answers, scan, table, menu.
 */
#include "spooler/main_window.h"

#include "platform/runtime/win_event.h"
#include "spooler/request_table.h"

namespace kvr {

namespace {

constexpr ProcedureIdentity kMainIdentity = {"Main", "KVRSpooler001", "2024-03-04 09:12",
                                             "2024-11-19 16:40", "2024-11-19 16:41"};
constexpr const char* kTrayIcon = "~PrinterHasar.ico";
constexpr const char* kTrayTip = "Spooler Fiscal";
constexpr const char* kShowSelected = "ShowSelected";
constexpr const char* kHideSelected = "HideSelected";
constexpr const char* kSeparator = "weSeparator";
constexpr const char* kCloseSelected = "CloseSelected";

}  // namespace

WindowDefinition MainWindowDefinition() {
  WindowDefinition definition;
  // \xF3 is the single byte for an accented o in Windows-1252; the escape ends there because "n"
  // is not a hex digit.
  definition.title = "Spooler de Impresi\xF3n";
  definition.width = 115;
  definition.height = 101;
  definition.resizable = false;
  definition.timer = 100;
  return definition;
}

MainWindow::MainWindow(Window& window, ProcedureTracker& tracker, RequestCallees callees)
    : ProcedureWindow(window, tracker, kMainIdentity), callees_(std::move(callees)) {}

void MainWindow::InitFirst() { RequestFileName() = "Request.tps"; }

int MainWindow::InitBeforeOpen() {
  // Failures are reported by the table itself; a fatal one ends the program there. A table
  // that did not open is not scanned.
  RequestRelations* relations = RequestTableRelations();
  const bool opened = relations != nullptr && relations->Open(0) == FileResult::Ok;
  // Set even if the open failed, so that KillAfterBase still closes the relations.
  FILESOPENED = 1;
  RequestAccess* access = RequestTableAccess();
  if (opened && access != nullptr) {
    scan_ = std::make_unique<RequestScan>(*access, window(), callees_);
  }
  // The frame comes up even without a table; scan_ is then null, and both the timer and the
  // tear-down test for that.
  return Level::Benign;
}

void MainWindow::InitAfterOpen() { window().Post(Event::TaskbarLoadIcon); }

void MainWindow::InitAfterRestore() {
  window().SetHide(true);
  TrayMenu.Init();
  TrayMenu.AddItem("Mostrar", kShowSelected);
  TrayMenu.AddItem("Ocultar", kHideSelected);
  TrayMenu.AddItem("-", kSeparator);
  TrayMenu.AddItem("Salir", kCloseSelected);
  // From here on a stop signal has a window to be posted to; KillAfterSave takes it back.
  EventRuntime::Instance().RememberAppFrame(&window());
}

// A dismissed menu matches none of the choices and changes nothing.
void MainWindow::ChooseFromMenu() {
  const std::string choice = TrayMenu.Ask(0, 0);
  if (choice == kShowSelected) {
    ds_ShowWindow(window(), 1);
  } else if (choice == kHideSelected) {
    ds_HideWindow(window());
  } else if (choice == kCloseSelected) {
    // Must be set before the close is handled, or TakeWindowEventOwn would only hide the frame.
    QuitRequested = 1;
    window().Post(Event::CloseWindow);
    window().Post(Event::CloseDown);
  }
}

void MainWindow::TakeEventAfterBase() {
  switch (EventRuntime::Instance().CurrentEvent()) {
    case Event::TaskbarRestart:
      WinTaskbarChangeIcon(window(), kTrayIcon, kTrayTip);
      break;
    case Event::TaskbarLoadIcon:
      WinTaskbarAddIcon(window(), kTrayIcon, kTrayTip);
      break;
    case Event::TaskbarMouseLeftUp:
      ds_ShowWindow(window(), 1);
      break;
    case Event::TaskbarMouseRightUp:
      ChooseFromMenu();
      break;
    default:
      break;
  }
}

std::optional<int> MainWindow::TakeWindowEventOwn() {
  switch (EventRuntime::Instance().CurrentEvent()) {
    case Event::CloseWindow:
      if (QuitRequested == 0) {
        ds_HideWindow(window());
        // Returning a level ends the handling here, so the frame stays open; an empty result lets
        // the event go on to the usual handling.
        return Level::Notify;
      }
      break;
    case Event::Timer:
      if (scan_) scan_->PollRequests();
      break;
    default:
      break;
  }
  return std::nullopt;
}

void MainWindow::KillFirst() {
  if (OPENED != 0) WinTaskbarRemoveIcon(window());
}

void MainWindow::KillAfterBase() {
  // The order matters: the answers are written while the scan exists, and the scan, which works on
  // the table's access object, goes before the table is closed.
  if (scan_) scan_->WriteKeptAnswers(RequestScan::kKeptWriteLimit);
  scan_.reset();
  if (FILESOPENED != 0) {
    if (RequestRelations* relations = RequestTableRelations()) relations->Close(0);
  }
}

void MainWindow::KillAfterSave() {
  TrayMenu.Kill();
  // The frame goes with this window: a stop signalled later must not be posted to it.
  EventRuntime::Instance().RememberAppFrame(nullptr);
}

void Main(const RequestCallees& callees) {
  ProcedureTracker tracker;
  {
    Window frame(MainWindowDefinition());
    MainWindow controller(frame, tracker, callees);
    controller.Run();
  }
}

void Main() { Main(ProgramCallees()); }

}  // namespace kvr
