// One libcurl transfer on libcurl's multi interface with its socket and timer callbacks: the one
// driver of the multi interface in the program. Start runs it from the event loop, so that a
// network exchange runs while the window's loop goes on and the program logic stays on one
// thread; `done` is called from the loop with the transfer's result. Run drives it to its end on
// the spot, through the runtime's WaitUntil, for a caller that must wait for its answer. The
// owner sets up the easy handle.
//
// A transfer ends early, through libcurl's own error path, when its connection is not open
// within the open limit, when its sockets stay quiet for the silence limit (libcurl's own
// blocking waits, such as the QUIT it waits for on closing, count as silence too), and when a
// stop of the program is pending. Ending it first cuts the connection (shutdown of its sockets)
// and then lets libcurl see it, so that nothing more goes to the peer: no end-of-data line that
// would turn a half-sent mail into a sent one, and no wait for an answer. Cancel ends it the same
// way, so it never blocks either. LastCut says why the last transfer ended early and LastSent
// how much of it had left for the peer by then.
//
// A handle with a refused option (curl_easy.h) is not started. Owns its multi handle; the easy
// handle stays the caller's. Program thread only.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/net/curl_easy.h"
#include "platform/runtime/event_runtime.h"

namespace kvr {

class CurlTransfer : public EventSource {
 public:
  using Done = std::function<void(CURLcode result)>;

  // Why a transfer ended before libcurl finished it. A limit reports CURLE_OPERATION_TIMEDOUT,
  // a stop CURLE_ABORTED_BY_CALLBACK.
  enum class Cut { None, OpenLimit, SilenceLimit, Stop };

  CurlTransfer();
  ~CurlTransfer() override;
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // What had left for the peer when the last transfer ended, as libcurl counts it: the bytes of
  // the request head (HTTP) and of the upload or body.
  struct Sent {
    long request_bytes = 0;
    curl_off_t upload_bytes = 0;
  };

  // Starts the transfer in the event loop; false when libcurl refused it or one of the handle's
  // options (done is then not called). Sets the handle's progress and socket callbacks, which
  // the transfer needs for itself.
  bool Start(CurlEasy& easy, Done done);
  // Runs the transfer to its end before returning, waiting in the runtime's WaitUntil, and gives
  // its result; the code of a refused option, or CURLE_FAILED_INIT, when it could not start.
  CURLcode Run(CurlEasy& easy);
  // Stops a running transfer at once, without another byte to the peer; done is not called.
  void Cancel();
  bool Running() const { return easy_ != nullptr; }
  // Zero (the default) for no limit. Set before Start.
  void SetSilenceLimit(std::chrono::milliseconds limit) { silence_limit_ = limit; }
  // The TCP connection, and TLS for a URL whose scheme starts it at once (https, smtps), must be
  // open this long after Start. Zero (the default) for no limit. Set before Start.
  void SetOpenLimit(std::chrono::milliseconds limit) { open_limit_ = limit; }
  // How the last transfer ended.
  Cut LastCut() const { return cut_; }
  Sent LastSent() const { return sent_; }
  // The error text of a transfer that a cut ended, the limits as the owner gave them (hundredths
  // of a second): "The send was cut short by the stop of the spooler" for the exchange "send".
  // Empty when no cut ended it.
  std::string CutText(std::string_view exchange, long open_hundredths,
                      long silence_hundredths) const;

  void AddPollFds(std::vector<pollfd>& fds) override;
  int TimeoutMs() override;
  void Process(const std::vector<pollfd>& fds) override;

 private:
  static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socket_data);
  static int OnTimer(CURLM* multi, long timeout_ms, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static curl_socket_t OnOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int OnCloseSocket(void* self, curl_socket_t socket);
  bool Begin(CurlEasy& easy, Done done);
  // Whether the transfer must end now; records why.
  bool MustEnd();
  bool Opened() const;
  // Cuts the connection and runs libcurl until it has noticed.
  void EndNow();
  // Reports a finished transfer; true when it did (this object may then be gone).
  bool Finish();
  void Release();

  CURLM* multi_ = nullptr;
  bool multi_ready_ = false;  // libcurl took every option of the multi handle
  CURL* easy_ = nullptr;
  Done done_;
  std::map<curl_socket_t, short> sockets_;  // poll events wanted per socket
  std::set<curl_socket_t> connections_;     // the sockets libcurl opened through this object
  std::set<curl_socket_t> fresh_;           // those opened for the current transfer
  bool reused_ = false;                     // the transfer runs on an earlier connection
  bool timer_set_ = false;
  std::chrono::steady_clock::time_point timer_due_;
  std::chrono::milliseconds silence_limit_{0};
  std::chrono::milliseconds open_limit_{0};
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_activity_;
  bool opened_ = false;
  bool cancelling_ = false;
  Cut cut_ = Cut::None;
  Sent sent_;
};

// A time-out of the network kit (hundredths of a second) as an error text shows it: "20 s",
// "0.3 s".
std::string SecondsText(long hundredths);

}  // namespace kvr
