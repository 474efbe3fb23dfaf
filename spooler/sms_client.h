// The SMS sender's gateway client: the network kit's HTTP client with the sender's headers, whose
// outcome becomes the procedure's result text and closes the sender's window. The gateway's
// answer also goes whole to "./LogSMS.txt", in UTF-8 as the gateway wrote it. Program thread
// only.
#pragma once

#include "platform/data/fixed_string.h"
#include "platform/net/net_web_client.h"

namespace kvr {

class SmsClient : public NetWebClient {
 public:
  SmsClient(Window& window, FixedString<255>& result)
      : NetWebClient(window), window_(window), result_(result) {}

  void ErrorTrap(std::string_view error_text, std::string_view function_name) override;
  void PageReceived() override;
  void SetAllHeadersDefault() override;

  static constexpr const char* kLogFile = "./LogSMS.txt";

 private:
  Window& window_;
  FixedString<255>& result_;
};

}  // namespace kvr
