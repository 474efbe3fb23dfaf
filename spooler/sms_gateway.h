// The SMS gateway's side of a "SENDSMS" request: the URL the one GET goes to, what the [SMS]
// HOST setting must hold, and the answer text read out of the gateway's reply. Pure functions,
// safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "spooler/request_groups.h"

namespace kvr {

// The answer when [SMS] HOST is missing or blank; nothing is sent.
inline constexpr std::string_view kSmsHostNotConfigured =
    "SMS not sent: the SMS gateway host is not configured (HOST in the [SMS] section of "
    "KVRSpooler.INI)";
// The answer when it holds more than a host name or address with an optional ":port".
inline constexpr std::string_view kSmsHostNotValid =
    "SMS not sent: the SMS gateway host (HOST in the [SMS] section of KVRSpooler.INI) is not a "
    "host name with an optional :port";

// The answer text for a HOST setting that cannot be used ("---Unknown---" when missing); empty
// when it can.
std::string_view SmsHostProblem(std::string_view host);

// https://HOST/api/0.2/ with the query keys alias (the first 20 characters), apikey, cmd,
// num and msj in that order, each value without its trailing spaces and percent-encoded.
std::string SmsGatewayUrl(std::string_view host, const SmsRequest& request);

// The status line a reply starts with ("HTTP/1.1 500 Internal Server Error"): its status, 0
// when the reply starts with none, and its reason phrase as the server wrote it.
struct SmsReplyStatus {
  int status = 0;
  std::string reason;
  bool Succeeded() const { return status >= 200 && status <= 299; }
};
SmsReplyStatus SmsReplyStatusOf(std::string_view reply);

// "code:" + code + "|" + "message:" + message, both found by text search in the whole reply;
// either is empty when its delimiters are not there. A reply whose status is not 2xx and that
// holds no code of the gateway's own answers with its status and reason phrase instead, so
// that the answer says what went wrong.
std::string SmsReplyAnswer(std::string_view reply);

}  // namespace kvr
