// The network kit's TCP connection (NetSimple) as a client on POSIX sockets. The open is a
// non-blocking connect that the event loop watches; its outcome, like every notification of the
// object, arrives as an event of the object's window, and the window hands its events to
// TakeEvent, which calls Process or ErrorTrap. Send never blocks: what the socket does not take
// at once is written as the loop runs, and Kill writes what is left (for a bounded time) before
// it closes. Owns its socket; program thread only.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

#include "platform/data/fixed_string.h"
#include "platform/runtime/event_runtime.h"

namespace kvr {

// Notification types in PACKET.PACKETTYPE.
namespace NetPacketType {
constexpr long AsyncOpenSuccessful = 7;
}  // namespace NetPacketType

struct NetSimplePacket {
  long PACKETTYPE = 0;
  FixedString<16384> BINDATA;
  long BINDATALEN = 0;
};

class NetSimple {
 public:
  // Notifications go to `window`, which must outlive the object.
  explicit NetSimple(Window& window);
  virtual ~NetSimple();
  NetSimple(const NetSimple&) = delete;
  NetSimple& operator=(const NetSimple&) = delete;

  long SUPPRESSERRORMSG = 0;    // 1: no message on an error
  long ASYNCOPENUSE = 0;        // 1: Open returns at once and the outcome comes as an event
  long ASYNCOPENTIMEOUT = 900;  // hundredths of a second
  long ERROR = 0;               // errno of the last failure (ETIMEDOUT for a given-up open)
  NetSimplePacket PACKET;

  // 0: a client, the only mode there is here.
  void Init(long mode);
  // Connects to server:port. Asynchronous: type 7 or ErrorTrap follows through the window's
  // events. Otherwise it waits for the outcome and calls ErrorTrap itself on a failure.
  void Open(std::string_view server, int port);
  // Sends the first PACKET.BINDATALEN bytes of PACKET.BINDATA.
  void Send();
  // Writes what is still waiting (at most about a second), then closes. Safe to repeat.
  void Kill();

  // The kit's share of every event of the window.
  void TakeEvent();

  // A notification; the packet holds it.
  virtual void Process() {}
  // A failure: the open was refused, timed out, or the connection broke.
  virtual void ErrorTrap(std::string_view error_text, std::string_view function_name);

  bool Connected() const { return state_ == State::Open; }
  // Bytes handed to Send that the socket has not taken yet.
  std::size_t PendingOutput() const { return output_.size(); }

 private:
  enum class State { Closed, Connecting, Open };
  struct Notification {
    long packet_type = 0;  // 0: a failure
    std::string error_text;
    std::string function_name;
  };
  class Watcher : public EventSource {
   public:
    explicit Watcher(NetSimple& owner) : owner_(owner) {}
    void AddPollFds(std::vector<pollfd>& fds) override;
    int TimeoutMs() override;
    void Process(const std::vector<pollfd>& fds) override;

   private:
    NetSimple& owner_;
  };

  void Notify(Notification notification);
  void Fail(int error, std::string_view function_name);
  void Report(std::string error_text, std::string_view function_name);
  void ConnectFinished(int error);
  // Writes what the socket takes now; false after a failure (already reported).
  bool WriteSome();
  void CloseSocket();
  void Watch(bool on);

  Window& window_;
  Watcher watcher_;
  bool watched_ = false;
  int fd_ = -1;
  State state_ = State::Closed;
  std::chrono::steady_clock::time_point open_deadline_;
  std::string output_;
  std::deque<Notification> pending_;
};

}  // namespace kvr
