// What every TLS connection of the program asks of libcurl: the server's certificate chain is
// verified against the trusted root certificates and its name against the host name, always.
// The roots are the system store, or the file that SSL_CERT_FILE names when it is set (the
// OpenSSL convention). Safe from any thread.
#pragma once

namespace kvr {

class CurlEasy;

// Sets the verification options on an easy handle; a refused one keeps the handle from running.
void RequireVerifiedTls(CurlEasy& easy);

}  // namespace kvr
