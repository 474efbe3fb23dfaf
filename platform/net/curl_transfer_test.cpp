#include "platform/net/curl_transfer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/testing/scripted_http_server.h"
#include "platform/testing/test_http_server.h"

namespace kvr {
namespace {

constexpr int kDoneEvent = 0x7E00;

size_t Collect(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

// One easy handle fetching `url` into `body`, and a window whose loop the transfer runs in. The
// window's timer bounds every wait: a Timer event means the transfer never reported.
struct Fixture {
  explicit Fixture(const std::string& url) : window(Bounded()) {
    easy.Set(CURLOPT_URL, url.c_str());
    easy.Set(CURLOPT_WRITEFUNCTION, &Collect);
    easy.Set(CURLOPT_WRITEDATA, &body);
  }
  ~Fixture() { transfer.Cancel(); }
  static WindowDefinition Bounded() {
    WindowDefinition definition;
    definition.timer = 1000;  // 10 s
    return definition;
  }

  // Starts the transfer and runs the loop until it reports; nullopt when it never did.
  std::optional<CURLcode> Run() {
    std::optional<CURLcode> result;
    int reports = 0;
    EXPECT_TRUE(transfer.Start(easy, [&](CURLcode code) {
      result = code;
      ++reports;
      window.Post(kDoneEvent);
    }));
    while (EventRuntime::Instance().Next(window).event != Event::Timer) {
      if (EventRuntime::Instance().CurrentEvent() == kDoneEvent) break;
    }
    EXPECT_LE(reports, 1);
    EXPECT_FALSE(transfer.Running());
    return result;
  }

  Window window;
  CurlEasy easy{"http,https"};
  std::string body;
  CurlTransfer transfer;
};

TEST(CurlTransfer, RunsAGetFromTheEventLoop) {
  TestHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  Fixture f(server.Url("/path?x=1"));
  EXPECT_EQ(f.Run(), CURLE_OK);
  EXPECT_EQ(f.body, "hello");
  server.Join();
  EXPECT_EQ(server.Request().rfind("GET /path?x=1 HTTP/1.1\r\n", 0), 0u) << server.Request();
}

TEST(CurlTransfer, ReportsARefusedConnection) {
  Fixture f("http://127.0.0.1:" + std::to_string(TestHttpServer::RefusingPort()) + "/");
  EXPECT_EQ(f.Run(), CURLE_COULDNT_CONNECT);
}

TEST(CurlTransfer, ReportsAConnectionClosedBeforeTheReply) {
  TestHttpServer server("");
  Fixture f(server.Url());
  EXPECT_EQ(f.Run(), CURLE_GOT_NOTHING);
}

TEST(CurlTransfer, EndsASilentTransferAtTheSilenceLimit) {
  TestHttpServer server("", /*silent=*/true);
  Fixture f(server.Url());
  f.transfer.SetSilenceLimit(std::chrono::milliseconds(300));
  EXPECT_EQ(f.Run(), CURLE_OPERATION_TIMEDOUT);
}

TEST(CurlTransfer, LibcurlsOwnTimeOutFiresThroughTheLoop) {
  // A TLS handshake that never gets an answer runs into the connect time-out, which only
  // libcurl's timer can notice.
  TestHttpServer server("", /*silent=*/true);
  Fixture f("https://127.0.0.1:" + std::to_string(server.Port()) + "/");
  f.easy.Set(CURLOPT_CONNECTTIMEOUT_MS, 200L);
  EXPECT_EQ(f.Run(), CURLE_OPERATION_TIMEDOUT);
}

TEST(CurlTransfer, RunsOneTransferAfterAnother) {
  TestHttpServer first("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  TestHttpServer second("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes");
  Fixture f(first.Url());
  EXPECT_EQ(f.Run(), CURLE_OK);
  f.easy.Set(CURLOPT_URL, second.Url().c_str());
  EXPECT_EQ(f.Run(), CURLE_OK);
  EXPECT_EQ(f.body, "okyes");
}

TEST(CurlTransfer, AKeptConnectionIsOpenAlready) {
  // libcurl notes no connect time for a kept connection: the open limit must not cut it.
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  ScriptedHttpServer server(
      {{ScriptedHttpServer::Step::kAnswer, ok}, {ScriptedHttpServer::Step::kStaySilent, ""}});
  Fixture f("http://" + server.Address() + "/");
  f.transfer.SetOpenLimit(std::chrono::milliseconds(50));
  f.transfer.SetSilenceLimit(std::chrono::milliseconds(400));
  EXPECT_EQ(f.Run(), CURLE_OK);
  EXPECT_EQ(f.Run(), CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(f.transfer.LastCut(), CurlTransfer::Cut::SilenceLimit);
  server.Join();
  EXPECT_EQ(server.Connections(), (std::vector<int>{1, 1}));
}

TEST(CurlTransfer, OpenLimitCutsAHandshakeThatNeverEnds) {
  TestHttpServer server("", /*silent=*/true);
  Fixture f("https://127.0.0.1:" + std::to_string(server.Port()) + "/");
  f.transfer.SetOpenLimit(std::chrono::milliseconds(100));
  EXPECT_EQ(f.Run(), CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(f.transfer.LastCut(), CurlTransfer::Cut::OpenLimit);
}

TEST(SecondsText, ShowsHundredthsOnlyWhenThereAreAny) {
  const std::pair<long, const char*> cases[] = {{9000, "90 s"}, {2000, "20 s"},  {30, "0.3 s"},
                                                {5, "0.05 s"},  {125, "1.25 s"}, {0, "0 s"}};
  for (const auto& [hundredths, text] : cases) EXPECT_EQ(SecondsText(hundredths), text);
}

TEST(CurlTransfer, CancelledTransferNeverReports) {
  TestHttpServer server("", /*silent=*/true);
  Fixture f(server.Url());
  bool reported = false;
  ASSERT_TRUE(f.transfer.Start(f.easy, [&](CURLcode) { reported = true; }));
  f.transfer.Cancel();
  // Let the loop run for a while: nothing may arrive.
  f.window.SetTimer(30);
  EXPECT_EQ(EventRuntime::Instance().Next(f.window).event, Event::Timer);
  EXPECT_FALSE(reported);
  EXPECT_FALSE(f.transfer.Running());
}

}  // namespace
}  // namespace kvr
