#include "spooler/run_once_window.h"

#include "spooler/run_spooler.h"

namespace kvr {

namespace {

constexpr ProcedureIdentity kRunOnceIdentity = {"RunOnce_HandleSecondInstance", "KVRSpooler004",
                                                "2024-03-04 09:20", "2024-06-12 11:05",
                                                "2024-11-19 16:41"};
constexpr const char* kLoopback = "127.0.0.1";
constexpr int kHandOverPort = 7777;
constexpr long kOpenTimeout = 100;  // hundredths: one second

}  // namespace

WindowDefinition RunOnceWindowDefinition() {
  WindowDefinition definition;
  definition.title = "RunOnce - HandleSecondInstance";
  definition.width = 193;
  definition.height = 64;
  definition.resizable = false;
  definition.timer = 0;
  return definition;
}

RunOnceWindow::RunOnceWindow(Window& window, ProcedureTracker& tracker, InstanceNotifier& notifier)
    : ProcedureWindow(window, tracker, kRunOnceIdentity), notifier_(notifier) {}

int RunOnceWindow::InitBeforeOpen() {
  // Only a second copy has anything to hand over; the window opens either way but only then runs.
  level_ = SecondInstance != 0 ? Level::Benign : Level::Notify;
  return Level::Benign;
}

void RunOnceWindow::InitAfterAlerts() {
  window().SetHide(true);
  notifier_.SUPPRESSERRORMSG = 1;
  notifier_.Init(0);
  notifier_.ASYNCOPENUSE = 1;
  notifier_.ASYNCOPENTIMEOUT = kOpenTimeout;
  notifier_.Open(kLoopback, kHandOverPort);
}

std::optional<int> RunOnceWindow::TakeEventFirst() {
  notifier_.TakeEvent();
  return std::nullopt;
}

void RunOnceWindow::KillAfterBase() { notifier_.Kill(); }

void RunOnce_HandleSecondInstance() {
  ProcedureTracker tracker;
  {
    Window window(RunOnceWindowDefinition());
    InstanceNotifier notifier(window);
    RunOnceWindow controller(window, tracker, notifier);
    controller.Run();
  }
}

}  // namespace kvr
