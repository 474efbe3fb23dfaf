// The host of a URL, and a server name checked as the host part of one, through libcurl's own
// URL parser so that the program reads an address exactly as libcurl will use it. Safe from any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace kvr {

struct UrlHost {
  std::string host;  // as libcurl reads it: an IPv6 address in brackets, no user, no port
  std::string port;  // only when the URL names one

  // "host" or "host:port", for texts that name the server and nothing else of the URL.
  std::string WithPort() const { return port.empty() ? host : host + ":" + port; }
};

// The host (and port) of `url`; both empty when it does not parse.
UrlHost HostOfUrl(std::string_view url);

// `server` (a host name or an address, an IPv6 address with or without brackets) as it goes
// into a URL's host part; empty when it is not one, so that nothing else can be slipped into
// the URL through it.
std::string HostForUrl(std::string_view server);

}  // namespace kvr
