#include "fiscal/http_hasar_library.h"

#include "platform/data/json_class.h"
#include "platform/data/text.h"
#include "platform/net/url_host.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/trace.h"

namespace kvr {

namespace {

std::string Trim(std::string_view text) {
  std::string trimmed = TrimRight(text);
  trimmed.erase(0, trimmed.find_first_not_of(' '));
  return trimmed;
}

// With `brackets`, "{" and "[" too: a message may quote what a server wrote, and the answer
// processing reads a JSON document from the first bracket of the text.
std::string Escape(std::string_view value, bool brackets = false) {
  std::string escaped;
  for (char c : value) {
    if (c == '|') {
      escaped += "%7C";
    } else if (brackets && c == '{') {
      escaped += "%7B";
    } else if (brackets && c == '[') {
      escaped += "%5B";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

HttpHasarLibrary::HttpHasarLibrary() : HttpHasarLibrary(Timeouts{}) {}

HttpHasarLibrary::HttpHasarLibrary(Timeouts timeouts) : timeouts_(timeouts) {}

std::string HttpHasarLibrary::LibraryErrorText(std::string_view command, long code,
                                               std::string_view message,
                                               std::string_view passed_message,
                                               std::string_view url, std::string_view host) {
  // "Command" stands first, so that a later value holding that word cannot be taken for it.
  return "ErrorTrap|Command" + Escape(command) + "|Error Code:" + std::to_string(code) +
         "|Error Message:" + Escape(message, true) +
         "|Passed Message:" + Escape(passed_message, true) + "|URL:" + Escape(url) +
         "|Host:" + Escape(host) + "|";
}

std::string HttpHasarLibrary::Call(std::string_view name, std::string_view params) {
  const FiscalSettings settings = CurrentFiscalSettings();
  const bool tracing = settings.InDebug != 0;
  const std::string address = Trim(settings.DireccionIp);
  const std::string command(name);
  last_stop_ = Stop::None;

  auto failed = [&](long code, std::string_view message, std::string_view passed,
                    const std::string& url, const std::string& host) {
    std::string text = LibraryErrorText(command, code, message, passed, url, host);
    if (tracing) Trace("Hasar " + command + " failed: " + text);
    return text;
  };

  if (address.empty()) {
    return failed(kNoAddressCode, "No printer address",
                  "DireccionIp is empty in the fiscal command line", "", "");
  }
  const std::string url =
      address.find("://") != std::string::npos ? address : "http://" + address + "/fiscal.json";
  const std::string host = HostOfUrl(url).host;

  // The parameters go into the body as written, so they must be one object and nothing more:
  // text behind it could add a second command to the same body.
  const std::string params_utf8 =
      TrimRight(params).empty() ? std::string("{}") : Win1252ToUtf8(params);
  if (!JSONClass::IsOneObjectUtf8(params_utf8)) {
    return failed(kBadParametersCode, kNotAnObjectMessage,
                  "Nothing was sent: the parameter text must be one JSON object, or empty for none",
                  url, host);
  }
  HttpPost post;
  post.url = url;
  post.content_type = "application/json";
  post.body = "{\"" + Win1252ToUtf8(command) + "\":" + params_utf8 + "}";
  post.connect_timeout_ms = timeouts_.connect_ms;
  post.exchange_timeout_ms = timeouts_.exchange_ms;
  post.max_reply_bytes = kMaxAnswerBytes;
  post.at_most_once = ChangesThePrinter(command);

  if (tracing) Trace("Hasar " + command + " > " + url + " " + Utf8ToWin1252(post.body));
  const HttpReply reply = client_.Post(post);

  switch (reply.outcome) {
    case HttpReply::Outcome::kStopped:
      last_stop_ = reply.sent ? Stop::AfterSending : Stop::BeforeSending;
      return failed(reply.error_code, kStopMessage,
                    reply.sent ? "The command had been sent; the printer's answer is unknown"
                               : "The command was not sent",
                    url, host);
    case HttpReply::Outcome::kFailed: {
      std::string passed = Utf8ToWin1252(reply.error_detail);
      if (reply.sent && post.at_most_once) {
        passed += passed.empty() ? "" : "; ";
        passed += "the command was sent once and not repeated";
      }
      return failed(reply.error_code, reply.error_text, passed, url, host);
    }
    case HttpReply::Outcome::kAnswered:
      break;
  }
  std::string text = Utf8ToWin1252(reply.body);
  // Whatever came is traced, so that an answer refused below can be seen.
  if (tracing)
    Trace("Hasar " + command + " < " + std::to_string(reply.status) + " " + TraceExcerpt(text));
  if (!JSONClass::IsOneObjectUtf8(reply.body)) {
    // A wrong path, a proxy's error page, an empty reply, a web page: at any status, nothing of
    // it is the printer's answer, and passed on it would read as an empty one.
    const std::string status_line = "HTTP " + std::to_string(reply.status) +
                                    (reply.reason.empty() ? "" : " " + Utf8ToWin1252(reply.reason));
    return failed(
        reply.status, std::string(kNotJsonMessage) + " (" + status_line + ")",
        "The reply is not one JSON object (" + std::to_string(reply.body.size()) + " bytes)", url,
        host);
  }
  return text;
}

}  // namespace kvr
