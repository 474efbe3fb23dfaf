// The hand-over of a second start: a hidden window whose connection sends "[RunOnce]" and the
// copy's command line to 127.0.0.1 port 7777 and closes the window as soon as the message is
// handed over or the connection has failed. Nothing waits for an answer. Program thread only.
#pragma once

#include "spooler/instance_notifier.h"
#include "spooler/procedure_window.h"

namespace kvr {

class RunOnceWindow : public ProcedureWindow {
 public:
  RunOnceWindow(Window& window, ProcedureTracker& tracker, InstanceNotifier& notifier);

 protected:
  int InitBeforeOpen() override;
  void InitAfterAlerts() override;
  int InitLevel() override { return level_; }
  std::optional<int> TakeEventFirst() override;
  void KillAfterBase() override;

 private:
  InstanceNotifier& notifier_;
  int level_ = Level::Benign;
};

// The window's definition.
WindowDefinition RunOnceWindowDefinition();

// Runs the hand-over window until it closes. Start-up calls it with SecondInstance set.
void RunOnce_HandleSecondInstance();

}  // namespace kvr
