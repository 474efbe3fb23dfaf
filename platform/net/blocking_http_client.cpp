/*
 * Performs a blocking HTTP POST on a curl handle that is built on first use and kept, with its
 * transfer driver, for later requests. Post checks for a pending stop, resets the handle, sets
 * this request's options, runs the transfer and turns libcurl's result into an HttpReply. During
 * the run libcurl passes the reply's headers and body to two callbacks, which share one Collected
 * on Post's stack. Some options point into the caller's request and into locals, so they hold only
 * for the duration of that call.
 */
#include "platform/net/blocking_http_client.h"

#include <curl/curl.h>

#include "platform/net/curl_easy.h"
#include "platform/net/curl_list.h"
#include "platform/net/curl_transfer.h"
#include "platform/runtime/event_runtime.h"

namespace kvr {

namespace {

// What the callbacks gather in one transfer. The limit must be set before the run; too_large lets
// Post tell its own size limit from another write error.
struct Collected {
  std::string body;
  std::string reason;
  std::size_t limit = 0;
  bool too_large = false;
};

std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* collected = static_cast<Collected*>(user);
  const std::size_t bytes = size * count;
  // Checked before the append, so the body never grows past the limit. With a limit of 10, ten
  // bytes pass and an eleventh ends the transfer, even when it comes in a later chunk.
  if (collected->body.size() + bytes > collected->limit) {
    collected->too_large = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  collected->body.append(data, bytes);
  return bytes;
}

// Keeps the reason phrase of the last status line ("HTTP/1.1 404 Not Found").
std::size_t CollectHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* collected = static_cast<Collected*>(user);
  const std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    std::string_view rest = line.substr(0, line.find_first_of("\r\n"));
    const std::size_t code_at = rest.find(' ');
    // In "HTTP/1.1 404 Not Found" the spaces stand at 8 and 12, so the reason starts at 13.
    // "HTTP/1.1 503" has no second space and gives an empty reason.
    const std::size_t reason_at =
        code_at == std::string_view::npos ? code_at : rest.find(' ', code_at + 1);
    collected->reason = reason_at == std::string_view::npos
                            ? std::string()
                            : std::string(rest.substr(reason_at + 1));
  }
  return size * count;
}

}  // namespace

// Members are destroyed in reverse order, so transfer must stay declared after easy.
struct BlockingHttpClient::Handles {
  CurlEasy easy{"http,https"};
  // Its multi handle keeps the open connection between requests; it goes before the easy handle.
  CurlTransfer transfer;
};

BlockingHttpClient::BlockingHttpClient() = default;

// Defined here because unique_ptr needs the complete Handles to delete it.
BlockingHttpClient::~BlockingHttpClient() = default;

HttpReply BlockingHttpClient::Post(const HttpPost& post) {
  HttpReply reply;
  EventRuntime& runtime = EventRuntime::Instance();
  // Both lambdas fill the one shared reply, so a status or sent flag noted earlier survives: a 200
  // whose body is too long fails with status 200.
  auto failed = [&reply](CURLcode code, std::string detail) {
    reply.outcome = HttpReply::Outcome::kFailed;
    reply.error_code = code;
    reply.error_text = curl_easy_strerror(code);
    reply.error_detail = std::move(detail);
    return reply;
  };
  auto stopped = [&reply] {
    reply.outcome = HttpReply::Outcome::kStopped;
    reply.error_code = CURLE_ABORTED_BY_CALLBACK;
    reply.error_text = curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK);
    return reply;
  };
  if (runtime.StopPending()) return stopped();
  // Made at the first request: libcurl's initialisation starts the TLS library, whose memory a
  // program that never sends anything need not pay.
  if (!handles_) handles_ = std::make_unique<Handles>();
  CurlEasy& handle = handles_->easy;
  if (!handle) return failed(CURLE_FAILED_INIT, "");
  handle.Reset();

  Collected collected;
  collected.limit = post.max_reply_bytes;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CurlList headers;
  // No "100 Continue" round trip before the body.
  if (!headers.Append("Content-Type: " + post.content_type) || !headers.Append("Expect:")) {
    return failed(CURLE_OUT_OF_MEMORY, "");
  }

  handle.Set(CURLOPT_URL, post.url.c_str());
  // A redirect is handed to the caller as the answer, with its 3xx status.
  handle.Set(CURLOPT_FOLLOWLOCATION, 0L);
  handle.Set(CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  handle.Set(CURLOPT_CONNECTTIMEOUT_MS, post.connect_timeout_ms);
  handle.Set(CURLOPT_TIMEOUT_MS, post.exchange_timeout_ms);
  handle.Set(CURLOPT_POST, 1L);
  // libcurl does not copy this body, so it must outlive the run, which it does as Post blocks. The
  // explicit size lets it contain null bytes.
  handle.Set(CURLOPT_POSTFIELDS, post.body.data());
  handle.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size()));
  handle.Set(CURLOPT_HTTPHEADER, headers.get());
  handle.Set(CURLOPT_WRITEFUNCTION, CollectBody);
  handle.Set(CURLOPT_WRITEDATA, &collected);
  handle.Set(CURLOPT_HEADERFUNCTION, CollectHeader);
  handle.Set(CURLOPT_HEADERDATA, &collected);
  handle.Set(CURLOPT_ERRORBUFFER, error_buffer);
  if (post.at_most_once) {
    handle.Set(CURLOPT_FRESH_CONNECT, 1L);
    handle.Set(CURLOPT_FORBID_REUSE, 1L);
  }
  // Set keeps the first refusal, so one check covers the common options and all of the above.
  if (handle.Refused() != CURLE_OK) {
    // Copied out first, because Reset clears both.
    const CURLcode refused = handle.Refused();
    const std::string refusal = handle.Refusal();
    handle.Reset();  // nothing of this request stays on the handle
    return failed(refused, refusal);
  }

  CurlTransfer& transfer = handles_->transfer;
  const CURLcode result = transfer.Run(handle);
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  reply.status = status;
  reply.sent = transfer.LastSent().request_bytes > 0;
  // The buffers and the header list live on this stack; the handle must not keep pointing at
  // them.
  handle.Set(CURLOPT_ERRORBUFFER, nullptr);
  handle.Set(CURLOPT_HTTPHEADER, nullptr);

  // Looked at before the result, so a run cut by a stop is reported as stopped whatever code it
  // returned.
  if (transfer.LastCut() == CurlTransfer::Cut::Stop) return stopped();
  if (result != CURLE_OK) {
    std::string detail = collected.too_large ? "Answer longer than " +
                                                   std::to_string(post.max_reply_bytes) + " bytes"
                                             : std::string(error_buffer);
    return failed(result, std::move(detail));
  }
  reply.outcome = HttpReply::Outcome::kAnswered;
  reply.reason = std::move(collected.reason);
  reply.body = std::move(collected.body);
  return reply;
}

}  // namespace kvr
