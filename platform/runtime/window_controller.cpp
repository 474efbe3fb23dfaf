/*
 * Drives one window through its events: Run pulls them from the shared EventRuntime and calls the
 * virtual TakeEvent for each, until CloseLoop sets closing_. The flag is tested between events, so
 * the current one finishes first. Whatever RESPONSE holds after Kill is the result.
 */
#include "platform/runtime/window_controller.h"

namespace kvr {

int WindowController::Init() {
  closing_ = false;
  dead_ = false;
  // A loop that ends without setting RESPONSE thus returns 2.
  RESPONSE = RequestCancelled;
  return Level::Benign;
}

int WindowController::Kill() {
  if (dead_) return Level::Notify;
  dead_ = true;
  return Level::Benign;
}

int WindowController::TakeEvent() {
  const int event = EventRuntime::Instance().CurrentEvent();
  if (event == Event::Accepted) return TakeAccepted();
  if (event >= Event::FirstWindowEvent) return TakeWindowEvent();
  return Level::Benign;
}

int WindowController::TakeWindowEvent() {
  switch (EventRuntime::Instance().CurrentEvent()) {
    case Event::CloseWindow:
    case Event::CloseDown:
      CloseLoop();
      break;
    default:
      break;
  }
  return Level::Benign;
}

int WindowController::TakeAccepted() { return Level::Benign; }

int WindowController::Run() {
  EventRuntime& runtime = EventRuntime::Instance();
  // Saved because the loop moves the current event on: a handler that runs another window gets its
  // own event back afterwards.
  const QueuedEvent outer = runtime.Current();
  if (Init() == Level::Benign) {
    while (!closing_) {
      runtime.Next(window_);
      TakeEvent();
    }
  }
  Kill();
  runtime.RestoreCurrent(outer);
  return static_cast<int>(RESPONSE);
}

void WindowController::Open() {
  if (OPENED != 0) return;
  OPENED = 1;
  window_.Post(Event::OpenWindow);
}

void WindowController::SetAlerts() {
  // Alert keys live on the window itself; nothing further to arm headless.
}

}  // namespace kvr
