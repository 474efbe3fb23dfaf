// The scan: on every tick of the frame's timer it carries out every unread row of the request
// table in key order and writes each executed row back exactly once, with its answer and READ
// = 1. The frame's timer is off while a row is worked on and back to one second after the pass.
// Before each pass the table makes sure it still has the file its name names; a pending stop
// ends a pass after the row in flight. Program thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "spooler/request_callees.h"
#include "spooler/request_groups.h"

namespace kvr {

class RequestAccess;
class Window;

class RequestScan {
 public:
  RequestScan(RequestAccess& table, Window& frame, RequestCallees callees)
      : table_(table), frame_(frame), callees_(std::move(callees)) {}

  // One pass.
  void PollRequests();

  // Splitting a "SENDMAIL" or "SENDSMS" parameter text into its group.
  static void FillEmailRequest(const std::string& params, EmailRequest& request);
  static void FillSmsRequest(const std::string& params, SmsRequest& request);

 private:
  void Execute();
  void WriteBack();

  RequestAccess& table_;
  Window& frame_;
  RequestCallees callees_;
  std::string ParamsText;
  std::string AnswerText;
  EmailRequest email_request_;
  SmsRequest sms_request_;
  // Rows that were executed but whose write-back failed: the next pass writes the kept answer
  // (none when the row keeps its own) instead of carrying the request out a second time.
  std::map<std::int64_t, std::optional<std::string>> unwritten_;
};

}  // namespace kvr
