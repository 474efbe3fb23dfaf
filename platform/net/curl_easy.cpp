/*
 * Creates, configures, moves and frees libcurl easy handles, and remembers the first option
 * libcurl refused. The constructor and Reset both end in ApplyCommonOptions, which works through
 * Set, so a refused common option is noted just like an owner's.
 */
#include "platform/net/curl_easy.h"

#include <utility>

#include "platform/net/tls_verification.h"

namespace kvr {

void EnsureCurlGlobalInit() {
  // A function-local static: initialised once, before the first handle, whoever asks first.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  static_cast<void>(init);
}

CurlEasy::CurlEasy(std::string_view protocols) : protocols_(protocols) {
  EnsureCurlGlobalInit();
  easy_ = curl_easy_init();
  ApplyCommonOptions();
}

CurlEasy::~CurlEasy() {
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
}

CurlEasy::CurlEasy(CurlEasy&& other) noexcept
    : easy_(std::exchange(other.easy_, nullptr)),
      protocols_(std::move(other.protocols_)),
      refused_(std::exchange(other.refused_, CURLE_OK)),
      refusal_(std::move(other.refusal_)) {}

CurlEasy& CurlEasy::operator=(CurlEasy&& other) noexcept {
  if (this != &other) {
    // The handle held so far is freed before the other is taken; without the self-check above, a
    // self-assignment would free the handle it is meant to keep.
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    easy_ = std::exchange(other.easy_, nullptr);
    protocols_ = std::move(other.protocols_);
    refused_ = std::exchange(other.refused_, CURLE_OK);
    refusal_ = std::move(other.refusal_);
  }
  return *this;
}

void CurlEasy::Reset() {
  if (easy_ == nullptr) return;
  curl_easy_reset(easy_);
  // Cleared before the common options are applied again, so that a refusal among those is kept.
  refused_ = CURLE_OK;
  refusal_.clear();
  ApplyCommonOptions();
}

void CurlEasy::AllowProxy() {
  // No proxy string of our own: libcurl falls back to the environment's.
  if (easy_ != nullptr) Set(CURLOPT_PROXY, nullptr);
}

void CurlEasy::ApplyCommonOptions() {
  if (easy_ == nullptr) return;
  Set(CURLOPT_NOSIGNAL, 1L);
  // curl_easy_reset lifts this limit too, which is why the list is kept as a member.
  Set(CURLOPT_PROTOCOLS_STR, protocols_.c_str());
  // An empty proxy string turns the environment's proxies off as well.
  Set(CURLOPT_PROXY, "");
  RequireVerifiedTls(*this);
}

void CurlEasy::NoteRefusal(CURLoption option, CURLcode code) {
  if (refused_ != CURLE_OK) return;
  refused_ = code;
  // Null for an option libcurl does not know; its number then stands in for the name.
  const curl_easyoption* known = curl_easy_option_by_id(option);
  refusal_ = "libcurl refused the option " +
             std::string(known != nullptr ? known->name : std::to_string(option)) + ": " +
             curl_easy_strerror(code);
}

}  // namespace kvr
