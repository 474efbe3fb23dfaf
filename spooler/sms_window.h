// The SMS sender: a window procedure that sends one SMS by a single HTTPS GET to the gateway that
// [SMS] HOST names, and answers with the gateway's code and message (also left in
// "./LogSMS.txt") or with the client's error text. Its window is always hidden; the procedure
// returns once the window has closed, which it does by itself when the exchange ends. Program
// thread only.
#pragma once

#include <string>

#include "platform/data/fixed_string.h"
#include "platform/net/net_web_client.h"
#include "platform/runtime/window_resizer.h"
#include "spooler/procedure_window.h"
#include "spooler/request_groups.h"

namespace kvr {

// The gateway client: its outcome becomes the procedure's result and closes the window.
class SmsClient : public NetWebClient {
 public:
  SmsClient(Window& window, FixedString<255>& result)
      : NetWebClient(window), window_(window), result_(result) {}

  void ErrorTrap(std::string_view error_text, std::string_view function_name) override;
  void PageReceived() override;
  void SetAllHeadersDefault() override;

 private:
  Window& window_;
  FixedString<255>& result_;
};

class SmsResizer : public WindowResizer {
 public:
  void Init(Window& window, int strategy, bool keep_minimum, bool keep_maximum) override;
};

class SmsWindow : public ProcedureWindow {
 public:
  SmsWindow(Window& window, ProcedureTracker& tracker, const SmsRequest& request, SmsClient& client,
            SmsResizer& resizer);

 protected:
  void InitAfterOpen() override;
  void InitAfterAlerts() override;
  void InitAfterRestore() override;
  void InitAfterSetAlerts() override;
  std::optional<int> TakeEventFirst() override;
  void KillFirst() override;

 private:
  SmsRequest request_;
  SmsClient& client_;
  SmsResizer& resizer_;
};

// The window's definition.
WindowDefinition SmsWindowDefinition();

// Sends the SMS and returns the result text (STRING(255)).
std::string SendSMSSpooler(SmsRequest request);

}  // namespace kvr
