#include "platform/net/url_host.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(HostOfUrl, GivesHostAndPortAsLibcurlReadsThem) {
  struct Case {
    const char* url;
    const char* host;
    const char* with_port;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/fiscal.json", "127.0.0.1", "127.0.0.1:8080"},
      {"https://user:secret@printer.local/x?key=1", "printer.local", "printer.local"},
      {"http://[::1]:81/", "[::1]", "[::1]:81"},
      {"https://gateway.example:443/api", "gateway.example", "gateway.example:443"},
      // Nothing of a text that is no URL is taken for a host.
      {"127.0.0.1:8080", "", ""},
      {"", "", ""},
      {"http://", "", ""},
  };
  for (const Case& c : cases) {
    const UrlHost host = HostOfUrl(c.url);
    EXPECT_EQ(host.host, c.host) << c.url;
    EXPECT_EQ(host.WithPort(), c.with_port) << c.url;
  }
}

TEST(HostForUrl, TakesOnlyAHostNameOrAnAddress) {
  struct Case {
    const char* server;
    const char* host;
  };
  const Case cases[] = {
      {"smtp.example.com", "smtp.example.com"},
      {"192.168.0.10", "192.168.0.10"},
      {"::1", "[::1]"},
      {"[::1]", "[::1]"},
      // Anything that would change the URL around it is no host.
      {"", ""},
      {"mail.example.com:25", ""},
      {"mail.example.com/path", ""},
      {"user@mail.example.com", ""},
      {"mail example.com", ""},
      {"mail.example.com\r\nRCPT", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HostForUrl(c.server), c.host) << c.server;
}

}  // namespace
}  // namespace kvr
