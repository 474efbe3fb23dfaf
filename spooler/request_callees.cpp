/*
 * Binds the scan's callees to the real senders and the global printer objects.
 */
#include "spooler/request_callees.h"

#include "spooler/check_fiscal_epson.h"
#include "spooler/dispatch_hasar_method.h"
#include "spooler/epson_document_type.h"
#include "spooler/program_data.h"
#include "spooler/send_email_spooler.h"
#include "spooler/send_sms_spooler.h"

namespace kvr {

RequestCallees ProgramCallees() {
  RequestCallees callees;
  // HasarPrinter() is called inside the lambda, on each request, rather than when the callees are
  // built. ProgramCallees can therefore run before InitProgramData, but the callees that use a
  // printer can only be called after it and before KillProgramData.
  callees.DispatchHasarMethod = [](const std::string& method, const std::string& params,
                                   std::optional<std::string>& answer) {
    return DispatchHasarMethod(HasarPrinter(), method, params, answer);
  };
  callees.CheckFiscalEpson = [](const std::string& method, const std::string& params) {
    return CheckFiscalEpson(EpsonPrinter(), method, params);
  };
  callees.SendEmailSpooler = [](const EmailRequest& request) { return SendEmailSpooler(request); };
  callees.SendSMSSpooler = [](const SmsRequest& request) { return SendSMSSpooler(request); };
  // The other spooler may have left an Epson document open.
  callees.TakeOver = [] { FollowOpenEpsonDocument(EpsonPrinter()); };
  return callees;
}

}  // namespace kvr
