#include "spooler/request_callees.h"

#include "spooler/check_fiscal_epson.h"
#include "spooler/program_data.h"

namespace kvr {

RequestCallees ProgramCallees() {
  RequestCallees callees;
  // Hasar: not wired yet; no case matches.
  callees.DispatchHasarMethod = [](const std::string&, const std::string&, std::string&) {
    return false;
  };
  callees.CheckFiscalEpson = [](const std::string& params, const std::string& method) {
    return CheckFiscalEpson(EpsonPrinter(), params, method);
  };
  // E-mail: not wired yet; empty status.
  callees.SendEmailSpooler = [](const EmailRequest&) { return std::string(); };
  // SMS: not wired yet; empty result.
  callees.SendSMSSpooler = [](const SmsRequest&) { return std::string(); };
  return callees;
}

}  // namespace kvr
