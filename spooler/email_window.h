// The hidden window "Sending Email" of the e-mail sender: it sets up the mail object, starts
// the send from its own event loop (the posted Accepted of its send button), hands every event
// to the mail object first, and asks before a close while a message is still queued. Program
// thread only.
#pragma once

#include <string>

#include "platform/data/fixed_string.h"
#include "spooler/mail_sender.h"
#include "spooler/procedure_window.h"
#include "spooler/request_groups.h"

namespace kvr {

class EmailWindow : public ProcedureWindow {
 public:
  EmailWindow(Window& window, ProcedureTracker& tracker, MailSender& mail,
              const EmailRequest& request);

  int TakeAccepted() override;

  static constexpr std::string_view kCloseQuestion =
      "The email is still being sent.|Are you sure you want to quit?";
  static constexpr std::string_view kCloseTitle = "Email Sending";

 protected:
  void InitAfterOpen() override;
  std::optional<int> TakeEventFirst() override;
  std::optional<int> TakeWindowEventOwn() override;
  void KillFirst() override;

 private:
  void Send();

  MailSender& mail_;
  const EmailRequest& request_;

  // The working values of one send.
  FixedString<255> server_;
  long port_ = 0;
  FixedString<255> user_;
  FixedString<255> password_;
  long tls_ = 0;
  long ssl_ = 0;
  FixedString<255> sender_;
  FixedString<1024> recipients_;
  FixedString<1024> copy_list_;
  FixedString<1024> blind_copy_list_;
  std::string subject_;
  FixedString<8192> attachments_;
  FixedString<16384> text_body_;
  FixedString<16384> html_body_;
};

// The window's definition.
WindowDefinition EmailWindowDefinition();

}  // namespace kvr
