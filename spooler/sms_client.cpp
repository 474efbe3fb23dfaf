#include "spooler/sms_client.h"

#include <fstream>

#include "platform/data/text.h"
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
  {
    // The whole answer, no line end; a file that cannot be written is no failure of the SMS.
    std::ofstream log(kLogFile, std::ios::binary | std::ios::trunc);
    log << answer;
  }
  result_ = Utf8ToWin1252(answer);
  window_.Post(Event::CloseWindow);
  NetWebClient::PageReceived();
}

void SmsClient::SetAllHeadersDefault() {
  NetWebClient::SetAllHeadersDefault();
  PROXYCONNECTIONKEEPALIVE = 0;
  CONNECTIONKEEPALIVE = 0;
}

}  // namespace kvr
