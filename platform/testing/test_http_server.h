// For unit tests only: a plain-HTTP server on 127.0.0.1 that takes one connection on a thread of
// its own, reads the request head and answers with a scripted reply — or, when told to stay
// silent, holds the connection open without a word. Every wait is bounded, so the thread ends by
// itself. The request it read is kept for the test to look at after Join.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kvr {

class TestHttpServer {
 public:
  // `reply` is sent as it stands once the request head has arrived; with `silent` nothing is
  // sent and the connection stays open until the client leaves or the server is destroyed.
  explicit TestHttpServer(std::string reply, bool silent = false)
      : reply_(std::move(reply)), silent_(silent) {
    listener_ = ListenOnLoopback(1, port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestHttpServer() {
    stop_ = true;
    Join();
    close(listener_);
  }
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // The request head as received; read it after Join.
  const std::string& Request() const { return request_; }

  // A socket listening on 127.0.0.1 at a free port, which goes into `port`.
  static int ListenOnLoopback(int backlog, int& port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    listen(s, backlog);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return s;
  }

  // A port on 127.0.0.1 where nothing listens.
  static int RefusingPort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
  }

 private:
  static constexpr int kWaitMs = 10000;

  bool WaitReadable(int fd) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }

  void Serve() {
    if (!WaitReadable(listener_)) return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    char buffer[4096];
    while (request_.find("\r\n\r\n") == std::string::npos && WaitReadable(client)) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request_.append(buffer, static_cast<std::size_t>(n));
    }
    if (silent_) {
      // Hold on until the client gives up (its read returns 0) or the test ends.
      while (WaitReadable(client) && recv(client, buffer, sizeof buffer, 0) > 0) {
      }
    } else {
      send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    }
    close(client);
  }

  std::string reply_;
  bool silent_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::string request_;
  std::thread thread_;
};

}  // namespace kvr
