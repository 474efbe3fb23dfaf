#include "spooler/mail_sender.h"

#include <string>

#include "platform/data/text.h"

namespace kvr {

void MailSender::Init(long mode) {
  NetEmailSend::Init(mode);
  OPTIONSMIMETEXTCHARSET = "iso-8859-1";
  OPTIONSMIMETEXTTRANSFERENCODING = "quoted-printable";
  OPTIONSMIMEHTMLCHARSET = "utf-8";
  OPTIONSMIMEHTMLTRANSFERENCODING = "quoted-printable";
  OPTIONSMIMEHTMLDONTENCODE = 1;
  OPTIONSKEEPCONNECTIONOPEN = 0;
  RECONNECTAFTERXMSGS = 20;
  XMAILER = "DozuzuruzAdid";
  INACTIVETIMEOUT = timeouts_.silence;
  // The component's open limit, kept; only a test asks for another.
  ASYNCOPENTIMEOUT = timeouts_.open;
  LOGDATABYTES = 100;
}

void MailSender::ErrorTrap(std::string_view error_text, std::string_view function_name) {
  NetEmailSend::ErrorTrap(error_text, function_name);
  // The status cuts itself to its 256 characters.
  status_ = std::string(kFailed) + TrimRight(error_text);
  window().Post(Event::CloseWindow);
}

void MailSender::MessageSent() {
  NetEmailSend::MessageSent();
  status_ = kSent;
  window().Post(Event::CloseWindow);
}

}  // namespace kvr
