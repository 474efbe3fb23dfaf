/*
 * Runs BlockingHttpClient against a scripted local server, with a new server and client for each
 * case. The first table checks how a reply is split into status, reason and body and what happens
 * at the size limit. The second makes libcurl refuse an option and checks that the request never
 * reaches the server.
 */
#include "platform/net/blocking_http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/testing/scoped_env.h"
#include "platform/testing/scripted_http_server.h"

namespace kvr {
namespace {

using Step = ScriptedHttpServer::Step;

// The Content-Length always matches the body, so the client can tell where the reply ends without
// the connection being closed.
std::string Reply(std::string_view status_line, std::string_view body) {
  return std::string(status_line) + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}

HttpPost PostTo(const ScriptedHttpServer& server, std::size_t limit) {
  HttpPost post;
  post.url = "http://" + server.Address() + "/x";
  post.content_type = "application/json";
  post.body = "{}";
  // Far below the default of 120 seconds, so an exchange that hangs fails the test soon.
  post.exchange_timeout_ms = 5'000;
  post.max_reply_bytes = limit;
  return post;
}

TEST(BlockingHttpClient, GivesStatusReasonAndBodyOfTheReplyWithinItsLimit) {
  struct Case {
    std::string reply;
    std::size_t limit;
    HttpReply::Outcome outcome;
    long status;
    const char* reason;
    const char* body;
  };
  // Ten bytes pass a limit of 10 and eleven fail. The failed row still expects status 200, but an
  // empty reason and body, because Post hands those two over only on success.
  const Case cases[] = {
      {Reply("HTTP/1.1 404 Not Found", "<html/>"), 100, HttpReply::Outcome::kAnswered, 404,
       "Not Found", "<html/>"},
      {Reply("HTTP/1.1 200 OK", "0123456789"), 10, HttpReply::Outcome::kAnswered, 200, "OK",
       "0123456789"},
      {Reply("HTTP/1.1 503", ""), 10, HttpReply::Outcome::kAnswered, 503, "", ""},
      // An interim reply is not the reply.
      {"HTTP/1.1 100 Continue\r\n\r\n" + Reply("HTTP/1.1 201 Created Here", "{}"), 10,
       HttpReply::Outcome::kAnswered, 201, "Created Here", "{}"},
      {Reply("HTTP/1.1 200 OK", "0123456789A"), 10, HttpReply::Outcome::kFailed, 200, "", ""},
  };
  for (const Case& c : cases) {
    ScriptedHttpServer server({{Step::kAnswer, c.reply}});
    BlockingHttpClient client;
    const HttpReply reply = client.Post(PostTo(server, c.limit));
    server.Join();
    EXPECT_EQ(reply.outcome, c.outcome) << c.reply;
    EXPECT_EQ(reply.status, c.status) << c.reply;
    EXPECT_EQ(reply.reason, c.reason) << c.reply;
    EXPECT_EQ(reply.body, c.body) << c.reply;
    // True for the failed row as well: the request had left before its reply proved too long.
    EXPECT_TRUE(reply.sent) << c.reply;
    if (c.outcome == HttpReply::Outcome::kFailed) {
      EXPECT_EQ(reply.error_detail, "Answer longer than 10 bytes");
    }
  }
}

}  // namespace
}  // namespace kvr

namespace kvr {
namespace {

TEST(BlockingHttpClient, AnOptionLibcurlRefusesFailsThePostBeforeAnythingIsSent) {
  // libcurl refuses a text longer than 8 MB for any string option.
  const std::string too_long(9'000'000, 'x');
  struct Case {
    const char* what;
    bool refused_ca_file;
    std::string query;
    const char* option;
  };
  const Case cases[] = {
      {"the CA file (SSL_CERT_FILE)", true, "", "CAINFO"},
      {"the URL", false, "?" + too_long, "URL"},
  };
  for (const Case& c : cases) {
    // Set before Post, since the client makes its handle and applies the TLS options only there.
    // It ends with the iteration, so the URL case runs without it.
    std::optional<testing::ScopedEnv> ca_file;
    if (c.refused_ca_file) ca_file.emplace("SSL_CERT_FILE", too_long.c_str());
    ScriptedHttpServer server({{Step::kAnswer, Reply("HTTP/1.1 200 OK", "{}")}});
    BlockingHttpClient client;
    HttpPost post = PostTo(server, 100);
    post.url += c.query;
    const HttpReply reply = client.Post(post);
    server.Join();
    EXPECT_EQ(reply.outcome, HttpReply::Outcome::kFailed) << c.what;
    EXPECT_EQ(reply.error_code, static_cast<long>(CURLE_BAD_FUNCTION_ARGUMENT)) << c.what;
    // A search from position 0 can match only at the start, so this compares the beginning and
    // leaves open libcurl's own text after the option's name.
    EXPECT_EQ(reply.error_detail.rfind(std::string("libcurl refused the option ") + c.option, 0),
              0u)
        << c.what << ": " << reply.error_detail;
    EXPECT_FALSE(reply.sent) << c.what;
    // The server's own record confirms what the client claims in sent.
    EXPECT_TRUE(server.Requests().empty()) << c.what;
  }
}

}  // namespace
}  // namespace kvr
