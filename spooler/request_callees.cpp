#include "spooler/request_callees.h"

#include "spooler/sms_window.h"

namespace kvr {

RequestCallees ProgramCallees() {
  RequestCallees callees;
  // Hasar: not wired yet; no case matches.
  callees.DispatchHasarMethod = [](const std::string&, const std::string&, std::string&) {
    return false;
  };
  // Epson: not wired yet; every method is unknown.
  callees.CheckFiscalEpson = [](const std::string&, const std::string&) { return std::string(); };
  // E-mail: not wired yet; empty status.
  callees.SendEmailSpooler = [](const EmailRequest&) { return std::string(); };
  callees.SendSMSSpooler = [](const SmsRequest& request) { return SendSMSSpooler(request); };
  return callees;
}

}  // namespace kvr
