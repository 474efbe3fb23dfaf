/*
 * Works through the unread rows of the request table and writes each answer back into its row.
 * PollRequests walks the table, Execute picks the callee by method and template, and WriteBack
 * marks the row read and stores it. All of them work on the one record buffer behind
 * table_.Record(), so a row has to be finished before Next is called again. Answers whose write
 * failed wait in unwritten_ for a later pass.
 */
#include "spooler/poll_requests.h"

#include "platform/data/text.h"
#include "platform/runtime/event_runtime.h"
#include "platform/runtime/trace.h"
#include "spooler/request_table.h"

namespace kvr {

namespace {

constexpr int kScanTimer = 100;
constexpr std::size_t kAnswerWidth = 4000;

}  // namespace

void RequestScan::FillEmailRequest(const std::string& params, EmailRequest& request) {
  const auto pieces = SplitPieces(params, '|');
  request.PEMAILTO = PieceAt(pieces, 1);
  request.PEMAILCC = PieceAt(pieces, 2);
  request.PEMAILBCC = PieceAt(pieces, 3);
  request.PEMAILFILELIST = PieceAt(pieces, 4);
  request.PEMAILEMBEDLIST = PieceAt(pieces, 5);
  request.PEMAILSUBJECT = PieceAt(pieces, 6);
  request.PEMAILMESSAGETEXT = PieceAt(pieces, 7);
  request.PEMAILMESSAGEHTML = PieceAt(pieces, 8);
  request.PHIDE = ToWholeNumber(PieceAt(pieces, 9));
}

void RequestScan::FillSmsRequest(const std::string& params, SmsRequest& request) {
  const auto pieces = SplitPieces(params, '|');
  request.APIKEY = PieceAt(pieces, 1);
  request.ALIAS = PieceAt(pieces, 2);
  request.TELEFONOMOVIL = PieceAt(pieces, 3);
  request.MENSAJE = PieceAt(pieces, 4);
}

// A failed update keeps the answer under the row's key. If row 7 was sent but its update failed,
// unwritten_[7] holds the answer, and the next pass that meets row 7 unread writes that answer
// instead of sending again.
void RequestScan::WriteBack() {
  RequestRecord& row = table_.Record();
  const std::int64_t key = row.CODIGOREQUEST;
  row.READ = 1;
  const int result = table_.Update();
  if (result == FileManager::Failed) {
    unwritten_[key] = row.ANSWER.Value();
  } else {
    unwritten_.erase(key);
  }
}

void RequestScan::Execute() {
  RequestRecord& row = table_.Record();
  ParamsText = row.PARAMETERS.Value();
  bool written = false;
  const std::string method = ToUpper(row.METHOD.Value());
  const std::string trimmed_method = TrimRight(method);

  auto store_sender_result = [&](const std::string& result) {
    AnswerText = TrimRight(result);
    row.ANSWER = AnswerText.substr(0, kAnswerWidth);
    Trace("Req:Answer=" + row.ANSWER.Trimmed());
    WriteBack();
    written = true;
  };
  if (trimmed_method == "SENDMAIL") {
    FillEmailRequest(ParamsText, email_request_);
    store_sender_result(callees_.SendEmailSpooler(email_request_));
  }
  if (trimmed_method == "SENDSMS") {
    FillSmsRequest(ParamsText, sms_request_);
    store_sender_result(callees_.SendSMSSpooler(sms_request_));
  }

  const std::string templ = row.TEMPLATE.Value();
  if (SameText(templ, "Hasar") || SameText(templ, "")) {
    std::string answer;
    if (callees_.DispatchHasarMethod(trimmed_method, ParamsText, answer)) {
      row.ANSWER = answer.substr(0, kAnswerWidth);
    }
  } else if (SameText(templ, "Epson") || SameText(templ, "SAMS")) {
    row.ANSWER = callees_.CheckFiscalEpson(ParamsText, trimmed_method).substr(0, kAnswerWidth);
  }
  // A sender's result was already stored by store_sender_result. Any other row is marked read
  // here, even when neither method nor template matched, so that it does not come up again.
  if (!written) WriteBack();
}

void RequestScan::PollRequests() {
  table_.SetByKey();
  while (table_.Next() == FileManager::Ok) {
    RequestRecord& row = table_.Record();
    if (row.READ != 0) continue;
    // Without write access no answer could be kept: executing would repeat the request on
    // every pass.
    if (table_.ReadOnly()) break;
    // From the first unread row on, the timer stays at 0; the line after the loop restores
    // kScanTimer, also when a break ends the loop.
    frame_.SetTimer(0);
    auto kept = unwritten_.find(row.CODIGOREQUEST);
    if (kept != unwritten_.end()) {
      row.ANSWER = kept->second;
      WriteBack();
      continue;
    }
    Execute();
  }
  frame_.SetTimer(kScanTimer);
}

}  // namespace kvr
