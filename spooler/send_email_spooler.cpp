#include "spooler/send_email_spooler.h"

#include "platform/data/fixed_string.h"
#include "spooler/email_window.h"
#include "spooler/mail_sender.h"

namespace kvr {

std::optional<std::string> SendEmailSpooler(const EmailRequest& request, SenderTimeouts timeouts) {
  ProcedureTracker tracker;
  FixedString<256> status;
  bool unsent = false;
  {
    Window window(EmailWindowDefinition());
    MailSender mail(window, status, timeouts);
    EmailWindow controller(window, tracker, mail, request);
    controller.Run();
    unsent = mail.CutUnsent();
  }
  if (unsent) return std::nullopt;
  return status.Trimmed();
}

}  // namespace kvr
