// The HTTP client of the network kit: one GET (or HEAD) at a time over libcurl, driven from the
// event loop. Its network notifications arrive as events of the window it was made for;
// TakeEvent, called for every event of that window before the window's own handling, takes them
// out and calls PageReceived once the whole final reply is in THISPAGE (status line, headers and
// body, whatever the HTTP status) or ErrorTrap on any failure. TLS always verifies the
// certificate chain and the host name; redirects are never followed. Error texts name the host
// only, never the rest of the URL. A reply longer than the reply limit is a failure, so that no
// server decides how much memory a request takes. A pending stop of the program ends a request
// at once. Program thread only.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/curl_easy.h"
#include "platform/net/curl_list.h"
#include "platform/net/curl_transfer.h"
#include "platform/net/net_debug.h"
#include "platform/runtime/event_runtime.h"

namespace kvr {

class NetWebClient {
 public:
  explicit NetWebClient(Window& window) : window_(window) {}
  virtual ~NetWebClient();
  NetWebClient(const NetWebClient&) = delete;
  NetWebClient& operator=(const NetWebClient&) = delete;

  // The kit's error record and options common to its network objects.
  long SUPPRESSERRORMSG = 0;     // 1: no message box of its own; errors reach ErrorTrap only
  long ASYNCOPENTIMEOUT = 1200;  // hundredths of a second to open the connection
  long INACTIVETIMEOUT = 3000;   // hundredths of a second of silence later on; 0 = no limit
  long ERROR = 0;                // the libcurl code of the last failure
  std::string ERRORSTRING;       // its text

  // The request.
  long CANUSEPROXY = 1;  // 0: straight to the server, whatever the environment says
  long HEADERONLY = 0;   // 1: HEAD, the reply without its body
  std::string CONTENTTYPE;
  std::string HTTPVERSION = "HTTP/1.1";
  std::string CUSTOMHEADER;    // further header lines, one per line
  std::string ACCEPTENCODING;  // empty: no Accept-Encoding, so the reply comes uncompressed
  long CONNECTIONKEEPALIVE = 1;
  long PROXYCONNECTIONKEEPALIVE = 1;

  // The last reply: status line, headers and body as received.
  std::string THISPAGE;

  // Mode 0: client.
  void Init(long mode);
  // The default headers and options.
  virtual void SetAllHeadersDefault();
  // Issues the GET; the outcome comes later through PageReceived or ErrorTrap.
  void Fetch(const std::string& url);
  // Hands the current event of the window to the client.
  void TakeEvent();
  // Stops a running request; no callback follows.
  void Kill();
  // The longest reply (status line, headers and body) taken; 1 MiB unless set.
  void SetReplyLimit(std::size_t bytes) { reply_limit_ = bytes; }
  static constexpr std::size_t kDefaultReplyLimit = 1 << 20;

  // The whole final reply is in THISPAGE.
  virtual void PageReceived();
  // A failure: records it and, unless suppressed, shows it (a trace line).
  virtual void ErrorTrap(std::string_view error_text, std::string_view function_name);

  // After a failure: whether a stop cut the request short before any of it had gone to the
  // server, so that the server cannot have acted on it.
  bool CutUnsent() const { return cut_unsent_; }

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  // Takes received bytes; false once the reply would pass its limit.
  bool Take(std::string_view bytes);
  void Release();
  void Report(CURLcode code);
  std::string ErrorText(CURLcode code) const;
  // What went wrong when no cut of the transfer ended it.
  std::string FailureText(CURLcode code) const;

  Window& window_;
  NetLogLevel log_ = NetLogLevel::None;
  CurlTransfer transfer_;
  CurlEasy handle_;
  CURL* easy_ = nullptr;  // handle_'s, while a request is set up or running
  CurlList headers_;
  CurlList proxy_headers_;
  std::string host_;  // host and port of the request, for error texts
  std::string received_;
  std::size_t reply_limit_ = kDefaultReplyLimit;
  bool reply_too_long_ = false;
  bool cut_unsent_ = false;
  std::optional<CURLcode> outcome_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace kvr
