// The shape every window procedure shares: the trace of its start, the error reporter's list
// of procedures, the alert keys, the window position kept in the settings file, the desktop
// check, the procedure-information window on Ctrl+Shift+P and the handling of CloseDown. A
// procedure's window class derives from ProcedureWindow and fills in only its own steps through
// the hooks, which run at their fixed places. Program thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/runtime/trace.h"
#include "platform/runtime/window_controller.h"

namespace kvr {

// Fixed names and stamps of one window procedure.
struct ProcedureIdentity {
  const char* procedure;  // also the settings section
  const char* module;
  const char* created;
  const char* modified;
  const char* compiled;
};

class ProcedureWindow : public WindowController {
 public:
  ProcedureWindow(Window& window, ProcedureTracker& tracker, const ProcedureIdentity& identity)
      : WindowController(window), tracker_(tracker), identity_(identity) {}

  int Init() final;
  int Kill() final;
  int TakeEvent() final;
  int TakeWindowEvent() final;

 protected:
  // Init: before the error reporter learns the procedure's name; before the window opens; right
  // after it opens; after the alert set-up; after the position is restored; after SetAlerts.
  // A non-zero level from InitBeforeOpen stops Init there.
  virtual void InitFirst() {}
  virtual int InitBeforeOpen() { return Level::Benign; }
  virtual void InitAfterOpen() {}
  virtual void InitAfterAlerts() {}
  virtual void InitAfterRestore() {}
  virtual void InitAfterSetAlerts() {}
  // Init: the level returned once every step has run; anything but 0 keeps the window from
  // running (Kill still follows).
  virtual int InitLevel() { return Level::Benign; }
  // TakeEvent: the network object first; a level ends the event there.
  virtual std::optional<int> TakeEventFirst() { return std::nullopt; }
  // TakeEvent: after the base handling.
  virtual void TakeEventAfterBase() {}
  // TakeWindowEvent: the procedure's own handling; a level is returned at once, without the
  // base handling.
  virtual std::optional<int> TakeWindowEventOwn() { return std::nullopt; }
  // Kill: first; right after the base Kill; after the position is saved.
  virtual void KillFirst() {}
  virtual void KillAfterBase() {}
  virtual void KillAfterSave() {}

 private:
  ProcedureTracker& tracker_;
  ProcedureIdentity identity_;
};

}  // namespace kvr
