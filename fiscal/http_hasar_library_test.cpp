#include "fiscal/http_hasar_library.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/data/text.h"
#include "platform/runtime/command_line.h"
#include "platform/testing/trace_capture.h"

namespace kvr {
namespace {

// One-connection HTTP server on loopback: reads one request, then does what the test says.
class LoopbackServer {
 public:
  enum class Then { kAnswer, kClose, kStaySilent };

  LoopbackServer(Then then, std::string response) : then_(then), response_(std::move(response)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    thread_.join();
    close(listener_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // The request as received; valid after the call returned.
  const std::string& request() const { return request_; }

 private:
  // Waits at most 10 s for anything, so a test never hangs.
  bool Readable(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, 10'000) == 1;
  }

  void Serve() {
    if (!Readable(listener_)) return;
    int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    while (!Complete() && Readable(connection)) {
      ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      request_.append(buffer, static_cast<std::size_t>(got));
    }
    if (then_ == Then::kAnswer) {
      send(connection, response_.data(), response_.size(), MSG_NOSIGNAL);
    } else if (then_ == Then::kStaySilent) {
      Readable(connection);  // until the client gives up and closes
    }
    close(connection);
  }

  bool Complete() const {
    std::size_t end = request_.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string length = Between(ToUpper(request_.substr(0, end)), "CONTENT-LENGTH:", "\r\n");
    return request_.size() >= end + 4 + static_cast<std::size_t>(ToWholeNumber(length));
  }

  Then then_;
  std::string response_;
  int listener_ = -1;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

std::string HttpAnswer(std::string_view status, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

std::string BodyOf(const std::string& request) {
  std::size_t end = request.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : request.substr(end + 4);
}

void PointAt(const std::string& address, int debug = 0) {
  SetCommandLine("DireccionIp=" + address + " Messages=1 InDebug=" + std::to_string(debug) +
                 " Progress=1");
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

const HttpHasarLibrary::Timeouts kShort{2'000, 1'000};

TEST(HttpHasarLibrary, PostsTheCommandAsJsonInUtf8AndReturnsTheAnswer) {
  LoopbackServer server(LoopbackServer::Then::kAnswer,
                        HttpAnswer("200 OK", "{\"ConsultarEstado\":{\"n\":\"\xC3\xB1\"}}"));
  PointAt("127.0.0.1:" + std::to_string(server.port()));
  HttpHasarLibrary library(kShort);
  EXPECT_EQ(library.Call("CargarDatosCliente",
                         "{\"RazonSocial\":\"Pe\xF1"
                         "a\"}  "),
            "{\"ConsultarEstado\":{\"n\":\"\xF1\"}}");
  const std::string& request = server.request();
  EXPECT_EQ(request.substr(0, 32), "POST /fiscal.json HTTP/1.1\r\nHost");
  EXPECT_NE(ToUpper(request).find("CONTENT-TYPE: APPLICATION/JSON\r\n"), std::string::npos);
  // Sent as it stands, trailing blanks included; the printer judges it.
  EXPECT_EQ(BodyOf(request),
            "{\"CargarDatosCliente\":{\"RazonSocial\":\"Pe\xC3\xB1"
            "a\"}  }");
}

TEST(HttpHasarLibrary, EmptyOrBlankParametersSendAnEmptyObject) {
  for (const char* params : {"", "   "}) {
    LoopbackServer server(LoopbackServer::Then::kAnswer, HttpAnswer("200 OK", "{}"));
    PointAt("127.0.0.1:" + std::to_string(server.port()));
    HttpHasarLibrary library(kShort);
    library.Call("Cancelar", params);
    EXPECT_EQ(BodyOf(server.request()), "{\"Cancelar\":{}}") << '"' << params << '"';
  }
}

TEST(HttpHasarLibrary, AnswerIsTheBodyWhateverTheStatusAndRedirectsAreNotFollowed) {
  const std::string cases[] = {
      HttpAnswer("500 Internal Server Error", "{\"status\":500,\"message\":\"x\"}"),
      "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 5\r\n"
      "Connection: close\r\n\r\nmoved",
  };
  const std::string bodies[] = {"{\"status\":500,\"message\":\"x\"}", "moved"};
  for (int i = 0; i < 2; ++i) {
    LoopbackServer server(LoopbackServer::Then::kAnswer, cases[i]);
    PointAt("127.0.0.1:" + std::to_string(server.port()));
    HttpHasarLibrary library(kShort);
    EXPECT_EQ(library.Call("ConsultarEstado", ""), bodies[i]);
  }
}

TEST(HttpHasarLibrary, AnAddressWithASchemeIsUsedAsItStands) {
  LoopbackServer server(LoopbackServer::Then::kAnswer, HttpAnswer("200 OK", "{}"));
  PointAt("http://127.0.0.1:" + std::to_string(server.port()) + "/other/path");
  HttpHasarLibrary library(kShort);
  library.Call("ConsultarVersion", "");
  EXPECT_EQ(server.request().substr(0, 22), "POST /other/path HTTP/");
}

// The labels as the answer processing reads them.
void ExpectLibraryError(const std::string& text, const std::string& url, const std::string& host) {
  EXPECT_NE(text.find("ErrorTrap"), std::string::npos) << text;
  EXPECT_NE(Between(text, "Error Code:", "|"), "") << text;
  EXPECT_NE(Between(text, "Error Message:", "|"), "") << text;
  EXPECT_EQ(Between(text, "URL:", "|"), url) << text;
  EXPECT_EQ(Between(text, "Host:", "|"), host) << text;
  EXPECT_EQ(Between(text, "Command", "|"), "ConsultarEstado") << text;
}

TEST(HttpHasarLibrary, NoAnswerGivesTheLibraryErrorText) {
  PointAt("");
  HttpHasarLibrary library(kShort);
  ExpectLibraryError(library.Call("ConsultarEstado", ""), "", "");

  const std::string refused = "127.0.0.1:" + std::to_string(FreePort());
  PointAt(refused);
  ExpectLibraryError(library.Call("ConsultarEstado", ""), "http://" + refused + "/fiscal.json",
                     "127.0.0.1");

  for (auto then : {LoopbackServer::Then::kClose, LoopbackServer::Then::kStaySilent}) {
    LoopbackServer server(then, "");
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    PointAt(address);
    HttpHasarLibrary fresh(kShort);
    ExpectLibraryError(fresh.Call("ConsultarEstado", ""), "http://" + address + "/fiscal.json",
                       "127.0.0.1");
  }
}

TEST(HttpHasarLibrary, ABarInsideAValueCannotShiftTheLabels) {
  const std::string text =
      HttpHasarLibrary::LibraryErrorText("ConsultarEstado", 7, "a|b", "c|d", "http://x|y", "h");
  EXPECT_EQ(Between(text, "Error Message:", "|"), "a%7Cb");
  EXPECT_EQ(Between(text, "URL:", "|"), "http://x%7Cy");
  EXPECT_EQ(Between(text, "Host:", "|"), "h");
}

TEST(HttpHasarLibrary, TracesEachExchangeOnlyWhenInDebugIsNotZero) {
  std::vector<std::string> lines;
  testing::TraceCapture capture(lines);
  for (int debug : {0, 1}) {
    lines.clear();
    LoopbackServer server(LoopbackServer::Then::kAnswer, HttpAnswer("200 OK", "{\"A\":1}"));
    PointAt("127.0.0.1:" + std::to_string(server.port()), debug);
    HttpHasarLibrary library(kShort);
    library.Call("ConsultarEstado", "");
    if (debug == 0) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_NE(lines[0].find("{\"ConsultarEstado\":{}}"), std::string::npos) << lines[0];
      EXPECT_NE(lines[1].find("{\"A\":1}"), std::string::npos) << lines[1];
    }
  }
}

}  // namespace
}  // namespace kvr
