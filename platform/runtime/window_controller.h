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
  WindowResizer* Resizer() const { return resizer_; }

  Window& window() { return window_; }

  long OPENED = 0;
  long FILESOPENED = 0;
  long RESPONSE = 0;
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
  WindowResizer* resizer_ = nullptr;
  bool closing_ = false;
  bool dead_ = false;
};

}  // namespace kvr
