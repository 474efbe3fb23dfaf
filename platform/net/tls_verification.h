// What every TLS connection of the program asks of libcurl: the server's certificate chain is
// verified against the trusted root certificates and its name against the host name, always.
// The roots are the system store, or the file that SSL_CERT_FILE names when it is set (the
// OpenSSL convention). Safe from any thread.
#pragma once

#include <curl/curl.h>

namespace kvr {

// Sets the verification options on an easy handle.
void RequireVerifiedTls(CURL* easy);

}  // namespace kvr
