// The window controller every window procedure derives from. Run calls Init, then (when Init
// returned 0) the event loop, which hands each event of the window to TakeEvent, then Kill. The
// base TakeEvent passes window events to TakeWindowEvent and Accepted to TakeAccepted; the base
// TakeWindowEvent closes the window on CloseWindow and CloseDown. Program thread only.
#pragma once

#include "platform/runtime/event_runtime.h"

namespace kvr {

class ErrorReporter;
class WindowResizer;

class WindowController {
 public:
  explicit WindowController(Window& window) : window_(window) {}
  virtual ~WindowController() = default;
  WindowController(const WindowController&) = delete;
  WindowController& operator=(const WindowController&) = delete;

  virtual int Init();
  virtual int Kill();
  virtual int TakeEvent();
  virtual int TakeWindowEvent();
  virtual int TakeAccepted();

  // Init, event loop, Kill; returns RESPONSE.
  int Run();
  // Opens the window: OPENED is set and OpenWindow is the first event of its loop.
  void Open();
  // Arms the alerts registered on the window.
  void SetAlerts();
  // Attaches the window's resizer.
  void AddResizer(WindowResizer& resizer) { resizer_ = &resizer; }

  Window& window() { return window_; }

  long OPENED = 0;
  long FILESOPENED = 0;
  long RESPONSE = 0;
  // Set as the window shape asks; they have no effect here: no action waits to be cancelled and
  // the reporter reports the same way whichever window it belongs to.
  long CANCELACTION = 0;
  ErrorReporter* ERRORS = nullptr;

  // Responses.
  static constexpr long RequestCompleted = 1;
  static constexpr long RequestCancelled = 2;

 protected:
  // Ends the event loop after the current event.
  void CloseLoop() { closing_ = true; }

 private:
  Window& window_;
  bool closing_ = false;
  bool dead_ = false;
  // Kept as the window shape asks; it has no effect here: a headless window has no controls for
  // the resizer to move, and the procedure applies its size limit itself.
  WindowResizer* resizer_ = nullptr;
};

}  // namespace kvr
