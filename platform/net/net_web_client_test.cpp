#include "platform/net/net_web_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/scoped_env.h"
#include "platform/testing/test_http_server.h"

namespace kvr {
namespace {

// Records what the client reports and ends the loop, as a sender's client does.
class RecordingClient : public NetWebClient {
 public:
  explicit RecordingClient(Window& window) : NetWebClient(window), window_(window) {}

  void PageReceived() override {
    pages.push_back(THISPAGE);
    window_.Post(Event::CloseWindow);
    NetWebClient::PageReceived();
  }
  void ErrorTrap(std::string_view error_text, std::string_view function_name) override {
    errors.emplace_back(error_text);
    window_.Post(Event::CloseWindow);
    NetWebClient::ErrorTrap(error_text, function_name);
  }

  std::vector<std::string> pages;
  std::vector<std::string> errors;

 private:
  Window& window_;
};

WindowDefinition Bounded() {
  WindowDefinition definition;
  definition.timer = 1000;  // 10 s: a Timer event means the client never reported
  return definition;
}

struct Fixture {
  Fixture() : window(Bounded()), client(window) {
    client.SUPPRESSERRORMSG = 1;
    client.Init(0);
    client.SetAllHeadersDefault();
  }

  // Fetches and hands every event to the client until it closes the window.
  void Run(const std::string& url) {
    client.Fetch(url);
    for (;;) {
      const int event = EventRuntime::Instance().Next(window).event;
      client.TakeEvent();
      if (event == Event::CloseWindow) break;
      if (event == Event::Timer) {
        ADD_FAILURE() << "the client never reported";
        break;
      }
    }
    EXPECT_EQ(client.pages.size() + client.errors.size(), 1u);
  }

  Window window;
  RecordingClient client;
};

constexpr const char* kOkReply =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"code\":1}\n";

TEST(NetWebClient, PageHoldsTheFinalReplyWhateverItsStatus) {
  struct Case {
    const char* name;
    std::string reply;
    std::string page;
  };
  const std::string not_found = "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope";
  const std::string moved =
      "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n\r\n";
  const Case cases[] = {
      {"ok", kOkReply, kOkReply},
      {"not found", not_found, not_found},
      // A redirect is the page itself: the client does not go on to the Location.
      {"redirect", moved, moved},
      {"interim reply dropped", "HTTP/1.1 100 Continue\r\n\r\n" + std::string(kOkReply), kOkReply},
      {"body up to the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(c.reply);
    Fixture f;
    f.Run(server.Url());
    ASSERT_EQ(f.client.pages.size(), 1u);
    EXPECT_EQ(f.client.pages[0], c.page);
    EXPECT_EQ(f.client.THISPAGE, c.page);
  }
}

TEST(NetWebClient, FieldsDecideTheRequestHead) {
  struct Case {
    const char* name;
    std::function<void(NetWebClient&)> set;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"defaults",
       [](NetWebClient&) {},
       {"GET /p?q=1 HTTP/1.1\r\n", "Host: 127.0.0.1:"},
       {"Content-Type", "Accept-Encoding", "Connection:", "Proxy-Connection"}},
      {"form content type, no keep-alive",
       [](NetWebClient& c) {
         c.CONTENTTYPE = "application/x-www-form-urlencoded; charset=UTF-8";
         c.CONNECTIONKEEPALIVE = 0;
         c.PROXYCONNECTIONKEEPALIVE = 0;
       },
       {"\r\nContent-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n",
        "\r\nConnection: Close\r\n"},
       {"Accept-Encoding", "Proxy-Connection"}},
      {"HTTP/1.0",
       [](NetWebClient& c) { c.HTTPVERSION = "HTTP/1.0"; },
       {"GET /p?q=1 HTTP/1.0\r\n"},
       {}},
      {"accept encoding",
       [](NetWebClient& c) { c.ACCEPTENCODING = "gzip"; },
       {"\r\nAccept-Encoding: gzip\r\n"},
       {}},
      {"custom lines",
       [](NetWebClient& c) { c.CUSTOMHEADER = "X-One: 1\r\nX-Two: 2"; },
       {"\r\nX-One: 1\r\n", "\r\nX-Two: 2\r\n"},
       {}},
      {"head only", [](NetWebClient& c) { c.HEADERONLY = 1; }, {"HEAD /p?q=1 HTTP/1.1\r\n"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(kOkReply);
    Fixture f;
    c.set(f.client);
    f.Run(server.Url("/p?q=1"));
    server.Join();
    const std::string& head = server.Request();
    for (const std::string& text : c.present)
      EXPECT_NE(head.find(text), std::string::npos) << text << head;
    for (const std::string& text : c.absent)
      EXPECT_EQ(head.find(text), std::string::npos) << text << head;
  }
}

TEST(NetWebClient, FailuresReachErrorTrapNamingTheHostButNotTheQuery) {
  struct Case {
    const char* name;
    bool serve;   // a silent server, or none at all
    bool secure;  // https to the plain server: the handshake never gets an answer
    long open_timeout;
    bool refused_ca_file;  // SSL_CERT_FILE names a file libcurl refuses
    const char* starts;
  };
  const Case cases[] = {
      {"refused", false, false, 1200, false, "Couldn't connect to server"},
      {"silent after the request", true, false, 1200, false, "No answer from the server for 0.3 s"},
      {"not open in time", true, true, 20, false, "Connection not open within 0.2 s"},
      {"an option libcurl refuses", true, false, 1200, true, "libcurl refused the option CAINFO: "},
  };
  // libcurl refuses a text longer than 8 MB for any string option.
  const std::string too_long(9'000'000, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server("", /*silent=*/true);
    const int port = c.serve ? server.Port() : TestHttpServer::RefusingPort();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    Fixture f;
    f.client.ASYNCOPENTIMEOUT = c.open_timeout;
    f.client.INACTIVETIMEOUT = 30;
    std::optional<testing::ScopedEnv> ca_file;
    if (c.refused_ca_file) ca_file.emplace("SSL_CERT_FILE", too_long.c_str());
    f.Run(std::string(c.secure ? "https://" : "http://") + host + "/api/?apikey=SECRETKEY");
    ASSERT_EQ(f.client.errors.size(), 1u);
    const std::string& text = f.client.errors[0];
    EXPECT_EQ(text.rfind(c.starts, 0), 0u) << text;
    EXPECT_NE(text.find("(host " + host + ", libcurl error "), std::string::npos) << text;
    EXPECT_EQ(text.find("SECRETKEY"), std::string::npos) << text;
    EXPECT_EQ(text.find("/api"), std::string::npos) << text;
    EXPECT_EQ(f.client.ERRORSTRING, text);
    EXPECT_NE(f.client.ERROR, 0);
  }
}

TEST(NetWebClient, AReplyPastItsLimitIsAFailure) {
  const std::string body(100, 'x');
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body;
  for (std::size_t limit : {reply.size(), reply.size() - 1}) {
    SCOPED_TRACE(limit);
    TestHttpServer server(reply);
    Fixture f;
    f.client.SetReplyLimit(limit);
    f.Run(server.Url());
    if (limit == reply.size()) {
      ASSERT_EQ(f.client.pages.size(), 1u);
      EXPECT_EQ(f.client.pages[0], reply);
    } else {
      ASSERT_EQ(f.client.errors.size(), 1u);
      EXPECT_EQ(
          f.client.errors[0].rfind(
              "The reply is longer than " + std::to_string(limit) + " bytes (host 127.0.0.1:", 0),
          0u)
          << f.client.errors[0];
    }
  }
}

TEST(NetWebClient, PendingStopCutsTheRequest) {
  TestHttpServer server("", /*silent=*/true);
  Fixture f;
  f.client.INACTIVETIMEOUT = 3000;
  EventRuntime::Instance().RequestStopForTest();
  f.Run(server.Url());
  EventRuntime::Instance().ClearStopForTest();
  ASSERT_EQ(f.client.errors.size(), 1u);
  EXPECT_EQ(
      f.client.errors[0].rfind("The request was cut short by the stop of the spooler (host ", 0),
      0u)
      << f.client.errors[0];
}

TEST(NetWebClient, WithoutProxyGoesStraightToTheServer) {
  // A proxy that refuses every connection: only a request that ignores it can succeed.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(TestHttpServer::RefusingPort());
  setenv("http_proxy", proxy.c_str(), 1);
  for (long can_use_proxy : {0L, 1L}) {
    SCOPED_TRACE(can_use_proxy);
    TestHttpServer server(kOkReply);
    Fixture f;
    f.client.CANUSEPROXY = can_use_proxy;
    f.Run(server.Url());
    EXPECT_EQ(f.client.pages.size(), can_use_proxy == 0 ? 1u : 0u);
  }
  unsetenv("http_proxy");
}

TEST(NetWebClient, KilledRequestReportsNothing) {
  TestHttpServer server("", /*silent=*/true);
  Fixture f;
  f.client.Fetch(server.Url());
  f.client.Kill();
  f.window.SetTimer(30);
  while (EventRuntime::Instance().Next(f.window).event != Event::Timer) f.client.TakeEvent();
  EXPECT_TRUE(f.client.pages.empty());
  EXPECT_TRUE(f.client.errors.empty());
}

}  // namespace
}  // namespace kvr
