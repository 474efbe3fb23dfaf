#include "spooler/sms_client.h"

#include <algorithm>
#include <string>

#include "platform/data/regular_file.h"
#include "platform/data/text.h"
#include "platform/runtime/trace.h"
#include "spooler/sms_gateway.h"

namespace kvr {

void SmsClient::ErrorTrap(std::string_view error_text, std::string_view function_name) {
  result_ = error_text;
  window_.Post(Event::CloseWindow);
  NetWebClient::ErrorTrap(error_text, function_name);
}

void SmsClient::PageReceived() {
  // The delimiters are ASCII, so the search works on the gateway's UTF-8 as it came; the log
  // keeps those bytes, the answer is the program's Windows-1252.
  const std::string answer = SmsReplyAnswer(THISPAGE);
  // Whatever the answer makes of it, a refusal of the request itself is worth a line.
  if (const SmsReplyStatus status = SmsReplyStatusOf(THISPAGE);
      status.status != 0 && !status.Succeeded()) {
    Trace(TrimRight("SendSMSSpooler: the SMS gateway answered HTTP " +
                    std::to_string(status.status) + " " + Utf8ToWin1252(status.reason)));
  }
  // The whole answer, no line end. A log that cannot be written is no failure of the SMS, but
  // the answer says so at its end, cutting the gateway's text to make room.
  const std::string text = Utf8ToWin1252(answer);
  if (const FileStatus logged = OverwriteFile(kLogFile, answer); !logged.ok()) {
    Trace(std::string("SMS log ") + kLogFile + " is not written: " + logged.why() + ".");
    const std::string note = "|LogSMS.txt not written: " + logged.why();
    const std::size_t width = FixedString<255>::kWidth;
    result_ = text.substr(0, width - std::min(note.size(), width)) + note;
  } else {
    result_ = text;
  }
  window_.Post(Event::CloseWindow);
  NetWebClient::PageReceived();
}

void SmsClient::SetAllHeadersDefault() {
  NetWebClient::SetAllHeadersDefault();
  PROXYCONNECTIONKEEPALIVE = 0;
  CONNECTIONKEEPALIVE = 0;
}

}  // namespace kvr
