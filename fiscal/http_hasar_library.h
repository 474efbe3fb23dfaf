// The Hasar library the program uses: second-generation Hasar printers take JSON over HTTP.
// Each command is one blocking HTTP POST (libcurl easy) to the address that "DireccionIp" holds
// in the fiscal libraries' command line; an address without "://" means
// http://ADDRESS/fiscal.json. The body is {"CommandName":PARAMS} in UTF-8 ({} for an empty or
// blank parameter text); the answer is the response body whatever the HTTP status. When no
// answer can be had the call returns the library-error text (see LibraryErrorText).
//
// Time-outs: the connection must be up within 5 s (a printer on the local network answers in
// milliseconds, so longer means it is off or unplugged); the whole exchange may last 120 s,
// because a Z report (closing of the fiscal day) keeps the printer busy for about a minute
// before it answers. No proxy is used and redirects are not followed: the address is the printer.
//
// Owns one curl handle (its connection is reused between commands). Program thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "fiscal/hasar_library.h"

namespace kvr {

class HttpHasarLibrary : public HasarLibrary {
 public:
  static constexpr long kConnectTimeoutMs = 5'000;
  static constexpr long kExchangeTimeoutMs = 120'000;
  // A printer's answer is a few kilobytes; a larger one is refused rather than kept in memory.
  static constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

  struct Timeouts {
    long connect_ms = kConnectTimeoutMs;
    long exchange_ms = kExchangeTimeoutMs;
  };

  HttpHasarLibrary();
  // Tests shorten the time-outs; the program uses the defaults.
  explicit HttpHasarLibrary(Timeouts timeouts);
  ~HttpHasarLibrary() override;
  HttpHasarLibrary(const HttpHasarLibrary&) = delete;
  HttpHasarLibrary& operator=(const HttpHasarLibrary&) = delete;

  std::string Call(std::string_view name, std::string_view params) override;

  // The text of a failed exchange: "ErrorTrap" and the labelled values, each ended by "|".
  // The label "Command" has no colon, so the command's name follows it directly. A "|" inside a
  // value is written as "%7C" so that no value runs into the next.
  static std::string LibraryErrorText(std::string_view command, long code, std::string_view message,
                                      std::string_view passed_message, std::string_view url,
                                      std::string_view host);

 private:
  Timeouts timeouts_;
  void* curl_ = nullptr;  // CURL*, created on first use
};

}  // namespace kvr
