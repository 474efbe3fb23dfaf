/*
 * Runs the window and its client in an inner block and turns their outcome into the answer text,
 * or into none.
 */
#include "spooler/send_sms_spooler.h"

#include "platform/data/fixed_string.h"
#include "spooler/sms_client.h"
#include "spooler/sms_window.h"

namespace kvr {

std::optional<std::string> SendSMSSpooler(const SmsRequest& request, SenderTimeouts timeouts) {
  ProcedureTracker tracker;
  FixedString<255> result;
  bool unsent = false;
  {
    Window window(SmsWindowDefinition());
    SmsResizer resizer;
    SmsClient client(window, result);
    SmsWindow controller(window, tracker, request, client, resizer, timeouts);
    controller.Run();
    // Asked for inside the block, because the client is gone once it ends.
    unsent = client.CutUnsent();
  }
  if (unsent) return std::nullopt;
  return result.Value();
}

}  // namespace kvr
