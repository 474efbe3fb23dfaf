// For unit tests only: an SMTP server on 127.0.0.1 that takes one connection on a thread of its
// own and follows a small script — a late greeting, a refused recipient, login or DATA, or silence
// once MAIL FROM or the mail's data has come — and keeps every byte the client sent, so that a
// test can see what went over the wire after the point where the exchange should have ended.
// Every wait is bounded, so the thread ends by itself.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/testing/test_http_server.h"

namespace kvr {

class TestSmtpPeer {
 public:
  struct Script {
    int greeting_delay_ms = 0;
    bool greet = true;               // false: accept and never say a word
    bool silent_after_mail = false;  // MAIL FROM gets no answer, nor anything after it
    bool silent_after_data = false;  // the mail's data, up to its end line, gets no answer
    std::string auth_reply = "235 2.7.0 Authentication successful";
    std::string rcpt_reply = "250 2.1.5 OK";
    std::string data_reply = "354 End data with <CR><LF>.<CR><LF>";  // another: DATA refused
  };

  explicit TestSmtpPeer(Script script) : script_(std::move(script)) {
    listener_ = TestHttpServer::ListenOnLoopback(1, port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestSmtpPeer() {
    stop_ = true;
    Join();
    close(listener_);
  }
  TestSmtpPeer(const TestSmtpPeer&) = delete;
  TestSmtpPeer& operator=(const TestSmtpPeer&) = delete;

  int Port() const { return port_; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Everything the client sent so far.
  std::string Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // What the client sent after MAIL FROM went unanswered.
  std::string AfterSilence() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return after_silence_;
  }
  bool MailFromArrived() const { return mail_from_arrived_; }
  // Whether the end-of-data line of a mail has come.
  bool DataArrived() const { return data_arrived_; }
  // Whether the client closed the connection (its read returned 0).
  bool ClientClosed() const { return client_closed_; }

 private:
  static constexpr int kWaitMs = 10000;

  bool WaitReadable(int fd, int limit_ms = kWaitMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  void Say(int fd, const std::string& line) {
    const std::string out = line + "\r\n";
    send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  }
  // The next line from the client, without its CRLF; false when it left or went quiet.
  bool ReadLine(int fd, std::string& line) {
    for (;;) {
      const std::size_t end = pending_.find("\r\n");
      if (end != std::string::npos) {
        line = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        return true;
      }
      if (!ReadSome(fd)) return false;
    }
  }
  bool ReadSome(int fd) {
    if (!WaitReadable(fd)) return false;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      client_closed_ = n == 0;
      return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    received_.append(buffer, static_cast<std::size_t>(n));
    if (mail_from_arrived_ && script_.silent_after_mail) {
      after_silence_.append(buffer, static_cast<std::size_t>(n));
    } else {
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  void Serve() {
    if (!WaitReadable(listener_)) return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    Converse(client);
    close(client);
  }

  void Converse(int fd) {
    if (script_.greeting_delay_ms > 0) {
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(script_.greeting_delay_ms);
      while (!stop_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (!script_.greet) {
      while (ReadSome(fd)) {
      }
      return;
    }
    Say(fd, "220 peer.test ESMTP");
    std::string line;
    while (ReadLine(fd, line)) {
      std::string verb = line.substr(0, 4);
      for (char& c : verb) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      if (verb == "EHLO" || verb == "HELO") {
        Say(fd, "250-peer.test");
        Say(fd, "250 AUTH LOGIN");
      } else if (verb == "AUTH") {
        Say(fd, "334 VXNlcm5hbWU6");
        if (!ReadLine(fd, line)) return;
        Say(fd, "334 UGFzc3dvcmQ6");
        if (!ReadLine(fd, line)) return;
        Say(fd, script_.auth_reply);
      } else if (verb == "MAIL") {
        mail_from_arrived_ = true;
        if (script_.silent_after_mail) {
          while (ReadSome(fd)) {
          }
          return;
        }
        Say(fd, "250 2.1.0 OK");
      } else if (verb == "RCPT") {
        Say(fd, script_.rcpt_reply);
      } else if (verb == "DATA") {
        Say(fd, script_.data_reply);
        if (script_.data_reply.rfind("354", 0) != 0) continue;
        while (pending_.find("\r\n.\r\n") == std::string::npos && ReadSome(fd)) {
        }
        const std::size_t end = pending_.find("\r\n.\r\n");
        if (end == std::string::npos) return;
        pending_.erase(0, end + 5);
        data_arrived_ = true;
        if (script_.silent_after_data) {
          while (ReadSome(fd)) {
          }
          return;
        }
        Say(fd, "250 2.0.0 queued");
      } else if (verb == "QUIT") {
        Say(fd, "221 2.0.0 Bye");
        return;
      } else {
        Say(fd, "500 5.5.2 what");
      }
    }
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> mail_from_arrived_{false};
  std::atomic<bool> data_arrived_{false};
  std::atomic<bool> client_closed_{false};
  mutable std::mutex mutex_;
  std::string received_;
  std::string after_silence_;
  std::string pending_;
  std::thread thread_;
};

}  // namespace kvr
