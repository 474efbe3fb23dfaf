// An owned libcurl MIME tree (curl_mime) made for one easy handle: it frees the tree, its parts
// and what they own when it goes; it moves but does not copy. The easy handle must outlive it,
// and must not run after it is gone while it was handed the tree. Program thread only.
#pragma once

#include <curl/curl.h>

#include <utility>

namespace kvr {

class CurlMime {
 public:
  CurlMime() = default;
  // A new, empty tree for `easy`; get() is null when libcurl could not make one.
  explicit CurlMime(CURL* easy) : mime_(curl_mime_init(easy)) {}
  ~CurlMime() { curl_mime_free(mime_); }
  CurlMime(CurlMime&& other) noexcept : mime_(std::exchange(other.mime_, nullptr)) {}
  CurlMime& operator=(CurlMime&& other) noexcept {
    if (this != &other) {
      curl_mime_free(mime_);
      mime_ = std::exchange(other.mime_, nullptr);
    }
    return *this;
  }
  CurlMime(const CurlMime&) = delete;
  CurlMime& operator=(const CurlMime&) = delete;

  curl_mime* get() const { return mime_; }
  // Gives the tree up to an owner that frees it (curl_mime_subparts).
  curl_mime* release() { return std::exchange(mime_, nullptr); }

 private:
  curl_mime* mime_ = nullptr;
};

}  // namespace kvr
