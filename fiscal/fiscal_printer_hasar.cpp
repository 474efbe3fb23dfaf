#include "fiscal/fiscal_printer_hasar.h"

#include <utility>

#include "platform/data/text.h"
#include "platform/runtime/event_runtime.h"
#include "platform/runtime/trace.h"

namespace kvr {

namespace {

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string AnswerFileName(std::string_view command) {
  return "R" + std::string(command) + ".Json";
}

// A text that holds no document leaves the group as it was, which the answer's processing
// expects; the answer file then holds no document either.
void LoadAnswer(JSONClass& json, JsonRecord& group, std::string_view answer,
                std::string_view member) {
  static_cast<void>(json.LoadGroup(group, answer, member));
}

// A fresh kit for each use, with the settings the answers are read with.
void ResetKit(JSONClass& json) {
  json.ResetProperties();
  json.SetTagCase(2);
}

constexpr std::string_view kBusyMarker = "\"ControladorOcupado\"";
constexpr std::size_t kBusyMarkerWithin = 25;

// The program's pause between polls: the runtime's wait, which ends early when a stop is pending
// and services a signal that arrives meanwhile as the event loop would.
void PauseUnlessStopping(std::chrono::milliseconds pause) {
  EventRuntime::Instance().WaitUntil(FiscalPrinterHasar::Clock::now() + pause);
}

void TrimRightInPlace(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  text.resize(end);
}

bool IsBusy(std::string_view text) {
  return Contains(text.substr(0, kBusyMarkerWithin), kBusyMarker);
}

// The awaited answer of a command begins with the command's own member: {"Command":...
bool BeginsWithMember(std::string_view text, std::string_view command) {
  return text.size() >= 2 + command.size() && text.compare(2, command.size(), command) == 0;
}

}  // namespace

FiscalPrinterHasar::FiscalPrinterHasar(HasarLibrary& library, Sleeper sleep, Now now)
    : library_(library), sleep_(std::move(sleep)), now_(std::move(now)) {
  if (!sleep_) sleep_ = PauseUnlessStopping;
  if (!now_) now_ = [] { return Clock::now(); };
  Construct();
}

FiscalPrinterHasar::~FiscalPrinterHasar() { Destruct(); }

void FiscalPrinterHasar::Construct() { RESULT = std::make_unique<std::string>(); }

void FiscalPrinterHasar::Destruct() { RESULT.reset(); }

std::string FiscalPrinterHasar::ResultText() const { return RESULT ? *RESULT : std::string(); }

void FiscalPrinterHasar::SendAndProcess(std::string_view name, std::string_view params) {
  if (!RESULT) Construct();
  *RESULT = library_.Call(name, params);
  command_stop_ = library_.LastStop();
  COMANDO = name;
  // The answer moves out of RESULT into the processing and the processed text moves back: an
  // answer is held once, not once per step.
  std::string text = ProcessAnswer(std::move(*RESULT));
  TrimRightInPlace(text);
  *RESULT = std::move(text);
}

std::string FiscalPrinterHasar::Run(const HasarCommand& command, std::string_view params) {
  unwritten_.clear();
  std::string trimmed;
  switch (command.argument) {
    case HasarArgument::None:
      params = {};
      break;
    case HasarArgument::TrimmedText:
      trimmed = TrimRight(params);
      params = trimmed;
      break;
    case HasarArgument::Text:
      break;
  }
  command_stop_ = HasarLibrary::Stop::None;
  wait_stopped_ = false;
  if (command.member == HasarMember::WaitStateFirst) {
    // Cancelar: the wait-state query goes first; its answer is kept but never processed.
    if (!RESULT) Construct();
    *RESULT = library_.Call(kConsultarEstadoEspera.name, {});
  }
  SendAndProcess(command.name, params);

  // The three group commands read their group, and write its answer file, under their own name,
  // also after a busy wait, where COMANDO holds the poll's name instead. The answer a wait returns
  // is the command's own when it came (it begins with the command's member), and reading it under
  // the poll's name would find nothing there; an answer of the poll's would fill the group with
  // the poll's values as if they were this command's.
  ForEachHasarAnswerGroup([&](const auto& group) {
    if (group.filled_by != command.member) return;
    HasarRecord record(this->*group.group, group.members);
    LoadAnswerGroup(record, *RESULT, command.name);
  });
  if (command.member == HasarMember::CierreZ) LoadCierreZ(*RESULT);
  const bool stopped = command_stop_ != HasarLibrary::Stop::None || wait_stopped_;
  run_again_ = stopped && (!HasarLibrary::ChangesThePrinter(command.name) ||
                           command_stop_ == HasarLibrary::Stop::BeforeSending);
  return *RESULT + unwritten_;
}

// An answer file that cannot be written is skipped and the processing goes on; the trace and
// the command's answer say which file and why, once each for a command.
void FiscalPrinterHasar::WriteAnswerFile(const JSONClass& json, const std::string& file) {
  const FileStatus written = json.SaveToFile(file);
  if (written.ok()) return;
  const std::string note = "|" + file + " not written: " + written.why();
  if (unwritten_.find(note) != std::string::npos) return;
  Trace("Answer file " + file + " is not written: " + written.why() + ".");
  unwritten_ += note;
}

std::string FiscalPrinterHasar::ProcessAnswer(std::string answer) {
  std::string text = ReadAnswer(std::move(answer));
  // COMANDO is read again, and copied: the polls of a wait overwrite it.
  const std::string command = COMANDO.Value();
  text = WaitWhileBusy(std::move(text), command);
  TrimRightInPlace(text);
  return text;
}

std::string FiscalPrinterHasar::ReadAnswer(std::string answer) {
  TrimRightInPlace(answer);
  const std::string_view text = answer;
  if (Contains(text, "ErrorTrap")) {
    // A library error: labelled values, each ended by "|".
    ERRORCODE = Between(text, "Error Code:", "|");
    ERRORMESSAGE = Between(text, "Error Message:", "|");
    ERRORPASSEDMESSAGE = Between(text, "Passed Message:", "|");
    ERRORURL = Between(text, "URL:", "|");
    ERRORHOST = Between(text, "Host:", "|");
    ERRORCOMMAND = Between(text, "Command", "|");
    ERRORCAUSE.Clear();
  } else if (Contains(text, "\"message\":")) {
    // A printer error: raw stretches of its JSON, quotes included, cut at the next comma.
    ERRORCODE = Between(text, "\"status\":", ",");
    ERRORMESSAGE = Between(text, "\"message\":", ",");
    ERRORPASSEDMESSAGE = Between(text, "\"error\":", ",");
    ERRORCAUSE = Between(text, "\"cause\": [{", "}]");
    ERRORURL.Clear();
    ERRORHOST.Clear();
    ERRORCOMMAND.Clear();
  } else {
    ERRORCODE.Clear();
    ERRORMESSAGE.Clear();
    ERRORPASSEDMESSAGE.Clear();
    ERRORURL.Clear();
    ERRORHOST.Clear();
    ERRORCOMMAND.Clear();
    ERRORCAUSE.Clear();
  }
  std::string compact = LoadStatus(text, COMANDO.Value());
  TrimRightInPlace(compact);
  return compact;
}

std::string FiscalPrinterHasar::LoadStatus(std::string_view answer, std::string_view command) {
  const std::string name = TrimRight(command);
  while (!answer.empty() && answer.back() == ' ') answer.remove_suffix(1);
  // The status fields are rewritten at every answer: emptied where the answer lacks them.
  HasarRecord status(*this, kRCESTADOGMembers);
  status.ClearFields();
  JSONClass json;
  ResetKit(json);
  LoadAnswer(json, status, answer, name);
  WriteAnswerFile(json, AnswerFileName(name));
  std::string compact = json.SaveToString();
  // Looked up in the whole document, and rewritten (emptied where missing) at every answer.
  for (const auto& list : kHasarStateLists) {
    for (std::size_t i = 0; i < kTableSize; ++i) {
      (this->*list.field)[i] = json.GetValueByName(list.json_name, i + 1);
    }
  }
  this->*kSALDO.field = json.GetValueByName(kSALDO.json_name, 1);
  return compact;
}

// Each poll is a whole ConsultarEstadoEspera: it rewrites COMANDO and the fields, and an answer
// of its own that is busy starts a wait of its own inside this one, for the poll's name. The
// nesting is kept as a count rather than as calls within calls: every wait inside waits for the
// same name, and only the current answer is needed, so however deep the waits nest one answer is
// held at a time. RESULT stays empty meanwhile; the command method sets it when the wait returns.
std::string FiscalPrinterHasar::WaitWhileBusy(std::string answer, std::string_view command) {
  const std::string name = TrimRight(command);
  std::string text = std::move(answer);
  TrimRightInPlace(text);
  if (!IsBusy(text)) return text;

  const std::string_view poll = kConsultarEstadoEspera.name;
  EventRuntime& runtime = EventRuntime::Instance();
  const Clock::time_point deadline = now_() + kWaitBound;
  int polls = 0;  // from the start of this, the outermost, wait; nested waits included
  int depth = 1;  // waits under way: this one for `name`, those inside it for the poll
  bool awaited = false;
  bool ran_out = false;
  bool stopped = false;
  // Whether the innermost wait may poll once more.
  auto may_poll = [&] {
    if (runtime.StopPending()) {
      stopped = true;
      return false;
    }
    if (polls >= kPollLimit || now_() >= deadline) {
      ran_out = true;
      return false;
    }
    return true;
  };

  while (depth > 0) {
    bool polled = false;
    if (may_poll()) {
      sleep_(kPollInterval);
      if (runtime.StopPending()) {
        stopped = true;
      } else {
        ++polls;
        std::string().swap(text);  // the last answer goes before the next one comes
        COMANDO = poll;
        text = ReadAnswer(library_.Call(poll, {}));
        polled = true;
        if (IsBusy(text)) {
          ++depth;  // the poll's own wait
          continue;
        }
      }
    }
    // The innermost wait returns at once when it could not poll; otherwise it reads its poll's
    // answer. The answer then goes out through the waits around it, each of which reads it as
    // the answer of its own poll.
    if (!polled) --depth;
    while (depth > 0) {
      const std::string_view waited_for = depth == 1 ? std::string_view(name) : poll;
      if (BeginsWithMember(text, waited_for)) {
        LoadStatus(text, waited_for);
        awaited = awaited || depth == 1;
        --depth;
      } else if (!Between(text, "\"Fiscal\":[", "],").empty() && may_poll()) {
        break;  // still busy: this wait polls again
      } else {
        --depth;
      }
    }
  }
  if (!awaited && stopped) {
    wait_stopped_ = true;
    WaitEndedWithout(kStopMessage, name);
  } else if (!awaited && ran_out) {
    WaitEndedWithout(kStayedBusyMessage, name);
  }
  return text;
}

void FiscalPrinterHasar::WaitEndedWithout(std::string_view message, std::string_view command) {
  ERRORMESSAGE = message;
  ERRORCOMMAND = command;
}

void FiscalPrinterHasar::LoadAnswerGroup(JsonRecord& group, std::string_view answer,
                                         std::string_view command) {
  const std::string name = TrimRight(command);
  while (!answer.empty() && answer.back() == ' ') answer.remove_suffix(1);
  JSONClass json;
  ResetKit(json);
  LoadAnswer(json, group, answer, name);  // changes the group only when the member is there
  WriteAnswerFile(json, AnswerFileName(name));
}

void FiscalPrinterHasar::LoadCierreZ(std::string_view answer) {
  while (!answer.empty() && answer.back() == ' ') answer.remove_suffix(1);
  // All twenty are emptied when the answer holds no Z report.
  HasarRecord report(*this, kRCJORNADAFISCALGMembers);
  report.ClearFields();
  JSONClass json;
  ResetKit(json);
  LoadAnswer(json, report, answer, "CerrarJornadaFiscal");
  WriteAnswerFile(json, "RCerrarJornadaFiscalT.Json");
}

}  // namespace kvr
