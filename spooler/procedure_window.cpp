/*
 * Runs the fixed sequence of a window procedure from opening to closing, calling a derived class's
 * hooks between the steps. Init names the procedure to the error reporter, opens the window,
 * registers the alerts and restores the saved position; Kill undoes this and saves the position.
 * TakeEvent wraps the base handling and adds the desktop check and the information window. The
 * global reporter and settings store must exist from Init until Kill has returned.
 */
#include "spooler/procedure_window.h"

#include <array>

#include "platform/runtime/error_reporter.h"
#include "platform/runtime/settings_store.h"
#include "platform/runtime/win_event.h"
#include "spooler/program_data.h"

namespace kvr {

namespace {

// Alt alone, F10, Ctrl+F10, Shift+F10, Ctrl+Shift+F10, Alt+Space: registered so that the
// platform leaves them to the window; nothing reacts to them.
constexpr std::array<int, 6> kAlertKeys = {1024, 121, 633, 377, 889, 1056};
// The system asks whether the session may end.
constexpr int kQueryEndSession = 17;

}  // namespace

int ProcedureWindow::Init() {
  tracker_.Init(GlobalDebug(), identity_.procedure, identity_.module, kApplicationName,
                identity_.modified);
  InitFirst();
  GlobalErrorReporter().SetProcedureName(identity_.procedure, false);
  // A level other than Benign, here or from InitBeforeOpen, leaves before Open, so no alert is
  // registered and no position restored.
  if (int level = WindowController::Init(); level != Level::Benign) return level;
  ERRORS = &GlobalErrorReporter();
  if (int level = InitBeforeOpen(); level != Level::Benign) return level;
  Open();
  InitAfterOpen();
  for (int key : kAlertKeys) RegisterAlertKey(window(), key);
  AlertMouseWheel(window());
  WinAlert(window(), kQueryEndSession);
  window().alert_slot_255 = kCtrlShiftP;
  InitAfterAlerts();
  GlobalSettings().RestoreWindow(identity_.procedure, window());
  InitAfterRestore();
  SetAlerts();
  InitAfterSetAlerts();
  return InitLevel();
}

int ProcedureWindow::TakeEvent() {
  if (auto level = TakeEventFirst()) return *level;
  const int level = WindowController::TakeEvent();
  TakeEventAfterBase();
  EventRuntime& runtime = EventRuntime::Instance();
  const int event = runtime.CurrentEvent();
  if (event == Event::KeepOnDesktop || event == Event::Moved) ds_VisibleOnDesktop(window());
  if (runtime.CurrentKeyCode() == kCtrlShiftP) {
    // Returns with the key code still set, so that a later event carrying the same key can open
    // the information window.
    if (event == Event::PreAlertKey) return Level::Notify;
    const UltimateDebug& debug = GlobalDebug();
    const std::string label = debug.AppTypeLabel("EXE", "KVRSpooler");
    // The information window clears the key code as it opens and closes: once per press.
    runtime.ClearKeyCode();
    debug.ShowProcedureInfo(identity_.procedure, label, window().help_id, identity_.created,
                            identity_.modified, identity_.compiled);
    runtime.ClearKeyCode();
    return Level::Notify;
  }
  return level;
}

int ProcedureWindow::TakeWindowEvent() {
  const int event = EventRuntime::Instance().CurrentEvent();
  // Set before the procedure's own hook and the base handling, so both already find the request
  // cancelled.
  if (event == Event::CloseDown) {
    CANCELACTION = 0;
    RESPONSE = RequestCancelled;
  }
  if (auto level = TakeWindowEventOwn()) return *level;
  const int level = WindowController::TakeWindowEvent();
  // The posted event comes back through TakeEvent, which then runs the desktop check on the opened
  // window. A level from TakeWindowEventOwn skips this post.
  if (event == Event::OpenWindow) window().Post(Event::KeepOnDesktop);
  return level;
}

int ProcedureWindow::Kill() {
  KillFirst();
  if (OPENED != 0) WinAlertRemoveAll(window());
  // A level from the base Kill ends here: the position is not saved and the reporter's procedure
  // name is not reset.
  if (int level = WindowController::Kill(); level != Level::Benign) return level;
  KillAfterBase();
  if (OPENED != 0) GlobalSettings().SaveWindow(identity_.procedure, window());
  KillAfterSave();
  GlobalErrorReporter().SetProcedureName("", true);
  return Level::Benign;
}

}  // namespace kvr
