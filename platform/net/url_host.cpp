#include "platform/net/url_host.h"

#include <curl/curl.h>

namespace kvr {

namespace {

// A parsed URL of libcurl's, cleaned up when it goes.
class ParsedUrl {
 public:
  ParsedUrl() : url_(curl_url()) {}
  ~ParsedUrl() { curl_url_cleanup(url_); }
  ParsedUrl(const ParsedUrl&) = delete;
  ParsedUrl& operator=(const ParsedUrl&) = delete;

  bool Set(CURLUPart part, const std::string& value) {
    return url_ != nullptr && curl_url_set(url_, part, value.c_str(), 0) == CURLUE_OK;
  }
  // The part as text; empty when the URL does not have it.
  std::string Get(CURLUPart part) const {
    std::string text;
    char* value = nullptr;
    if (url_ != nullptr && curl_url_get(url_, part, &value, 0) == CURLUE_OK && value != nullptr) {
      text = value;
    }
    curl_free(value);
    return text;
  }

 private:
  CURLU* url_;
};

}  // namespace

UrlHost HostOfUrl(std::string_view url) {
  ParsedUrl parsed;
  if (!parsed.Set(CURLUPART_URL, std::string(url))) return {};
  return {parsed.Get(CURLUPART_HOST), parsed.Get(CURLUPART_PORT)};
}

std::string HostForUrl(std::string_view server) {
  std::string host(server);
  if (host.empty()) return host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  ParsedUrl parsed;
  if (!parsed.Set(CURLUPART_HOST, host)) return {};
  return parsed.Get(CURLUPART_HOST);
}

}  // namespace kvr
