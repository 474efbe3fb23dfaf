// The SMS sender, the procedure the request scan calls for a "SENDSMS" row: it sends one SMS by
// a single HTTPS GET to the gateway that [SMS] HOST names, from its own hidden window, and
// returns once that window has closed, which it does by itself when the exchange ends. Program
// thread only.
#pragma once

#include <optional>
#include <string>

#include "spooler/request_groups.h"
#include "spooler/sender_timeouts.h"

namespace kvr {

// "code:" code "|message:" message as the gateway answered (also left whole in
// "./LogSMS.txt"), or the client's error text; 255 characters at most. No text at all when a
// stop cut the request short before any of it had gone to the gateway.
std::optional<std::string> SendSMSSpooler(const SmsRequest& request,
                                          SenderTimeouts timeouts = kSmsTimeouts);

}  // namespace kvr
