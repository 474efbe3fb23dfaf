// The tray frame: a hidden application frame with a tray icon and menu, whose timer drives the
// request scan about once a second. Its close box only hides it; "Salir" or a CloseDown event
// ends it. Program thread only.
#pragma once

#include <memory>

#include "platform/runtime/popup_menu.h"
#include "spooler/procedure_window.h"
#include "spooler/request_callees.h"
#include "spooler/request_scan.h"

namespace kvr {

class MainWindow : public ProcedureWindow {
 public:
  MainWindow(Window& window, ProcedureTracker& tracker, RequestCallees callees);

  int TakeAccepted() override { return WindowController::TakeAccepted(); }

  long QuitRequested = 0;
  PopupMenu TrayMenu;

 protected:
  void InitFirst() override;
  int InitBeforeOpen() override;
  void InitAfterOpen() override;
  void InitAfterRestore() override;
  void TakeEventAfterBase() override;
  std::optional<int> TakeWindowEventOwn() override;
  void KillFirst() override;
  void KillAfterBase() override;
  void KillAfterSave() override;

 private:
  void ChooseFromMenu();

  RequestCallees callees_;
  std::unique_ptr<RequestScan> scan_;
};

// The frame's definition.
WindowDefinition MainWindowDefinition();

// Runs the tray frame until it closes.
void Main();
// The same with other callees (tests).
void Main(const RequestCallees& callees);

}  // namespace kvr
