// One libcurl transfer driven from the event loop (libcurl's multi interface with its socket
// and timer callbacks), so that a network exchange runs while the window's loop goes on and the
// program logic stays on one thread. The owner sets up the easy handle; Start hands it over to
// the loop, and `done` is called from the loop with the transfer's result. A silence limit ends
// a transfer whose sockets have stayed quiet too long. Owns its multi handle; the easy handle
// stays the caller's. Program thread only.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <map>

#include "platform/runtime/event_runtime.h"

namespace kvr {

class CurlTransfer : public EventSource {
 public:
  using Done = std::function<void(CURLcode result)>;

  CurlTransfer();
  ~CurlTransfer() override;
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // Starts the transfer; false when libcurl refused it (done is then not called).
  bool Start(CURL* easy, Done done);
  // Stops a running transfer; done is not called.
  void Cancel();
  bool Running() const { return easy_ != nullptr; }
  // A transfer none of whose sockets has been ready for this long ends with
  // CURLE_OPERATION_TIMEDOUT; zero (the default) for no limit. Set before Start.
  void SetSilenceLimit(std::chrono::milliseconds limit) { silence_limit_ = limit; }

  void AddPollFds(std::vector<pollfd>& fds) override;
  int TimeoutMs() override;
  void Process(const std::vector<pollfd>& fds) override;

 private:
  static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socket_data);
  static int OnTimer(CURLM* multi, long timeout_ms, void* self);
  // Reports a finished transfer; true when it did (this object may then be gone).
  bool Finish();

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  Done done_;
  std::map<curl_socket_t, short> sockets_;  // poll events wanted per socket
  bool timer_set_ = false;
  std::chrono::steady_clock::time_point timer_due_;
  std::chrono::milliseconds silence_limit_{0};
  std::chrono::steady_clock::time_point last_activity_;
};

}  // namespace kvr
