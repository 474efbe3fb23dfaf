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

// What was wrong with a certificate that failed verification: libcurl checks the name itself
// and says so in its detail; the chain's problem is OpenSSL's verify result (X509_V_ERR_*).
std::string CertificateProblem(long verify_result, std::string_view detail) {
  if (detail.find("host name") != std::string_view::npos) {
    return "the server's certificate is for another host name";
  }
  switch (verify_result) {
    case 2:   // unable to get issuer certificate
    case 18:  // self-signed certificate
    case 19:  // self-signed certificate in chain
    case 20:  // unable to get local issuer certificate
    case 21:  // unable to verify the first certificate
      return "the server's certificate does not come from a trusted root";
    case 9:
      return "the server's certificate is not valid yet";
    case 10:
      return "the server's certificate has expired";
    default:
      return "the server's certificate was refused";
  }
}

// libcurl's detail of a verification failure names the problem and at most the host, never the
// URL; its fixed prefix says nothing.
std::string CertificateDetail(const char* buffer) {
  std::string detail = buffer;
  for (std::string_view prefix : {"SSL certificate problem: ", "SSL: "}) {
    if (detail.rfind(prefix, 0) == 0) detail.erase(0, prefix.size());
  }
  return detail;
}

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
  headers_ = CurlList();
  proxy_headers_ = CurlList();
}

void NetWebClient::Kill() {
  Release();
  outcome_.reset();
}

void NetWebClient::Fetch(const std::string& url) {
  Kill();
  received_.clear();
  reply_too_long_ = false;
  cut_unsent_ = false;
  error_buffer_[0] = '\0';
  host_ = HostOfUrl(url).WithPort();
  if (log_ == NetLogLevel::Everything) {
    NetDebugTrace(std::string(kLogPrefix) + "GET " + WithoutQuery(url));
  }
  handle_ = CurlEasy("http,https");
  easy_ = handle_.get();
  if (easy_ == nullptr) return Report(CURLE_FAILED_INIT);

  handle_.Set(CURLOPT_URL, url.c_str());
  // Whatever the server answers is the reply: a redirect is not followed, so nothing of the
  // URL ever reaches another host.
  handle_.Set(CURLOPT_FOLLOWLOCATION, 0L);
  handle_.Set(CURLOPT_ERRORBUFFER, error_buffer_);
  if (CANUSEPROXY != 0) handle_.AllowProxy();
  if (HEADERONLY != 0) handle_.Set(CURLOPT_NOBODY, 1L);
  handle_.Set(CURLOPT_HTTP_VERSION,
              SameText(HTTPVERSION, "HTTP/1.0") ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  if (!ACCEPTENCODING.empty()) handle_.Set(CURLOPT_ACCEPT_ENCODING, ACCEPTENCODING.c_str());

  // A header line libcurl cannot take ends the request as an option refused would.
  bool listed = CONTENTTYPE.empty() || headers_.Append("Content-Type: " + CONTENTTYPE);
  if (CONNECTIONKEEPALIVE == 0) {
    listed = listed && headers_.Append("Connection: Close");
    handle_.Set(CURLOPT_FORBID_REUSE, 1L);
  }
  for (const std::string& line : SplitPieces(CUSTOMHEADER, '\n')) {
    const std::string header = TrimRight(line.substr(0, line.find('\r')));
    if (!header.empty()) listed = listed && headers_.Append(header);
  }
  handle_.Set(CURLOPT_HTTPHEADER, headers_.get());
  if (PROXYCONNECTIONKEEPALIVE == 0) {
    listed = listed && proxy_headers_.Append("Proxy-Connection: Close");
    handle_.Set(CURLOPT_PROXYHEADER, proxy_headers_.get());
  }
  if (!listed) return Report(CURLE_OUT_OF_MEMORY);

  transfer_.SetOpenLimit(std::chrono::milliseconds(10L * ASYNCOPENTIMEOUT));
  transfer_.SetSilenceLimit(std::chrono::milliseconds(10L * INACTIVETIMEOUT));
  handle_.Set(CURLOPT_HEADERFUNCTION, &NetWebClient::OnHeader);
  handle_.Set(CURLOPT_HEADERDATA, this);
  handle_.Set(CURLOPT_WRITEFUNCTION, &NetWebClient::OnBody);
  handle_.Set(CURLOPT_WRITEDATA, this);

  if (!transfer_.Start(handle_, [this](CURLcode code) { Report(code); })) {
    Report(handle_.Refused() != CURLE_OK ? handle_.Refused() : CURLE_FAILED_INIT);
  }
}

size_t NetWebClient::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<NetWebClient*>(self);
  const std::string_view line(data, size * count);
  // An interim reply (100 Continue and the like) is not the page: the next status line starts
  // it afresh.
  if (line.substr(0, 5) == "HTTP/") client->received_.clear();
  return client->Take(line) ? size * count : 0;
}

size_t NetWebClient::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<NetWebClient*>(self);
  return client->Take(std::string_view(data, size * count)) ? size * count : 0;
}

bool NetWebClient::Take(std::string_view bytes) {
  if (bytes.size() > reply_limit_ - std::min(reply_limit_, received_.size())) {
    reply_too_long_ = true;
    return false;  // libcurl ends the transfer with a write error
  }
  received_.append(bytes);
  return true;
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
  cut_unsent_ =
      transfer_.LastCut() == CurlTransfer::Cut::Stop && transfer_.LastSent().request_bytes == 0;
  Release();
  ERROR = code;
  ErrorTrap(text, "Fetch");
}

std::string NetWebClient::FailureText(CURLcode code) const {
  if (reply_too_long_) return "The reply is longer than " + std::to_string(reply_limit_) + " bytes";
  if (handle_.Refused() != CURLE_OK) return handle_.Refusal();
  if (code == CURLE_PEER_FAILED_VERIFICATION && easy_ != nullptr) {
    long verify_result = 0;
    curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verify_result);
    std::string what =
        "Certificate not accepted: " + CertificateProblem(verify_result, error_buffer_);
    if (error_buffer_[0] != '\0') what += " (" + CertificateDetail(error_buffer_) + ")";
    return what;
  }
  // libcurl's own detail text may quote the URL, so only the code's fixed text is used.
  return curl_easy_strerror(code);
}

std::string NetWebClient::ErrorText(CURLcode code) const {
  std::string what = transfer_.CutText("request", ASYNCOPENTIMEOUT, INACTIVETIMEOUT);
  if (what.empty()) what = FailureText(code);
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
