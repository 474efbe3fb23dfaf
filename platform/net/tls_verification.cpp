#include "platform/net/tls_verification.h"

#include <cstdlib>

#include "platform/net/curl_easy.h"

namespace kvr {

void RequireVerifiedTls(CurlEasy& easy) {
  easy.Set(CURLOPT_SSL_VERIFYPEER, 1L);
  easy.Set(CURLOPT_SSL_VERIFYHOST, 2L);
  const char* file = std::getenv("SSL_CERT_FILE");
  if (file != nullptr && *file != '\0') {
    // The named file takes the system store's place rather than adding to it.
    easy.Set(CURLOPT_CAINFO, file);
    easy.Set(CURLOPT_CAPATH, nullptr);
  }
}

}  // namespace kvr
