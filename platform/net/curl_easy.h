// The one place the program makes libcurl easy handles. Every handle comes with what every
// exchange of this program needs: libcurl initialised once for the process, no signals (the
// program has its own handlers and one thread), only the protocols its owner names, no proxy
// unless the owner allows one, and the shared TLS verification (tls_verification.h). Options go
// through Set, which keeps the first one libcurl refuses: a handle with a refused option never
// runs (curl_transfer.h), since it would not do what its owner asked — a verification, a
// protocol limit or a proxy ban left off, say. A CurlEasy owns its handle and cleans it up; it
// moves but does not copy. Program thread only.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace kvr {

// libcurl's global initialisation, run once for the process; every user of libcurl calls it
// before its first handle (easy or multi).
void EnsureCurlGlobalInit();

class CurlEasy {
 public:
  // No handle.
  CurlEasy() = default;
  // A new handle limited to `protocols` (libcurl's list, such as "http,https"); get() is null
  // when libcurl could not make one.
  explicit CurlEasy(std::string_view protocols);
  ~CurlEasy();
  CurlEasy(CurlEasy&& other) noexcept;
  CurlEasy& operator=(CurlEasy&& other) noexcept;
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;

  CURL* get() const { return easy_; }
  explicit operator bool() const { return easy_ != nullptr; }

  // Sets one option; a refusal is kept (the first one) until the next Reset.
  template <typename T>
  void Set(CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(easy_, option, value);
    if (code != CURLE_OK) NoteRefusal(option, code);
  }
  // libcurl's code for the first refused option; CURLE_OK when none was refused.
  CURLcode Refused() const { return refused_; }
  // Which option was refused and why, for an error text; empty when none was.
  const std::string& Refusal() const { return refusal_; }

  // Every option back to libcurl's defaults, then the common ones again. The handle keeps its
  // open connection and its caches.
  void Reset();
  // The environment's proxy settings (http_proxy, all_proxy, no_proxy) apply to this handle's
  // next transfers, until the next Reset.
  void AllowProxy();

 private:
  void ApplyCommonOptions();
  void NoteRefusal(CURLoption option, CURLcode code);

  CURL* easy_ = nullptr;
  std::string protocols_;
  CURLcode refused_ = CURLE_OK;
  std::string refusal_;
};

}  // namespace kvr
