// The scan: on every tick of the frame's timer it carries out every unread row of the request
// table in key order and writes each executed row back exactly once, with its answer and READ
// = 1. The frame's timer is off while a row is worked on and back to one second after the pass.
// Before each pass the table makes sure it still has the file its name names; a pending stop
// ends a pass after the row in flight, and the end of the session ends the process there.
// Program thread only.
#pragma once

#include <chrono>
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

  // How long the end of the program waits for the writer to take the kept write-backs.
  static constexpr std::chrono::seconds kKeptWriteLimit{10};

  // One pass.
  void PollRequests();
  // Before the program ends: every kept write-back is tried once more, within `limit` in all.
  // What still cannot be written is traced with its key and answer: it ends with the process.
  void WriteKeptAnswers(std::chrono::milliseconds limit);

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
  // (none when the row keeps its own) instead of carrying the request out a second time. An
  // answer belongs to its request, not to the key: a key that comes to hold another request is
  // carried out.
  struct Kept {
    std::uint64_t request;
    std::optional<std::string> answer;
  };
  std::map<std::int64_t, Kept> unwritten_;
};

}  // namespace kvr
