// The e-mail sender, the procedure the request scan calls for a "SENDMAIL" row: it sends one
// mail through the SMTP server of the [EMAIL] settings from its own hidden window and returns
// the status text once that window has closed. Program thread only.
#pragma once

#include <optional>
#include <string>

#include "spooler/request_groups.h"
#include "spooler/sender_timeouts.h"

namespace kvr {

// "Email Sent Successfully", or "Bummer! Send Failed. " and the error text (256 characters at
// most); empty when the window closed before an outcome; no text at all when a stop cut the
// send short before the mail had gone to the server, which cannot have taken it.
std::optional<std::string> SendEmailSpooler(const EmailRequest& request,
                                            SenderTimeouts timeouts = kEmailTimeouts);

}  // namespace kvr
