// The e-mail sender's mail object: the mail component with the sender's options, and the two
// outcomes turned into the status text and a close of the sender's window. Program thread only.
#pragma once

#include "platform/data/fixed_string.h"
#include "platform/net/net_email_send.h"
#include "spooler/sender_timeouts.h"

namespace kvr {

class MailSender : public NetEmailSend {
 public:
  static constexpr std::string_view kSent = "Email Sent Successfully";
  static constexpr std::string_view kFailed = "Bummer! Send Failed. ";

  MailSender(Window& window, FixedString<256>& status, SenderTimeouts timeouts = kEmailTimeouts)
      : NetEmailSend(window), status_(status), timeouts_(timeouts) {}

  void Init(long mode) override;
  void ErrorTrap(std::string_view error_text, std::string_view function_name) override;
  void MessageSent() override;

 private:
  FixedString<256>& status_;
  SenderTimeouts timeouts_;
};

}  // namespace kvr
