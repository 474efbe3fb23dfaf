// The hidden window of the SMS sender: it sets up the gateway client, issues the one GET to the
// gateway that [SMS] HOST names as it opens, and hands every event to the client first; the
// client closes it when the exchange ends. Program thread only.
#pragma once

#include "platform/runtime/window_resizer.h"
#include "spooler/procedure_window.h"
#include "spooler/request_groups.h"
#include "spooler/sender_timeouts.h"
#include "spooler/sms_client.h"

namespace kvr {

class SmsResizer : public WindowResizer {
 public:
  void Init(Window& window, int strategy, bool keep_minimum, bool keep_maximum) override;
};

class SmsWindow : public ProcedureWindow {
 public:
  SmsWindow(Window& window, ProcedureTracker& tracker, const SmsRequest& request, SmsClient& client,
            SmsResizer& resizer, SenderTimeouts timeouts = kSmsTimeouts);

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
  SenderTimeouts timeouts_;
};

// The window's definition.
WindowDefinition SmsWindowDefinition();

}  // namespace kvr
