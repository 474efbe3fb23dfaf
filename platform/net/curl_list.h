// An owned libcurl string list (curl_slist): header lines, mail recipients. It frees its nodes
// when it goes; it moves but does not copy. A handle that was given get() must not run after the
// list is gone. Program thread only.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace kvr {

class CurlList {
 public:
  // Adds a line at the end; false when libcurl could not (the list is then as it was).
  bool Append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
    if (grown == nullptr) return false;
    // A list that had nodes keeps its head.
    if (!list_) list_.reset(grown);
    return true;
  }
  curl_slist* get() const { return list_.get(); }
  // Gives the nodes up to an owner that frees them (curl_mime_headers with take_ownership).
  curl_slist* release() { return list_.release(); }

 private:
  struct Free {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  std::unique_ptr<curl_slist, Free> list_;
};

}  // namespace kvr
