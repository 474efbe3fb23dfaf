// The single-threaded event runtime that stands in for the application runtime's windows, events
// and timers. Each window has its own event queue, a timer in hundredths of a second, a hide
// property and a position; a window procedure runs a (possibly nested) loop that takes the next
// event of its own window. Network objects join the loop as event sources: their file
// descriptors are watched with poll() and they deliver their notifications as events of their
// window. Signals reach the loop through a self-pipe. Program thread only.
#pragma once

#include <poll.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvr {

// Event numbers the program looks at.
namespace Event {
constexpr int Accepted = 1;
constexpr int PreAlertKey = 16;
constexpr int AlertKey = 17;
constexpr int CloseWindow = 513;
constexpr int CloseDown = 514;
constexpr int OpenWindow = 515;
constexpr int Timer = 523;
constexpr int Moved = 560;
constexpr int KeepOnDesktop = 1706;
constexpr int TaskbarRestart = 6781;
constexpr int TaskbarLoadIcon = 6790;
constexpr int TaskbarMouseMove = 6792;
constexpr int TaskbarMouseLeftDown = 6793;
constexpr int TaskbarMouseLeftUp = 6794;
constexpr int TaskbarMouseDoubleClick = 6795;
constexpr int TaskbarMouseRightDown = 6796;
constexpr int TaskbarMouseRightUp = 6797;
// The network kit's notifications for the objects of a window.
constexpr int NetNotify = 4000;
// Window events are those from here up; below are field events such as Accepted.
constexpr int FirstWindowEvent = 0x200;
}  // namespace Event

// Levels returned by window operations.
namespace Level {
constexpr int Benign = 0;
constexpr int Notify = 5;
}  // namespace Level

// Key codes: the virtual-key code plus 256 for Shift, 512 for Ctrl and 1024 for Alt.
constexpr int kCtrlShiftP = 848;

struct QueuedEvent {
  int event = 0;
  int key_code = 0;
};

// What a window definition gives.
struct WindowDefinition {
  std::string title;
  int width = 0;  // dialog units
  int height = 0;
  bool resizable = false;
  int timer = 0;  // hundredths of a second; 0 = no timer
};

class Window {
 public:
  explicit Window(const WindowDefinition& definition);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& Title() const { return title_; }

  // The timer property; setting it restarts the count.
  void SetTimer(int hundredths);
  int TimerValue() const { return timer_; }

  // The hide property.
  void SetHide(bool hide) { hide_ = hide; }
  bool Hidden() const { return hide_; }

  int x = 0, y = 0, width = 0, height = 0;
  bool maximized = false, minimized = false;
  bool resizable = false;
  bool in_front = false;
  long help_id = 0;
  int alert_slot_255 = 0;
  std::vector<int> alert_keys;
  std::vector<int> alerted_messages;  // Windows messages delivered to the window as events
  bool mouse_wheel_alerted = false;

  // Events waiting for this window's loop.
  void Post(int event, int key_code = 0) { queue_.push_back({event, key_code}); }
  bool HasPending() const { return !queue_.empty(); }
  QueuedEvent TakePending();

  // When the next Timer event is due, or none.
  std::optional<std::chrono::steady_clock::time_point> TimerDue() const;
  void TimerFired();

 private:
  std::string title_;
  int timer_ = 0;
  bool hide_ = false;
  std::chrono::steady_clock::time_point timer_start_;
  std::deque<QueuedEvent> queue_;
};

// Something with file descriptors or a deadline that the loop watches on a window's behalf.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // The descriptors to watch now (events set, revents ignored).
  virtual void AddPollFds(std::vector<pollfd>& fds) = 0;
  // Milliseconds until the source wants to run even without activity; -1 for none.
  virtual int TimeoutMs() = 0;
  // Called after poll() with the descriptors this source added (revents filled) — also when
  // none is ready but the time-out passed.
  virtual void Process(const std::vector<pollfd>& fds) = 0;
};

class EventRuntime {
 public:
  static EventRuntime& Instance();

  // Posts an event to a window (PostEvent).
  void PostEvent(int event, Window& window, int key_code = 0) { window.Post(event, key_code); }

  // Blocks until the next event of `window` and returns it; the current event and key code are
  // then those of the returned event. Other windows' events stay queued.
  QueuedEvent Next(Window& window);

  int CurrentEvent() const { return current_.event; }
  int CurrentKeyCode() const { return current_.key_code; }
  void ClearKeyCode() { current_.key_code = 0; }
  // A nested loop puts back the event of the loop around it when it ends.
  QueuedEvent Current() const { return current_; }
  void RestoreCurrent(QueuedEvent event) { current_ = event; }

  void AddSource(EventSource* source);
  void RemoveSource(EventSource* source);

  // The application frame, which receives CloseDown on SIGTERM and SIGINT.
  void RememberAppFrame(Window* frame);

  // End-of-session handlers (SIGHUP): the first answers whether the session may end; the second
  // is told that it ends. The process then ends with exit code 0, without the shut-down steps: at
  // once, or, while work holds the end (SessionEndHold), when that work is done.
  void SetOkToEndSessionHandler(std::function<long(long)> handler) {
    ok_to_end_ = std::move(handler);
  }
  void SetEndSessionHandler(std::function<void(long)> handler) {
    end_session_ = std::move(handler);
  }

  // Installs the signal handlers (once, at start-up).
  void InstallSignalHandlers();

  // A stop is pending once SIGTERM or SIGINT has arrived, even before the loop has seen it, and
  // once the end of the session has been agreed to while work holds it. Work that can take long
  // (a pass over many rows, a blocking exchange, a busy wait) asks this between steps and ends
  // early, so that the shut-down starts promptly. A SIGHUP that has arrived is serviced here
  // first, so that the end of the session needs no turn of the loop either.
  bool StopPending();

  // Why WaitUntil returned.
  enum class WaitEnd { kReady, kDeadline, kStop };
  // The one wait outside the loop: blocks until one of `fds` is ready (revents filled), the
  // deadline has come, or a stop is pending, and meanwhile does with a signal what the loop
  // would: SIGHUP ends the session, SIGTERM and SIGINT post CloseDown to the frame and make the
  // stop pending. A deadline that has passed still looks once at the descriptors and the
  // signals, without waiting.
  WaitEnd WaitUntil(std::chrono::steady_clock::time_point deadline, std::span<pollfd> fds = {});

  // For tests: a stop as SIGTERM makes it, and the state before it.
  void RequestStopForTest();
  void ClearStopForTest();
  // For tests: a signal as its handler takes it (SIGTERM, SIGINT, SIGHUP), to be serviced by the
  // loop or a wait.
  void SignalForTest(int signo);

  // For tests: runs the end-of-session protocol as SIGHUP does, without ending the process;
  // returns whether the session was allowed to end.
  bool AskEndOfSession();

  // Held by work that the end of the session must let finish: a row carried out and written
  // back. A SIGHUP agreed to meanwhile makes a stop pending instead of ending the process, so
  // the work's exchanges are cut short as a stop cuts them; the process ends when the last hold
  // is let go. Program thread only.
  class SessionEndHold {
   public:
    SessionEndHold();
    ~SessionEndHold();
    SessionEndHold(const SessionEndHold&) = delete;
    SessionEndHold& operator=(const SessionEndHold&) = delete;
  };
  // Whether the end of the session has been agreed to and waits for the work that holds it.
  bool SessionEnding() const { return session_ending_; }

 private:
  EventRuntime();
  void Wait(Window& window);
  void DrainSignals();

  QueuedEvent current_;
  std::vector<EventSource*> sources_;
  Window* app_frame_ = nullptr;
  bool close_down_pending_ = false;
  int signal_pipe_[2] = {-1, -1};
  std::function<long(long)> ok_to_end_;
  std::function<void(long)> end_session_;
  int session_end_holds_ = 0;
  bool session_ending_ = false;
};

}  // namespace kvr
