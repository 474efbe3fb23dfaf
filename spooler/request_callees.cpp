#include "spooler/request_callees.h"

#include "spooler/send_email_spooler.h"

namespace kvr {

RequestCallees ProgramCallees() {
  RequestCallees callees;
  // Hasar: not wired yet; no case matches.
  callees.DispatchHasarMethod = [](const std::string&, const std::string&, std::string&) {
    return false;
  };
  // Epson: not wired yet; every method is unknown.
  callees.CheckFiscalEpson = [](const std::string&, const std::string&) { return std::string(); };
  callees.SendEmailSpooler = [](const EmailRequest& request) { return SendEmailSpooler(request); };
  // SMS: not wired yet; empty result.
  callees.SendSMSSpooler = [](const SmsRequest&) { return std::string(); };
  return callees;
}

}  // namespace kvr
