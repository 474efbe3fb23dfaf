// For unit tests only: an HTTP server on 127.0.0.1, on a thread of its own, that meets each
// request it reads with the next step of a script — answer and keep the connection, answer and
// close, close without a word (a printer that drops the connection after reading), or hold on in
// silence. It takes as many connections as the client opens and notes the one each request came
// on, so a test can see whether a request went on a connection of its own and whether it arrived
// twice. Requests beyond the script are noted and dropped. Every wait is bounded (20 s in all),
// so the thread ends by itself; Join ends it at once.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/test_http_server.h"

namespace kvr {

class ScriptedHttpServer {
 public:
  enum class Step { kAnswer, kAnswerAndClose, kDrop, kStaySilent };
  struct Action {
    Step step;
    std::string reply;  // sent as it stands by the two answering steps
  };

  explicit ScriptedHttpServer(std::vector<Action> script) : script_(std::move(script)) {
    listener_ = TestHttpServer::ListenOnLoopback(8, port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedHttpServer() {
    Join();
    close(listener_);
  }
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Ends the server; call it once the client is done.
  void Join() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Waits (at most 10 s) until `count` requests have arrived; false when they did not.
  bool WaitForRequests(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (requests_.size() >= count) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Every request as received (head and body), and the connection it came on (from 1). Read
  // them after Join.
  const std::vector<std::string>& Requests() const { return requests_; }
  const std::vector<int>& Connections() const { return connections_; }

  static std::string Body(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
  }

 private:
  struct Connection {
    int fd;
    int number;
    std::string received;
  };

  // The length of the first whole request in `received`, or 0 while it is incomplete.
  static std::size_t WholeRequest(const std::string& received) {
    const std::size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    std::string head = received.substr(0, end);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t body = 0;
    const std::size_t at = head.find("content-length:");
    if (at != std::string::npos) body = std::strtoul(head.c_str() + at + 15, nullptr, 10);
    return received.size() >= end + 4 + body ? end + 4 + body : 0;
  }

  void Serve() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<Connection> open;
    std::size_t next_step = 0;
    int connections = 0;
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (const Connection& c : open) fds.push_back({c.fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) open.push_back({fd, ++connections, {}});
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        Connection& c = open[i - 1];
        char buffer[4096];
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          close(c.fd);
          c.fd = -1;
          continue;
        }
        c.received.append(buffer, static_cast<std::size_t>(n));
        while (c.fd >= 0) {
          const std::size_t length = WholeRequest(c.received);
          if (length == 0) break;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(c.received.substr(0, length));
            connections_.push_back(c.number);
          }
          c.received.erase(0, length);
          const Action action =
              next_step < script_.size() ? script_[next_step++] : Action{Step::kDrop, {}};
          if (action.step == Step::kAnswer || action.step == Step::kAnswerAndClose) {
            send(c.fd, action.reply.data(), action.reply.size(), MSG_NOSIGNAL);
          }
          if (action.step == Step::kAnswerAndClose || action.step == Step::kDrop) {
            close(c.fd);
            c.fd = -1;
          }
        }
      }
      std::erase_if(open, [](const Connection& c) { return c.fd < 0; });
    }
    for (const Connection& c : open) close(c.fd);
  }

  std::vector<Action> script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> connections_;
  std::thread thread_;
};

}  // namespace kvr
