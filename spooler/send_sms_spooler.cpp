#include "spooler/send_sms_spooler.h"

#include "platform/data/fixed_string.h"
#include "spooler/sms_client.h"
#include "spooler/sms_window.h"

namespace kvr {

std::string SendSMSSpooler(SmsRequest request, SenderTimeouts timeouts) {
  ProcedureTracker tracker;
  FixedString<255> result;
  {
    Window window(SmsWindowDefinition());
    SmsResizer resizer;
    SmsClient client(window, result);
    SmsWindow controller(window, tracker, request, client, resizer, timeouts);
    controller.Run();
  }
  return result.Value();
}

}  // namespace kvr
