// An owned libcurl string list (curl_slist): header lines, mail recipients. It frees its nodes
// when it goes; it moves but does not copy. A handle that was given get() must not run after the
// list is gone. Program thread only.
#pragma once

#include <curl/curl.h>

#include <string>
#include <utility>

namespace kvr {

class CurlList {
 public:
  CurlList() = default;
  ~CurlList() { curl_slist_free_all(list_); }
  CurlList(CurlList&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
  CurlList& operator=(CurlList&& other) noexcept {
    if (this != &other) {
      curl_slist_free_all(list_);
      list_ = std::exchange(other.list_, nullptr);
    }
    return *this;
  }
  CurlList(const CurlList&) = delete;
  CurlList& operator=(const CurlList&) = delete;

  // Adds a line at the end; false when libcurl could not (the list is then as it was).
  bool Append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (grown == nullptr) return false;
    list_ = grown;
    return true;
  }
  curl_slist* get() const { return list_; }
  bool empty() const { return list_ == nullptr; }
  // Gives the nodes up to an owner that frees them (curl_mime_headers with take_ownership).
  curl_slist* release() { return std::exchange(list_, nullptr); }

 private:
  curl_slist* list_ = nullptr;
};

}  // namespace kvr
