#include "spooler/request_scan.h"

#include "platform/data/text.h"
#include "platform/runtime/event_runtime.h"
#include "platform/runtime/trace.h"
#include "spooler/request_table.h"

namespace kvr {

namespace {

constexpr int kScanTimer = 100;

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

void RequestScan::WriteBack() {
  RequestRecord& row = table_.Record();
  const std::int64_t key = row.CODIGOREQUEST;
  row.READ = 1;
  if (table_.Update() == FileResult::Failed) {
    unwritten_[key] = {table_.RequestDigest(), table_.AnswerSet()
                                                   ? std::optional<std::string>(row.ANSWER.Value())
                                                   : std::nullopt};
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

  // A request that a stop cut short before it could reach its peer leaves its row as it is,
  // unread: it runs again at the next start. One that may have reached it is written back.
  auto store_sender_result = [&](const std::optional<std::string>& result) {
    if (!result) return false;
    AnswerText = TrimRight(*result);
    table_.SetAnswer(AnswerText);
    Trace("Req:Answer=" + row.ANSWER.Trimmed());
    WriteBack();
    written = true;
    return true;
  };
  if (trimmed_method == "SENDMAIL") {
    FillEmailRequest(ParamsText, email_request_);
    if (!store_sender_result(callees_.SendEmailSpooler(email_request_))) return;
  }
  if (trimmed_method == "SENDSMS") {
    FillSmsRequest(ParamsText, sms_request_);
    if (!store_sender_result(callees_.SendSMSSpooler(sms_request_))) return;
  }

  const std::string templ = row.TEMPLATE.Value();
  if (SameText(templ, "Hasar") || SameText(templ, "")) {
    std::optional<std::string> answer;
    if (callees_.DispatchHasarMethod(trimmed_method, ParamsText, answer)) {
      if (!answer) return;
      table_.SetAnswer(*answer);
    }
  } else if (SameText(templ, "Epson") || SameText(templ, "SAMS")) {
    table_.SetAnswer(callees_.CheckFiscalEpson(trimmed_method, ParamsText));
  }
  if (!written) WriteBack();
}

void RequestScan::PollRequests() {
  if (table_.CheckFile() != FileResult::Ok) {
    frame_.SetTimer(kScanTimer);
    return;
  }
  if (table_.TookOver() && callees_.TakeOver) callees_.TakeOver();
  table_.SetByKey();
  // A pending stop ends the pass after the row in flight: the rows behind it stay unread and run
  // at the next start, instead of holding the shut-down for as long as the writer adds rows.
  while (!EventRuntime::Instance().StopPending() && table_.Next() == FileResult::Ok) {
    RequestRecord& row = table_.Record();
    if (row.READ != 0) continue;
    // Without write access no answer could be kept: executing would repeat the request on
    // every pass.
    if (table_.ReadOnly()) break;
    // The end of the session waits for this row: its exchange is cut short and the row written
    // as a stop leaves it, and only then does the process end.
    const EventRuntime::SessionEndHold hold;
    frame_.SetTimer(0);
    auto kept = unwritten_.find(row.CODIGOREQUEST);
    if (kept != unwritten_.end() && kept->second.request != table_.RequestDigest()) {
      unwritten_.erase(kept);
      kept = unwritten_.end();
    }
    if (kept != unwritten_.end()) {
      if (kept->second.answer) table_.SetAnswer(*kept->second.answer);
      WriteBack();
    } else {
      Execute();
    }
    // When the session ends, the process ends with this row (a SIGHUP is serviced by asking for
    // a stop): a write-back the table refused gets the last try that an orderly stop gives it.
    EventRuntime& runtime = EventRuntime::Instance();
    if (runtime.StopPending() && runtime.SessionEnding()) WriteKeptAnswers(kKeptWriteLimit);
  }
  frame_.SetTimer(kScanTimer);
}

void RequestScan::WriteKeptAnswers(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (const auto& [key, kept] : unwritten_) {
    if (table_.IsOpen() &&
        table_.UpdateKept(key, kept.request, kept.answer, deadline) != FileResult::Failed) {
      continue;
    }
    const std::string row = RequestFileName().Trimmed() + ": row " + std::to_string(key);
    Trace(kept.answer
              ? row + " could not be written back before the end; its answer was: " +
                    TrimRight(*kept.answer)
              : row + " could not be marked read before the end; it had no answer to write.");
  }
  unwritten_.clear();
}

}  // namespace kvr
