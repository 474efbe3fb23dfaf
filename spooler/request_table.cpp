#include "spooler/request_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/data/text.h"
#include "platform/runtime/error_reporter.h"
#include "platform/runtime/trace.h"
#include "spooler/program_data.h"
#include "spooler/request_row_snapshot.h"
#include "spooler/request_schema.h"
#include "spooler/request_table_check.h"

namespace kvr {

namespace {

constexpr int kBusyTimeoutMs = 10000;

// Makes a statement ready again after use: the result of its use, or the reset's failure.
SqliteStatus Rewound(SqliteStatement& statement, SqliteStatus used) {
  const SqliteStatus reset = statement.Reset();
  const bool used_well = used.ok() || used.row() || used.done();
  return used_well && !reset.ok() ? reset : used;
}

std::unique_ptr<RequestRelations>& ProgramTable() {
  static std::unique_ptr<RequestRelations> table;
  return table;
}

}  // namespace

FixedString<500>& RequestFileName() {
  static FixedString<500> name;
  return name;
}

RequestAccess::~RequestAccess() { Close(); }

void RequestAccess::Init() {
  in_use_ = false;
  label = "Request";
  errors = &GlobalErrorReporter();
  FileManager::Init();
}

void RequestAccess::Kill() {
  Close();
  FileManager::Kill();
}

FileResult RequestAccess::UseFile(int use_kind) {
  if (use_kind != UseInitialise) {
    if (UseFile(UseInitialise) != FileResult::Ok) return FileResult::Failed;
  }
  if (use_kind == UseInitialise && !in_use_) {
    in_use_ = true;
    create = true;
    lock_recovery = 10;
  }
  return FileManager::UseFile(use_kind);
}

void RequestAccess::ReportOpenFailure(SqliteStatus status, bool creating) {
  MessageValues values;
  values.file = RequestFileName().Trimmed();
  if (values.file.empty()) values.file = label;
  values.error_text = status.ErrorText();
  Report(creating ? FileMessage::CreateError : FileMessage::AccessError, values);
}

void RequestAccess::ReportInvalid(SqliteStatus status, const std::string& detail) {
  MessageValues values;
  values.file = RequestFileName().Trimmed();
  values.error_code = std::to_string(status.primary_code());
  values.error = status.Message();
  values.file_error_code = std::to_string(status.code());
  values.file_error = detail;
  Report(FileMessage::InvalidFile, values);
}

void RequestAccess::ReportWrongLayout(const RequestTableCheck& check) {
  // No SQLite code says what is wrong here: the fields name the part at fault instead.
  MessageValues values;
  values.file = RequestFileName().Trimmed();
  values.error_code = check.at_fault;
  values.error = check.reason;
  values.file_error_code = check.found_code;
  values.file_error = check.found;
  Report(FileMessage::InvalidFile, values);
}

void RequestAccess::Report(FileMessage message, const MessageValues& values) {
  if (reopen_.trying && ErrorReporter::KindOf(message) == ErrorReporter::Kind::Fatal) {
    // A file the writer is still putting in place must not end the spooler.
    reopen_.reason = ErrorReporter::Title(message) + ": " + ErrorReporter::Text(message, values);
    return;
  }
  errors->Throw(message, values);
}

bool RequestAccess::Validate(const std::string& file) {
  auto invalid = [&](SqliteStatus status, const std::string& detail) {
    if (status.readonly() || status.primary_code() == SqliteStatus::CantOpen().code()) {
      // Not the file's structure: its journal files can be neither found nor made (a folder
      // without write access), so the file cannot be read at all.
      ReportOpenFailure(status, false);
    } else {
      ReportInvalid(status, detail);
    }
    return false;
  };
  const RequestTableCheck check = CheckRequestTable(db_);
  switch (check.finding) {
    case RequestTableCheck::Finding::Failed:
      return invalid(check.status, check.detail);
    case RequestTableCheck::Finding::WrongLayout:
      ReportWrongLayout(check);
      return false;
    case RequestTableCheck::Finding::NoTable: {
      if (read_only_) {
        RequestTableCheck refused = check;
        refused.found += ", and the file is open read-only";
        ReportWrongLayout(refused);
        return false;
      }
      const SqliteStatus rc = db_.Exec(SchemaSql() + IndexSql());
      if (!rc.ok()) return invalid(rc, db_.ErrorMessage());
      return true;
    }
    case RequestTableCheck::Finding::NoUnreadIndex: {
      if (read_only_) return true;
      MessageValues values;
      values.file = file;
      errors->Throw(FileMessage::InvalidKey, values);
      const SqliteStatus rc = db_.Exec(IndexSql());
      if (!rc.ok()) {
        values.error_text = rc.ErrorText();
        Report(FileMessage::KeyNotBuilt, values);
        return false;
      }
      return true;
    }
    case RequestTableCheck::Finding::Usable:
      return true;
  }
  return false;
}

FileResult RequestAccess::Open() {
  if (db_.IsOpen()) return FileResult::Ok;
  if (UseFile(UseOpen) != FileResult::Ok) return FileResult::Failed;
  const std::string file = RequestFileName().Trimmed();
  read_only_ = false;
  struct stat info {};
  const bool exists = stat(file.c_str(), &info) == 0;
  if (!exists) {
    if (!create) {
      ReportOpenFailure(SqliteStatus::CantOpen(), false);
      return FileResult::Failed;
    }
    const SqliteStatus rc = db_.Open(file, SqliteDatabase::Mode::ReadWriteCreate);
    if (!rc.ok()) {
      ReportOpenFailure(rc, true);
      return FileResult::Failed;
    }
  } else {
    SqliteStatus rc = db_.Open(file, SqliteDatabase::Mode::ReadWrite);
    if (!rc.ok()) {
      // Not a refusal of write access: the file cannot be opened at all.
      ReportOpenFailure(rc, false);
      return FileResult::Failed;
    }
    if (db_.ReadOnly() || !TableWritable(file)) {
      // Without write access the answers could not be kept.
      db_.Close();
      MessageValues values;
      values.file = file;
      errors->Throw(FileMessage::AccessDenied, values);
      rc = db_.Open(file, SqliteDatabase::Mode::ReadOnly);
      if (!rc.ok()) {
        ReportOpenFailure(rc, false);
        return FileResult::Failed;
      }
      read_only_ = true;
      watch_.PutOffWriteTry();
      Trace(file + " is open read-only: no request is executed, since no answer could be kept.");
    }
  }
  if (!db_.SetBusyTimeout(kBusyTimeoutMs).ok()) Trace(file + ": no busy timeout could be set.");
  if (!Validate(file)) {
    Close();
    return FileResult::Failed;
  }
  if (!read_only_) SetUpJournal(db_, file);
  const SqliteStatus rc = statements_.Prepare(db_, read_only_);
  if (!rc.ok()) {
    ReportInvalid(rc, db_.ErrorMessage());
    Close();
    return FileResult::Failed;
  }
  watch_.Remember(file);
  Rewind();
  Claim();
  return FileResult::Ok;
}

bool RequestAccess::Claim() {
  const std::string& file = watch_.file();
  switch (lock_.Take(file)) {
    case TableLock::Outcome::Held:
      if (served_elsewhere_) {
        Trace(file + " is no longer served by another spooler: requests are executed.");
        took_over_ = true;
      }
      served_elsewhere_ = false;
      lock_failed_ = false;
      return true;
    case TableLock::Outcome::HeldElsewhere:
      if (!served_elsewhere_) {
        const pid_t holder = lock_.Holder();
        Trace(file + " is served by another spooler" +
              (holder > 0 ? " (pid " + std::to_string(holder) + ")" : std::string()) +
              ": this one executes no request while it does.");
      }
      served_elsewhere_ = true;
      return false;
    case TableLock::Outcome::Failed:
      // As with the single-instance lock, a lock that cannot be had does not stop the spooler.
      if (!lock_failed_) {
        Trace(file + " could not be locked (" + std::strerror(lock_.error()) +
              "): another spooler could serve it too.");
      }
      lock_failed_ = true;
      return true;
  }
  return true;
}

void RequestAccess::Close() {
  statements_.Finalize();
  db_.Close();
  // Only now: closing the lock's descriptor would drop SQLite's locks on the file.
  lock_.Release();
}

FileResult RequestAccess::Reopen() {
  const std::string file = RequestFileName().Trimmed();
  reopen_.trying = true;
  reopen_.reason = "the open failed";
  const FileResult opened = Open();
  reopen_.trying = false;
  if (opened == FileResult::Ok) {
    if (reopen_.told) Trace(file + " is open again.");
    reopen_.told.reset();
    return FileResult::Ok;
  }
  if (reopen_.told != reopen_.reason) {
    Trace(file +
          " could not be opened again; it is tried again at later passes: " + reopen_.reason);
  }
  reopen_.told = reopen_.reason;
  watch_.PutOffOpenTry();
  return FileResult::Failed;
}

FileResult RequestAccess::CheckFile() {
  if (!db_.IsOpen()) {
    if (!reopen_.told || !watch_.OpenTryDue()) return FileResult::Failed;
    if (Reopen() != FileResult::Ok) return FileResult::Failed;
    return Claim() ? FileResult::Ok : FileResult::Failed;
  }
  const std::string file = watch_.file();
  const TableFileWatch::Look look = watch_.Check();
  if (look != TableFileWatch::Look::Same) {
    const bool present = look == TableFileWatch::Look::Replaced;
    Trace(file + (present ? " now names another file" : " was deleted") +
          ": the table is opened again.");
    statements_.Finalize();
    if (present) {
      // The old file may live on under another name: the answers still in its journal go into
      // it, without waiting for a reader of it.
      (void)db_.Exec("PRAGMA wal_checkpoint(PASSIVE)");
      // The file now at its name belongs to another table: leave it alone.
      db_.CloseDetached();
    } else {
      db_.Close();
    }
    // Either way the journal left at the name is this table's and goes with it, so that the file
    // now there, or made anew, does not take it up.
    watch_.RemoveOwnJournals();
    lock_.Release();
    if (Reopen() != FileResult::Ok) return FileResult::Failed;
    return served_elsewhere_ ? FileResult::Failed : FileResult::Ok;
  }
  if (read_only_ && watch_.WriteTryDue() && TableWritable(file)) {
    Close();
    if (Reopen() != FileResult::Ok) return FileResult::Failed;
    if (!read_only_) Trace(file + " is writable again: requests are executed.");
  }
  return Claim() ? FileResult::Ok : FileResult::Failed;
}

bool RequestAccess::TookOver() { return std::exchange(took_over_, false); }

void RequestAccess::Rewind() {
  from_ = INT64_MIN;
  past_last_ = false;
}

void RequestAccess::SetByKey() {
  if (failure_.passes > 0 && failure_.last_pass != pass_) {
    const std::string passes = std::to_string(failure_.passes);
    Trace(RequestFileName().Trimmed() + ": rows are written back again; the failure lasted " +
          passes + (failure_.passes == 1 ? " pass." : " passes."));
    failure_ = {};
  }
  ++pass_;
  Rewind();
}

std::int64_t RequestAccess::DataVersion() {
  SqliteStatement& statement = statements_.data_version;
  if (!statement.Reset().ok()) return -1;
  const SqliteStatus rc = statement.Step();
  const std::int64_t version = rc.row() ? statement.ColumnInt64(0) : -1;
  return Rewound(statement, rc).row() ? version : -1;
}

SqliteStatus RequestAccess::ReadRow(const SqliteStatement& statement) {
  const SqliteStatus rc = ReadRowSnapshot(db_, statement, &record_, digest_);
  if (!rc.ok()) return rc;
  read_version_ = DataVersion();
  answer_set_ = false;
  // The largest key has none above it: stepping past it must not wrap round to the smallest.
  past_last_ = record_.CODIGOREQUEST == INT64_MAX;
  if (!past_last_) from_ = record_.CODIGOREQUEST + 1;
  return rc;
}

FileResult RequestAccess::Next() {
  SqliteStatement& next = statements_.next;
  if (!next.Prepared() || past_last_) return FileResult::Failed;
  SqliteStatus rc = next.Reset();
  if (rc.ok()) rc = next.BindInt64(1, from_);
  if (rc.ok()) rc = next.Step();
  // While the statement stays on its row, the values are read within its read transaction.
  if (rc.row()) rc = ReadRow(next);
  rc = Rewound(next, rc);
  if (rc.ok()) return FileResult::Ok;
  if (rc.done()) return FileResult::Failed;
  MessageValues values;
  values.file = RequestFileName().Trimmed();
  values.error_text = rc.ErrorText();
  errors->Throw(rc.busy() ? FileMessage::RecordNotRead : FileMessage::RetrievalError, values);
  return FileResult::Failed;
}

void RequestAccess::SetAnswer(std::string_view answer) {
  record_.ANSWER = answer;
  answer_set_ = true;
}

RequestAccess::Written RequestAccess::Write(std::int64_t key, std::uint64_t digest,
                                            std::int64_t version, std::int64_t read,
                                            const std::string* answer) {
  const std::string file = RequestFileName().Trimmed();
  auto roll_back = [&] {
    // A trigger's RAISE(ROLLBACK) may have ended the transaction already.
    if (db_.InTransaction() && !db_.Exec("ROLLBACK").ok()) {
      Trace(file + ": a transaction could not be rolled back.");
    }
  };
  auto ended = [&](Written::Kind kind, std::string text) {
    roll_back();
    return Written{kind, std::move(text)};
  };
  auto failed = [&](SqliteStatus rc) { return ended(Written::Failed, rc.ErrorText()); };
  if (!statements_.update.Prepared()) return failed(SqliteStatus::ReadOnly());
  if (deadline_) {
    // Before the program ends: wait for the writer only as long as is left.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline_ - std::chrono::steady_clock::now());
    const SqliteStatus rc =
        db_.SetBusyTimeout(static_cast<int>(std::max<long long>(0, left.count())));
    if (!rc.ok()) return failed(rc);
  }
  SqliteStatus rc = db_.Exec("BEGIN IMMEDIATE");
  if (!rc.ok()) return failed(rc);
  // Within the write transaction: does the row still hold the request that was read? When no
  // other program has written to the file since, it does, and its values need not be read again.
  SqliteStatement& reread = statements_.reread;
  bool present = true;
  std::uint64_t now = digest;
  if (version < 0 || DataVersion() != version) {
    rc = reread.Reset();
    if (rc.ok()) rc = reread.BindInt64(1, key);
    if (rc.ok()) rc = reread.Step();
    present = rc.row();
    if (present) rc = ReadRowSnapshot(db_, reread, nullptr, now);
    rc = Rewound(reread, rc);
    if (!rc.ok() && !rc.done()) return failed(rc);
  }
  if (!present || now != digest) return ended(Written::Changed, "");
  SqliteStatement& update = answer != nullptr ? statements_.update_answer : statements_.update;
  rc = update.Reset();
  if (rc.ok()) rc = update.BindInt64(1, read);
  if (rc.ok()) rc = update.BindInt64(2, key);
  if (rc.ok() && answer != nullptr) rc = update.BindText(3, Win1252ToUtf8(*answer));
  if (rc.ok()) rc = update.Step();
  rc = Rewound(update, rc);
  if (rc.constraint()) return ended(Written::Refused, rc.ErrorText());
  if (!rc.done()) return failed(rc);
  // A trigger of the writer's may drop the change without an error: the answer is then not kept.
  if (db_.Changes() != 1) {
    return ended(Written::Refused, std::to_string(db_.Changes()) + " rows changed instead of 1");
  }
  rc = db_.Exec("COMMIT");
  if (!rc.ok()) return failed(rc);
  return Written{Written::Ok, ""};
}

RequestAccess::Written RequestAccess::WriteBack(std::int64_t key, std::uint64_t digest,
                                                std::int64_t version, std::int64_t read,
                                                const std::string* answer) {
  Written written = Write(key, digest, version, read, answer);
  if (written.kind != Written::Refused || answer == nullptr) return written;
  // The table will not take this answer, whatever the number of tries: the row is marked read
  // without it, so that its command is not sent again, and the answer goes to the trace.
  Written alone = Write(key, digest, -1, read, nullptr);
  if (alone.kind == Written::Ok) {
    Trace(RequestFileName().Trimmed() + ": row " + std::to_string(key) + " refused its answer (" +
          written.text + "); it is marked read without it. The answer was: " + *answer);
  }
  return alone;
}

void RequestAccess::ReportUpdateFailure(const std::string& text) {
  // Told when it starts and when its text changes, not at every pass it lasts.
  const bool starting = failure_.passes == 0;
  if (failure_.last_pass != pass_) {
    ++failure_.passes;
    failure_.last_pass = pass_;
  }
  if (starting || text != failure_.text) {
    MessageValues values;
    values.file = RequestFileName().Trimmed();
    values.error_text = text;
    errors->Throw(FileMessage::UpdateError, values);
  }
  failure_.text = text;
}

FileResult RequestAccess::Outcome(const Written& written) {
  switch (written.kind) {
    case Written::Ok:
      return FileResult::Ok;
    case Written::Changed:
      return FileResult::Changed;
    case Written::Refused:
    case Written::Failed:
      break;
  }
  ReportUpdateFailure(written.text);
  return FileResult::Failed;
}

FileResult RequestAccess::Update() {
  const std::string answer = record_.ANSWER.Trimmed();
  const Written written = WriteBack(record_.CODIGOREQUEST, digest_, read_version_, record_.READ,
                                    answer_set_ ? &answer : nullptr);
  if (written.kind == Written::Changed) {
    MessageValues values;
    values.file = RequestFileName().Trimmed();
    errors->Throw(FileMessage::RecordChanged, values);
    SqliteStatement& reread = statements_.reread;
    SqliteStatus rc = reread.BindInt64(1, record_.CODIGOREQUEST);
    if (rc.ok()) rc = reread.Step();
    if (rc.row()) rc = ReadRow(reread);
    rc = Rewound(reread, rc);
    if (!rc.ok() && !rc.done()) Trace(values.file + ": the changed row could not be read again.");
  }
  return Outcome(written);
}

FileResult RequestAccess::UpdateKept(std::int64_t key, std::uint64_t digest,
                                     const std::optional<std::string>& answer,
                                     std::chrono::steady_clock::time_point deadline) {
  const std::string trimmed = answer ? TrimRight(*answer) : std::string();
  deadline_ = deadline;
  const Written written = WriteBack(key, digest, -1, 1, answer ? &trimmed : nullptr);
  deadline_.reset();
  if (!db_.SetBusyTimeout(kBusyTimeoutMs).ok()) {
    Trace(RequestFileName().Trimmed() + ": no busy timeout could be set.");
  }
  // Changed: deleted, or another request under the same key; nothing of it is ours to write.
  return Outcome(written);
}

void RequestRelations::Init() {
  access_.Init();
  RelationManager::Init(&access_, 1);
}

void RequestRelations::Kill() {
  access_.Kill();
  RelationManager::Kill();
}

void SetupRequestTable() {
  ProgramTable() = std::make_unique<RequestRelations>();
  ProgramTable()->Init();
}

void TeardownRequestTable() {
  if (!ProgramTable()) return;
  ProgramTable()->Kill();
  ProgramTable().reset();
}

RequestAccess* RequestTableAccess() { return ProgramTable() ? &ProgramTable()->Access() : nullptr; }
RequestRelations* RequestTableRelations() { return ProgramTable().get(); }

}  // namespace kvr
