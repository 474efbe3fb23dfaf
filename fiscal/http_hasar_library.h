// The Hasar library the program uses: second-generation Hasar printers take JSON over HTTP.
// Each command is one blocking HTTP POST (blocking_http_client.h) to the address that
// "DireccionIp" holds in the fiscal libraries' command line; an address without "://" means
// http://ADDRESS/fiscal.json. The body is {"CommandName":PARAMS} in UTF-8, PARAMS the parameter
// text as written ({} for an empty or blank one); a parameter text that is not exactly one JSON
// object is not sent. The answer is the response body when it is one JSON object, whatever the
// HTTP status. When no answer can be had (no address, refused, time-out, broken connection, a
// reply that is not one JSON object, a stop) the call returns the library-error text (see
// LibraryErrorText).
//
// A command that changes the printer (every command but the "Consultar..." queries) goes on a
// connection of its own and is never sent twice: a connection lost after it left is a library
// error, not a resend — a duplicated item or a second Z report cannot be taken back. The queries
// keep the connection open between them.
//
// Time-outs: the connection must be up within 5 s (a printer on the local network answers in
// milliseconds, so longer means it is off or unplugged); the whole exchange may last 120 s,
// because a Z report (closing of the fiscal day) keeps the printer busy for about a minute
// before it answers. A pending stop ends the exchange at once. No proxy is used and redirects are
// not followed: the address is the printer.
//
// Program thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "fiscal/hasar_library.h"
#include "platform/net/blocking_http_client.h"

namespace kvr {

class HttpHasarLibrary : public HasarLibrary {
 public:
  static constexpr long kConnectTimeoutMs = 5'000;
  static constexpr long kExchangeTimeoutMs = 120'000;
  // A printer's answer is a few kilobytes; a larger one is refused rather than kept in memory.
  static constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;
  // The error message of a parameter text that is not one JSON object; nothing is sent.
  static constexpr std::string_view kNotAnObjectMessage = "The parameters are not a JSON object";
  // The error message of a reply that is not one JSON object, followed by its status line.
  static constexpr std::string_view kNotJsonMessage = "The printer's answer is not JSON";
  // Error codes of the failures found before anything is sent, in libcurl's numbering as the
  // others are: a malformed URL, a bad argument.
  static constexpr long kNoAddressCode = 3;
  static constexpr long kBadParametersCode = 43;

  struct Timeouts {
    long connect_ms = kConnectTimeoutMs;
    long exchange_ms = kExchangeTimeoutMs;
  };

  HttpHasarLibrary();
  // Tests shorten the time-outs; the program uses the defaults.
  explicit HttpHasarLibrary(Timeouts timeouts);
  HttpHasarLibrary(const HttpHasarLibrary&) = delete;
  HttpHasarLibrary& operator=(const HttpHasarLibrary&) = delete;

  std::string Call(std::string_view name, std::string_view params) override;
  Stop LastStop() const override { return last_stop_; }

  // The text of a failed exchange: "ErrorTrap" and the labelled values, each ended by "|".
  // The label "Command" has no colon, so the command's name follows it directly. A "|" inside a
  // value is written as "%7C" so that no value runs into the next, and "{" and "[" inside the
  // two messages as "%7B" and "%5B", so that the text never holds a JSON document of theirs.
  static std::string LibraryErrorText(std::string_view command, long code, std::string_view message,
                                      std::string_view passed_message, std::string_view url,
                                      std::string_view host);

 private:
  Timeouts timeouts_;
  BlockingHttpClient client_;
  Stop last_stop_ = Stop::None;
};

}  // namespace kvr
