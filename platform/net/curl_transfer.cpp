#include "platform/net/curl_transfer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/data/text.h"

namespace kvr {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

CurlTransfer::CurlTransfer() {
  EnsureCurlGlobalInit();
  multi_ = curl_multi_init();
  // Without its callbacks the multi handle would run transfers that nobody watches.
  multi_ready_ =
      multi_ != nullptr &&
      curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlTransfer::OnSocket) == CURLM_OK &&
      curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this) == CURLM_OK &&
      curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlTransfer::OnTimer) == CURLM_OK &&
      curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this) == CURLM_OK;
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
  // A kept connection is open already: libcurl notes no connect time for it.
  if (transfer->connections_.count(socket) != 0 && transfer->fresh_.count(socket) == 0) {
    transfer->reused_ = true;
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

// libcurl asks this in every state, its own blocking waits included (about once a second there),
// so a limit or a stop also ends a wait that the loop does not see.
int CurlTransfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Inside libcurl's own waits the loop does not watch the signal descriptor: this looks, without
  // waiting, so that SIGHUP and SIGTERM are serviced there as the loop would.
  EventRuntime::Instance().WaitUntil(Clock::now());
  return static_cast<CurlTransfer*>(self)->MustEnd() ? 1 : 0;
}

curl_socket_t CurlTransfer::OnOpenSocket(void* self, curlsocktype /*purpose*/,
                                         curl_sockaddr* address) {
  const curl_socket_t s =
      socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (s != CURL_SOCKET_BAD) {
    static_cast<CurlTransfer*>(self)->connections_.insert(s);
    static_cast<CurlTransfer*>(self)->fresh_.insert(s);
  }
  return s;
}

int CurlTransfer::OnCloseSocket(void* self, curl_socket_t socket) {
  static_cast<CurlTransfer*>(self)->connections_.erase(socket);
  static_cast<CurlTransfer*>(self)->fresh_.erase(socket);
  return close(socket);
}

bool CurlTransfer::Start(CurlEasy& easy, Done done) {
  if (!Begin(easy, std::move(done))) return false;
  EventRuntime::Instance().AddSource(this);
  return true;
}

CURLcode CurlTransfer::Run(CurlEasy& easy) {
  // The longest single wait: libcurl always has a timer or a socket while it runs, this only
  // bounds a wait should it have neither.
  constexpr auto kLongestWait = std::chrono::seconds(1);
  std::optional<CURLcode> result;
  if (!Begin(easy, [&result](CURLcode code) { result = code; })) {
    return easy.Refused() != CURLE_OK ? easy.Refused() : CURLE_FAILED_INIT;
  }
  EventRuntime& runtime = EventRuntime::Instance();
  std::vector<pollfd> fds;
  while (!result) {
    fds.clear();
    AddPollFds(fds);
    const int due = TimeoutMs();
    const auto wait = due < 0
                          ? kLongestWait
                          : std::min<Clock::duration>(std::chrono::milliseconds(due), kLongestWait);
    runtime.WaitUntil(Clock::now() + wait, fds);
    Process(fds);
  }
  return *result;
}

bool CurlTransfer::Begin(CurlEasy& easy, Done done) {
  Cancel();
  easy.Set(CURLOPT_NOPROGRESS, 0L);
  easy.Set(CURLOPT_XFERINFOFUNCTION, &CurlTransfer::OnProgress);
  easy.Set(CURLOPT_XFERINFODATA, this);
  easy.Set(CURLOPT_OPENSOCKETFUNCTION, &CurlTransfer::OnOpenSocket);
  easy.Set(CURLOPT_OPENSOCKETDATA, this);
  easy.Set(CURLOPT_CLOSESOCKETFUNCTION, &CurlTransfer::OnCloseSocket);
  easy.Set(CURLOPT_CLOSESOCKETDATA, this);
  cut_ = Cut::None;
  sent_ = Sent();
  if (!multi_ready_ || !easy || easy.Refused() != CURLE_OK) return false;
  opened_ = false;
  reused_ = false;
  fresh_.clear();
  started_ = last_activity_ = Clock::now();
  if (curl_multi_add_handle(multi_, easy.get()) != CURLM_OK) return false;
  easy_ = easy.get();
  done_ = std::move(done);
  return true;
}

void CurlTransfer::Cancel() {
  if (easy_ == nullptr) return;
  cancelling_ = true;
  done_ = nullptr;
  EndNow();
  Release();
  cancelling_ = false;
}

void CurlTransfer::Release() {
  EventRuntime::Instance().RemoveSource(this);
  curl_easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &sent_.request_bytes);
  curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &sent_.upload_bytes);
  // A transfer libcurl has finished goes without another word; one it has not is off the wire
  // already (EndNow), so whatever libcurl still tries to send fails at once.
  curl_multi_remove_handle(multi_, easy_);
  easy_ = nullptr;
  sockets_.clear();
  timer_set_ = false;
  done_ = nullptr;
}

bool CurlTransfer::Opened() const {
  if (reused_) return true;
  curl_off_t connected = 0;
  curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connected);
  if (connected <= 0) return false;
  char* scheme = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_SCHEME, &scheme);
  const bool tls_first =
      scheme != nullptr && (SameAsciiNoCase(scheme, "https") || SameAsciiNoCase(scheme, "smtps"));
  if (!tls_first) return true;
  curl_off_t secured = 0;
  curl_easy_getinfo(easy_, CURLINFO_APPCONNECT_TIME_T, &secured);
  return secured > 0;
}

bool CurlTransfer::MustEnd() {
  if (cancelling_ || cut_ != Cut::None) return true;
  if (EventRuntime::Instance().StopPending()) {
    cut_ = Cut::Stop;
    return true;
  }
  const Clock::time_point now = Clock::now();
  if (!opened_ && open_limit_.count() > 0) {
    if (Opened()) {
      opened_ = true;
    } else if (now - started_ >= open_limit_) {
      cut_ = Cut::OpenLimit;
      return true;
    }
  }
  if (silence_limit_.count() > 0 && now - last_activity_ >= silence_limit_) {
    cut_ = Cut::SilenceLimit;
    return true;
  }
  return false;
}

void CurlTransfer::EndNow() {
  // The transfer's own connection only: kept idle ones stay good for later transfers.
  for (const curl_socket_t s : connections_) {
    if (fresh_.count(s) != 0 || sockets_.count(s) != 0) shutdown(s, SHUT_RDWR);
  }
  // libcurl now finds the connection gone, or asks the progress callback, which says to end.
  std::vector<curl_socket_t> known;
  for (const auto& entry : sockets_) known.push_back(entry.first);
  int running = 1;
  for (const curl_socket_t s : known) {
    curl_multi_socket_action(multi_, s, 0, &running);
    if (running == 0) return;
  }
  curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
  if (running != 0) curl_multi_perform(multi_, &running);
}

void CurlTransfer::AddPollFds(std::vector<pollfd>& fds) {
  for (const auto& [socket, events] : sockets_) fds.push_back({socket, events, 0});
}

int CurlTransfer::TimeoutMs() {
  std::optional<Clock::time_point> due;
  auto sooner = [&due](Clock::time_point at) {
    if (!due || at < *due) due = at;
  };
  if (timer_set_) sooner(timer_due_);
  if (silence_limit_.count() > 0) sooner(last_activity_ + silence_limit_);
  if (!opened_ && open_limit_.count() > 0) sooner(started_ + open_limit_);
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
    last_activity_ = Clock::now();
    curl_multi_socket_action(multi_, fd.fd, flags, &running);
    acted = true;
  }
  if (timer_set_ && Clock::now() >= timer_due_) {
    timer_set_ = false;
    curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    acted = true;
  }
  if (acted && Finish()) return;
  if (!MustEnd()) return;
  EndNow();
  if (Finish()) return;
  // libcurl did not end it after all: it ends here, as the cut says.
  Done done = std::move(done_);
  Release();
  if (done) done(cut_ == Cut::Stop ? CURLE_ABORTED_BY_CALLBACK : CURLE_OPERATION_TIMEDOUT);
}

std::string CurlTransfer::CutText(std::string_view exchange, long open_hundredths,
                                  long silence_hundredths) const {
  switch (cut_) {
    case Cut::OpenLimit:
      return "Connection not open within " + SecondsText(open_hundredths);
    case Cut::SilenceLimit:
      return "No answer from the server for " + SecondsText(silence_hundredths);
    case Cut::Stop:
      return "The " + std::string(exchange) + " was cut short by the stop of the spooler";
    case Cut::None:
      break;
  }
  return std::string();
}

std::string SecondsText(long hundredths) {
  std::string text = std::to_string(hundredths / 100);
  if (const long rest = hundredths % 100; rest != 0) {
    text += "." + std::string(rest < 10 ? "0" : "") + std::to_string(rest);
    while (text.back() == '0') text.pop_back();
  }
  return text + " s";
}

bool CurlTransfer::Finish() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE || message->easy_handle != easy_) continue;
    CURLcode result = message->data.result;
    // Whatever libcurl saw of a connection cut here, the cut is the reason. A transfer that
    // succeeded stays a success, even when its closing words were cut.
    if (result != CURLE_OK && cut_ == Cut::Stop) result = CURLE_ABORTED_BY_CALLBACK;
    if (result != CURLE_OK && (cut_ == Cut::OpenLimit || cut_ == Cut::SilenceLimit)) {
      result = CURLE_OPERATION_TIMEDOUT;
    }
    if (result == CURLE_OK) cut_ = Cut::None;
    Done done = std::move(done_);
    Release();
    if (done) done(result);
    return true;
  }
  return false;
}

}  // namespace kvr
