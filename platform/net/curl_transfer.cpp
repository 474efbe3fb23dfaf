#include "platform/net/curl_transfer.h"

#include <algorithm>
#include <optional>

#include "platform/net/curl_easy.h"

namespace kvr {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

CurlTransfer::CurlTransfer() {
  EnsureCurlGlobalInit();
  multi_ = curl_multi_init();
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlTransfer::OnSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlTransfer::OnTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

CurlTransfer::~CurlTransfer() {
  Cancel();
  curl_multi_cleanup(multi_);
}

int CurlTransfer::OnSocket(CURL* /*easy*/, curl_socket_t socket, int what, void* self,
                           void* /*socket_data*/) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  if (what == CURL_POLL_REMOVE) {
    transfer->sockets_.erase(socket);
    return 0;
  }
  short events = 0;
  if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= POLLIN;
  if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= POLLOUT;
  transfer->sockets_[socket] = events;
  return 0;
}

int CurlTransfer::OnTimer(CURLM* /*multi*/, long timeout_ms, void* self) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  if (timeout_ms < 0) {
    transfer->timer_set_ = false;
  } else {
    transfer->timer_set_ = true;
    transfer->timer_due_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
  }
  return 0;
}

bool CurlTransfer::Start(CURL* easy, Done done) {
  Cancel();
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return false;
  easy_ = easy;
  done_ = std::move(done);
  last_activity_ = Clock::now();
  EventRuntime::Instance().AddSource(this);
  return true;
}

void CurlTransfer::Cancel() {
  if (easy_ == nullptr) return;
  EventRuntime::Instance().RemoveSource(this);
  curl_multi_remove_handle(multi_, easy_);
  easy_ = nullptr;
  sockets_.clear();
  timer_set_ = false;
  done_ = nullptr;
}

void CurlTransfer::AddPollFds(std::vector<pollfd>& fds) {
  for (const auto& [socket, events] : sockets_) fds.push_back({socket, events, 0});
}

int CurlTransfer::TimeoutMs() {
  std::optional<Clock::time_point> due;
  if (timer_set_) due = timer_due_;
  if (silence_limit_.count() > 0) {
    const Clock::time_point silent_at = last_activity_ + silence_limit_;
    if (!due || silent_at < *due) due = silent_at;
  }
  if (!due) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now()).count();
  return static_cast<int>(std::max<long long>(0, left));
}

void CurlTransfer::Process(const std::vector<pollfd>& fds) {
  if (easy_ == nullptr) return;
  int running = 0;
  bool acted = false;
  for (const pollfd& fd : fds) {
    if (fd.revents == 0) continue;
    int flags = 0;
    if (fd.revents & POLLIN) flags |= CURL_CSELECT_IN;
    if (fd.revents & POLLOUT) flags |= CURL_CSELECT_OUT;
    if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) flags |= CURL_CSELECT_ERR;
    curl_multi_socket_action(multi_, fd.fd, flags, &running);
    acted = true;
    last_activity_ = Clock::now();
  }
  if (timer_set_ && Clock::now() >= timer_due_) {
    timer_set_ = false;
    curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    acted = true;
  }
  if (acted && Finish()) return;
  if (silence_limit_.count() > 0 && Clock::now() - last_activity_ >= silence_limit_) {
    Done done = std::move(done_);
    Cancel();
    if (done) done(CURLE_OPERATION_TIMEDOUT);
  }
}

bool CurlTransfer::Finish() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE || message->easy_handle != easy_) continue;
    const CURLcode result = message->data.result;
    Done done = std::move(done_);
    Cancel();
    if (done) done(result);
    return true;
  }
  return false;
}

}  // namespace kvr
