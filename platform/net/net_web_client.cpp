#include "platform/net/net_web_client.h"

#include <chrono>

#include "platform/data/text.h"
#include "platform/net/url_host.h"
#include "platform/runtime/trace.h"

namespace kvr {

namespace {

constexpr std::string_view kLogPrefix = "[NetWebClient] ";

// The URL up to its path, for the kit's log: the query may hold credentials.
std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace

NetWebClient::~NetWebClient() { Kill(); }

void NetWebClient::Init(long /*mode*/) {
  // The switches are read when the first network object is set up.
  log_ = NetLogSwitches();
  ERROR = 0;
  ERRORSTRING.clear();
  THISPAGE.clear();
}

void NetWebClient::SetAllHeadersDefault() {
  CONTENTTYPE.clear();
  HTTPVERSION = "HTTP/1.1";
  CUSTOMHEADER.clear();
  ACCEPTENCODING.clear();
  CONNECTIONKEEPALIVE = 1;
  PROXYCONNECTIONKEEPALIVE = 1;
  CANUSEPROXY = 1;
  HEADERONLY = 0;
}

void NetWebClient::Release() {
  transfer_.Cancel();
  handle_ = CurlEasy();
  easy_ = nullptr;
  curl_slist_free_all(headers_);
  headers_ = nullptr;
  curl_slist_free_all(proxy_headers_);
  proxy_headers_ = nullptr;
}

void NetWebClient::Kill() {
  Release();
  outcome_.reset();
}

void NetWebClient::Fetch(const std::string& url) {
  Kill();
  received_.clear();
  host_ = HostOfUrl(url).WithPort();
  if (log_ == NetLogLevel::Everything) {
    NetDebugTrace(std::string(kLogPrefix) + "GET " + WithoutQuery(url));
  }
  handle_ = CurlEasy("http,https");
  easy_ = handle_.get();
  if (easy_ == nullptr) return Report(CURLE_FAILED_INIT);

  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  // Whatever the server answers is the reply: a redirect is not followed, so nothing of the
  // URL ever reaches another host.
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  if (CANUSEPROXY != 0) handle_.AllowProxy();
  if (HEADERONLY != 0) curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(
      easy_, CURLOPT_HTTP_VERSION,
      SameText(HTTPVERSION, "HTTP/1.0") ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  if (!ACCEPTENCODING.empty())
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, ACCEPTENCODING.c_str());

  if (!CONTENTTYPE.empty())
    headers_ = curl_slist_append(headers_, ("Content-Type: " + CONTENTTYPE).c_str());
  if (CONNECTIONKEEPALIVE == 0) {
    headers_ = curl_slist_append(headers_, "Connection: Close");
    curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
  }
  for (const std::string& line : SplitPieces(CUSTOMHEADER, '\n')) {
    const std::string header = TrimRight(line.substr(0, line.find('\r')));
    if (!header.empty()) headers_ = curl_slist_append(headers_, header.c_str());
  }
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
  if (PROXYCONNECTIONKEEPALIVE == 0) {
    proxy_headers_ = curl_slist_append(proxy_headers_, "Proxy-Connection: Close");
    curl_easy_setopt(easy_, CURLOPT_PROXYHEADER, proxy_headers_);
  }

  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, 10L * ASYNCOPENTIMEOUT);
  transfer_.SetSilenceLimit(std::chrono::milliseconds(10L * INACTIVETIMEOUT));
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &NetWebClient::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &NetWebClient::OnBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);

  if (!transfer_.Start(easy_, [this](CURLcode code) { Report(code); })) Report(CURLE_FAILED_INIT);
}

size_t NetWebClient::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<NetWebClient*>(self);
  const std::string_view line(data, size * count);
  // An interim reply (100 Continue and the like) is not the page: the next status line starts
  // it afresh.
  if (line.substr(0, 5) == "HTTP/") client->received_.clear();
  client->received_.append(line);
  return size * count;
}

size_t NetWebClient::OnBody(char* data, size_t size, size_t count, void* self) {
  static_cast<NetWebClient*>(self)->received_.append(data, size * count);
  return size * count;
}

void NetWebClient::Report(CURLcode code) {
  outcome_ = code;
  window_.Post(Event::NetNotify);
}

void NetWebClient::TakeEvent() {
  if (EventRuntime::Instance().CurrentEvent() != Event::NetNotify || !outcome_) return;
  const CURLcode code = *outcome_;
  outcome_.reset();
  if (code == CURLE_OK) {
    THISPAGE = std::move(received_);
    received_.clear();
    if (log_ == NetLogLevel::Everything) {
      NetDebugTrace(std::string(kLogPrefix) + "PageReceived " +
                    TrimRight(THISPAGE.substr(0, THISPAGE.find_first_of("\r\n"))) + ", " +
                    std::to_string(THISPAGE.size()) + " bytes");
    }
    Release();
    PageReceived();
    return;
  }
  const std::string text = ErrorText(code);
  Release();
  ERROR = code;
  ErrorTrap(text, "Fetch");
}

std::string NetWebClient::ErrorText(CURLcode code) const {
  std::string what;
  if (code == CURLE_OPERATION_TIMEDOUT && easy_ != nullptr) {
    // Which of the two time-outs ran out: was the connection open, TLS included?
    curl_off_t connected = 0;
    curl_off_t tls = 0;
    curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(easy_, CURLINFO_APPCONNECT_TIME_T, &tls);
    char* scheme = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_SCHEME, &scheme);
    const bool opened =
        (scheme != nullptr && SameText(ToUpper(scheme), "HTTPS")) ? tls > 0 : connected > 0;
    what = opened ? "No answer from the server for " + std::to_string(INACTIVETIMEOUT / 100) + " s"
                  : "Connection not open within " + std::to_string(ASYNCOPENTIMEOUT / 100) + " s";
  } else {
    // libcurl's own detail text may quote the URL, so only the code's fixed text is used.
    what = curl_easy_strerror(code);
  }
  return what + " (host " + (host_.empty() ? std::string("unknown") : host_) + ", libcurl error " +
         std::to_string(static_cast<int>(code)) + ")";
}

void NetWebClient::PageReceived() {}

void NetWebClient::ErrorTrap(std::string_view error_text, std::string_view function_name) {
  ERRORSTRING = std::string(error_text);
  if (log_ != NetLogLevel::None) {
    NetDebugTrace(std::string(kLogPrefix) + "ErrorTrap " + std::string(function_name) + ": " +
                  ERRORSTRING);
  }
  // Headless, the kit's message box is a trace line.
  if (SUPPRESSERRORMSG == 0) Trace("NetWebClient error: " + ERRORSTRING);
}

}  // namespace kvr
