/*
 * Runs one client TCP connection as a small state machine: closed, connecting, open. Open starts a
 * non-blocking connect, and its outcome reaches ConnectFinished either from the wait inside a
 * synchronous Open or from the Watcher that the event loop polls. Bytes to send collect in
 * output_, which WriteSome drains for Send, the Watcher and Kill alike. Failures pass through
 * Report, which calls ErrorTrap directly for a synchronous open and otherwise queues a
 * notification and posts a window event, so TakeEvent must see the window's events for callbacks
 * to run.
 */
#include "platform/net/net_simple.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/net/net_debug.h"
#include "platform/runtime/trace.h"

namespace kvr {

namespace {

using Clock = std::chrono::steady_clock;

// How long Kill keeps writing what a slow reader has not taken yet.
constexpr std::chrono::milliseconds kKillFlushTime{1000};

// Error lines pass at any level but None, the rest only at Everything.
void Log(NetLogLevel needed, const std::string& line) {
  const NetLogLevel level = NetLogSwitches();
  if (level == NetLogLevel::None) return;
  if (needed == NetLogLevel::Everything && level != NetLogLevel::Everything) return;
  NetDebugTrace("[NetSimple] " + line);
}

int MillisecondsUntil(Clock::time_point deadline) {
  // Rounding up keeps a remainder of 0.4 ms from becoming a zero timeout and a busy loop. A passed
  // deadline gives 0, since poll takes a negative timeout as endless.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

int SocketError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it, so the result of a finished connect can be fetched only once.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

NetSimple::NetSimple(Window& window) : window_(window), watcher_(*this) {}

// Kill takes the watcher out of the event loop before the object goes. A failure during its flush
// is queued under "Send", so no virtual ErrorTrap is called from the destructor.
NetSimple::~NetSimple() { Kill(); }

void NetSimple::Init(long /*mode*/) {
  // Only the client exists here; a server would need a listening socket nothing asks for.
  ERROR = 0;
}

void NetSimple::Open(std::string_view server, int port) {
  // Opening again drops the previous connection and its unsent bytes without the flush that Kill
  // does.
  CloseSocket();
  output_.clear();
  ERROR = 0;
  const std::string host(server);
  Log(NetLogLevel::Everything, "Open " + host + ":" + std::to_string(port));

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (lookup != 0 || found == nullptr) {
    // getaddrinfo has its own error codes, which strerror cannot explain, so this path sets an
    // errno value by hand and bypasses Fail.
    ERROR = EHOSTUNREACH;
    Report(std::string("The address cannot be resolved: ") + gai_strerror(lookup), "Open");
    return;
  }
  fd_ = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int result = -1;
  // errno is saved right after each call, because freeaddrinfo may change it.
  int error = errno;
  if (fd_ >= 0) {
    result = connect(fd_, found->ai_addr, found->ai_addrlen);
    error = errno;
  }
  freeaddrinfo(found);
  if (fd_ < 0) {
    Fail(error, "Open");
    return;
  }
  // Hundredths of a second become milliseconds: 900 gives 9000 ms, and a negative setting counts
  // as 0. The watcher reads this deadline as soon as the state is Connecting.
  open_deadline_ = Clock::now() + std::chrono::milliseconds(10L * std::max(0L, ASYNCOPENTIMEOUT));
  if (result == 0) {
    ConnectFinished(0);
  } else if (error == EINPROGRESS) {
    state_ = State::Connecting;
    Watch(true);
  } else {
    ConnectFinished(error);
  }
  if (ASYNCOPENUSE != 0) return;
  // A synchronous open waits here for the outcome.
  while (state_ == State::Connecting) {
    pollfd one{fd_, POLLOUT, 0};
    const int ready = poll(&one, 1, MillisecondsUntil(open_deadline_));
    // After a signal the wait resumes with the time still left, as the deadline is fixed.
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) {
      ConnectFinished(SocketError(fd_));
    } else if (Clock::now() >= open_deadline_) {
      ConnectFinished(ETIMEDOUT);
    }
  }
}

void NetSimple::ConnectFinished(int error) {
  if (error == 0) {
    state_ = State::Open;
    Watch(true);
    Log(NetLogLevel::Everything, "Connected");
    if (ASYNCOPENUSE != 0) Notify({NetPacketType::AsyncOpenSuccessful, "", ""});
    return;
  }
  // Closing first means Connected() is already false when ErrorTrap runs.
  CloseSocket();
  Fail(error, "Open");
}

void NetSimple::Fail(int error, std::string_view function_name) {
  ERROR = error;
  Report(std::strerror(error), function_name);
}

void NetSimple::Report(std::string error_text, std::string_view function_name) {
  // Only a synchronous open reports at once; everything else comes through the window.
  if (function_name == "Open" && ASYNCOPENUSE == 0) {
    ErrorTrap(error_text, function_name);
  } else {
    Notify({0, std::move(error_text), std::string(function_name)});
  }
}

void NetSimple::Notify(Notification notification) {
  pending_.push_back(std::move(notification));
  EventRuntime::Instance().PostEvent(Event::NetNotify, window_);
}

void NetSimple::Send() {
  if (state_ != State::Open) {
    Fail(ENOTCONN, "Send");
    return;
  }
  // A negative length sends nothing new, and one beyond the field's width is cut to it.
  const long length = std::clamp<long>(PACKET.BINDATALEN, 0, decltype(PACKET.BINDATA)::kWidth);
  // New bytes go behind those still waiting, which keeps the order of the Send calls.
  output_.append(PACKET.BINDATA.Value(), 0, static_cast<std::size_t>(length));
  Log(NetLogLevel::Everything, "Send " + std::to_string(length) + " bytes");
  WriteSome();
}

bool NetSimple::WriteSome() {
  while (!output_.empty()) {
    // MSG_NOSIGNAL turns a write to an ended connection into EPIPE; without it SIGPIPE would by
    // default end the program.
    const ssize_t written = send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL);
    if (written > 0) {
      output_.erase(0, static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // A short write only means the socket is full for now; the loop writes the rest.
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    const int error = written < 0 ? errno : EPIPE;
    output_.clear();
    CloseSocket();
    Fail(error, "Send");
    return false;
  }
  return true;
}

void NetSimple::Kill() {
  if (fd_ >= 0 && state_ == State::Open && !output_.empty()) {
    // The deadline is set once for the whole flush, so each further wait gets only what remains of
    // it.
    const auto deadline = Clock::now() + kKillFlushTime;
    while (!output_.empty() && fd_ >= 0) {
      pollfd one{fd_, POLLOUT, 0};
      const int ready = poll(&one, 1, MillisecondsUntil(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        Log(NetLogLevel::Errors, "Kill: " + std::to_string(output_.size()) +
                                     " bytes not taken by the peer in time, dropped");
        break;
      }
      if (!WriteSome()) break;
    }
  }
  if (fd_ >= 0) {
    // Unread input would turn the close into a reset, which can cost the peer our last bytes.
    char discard[4096];
    // Reads at most 64 times 4096 bytes (262144) and never waits, so a peer that keeps sending
    // cannot hold up the close.
    for (int i = 0; i < 64 && recv(fd_, discard, sizeof discard, MSG_DONTWAIT) > 0; ++i) {
    }
    Log(NetLogLevel::Everything, "Closed");
  }
  CloseSocket();
  output_.clear();
  // This also discards a failure queued by the flush above. An event already posted finds the
  // queue empty in TakeEvent and is ignored.
  pending_.clear();
}

void NetSimple::CloseSocket() {
  // This can run inside Watcher::Process, so RemoveSource may be called while the loop is serving
  // this very source.
  Watch(false);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  state_ = State::Closed;
}

void NetSimple::Watch(bool on) {
  if (on == watched_) return;
  watched_ = on;
  if (on) {
    EventRuntime::Instance().AddSource(&watcher_);
  } else {
    EventRuntime::Instance().RemoveSource(&watcher_);
  }
}

void NetSimple::TakeEvent() {
  if (EventRuntime::Instance().CurrentEvent() != Event::NetNotify || pending_.empty()) return;
  // One notification per event: several objects of one window each take their own.
  Notification notification = std::move(pending_.front());
  // The entry is removed before the callback, which may itself call Open, Send or Kill and change
  // the queue.
  pending_.pop_front();
  if (notification.packet_type != 0) {
    PACKET.PACKETTYPE = notification.packet_type;
    // Process sees the same PACKET that Send reads, so outgoing data prepared earlier is lost here
    // and must be filled in again.
    PACKET.BINDATA.Clear();
    PACKET.BINDATALEN = 0;
    Process();
  } else {
    ErrorTrap(notification.error_text, notification.function_name);
  }
}

void NetSimple::ErrorTrap(std::string_view error_text, std::string_view function_name) {
  Log(NetLogLevel::Errors, std::string(function_name) + ": " + std::string(error_text));
  if (SUPPRESSERRORMSG != 0) return;
  // Headless, the kit's message box is a trace line.
  Trace("NetTalk Error: " + std::string(error_text) + " (" + std::string(function_name) + ")");
}

void NetSimple::Watcher::AddPollFds(std::vector<pollfd>& fds) {
  NetSimple& o = owner_;
  if (o.fd_ < 0) return;
  // An idle open connection is left out: its socket is nearly always writable and would wake the
  // loop without end.
  if (o.state_ == State::Connecting || (o.state_ == State::Open && !o.output_.empty())) {
    fds.push_back({o.fd_, POLLOUT, 0});
  }
}

int NetSimple::Watcher::TimeoutMs() {
  if (owner_.state_ != State::Connecting) return -1;
  return MillisecondsUntil(owner_.open_deadline_);
}

void NetSimple::Watcher::Process(const std::vector<pollfd>& fds) {
  NetSimple& o = owner_;
  // A refused connect also counts as ready, through POLLERR or POLLHUP; SocketError then tells
  // success from failure. Readiness is tested before the deadline, so a connect that finishes just
  // in time still wins.
  const bool ready = !fds.empty() && fds.front().revents != 0;
  if (o.state_ == State::Connecting) {
    if (ready) {
      o.ConnectFinished(SocketError(o.fd_));
    } else if (Clock::now() >= o.open_deadline_) {
      o.ConnectFinished(ETIMEDOUT);
    }
  } else if (o.state_ == State::Open && ready) {
    o.WriteSome();
  }
}

}  // namespace kvr
