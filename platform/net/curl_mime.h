// An owned libcurl MIME tree (curl_mime) made for one easy handle: it frees the tree, its parts
// and what they own when it goes; it moves but does not copy. The easy handle must outlive it,
// and must not run after it is gone while it was handed the tree. Program thread only.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace kvr {

class CurlMime {
 public:
  CurlMime() = default;
  // A new, empty tree for `easy`; get() is null when libcurl could not make one.
  explicit CurlMime(CURL* easy) : mime_(curl_mime_init(easy)) {}

  curl_mime* get() const { return mime_.get(); }
  // Gives the tree up to an owner that frees it (curl_mime_subparts).
  curl_mime* release() { return mime_.release(); }

 private:
  struct Free {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
  };
  std::unique_ptr<curl_mime, Free> mime_;
};

}  // namespace kvr
