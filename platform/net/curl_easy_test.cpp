/*
 * Exercises CurlEasy with real libcurl transfers and with option values that libcurl refuses. The
 * transfers go through Get, which calls libcurl directly on the handle, so the result code shows
 * how CurlEasy had configured it. Environment variables are set before the handle is made, because
 * the constructor already applies the TLS options that depend on them.
 */
#include "platform/net/curl_easy.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/scoped_env.h"
#include "platform/testing/scripted_http_server.h"
#include "platform/testing/test_http_server.h"

namespace kvr {
namespace {

using testing::ScopedEnv;

// Returning the full size tells libcurl that the data was taken; with no write function it would
// print the body to standard output.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

CURLcode Get(CurlEasy& easy, const std::string& url) {
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 5'000L);
  return curl_easy_perform(easy.get());
}

TEST(CurlEasy, UsesTheEnvironmentsProxyOnlyWhenItsOwnerAllowsIt) {
  for (bool allowed : {false, true}) {
    ScriptedHttpServer proxy({{ScriptedHttpServer::Step::kAnswerAndClose,
                               "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
    const std::string proxy_url = "http://" + proxy.Address() + "/";
    const ScopedEnv http_proxy("http_proxy", proxy_url.c_str());
    const ScopedEnv no_proxy("no_proxy", nullptr);
    const ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
    // The server itself refuses: only a proxy can answer.
    const std::string target =
        "http://127.0.0.1:" + std::to_string(TestHttpServer::RefusingPort()) + "/page";
    CurlEasy easy("http,https");
    if (allowed) easy.AllowProxy();
    const CURLcode result = Get(easy, target);
    proxy.Join();
    if (allowed) {
      EXPECT_EQ(result, CURLE_OK);
      ASSERT_EQ(proxy.Requests().size(), 1u);
      // A request to a proxy names the whole URL, while one sent straight to a server would read
      // "GET /page". The 4 is the length of "GET ".
      EXPECT_EQ(proxy.Requests()[0].substr(0, 4 + target.size()), "GET " + target);
    } else {
      EXPECT_EQ(result, CURLE_COULDNT_CONNECT);
      EXPECT_TRUE(proxy.Requests().empty());
    }
  }
}

TEST(CurlEasy, SpeaksOnlyTheProtocolsItsOwnerNamesAlsoAfterAReset) {
  CurlEasy easy("smtp,smtps");
  EXPECT_EQ(Get(easy, "file:///dev/null"), CURLE_UNSUPPORTED_PROTOCOL);
  easy.Reset();
  // Were http allowed after the Reset, nothing but the connection could fail, and the code would
  // be a different one.
  EXPECT_EQ(Get(easy, "http://127.0.0.1:1/"), CURLE_UNSUPPORTED_PROTOCOL);
}

// libcurl refuses a text longer than 8 MB for any string option.
const std::string kTooLong(9'000'000, 'x');

TEST(CurlEasy, KeepsTheFirstRefusedOptionUntilAReset) {
  struct Case {
    const char* what;
    const char* ca_file;  // SSL_CERT_FILE
    const char* url;
    const char* refusal;
    bool after_reset;  // a common option is refused again after the Reset
  };
  const Case cases[] = {
      {"a CA file refused does not leave the system store in its place", kTooLong.c_str(),
       "http://127.0.0.1/", "libcurl refused the option CAINFO", true},
      {"an owner's option, the first of two", nullptr, kTooLong.c_str(),
       "libcurl refused the option URL", false},
  };
  for (const Case& c : cases) {
    const ScopedEnv ca_file("SSL_CERT_FILE", c.ca_file);
    CurlEasy easy("http,https");
    // In the first case the refusal is already there, noted in the constructor, and the URL is
    // accepted. In the second the URL is refused here. Either way the user agent's refusal comes
    // later and must not replace it.
    easy.Set(CURLOPT_URL, c.url);
    easy.Set(CURLOPT_USERAGENT, kTooLong.c_str());
    EXPECT_EQ(easy.Refused(), CURLE_BAD_FUNCTION_ARGUMENT) << c.what;
    EXPECT_EQ(easy.Refusal(),
              std::string(c.refusal) + ": " + curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT))
        << c.what;
    // The variable is still set, so in the first case the common options meet the same long path
    // again; in the second the refused URL is simply gone.
    easy.Reset();
    EXPECT_EQ(easy.Refused() != CURLE_OK, c.after_reset) << c.what;
  }
}

TEST(CurlEasy, AMovedHandleHasOneOwner) {
  CurlEasy first("http");
  CURL* handle = first.get();
  ASSERT_NE(handle, nullptr);
  CurlEasy second(std::move(first));
  EXPECT_EQ(second.get(), handle);
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): the point of the test
  // first holds no handle at this point, so the assignment has nothing to free and takes the
  // handle back; only first cleans it up at the end.
  first = std::move(second);
  EXPECT_EQ(first.get(), handle);
}

}  // namespace
}  // namespace kvr
