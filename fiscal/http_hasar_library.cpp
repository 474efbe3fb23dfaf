#include "fiscal/http_hasar_library.h"

#include <curl/curl.h>

#include "platform/data/text.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/trace.h"

namespace kvr {

namespace {

struct Answer {
  std::string body;
  bool too_large = false;
};

std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* answer = static_cast<Answer*>(user);
  const std::size_t bytes = size * count;
  if (answer->body.size() + bytes > HttpHasarLibrary::kMaxAnswerBytes) {
    answer->too_large = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  answer->body.append(data, bytes);
  return bytes;
}

std::string Trim(std::string_view text) {
  std::string trimmed = TrimRight(text);
  trimmed.erase(0, trimmed.find_first_not_of(' '));
  return trimmed;
}

std::string HostOf(const std::string& url) {
  std::string host;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return host;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
      host = part;
      curl_free(part);
    }
  }
  curl_url_cleanup(parsed);
  return host;
}

std::string EscapeBars(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    if (c == '|') {
      escaped += "%7C";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

HttpHasarLibrary::HttpHasarLibrary() : HttpHasarLibrary(Timeouts{}) {}

HttpHasarLibrary::HttpHasarLibrary(Timeouts timeouts) : timeouts_(timeouts) {}

HttpHasarLibrary::~HttpHasarLibrary() {
  if (curl_ != nullptr) curl_easy_cleanup(curl_);
}

std::string HttpHasarLibrary::LibraryErrorText(std::string_view command, long code,
                                               std::string_view message,
                                               std::string_view passed_message,
                                               std::string_view url, std::string_view host) {
  // "Command" stands first, so that a later value holding that word cannot be taken for it.
  return "ErrorTrap|Command" + EscapeBars(command) + "|Error Code:" + std::to_string(code) +
         "|Error Message:" + EscapeBars(message) + "|Passed Message:" + EscapeBars(passed_message) +
         "|URL:" + EscapeBars(url) + "|Host:" + EscapeBars(host) + "|";
}

std::string HttpHasarLibrary::Call(std::string_view name, std::string_view params) {
  const FiscalSettings settings = CurrentFiscalSettings();
  const bool tracing = settings.InDebug != 0;
  const std::string address = Trim(settings.DireccionIp);
  const std::string command(name);
  const std::string program_body =
      "{\"" + command +
      "\":" + (TrimRight(params).empty() ? std::string("{}") : std::string(params)) + "}";

  auto failed = [&](long code, std::string_view message, std::string_view passed,
                    const std::string& url, const std::string& host) {
    std::string text = LibraryErrorText(command, code, message, passed, url, host);
    if (tracing) Trace("Hasar " + command + " failed: " + text);
    return text;
  };

  if (address.empty()) {
    return failed(CURLE_URL_MALFORMAT, "No printer address",
                  "DireccionIp is empty in the fiscal command line", "", "");
  }
  const std::string url =
      address.find("://") != std::string::npos ? address : "http://" + address + "/fiscal.json";
  const std::string host = HostOf(url);

  if (curl_ == nullptr) curl_ = curl_easy_init();
  if (curl_ == nullptr) {
    return failed(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT), "", url, host);
  }
  CURL* curl = curl_;
  curl_easy_reset(curl);  // keeps the open connection for the next command

  const std::string body = Win1252ToUtf8(program_body);
  Answer answer;
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeouts_.connect_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeouts_.exchange_ms);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

  if (tracing) Trace("Hasar " + command + " > " + url + " " + program_body);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  // The buffer lives on this stack; the handle must not keep pointing at it.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

  if (result != CURLE_OK) {
    std::string passed = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string();
    if (answer.too_large) {
      passed = "Answer longer than " + std::to_string(kMaxAnswerBytes) + " bytes";
    }
    return failed(result, curl_easy_strerror(result), Utf8ToWin1252(passed), url, host);
  }
  std::string text = Utf8ToWin1252(answer.body);
  if (tracing)
    Trace("Hasar " + command + " < " + std::to_string(status) + " " + TraceExcerpt(text));
  return text;
}

}  // namespace kvr
