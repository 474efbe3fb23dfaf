#include "spooler/request_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <set>
#include <thread>

#include "platform/data/text.h"
#include "platform/runtime/error_reporter.h"
#include "platform/runtime/trace.h"
#include "spooler/program_data.h"

namespace kvr {

namespace {

// Writers depend on this layout.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS Request (\n"
    "  CODIGOREQUEST INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  TEMPLATE      TEXT    NOT NULL DEFAULT '',\n"
    "  METHOD        TEXT    NOT NULL DEFAULT '',\n"
    "  PARAMETERS    TEXT    NOT NULL DEFAULT '',\n"
    "  READ          INTEGER NOT NULL DEFAULT 0,\n"
    "  ANSWER        TEXT    NOT NULL DEFAULT ''\n"
    ");\n";
constexpr const char* kIndex =
    "CREATE INDEX IF NOT EXISTS RequestUnread ON Request(CODIGOREQUEST) WHERE READ = 0;";
constexpr std::array<const char*, 6> kColumns = {"CODIGOREQUEST", "TEMPLATE", "METHOD",
                                                 "PARAMETERS",    "READ",     "ANSWER"};
constexpr int kBusyTimeoutMs = 10000;

constexpr const char* kNextSql =
    "SELECT CODIGOREQUEST, TEMPLATE, METHOD, PARAMETERS, READ, ANSWER FROM Request "
    "WHERE READ = 0 AND CODIGOREQUEST > ?1 ORDER BY CODIGOREQUEST LIMIT 1";
constexpr const char* kRereadSql =
    "SELECT CODIGOREQUEST, TEMPLATE, METHOD, PARAMETERS, READ, ANSWER FROM Request "
    "WHERE CODIGOREQUEST = ?1";
constexpr const char* kUpdateSql =
    "UPDATE Request SET READ = ?1, ANSWER = ?2 WHERE CODIGOREQUEST = ?3 AND TEMPLATE IS ?4 "
    "AND METHOD IS ?5 AND PARAMETERS IS ?6 AND READ IS ?7 AND ANSWER IS ?8";

const std::thread::id kFirstThread = std::this_thread::get_id();

struct ThreadTable {
  std::unique_ptr<RequestAccess> access_owner;
  std::unique_ptr<RequestRelations> relations_owner;
  RequestAccess* access = nullptr;
  RequestRelations* relations = nullptr;
};

thread_local ThreadTable t_table;

std::string ErrorText(int code) {
  return std::string(sqlite3_errstr(code)) + " (" + std::to_string(code) + ")";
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
  t_table.access = this;
}

void RequestAccess::Kill() {
  Close();
  FileManager::Kill();
  t_table.access = nullptr;
}

int RequestAccess::UseFile(int use_kind) {
  if (use_kind != UseInitialise) UseFile(UseInitialise);
  if (use_kind == UseInitialise && !in_use_) {
    in_use_ = true;
    create = true;
    lock_recovery = 10;
  }
  return FileManager::UseFile(use_kind);
}

void RequestAccess::ReportOpenFailure(int code, bool creating) {
  MessageValues values;
  values.file = RequestFileName().Trimmed();
  if (values.file.empty()) values.file = label;
  values.error_text = ErrorText(code);
  errors->Throw(creating ? FileMessage::CreateError : FileMessage::AccessError, values);
}

bool RequestAccess::Validate(const std::string& file) {
  // Every check here only reads: a file that is not ours is left exactly as it was.
  MessageValues values;
  values.file = file;
  auto invalid = [&](int code, const std::string& detail) {
    values.error_code = std::to_string(code & 0xFF);
    values.error = sqlite3_errstr(code);
    values.file_error_code = std::to_string(code);
    values.file_error = detail;
    errors->Throw(FileMessage::InvalidFile, values);
    return false;
  };
  {
    SqliteStatement check;
    int rc = check.Prepare(db_, "PRAGMA quick_check");
    if (rc != SQLITE_OK) return invalid(rc, db_.ErrorMessage());
    rc = check.Step();
    if (rc != SQLITE_ROW) return invalid(rc, db_.ErrorMessage());
    const std::string verdict = check.ColumnText(0);
    if (verdict != "ok") return invalid(SQLITE_CORRUPT, verdict);
  }
  SqliteStatement columns;
  columns.Prepare(db_, "PRAGMA table_info(Request)");
  std::set<std::string> found;
  while (columns.Step() == SQLITE_ROW) found.insert(ToUpper(columns.ColumnText(1)));
  if (found.empty()) {
    if (read_only_) return invalid(SQLITE_ERROR, "no table Request");
    const int rc = db_.Exec(std::string(kSchema) + kIndex);
    if (rc != SQLITE_OK) return invalid(rc, db_.ErrorMessage());
    return true;
  }
  const std::set<std::string> expected(kColumns.begin(), kColumns.end());
  if (found != expected) return invalid(SQLITE_SCHEMA, "table Request has other columns");
  SqliteStatement index;
  index.Prepare(db_, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'RequestUnread'");
  if (index.Step() != SQLITE_ROW && !read_only_) {
    errors->Throw(FileMessage::InvalidKey, values);
    const int rc = db_.Exec(kIndex);
    if (rc != SQLITE_OK) {
      values.error_text = ErrorText(rc);
      errors->Throw(FileMessage::KeyNotBuilt, values);
      return false;
    }
  }
  return true;
}

int RequestAccess::Open() {
  if (db_.IsOpen()) return Ok;
  UseFile(UseOpen);
  const std::string file = RequestFileName().Trimmed();
  read_only_ = false;
  struct stat info {};
  const bool exists = stat(file.c_str(), &info) == 0;
  int rc = SQLITE_OK;
  if (!exists) {
    if (!create) {
      ReportOpenFailure(SQLITE_CANTOPEN, false);
      return Failed;
    }
    rc = db_.Open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (rc != SQLITE_OK) {
      ReportOpenFailure(rc, true);
      return Failed;
    }
  } else {
    rc = db_.Open(file, SQLITE_OPEN_READWRITE);
    if (rc == SQLITE_OK && (db_.ReadOnly() || access(file.c_str(), W_OK) != 0)) {
      db_.Close();
      rc = SQLITE_READONLY;
    }
    if (rc != SQLITE_OK) {
      // Without write access the answers could not be kept.
      MessageValues values;
      values.file = file;
      errors->Throw(FileMessage::AccessDenied, values);
      rc = db_.Open(file, SQLITE_OPEN_READONLY);
      if (rc != SQLITE_OK) {
        ReportOpenFailure(rc, false);
        return Failed;
      }
      read_only_ = true;
      Trace(file + " is open read-only: no request is executed, since no answer could be kept.");
    }
  }
  sqlite3_busy_timeout(db_.Handle(), kBusyTimeoutMs);
  if (!Validate(file)) {
    db_.Close();
    return Failed;
  }
  if (!read_only_) {
    db_.Exec("PRAGMA journal_mode=WAL");
    db_.Exec("PRAGMA synchronous=FULL");
    update_.Prepare(db_, kUpdateSql);
  }
  next_.Prepare(db_, kNextSql);
  reread_.Prepare(db_, kRereadSql);
  position_ = INT64_MIN;
  return Ok;
}

void RequestAccess::Close() {
  next_.Finalize();
  update_.Finalize();
  reread_.Finalize();
  db_.Close();
}

void RequestAccess::SetByKey() { position_ = INT64_MIN; }

bool RequestAccess::ReadRow(SqliteStatement& statement) {
  record_.CODIGOREQUEST = statement.ColumnInt64(0);
  record_.TEMPLATE = Utf8ToWin1252(statement.ColumnText(1));
  record_.METHOD = Utf8ToWin1252(statement.ColumnText(2));
  record_.PARAMETERS = Utf8ToWin1252(statement.ColumnText(3));
  record_.READ = static_cast<std::uint8_t>(statement.ColumnInt64(4));
  record_.ANSWER = Utf8ToWin1252(statement.ColumnText(5));
  for (int i = 0; i < 6; ++i) stored_[i] = SqliteValue(statement.ColumnValue(i));
  position_ = record_.CODIGOREQUEST;
  return true;
}

int RequestAccess::Next() {
  if (!next_.Prepared()) return Failed;
  next_.Reset();
  next_.BindInt64(1, position_);
  const int rc = next_.Step();
  if (rc == SQLITE_ROW) {
    ReadRow(next_);
    next_.Reset();
    return Ok;
  }
  next_.Reset();
  if (rc == SQLITE_DONE) return Failed;
  MessageValues values;
  values.file = RequestFileName().Trimmed();
  values.error_text = ErrorText(rc);
  const bool held = (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
  errors->Throw(held ? FileMessage::RecordNotRead : FileMessage::RetrievalError, values);
  return Failed;
}

int RequestAccess::Update() {
  MessageValues values;
  values.file = RequestFileName().Trimmed();
  if (!update_.Prepared()) {
    values.error_text = ErrorText(SQLITE_READONLY);
    errors->Throw(FileMessage::UpdateError, values);
    return Failed;
  }
  update_.Reset();
  update_.BindInt64(1, record_.READ);
  update_.BindText(2, Win1252ToUtf8(record_.ANSWER.Trimmed()));
  update_.BindInt64(3, record_.CODIGOREQUEST);
  for (int i = 1; i < 6; ++i) update_.BindValue(3 + i, stored_[i].Get());
  const int rc = update_.Step();
  update_.Reset();
  if (rc != SQLITE_DONE) {
    values.error_text = ErrorText(rc);
    errors->Throw(FileMessage::UpdateError, values);
    return Failed;
  }
  if (sqlite3_changes(db_.Handle()) == 0) {
    errors->Throw(FileMessage::RecordChanged, values);
    reread_.Reset();
    reread_.BindInt64(1, record_.CODIGOREQUEST);
    if (reread_.Step() == SQLITE_ROW) ReadRow(reread_);
    reread_.Reset();
    return Changed;
  }
  return Ok;
}

void RequestRelations::Init() {
  t_table.access_owner->Init();
  RelationManager::Init(t_table.access_owner.get(), 1);
}

void RequestRelations::Kill() {
  if (t_table.access_owner) t_table.access_owner->Kill();
  RelationManager::Kill();
  t_table.relations = nullptr;
  t_table.access_owner.reset();
}

void SetupRequestTable() {
  t_table.access_owner = std::make_unique<RequestAccess>();
  t_table.relations_owner = std::make_unique<RequestRelations>();
  t_table.relations = t_table.relations_owner.get();
  t_table.relations->Init();
}

void TeardownRequestTable() {
  if (!t_table.relations_owner) return;
  t_table.relations_owner->Kill();
  t_table.relations_owner.reset();
}

RequestAccess* ThreadRequestAccess() { return t_table.access; }
RequestRelations* ThreadRequestRelations() { return t_table.relations; }

void ThreadTableSetup::Construct() {
  if (std::this_thread::get_id() != kFirstThread) SetupRequestTable();
}

void ThreadTableSetup::Destruct() { TeardownRequestTable(); }

}  // namespace kvr
