// One HTTP POST at a time that blocks its caller until the reply is in, the exchange has failed,
// or a stop (SIGTERM, SIGINT) is pending — for callers that must wait for their answer, such as a
// fiscal printer's library. The exchange runs on the program's one transfer driver
// (CurlTransfer::Run), whose wait is the runtime's: a signal is serviced as the loop would, and a
// stop ends the exchange within moments, whatever the server does. The connection is kept open for
// the next request unless a request asks for one of its own. Owns its curl handles (the seam of
// curl_easy.h), made at the first request; program thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace kvr {

struct HttpPost {
  std::string url;
  std::string content_type;
  std::string body;
  long connect_timeout_ms = 5'000;
  long exchange_timeout_ms = 120'000;
  // A longer reply body ends the exchange as a failure rather than stay in memory.
  std::size_t max_reply_bytes = 16 * 1024 * 1024;
  // The request must reach the server at most once: it goes on a connection of its own that is
  // closed after it, so that nothing can send it again. libcurl repeats a request only when it
  // went on a reused connection or on an HTTP/2 stream the server refused; neither can happen
  // here (every request speaks HTTP/1.1).
  bool at_most_once = false;
};

struct HttpReply {
  enum class Outcome {
    kAnswered,  // status, reason and body hold the server's reply, whatever its status
    kFailed,    // no reply: error_code, error_text and error_detail say why
    kStopped,   // a stop was pending: the exchange was not started or was cut short
  };
  Outcome outcome = Outcome::kFailed;
  long status = 0;
  std::string reason;  // the status line's reason phrase, as the server wrote it
  std::string body;
  long error_code = 0;       // libcurl's code
  std::string error_text;    // libcurl's fixed text for the code
  std::string error_detail;  // what libcurl adds (it may name the address), or the size limit
  bool sent = false;         // some of the request had left for the server
};

class BlockingHttpClient {
 public:
  BlockingHttpClient();
  ~BlockingHttpClient();
  BlockingHttpClient(const BlockingHttpClient&) = delete;
  BlockingHttpClient& operator=(const BlockingHttpClient&) = delete;

  // Sends `post` and waits. Nothing is sent when a stop is already pending.
  HttpReply Post(const HttpPost& post);

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

}  // namespace kvr
