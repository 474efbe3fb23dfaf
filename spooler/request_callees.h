// The four procedures the scan hands a row to. The program wires the real ones
// (ProgramCallees); unit tests of the scan pass their own. An answer without a value (nullopt) says
// that a stop cut the request short where it cannot have reached its peer: the row stays unread
// and runs again at the next start.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "spooler/request_groups.h"

namespace kvr {

struct RequestCallees {
  // Hasar or empty template: the method (upper-cased, trailing spaces removed) and the whole
  // parameter text. Returns whether a case matched; the answer is set only then.
  std::function<bool(const std::string& method, const std::string& params,
                     std::optional<std::string>& answer)>
      DispatchHasarMethod;
  // "Epson" or "SAMS": the method and the whole parameter text; the empty text for a method it
  // does not know.
  std::function<std::string(const std::string& method, const std::string& params)> CheckFiscalEpson;
  // The senders' status and result texts.
  std::function<std::optional<std::string>(const EmailRequest& request)> SendEmailSpooler;
  std::function<std::optional<std::string>(const SmsRequest& request)> SendSMSSpooler;
  // Before the first pass after this spooler took over the table from another: what the program
  // keeps about the printers follows them again, as at start. May be empty.
  std::function<void()> TakeOver;
};

// The program's own callees, bound to the global printer objects and the real senders.
RequestCallees ProgramCallees();

}  // namespace kvr
