#include "platform/net/url_encoding.h"

#include <curl/curl.h>

#include "platform/data/text.h"

namespace kvr {

std::string PercentEncodeUtf8(std::string_view text) {
  const std::string utf8 = Win1252ToUtf8(text);
  // libcurl needs no handle for this; it encodes exactly what RFC 3986 does not leave alone.
  char* escaped = curl_easy_escape(nullptr, utf8.data(), static_cast<int>(utf8.size()));
  if (escaped == nullptr) return std::string();
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

}  // namespace kvr
