#include "platform/runtime/event_runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

namespace kvr {

namespace {

using Clock = std::chrono::steady_clock;

int g_signal_write_fd = -1;
// Set by the signal handler, read by the program thread, and in tests set from other threads.
std::atomic<int> g_stop_pending{0};
// Set by the signal handler before its byte goes into the pipe, cleared before the pipe is
// drained: while it is clear, a look at the signals that would not wait needs no system call.
std::atomic<int> g_signal_arrived{0};
// A SIGHUP not serviced yet: a pass that never waits still notices it between its rows.
std::atomic<int> g_hangup_pending{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch it lock-free");

void OnSignal(int signo) {
  if (signo == SIGTERM || signo == SIGINT) g_stop_pending.store(1);
  if (signo == SIGHUP) g_hangup_pending.store(1);
  g_signal_arrived.store(1);
  if (g_signal_write_fd < 0) return;
  const unsigned char byte = static_cast<unsigned char>(signo);
  const int saved = errno;
  [[maybe_unused]] auto n = write(g_signal_write_fd, &byte, 1);
  errno = saved;
}

}  // namespace

Window::Window(const WindowDefinition& definition)
    : width(definition.width),
      height(definition.height),
      resizable(definition.resizable),
      title_(definition.title) {
  SetTimer(definition.timer);
}

void Window::SetTimer(int hundredths) {
  timer_ = std::max(0, hundredths);
  timer_start_ = Clock::now();
}

std::optional<Clock::time_point> Window::TimerDue() const {
  if (timer_ == 0) return std::nullopt;
  return timer_start_ + std::chrono::milliseconds(10L * timer_);
}

void Window::TimerFired() { timer_start_ = Clock::now(); }

QueuedEvent Window::TakePending() {
  QueuedEvent e = queue_.front();
  queue_.pop_front();
  return e;
}

EventRuntime& EventRuntime::Instance() {
  static EventRuntime runtime;
  return runtime;
}

EventRuntime::EventRuntime() {
  if (pipe2(signal_pipe_, O_CLOEXEC | O_NONBLOCK) == 0) g_signal_write_fd = signal_pipe_[1];
}

void EventRuntime::InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  (void)signal(SIGPIPE, SIG_IGN);
}

bool EventRuntime::StopPending() {
  if (g_hangup_pending.load() != 0) DrainSignals();
  return g_stop_pending.load() != 0;
}

EventRuntime::SessionEndHold::SessionEndHold() { ++Instance().session_end_holds_; }

EventRuntime::SessionEndHold::~SessionEndHold() {
  EventRuntime& runtime = Instance();
  if (--runtime.session_end_holds_ == 0 && runtime.session_ending_) std::_Exit(0);
}

void EventRuntime::RequestStopForTest() { OnSignal(SIGTERM); }

void EventRuntime::SignalForTest(int signo) { OnSignal(signo); }

void EventRuntime::ClearStopForTest() {
  g_signal_arrived.store(0);
  unsigned char bytes[64];
  while (read(signal_pipe_[0], bytes, sizeof bytes) > 0) {
  }
  g_stop_pending.store(0);
  g_hangup_pending.store(0);
  close_down_pending_ = false;
  session_ending_ = false;
}

void EventRuntime::AddSource(EventSource* source) {
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) {
    sources_.push_back(source);
  }
}

void EventRuntime::RemoveSource(EventSource* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void EventRuntime::RememberAppFrame(Window* frame) {
  app_frame_ = frame;
  if (frame != nullptr && close_down_pending_) {
    close_down_pending_ = false;
    frame->Post(Event::CloseDown);
  }
}

bool EventRuntime::AskEndOfSession() {
  const long agreed = ok_to_end_ ? ok_to_end_(0) : 1;
  if (agreed == 0) return false;
  if (end_session_) end_session_(0);
  return true;
}

void EventRuntime::DrainSignals() {
  g_signal_arrived.store(0);
  // Cleared before the bytes are read: a SIGHUP arriving from here on sets it again.
  g_hangup_pending.store(0);
  unsigned char bytes[64];
  for (;;) {
    ssize_t n = read(signal_pipe_[0], bytes, sizeof bytes);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == SIGHUP) {
        if (!AskEndOfSession()) continue;
        // The session ends: no shut-down steps; the system releases what the process holds.
        // Work under way is cut short as a stop cuts it and ends the process when it is done.
        if (session_end_holds_ == 0) std::_Exit(0);
        session_ending_ = true;
        g_stop_pending.store(1);
      } else if (app_frame_ != nullptr) {
        app_frame_->Post(Event::CloseDown);
      } else {
        close_down_pending_ = true;
      }
    }
  }
}

void EventRuntime::Wait(Window& window) {
  std::vector<pollfd> fds;
  fds.push_back({signal_pipe_[0], POLLIN, 0});
  std::vector<std::size_t> first_fd(sources_.size() + 1, 0);
  // Copy: a source may remove itself while it is processed.
  const std::vector<EventSource*> sources = sources_;
  int timeout = -1;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    first_fd[i] = fds.size();
    sources[i]->AddPollFds(fds);
    const int t = sources[i]->TimeoutMs();
    if (t >= 0 && (timeout < 0 || t < timeout)) timeout = t;
  }
  first_fd[sources.size()] = fds.size();
  if (auto due = window.TimerDue()) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now()).count();
    const int t = static_cast<int>(std::max<long long>(0, ms));
    if (timeout < 0 || t < timeout) timeout = t;
  }
  int ready = poll(fds.data(), fds.size(), timeout);
  if (ready < 0 && errno != EINTR) ready = 0;
  if (fds[0].revents & POLLIN) DrainSignals();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (std::find(sources_.begin(), sources_.end(), sources[i]) == sources_.end()) continue;
    std::vector<pollfd> mine(fds.begin() + static_cast<long>(first_fd[i]),
                             fds.begin() + static_cast<long>(first_fd[i + 1]));
    sources[i]->Process(mine);
  }
  if (auto due = window.TimerDue(); due && Clock::now() >= *due) {
    // Only an idle window waits here, so Timer events never pile up behind a busy one.
    window.TimerFired();
    window.Post(Event::Timer);
  }
}

EventRuntime::WaitEnd EventRuntime::WaitUntil(Clock::time_point deadline, std::span<pollfd> fds) {
  // The signal descriptor first, then the caller's; a wait for the signals alone, as the progress
  // callback of every transfer does, stays on the stack.
  pollfd signal_only{signal_pipe_[0], POLLIN, 0};
  // The transfers' progress callbacks look many times an exchange: without a signal, there is
  // nothing to see.
  if (fds.empty() && g_signal_arrived.load() == 0 && Clock::now() >= deadline) {
    return StopPending() ? WaitEnd::kStop : WaitEnd::kDeadline;
  }
  std::vector<pollfd> watched;
  pollfd* all = &signal_only;
  if (!fds.empty()) {
    watched.push_back(signal_only);
    watched.insert(watched.end(), fds.begin(), fds.end());
    all = watched.data();
  }
  for (;;) {
    // A stop already pending still lets the signals be serviced, without waiting.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int timeout =
        StopPending() ? 0 : static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    const int ready = poll(all, fds.size() + 1, timeout);
    // A wait that cannot poll at all ends as if its time were up.
    if (ready < 0 && errno != EINTR) return WaitEnd::kDeadline;
    if (all[0].revents & POLLIN) DrainSignals();
    bool any = false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      fds[i].revents = all[i + 1].revents;
      any = any || fds[i].revents != 0;
    }
    if (StopPending()) return WaitEnd::kStop;
    if (any) return WaitEnd::kReady;
    if (Clock::now() >= deadline) return WaitEnd::kDeadline;
  }
}

QueuedEvent EventRuntime::Next(Window& window) {
  while (!window.HasPending()) Wait(window);
  current_ = window.TakePending();
  return current_;
}

}  // namespace kvr
