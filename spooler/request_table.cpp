#include "spooler/request_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/data/text.h"
#include "platform/runtime/error_reporter.h"
#include "platform/runtime/trace.h"
#include "spooler/program_data.h"

namespace kvr {

namespace {

// The table's columns, the one source of the schema, the statements and the reading of a row.
// Writers depend on this layout.
enum Column : std::size_t { kKey, kTemplate, kMethod, kParameters, kRead, kAnswer, kColumnCount };

struct ColumnSpec {
  const char* name;
  const char* declaration;
  // A text field: the characters the record keeps and how it takes them; null otherwise.
  std::size_t width;
  void (*assign)(RequestRecord&, std::string_view);
};

template <auto Field>
constexpr std::size_t WidthOf() {
  return std::remove_reference_t<decltype(std::declval<RequestRecord&>().*Field)>::kWidth;
}

template <auto Field>
void AssignField(RequestRecord& record, std::string_view text) {
  record.*Field = text;
}

constexpr std::array<ColumnSpec, kColumnCount> kColumns = {{
    {"CODIGOREQUEST", "INTEGER PRIMARY KEY AUTOINCREMENT", 0, nullptr},
    {"TEMPLATE", "TEXT    NOT NULL DEFAULT ''", WidthOf<&RequestRecord::TEMPLATE>(),
     AssignField<&RequestRecord::TEMPLATE>},
    {"METHOD", "TEXT    NOT NULL DEFAULT ''", WidthOf<&RequestRecord::METHOD>(),
     AssignField<&RequestRecord::METHOD>},
    {"PARAMETERS", "TEXT    NOT NULL DEFAULT ''", WidthOf<&RequestRecord::PARAMETERS>(),
     AssignField<&RequestRecord::PARAMETERS>},
    {"READ", "INTEGER NOT NULL DEFAULT 0", 0, nullptr},
    {"ANSWER", "TEXT    NOT NULL DEFAULT ''", WidthOf<&RequestRecord::ANSWER>(),
     AssignField<&RequestRecord::ANSWER>},
}};
constexpr const char* kTable = "Request";
constexpr const char* kIndexName = "RequestUnread";
constexpr int kBusyTimeoutMs = 10000;
// A character of the writer's UTF-8 takes at most this many bytes.
constexpr std::size_t kMaxUtf8Bytes = 4;
// Large values are hashed in pieces of this size.
constexpr std::size_t kChunk = 64 * 1024;

std::string Name(Column column) { return kColumns[column].name; }

std::string SchemaSql() {
  std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + kTable + " (\n";
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    std::string name = kColumns[i].name;
    name.resize(std::max<std::size_t>(name.size() + 1, 14), ' ');
    sql += "  " + name + kColumns[i].declaration + (i + 1 < kColumnCount ? ",\n" : "\n");
  }
  return sql + ");\n";
}

std::string IndexSql() {
  return std::string("CREATE INDEX IF NOT EXISTS ") + kIndexName + " ON " + kTable + "(" +
         Name(kKey) + ") WHERE " + Name(kRead) + " = 0;";
}

// The key, then for every other column its storage class and, for a number, its value. Text
// and BLOB values are not loaded here: they are read in place, as far as needed.
constexpr int TypeColumnOf(std::size_t column) { return static_cast<int>(2 * column - 1); }
constexpr int NumberColumnOf(std::size_t column) { return TypeColumnOf(column) + 1; }

std::string SelectSql(const std::string& where) {
  std::string sql = "SELECT " + Name(kKey);
  for (std::size_t i = 1; i < kColumnCount; ++i) {
    const std::string name = kColumns[i].name;
    sql += ", typeof(" + name + "), CASE WHEN typeof(" + name + ") IN ('integer', 'real') THEN " +
           name + " END";
  }
  return sql + " FROM " + kTable + " WHERE " + where;
}

std::string NextSql() {
  return SelectSql(Name(kRead) + " = 0 AND " + Name(kKey) + " > ?1 ORDER BY " + Name(kKey) +
                   " LIMIT 1");
}

std::string RereadSql() { return SelectSql(Name(kKey) + " = ?1"); }

std::string UpdateSql(bool with_answer) {
  return std::string("UPDATE ") + kTable + " SET " + Name(kRead) + " = ?1" +
         (with_answer ? ", " + Name(kAnswer) + " = ?3" : std::string()) + " WHERE " + Name(kKey) +
         " = ?2";
}

// FNV-1a over the stored values; the lengths and storage classes go in too, so that no two
// different rows of a writer's making share a digest by accident of their layout.
class Digest {
 public:
  void Add(std::string_view bytes) {
    for (char c : bytes) {
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= 1099511628211ULL;
    }
  }
  void AddNumber(std::uint64_t n) {
    for (int i = 0; i < 8; ++i) Add(std::string_view(reinterpret_cast<const char*>(&n) + i, 1));
  }
  std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 14695981039346656037ULL;
};

SqliteType TypeNamed(const std::string& name) {
  if (name == "integer") return SqliteType::Integer;
  if (name == "real") return SqliteType::Real;
  if (name == "text") return SqliteType::Text;
  if (name == "blob") return SqliteType::Blob;
  return SqliteType::Null;
}

std::chrono::milliseconds DefaultWriteRetry() {
  // Tests of the whole program shorten the wait for write access.
  if (const char* ms = std::getenv("KVR_WRITE_RETRY_MS")) {
    return std::chrono::milliseconds(std::max(1L, std::atol(ms)));
  }
  return std::chrono::minutes(1);
}

const std::thread::id kFirstThread = std::this_thread::get_id();

struct ThreadTable {
  std::unique_ptr<RequestAccess> access_owner;
  std::unique_ptr<RequestRelations> relations_owner;
  RequestAccess* access = nullptr;
  RequestRelations* relations = nullptr;
};

thread_local ThreadTable t_table;

std::string ErrorText(SqliteStatus status) { return status.ErrorText(); }

// Makes a statement ready again after use: the result of its use, or the reset's failure.
SqliteStatus Rewound(SqliteStatement& statement, SqliteStatus used) {
  const SqliteStatus reset = statement.Reset();
  const bool used_well = used.ok() || used.row() || used.done();
  return used_well && !reset.ok() ? reset : used;
}

// Write access to the table is write access to its file and to the journal files beside it: a
// journal that is there but read-only, or a folder where a missing one cannot be made, refuses
// every write as surely as the file would.
bool Writable(const std::string& file) {
  if (access(file.c_str(), W_OK) != 0) return false;
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  const std::string folder_name = folder.empty() ? "." : folder.string();
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string journal = file + suffix;
    const bool there = access(journal.c_str(), F_OK) == 0;
    if (there ? access(journal.c_str(), W_OK) != 0 : access(folder_name.c_str(), W_OK) != 0) {
      return false;
    }
  }
  return true;
}

bool SameFile(const std::string& file, dev_t device, ino_t inode, bool& present) {
  struct stat info {};
  present = stat(file.c_str(), &info) == 0;
  return present && info.st_dev == device && info.st_ino == inode;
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
  write_retry_ = DefaultWriteRetry();
  FileManager::Init();
  t_table.access = this;
}

void RequestAccess::Kill() {
  Close();
  FileManager::Kill();
  t_table.access = nullptr;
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
  values.error_text = ErrorText(status);
  errors->Throw(creating ? FileMessage::CreateError : FileMessage::AccessError, values);
}

void RequestAccess::ReportInvalid(SqliteStatus status, const std::string& detail) {
  MessageValues values;
  values.file = RequestFileName().Trimmed();
  values.error_code = std::to_string(status.primary_code());
  values.error = status.Message();
  values.file_error_code = std::to_string(status.code());
  values.file_error = detail;
  errors->Throw(FileMessage::InvalidFile, values);
}

bool RequestAccess::Validate(const std::string& file) {
  // Every check here only reads: a file that is not ours is left exactly as it was.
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
  {
    SqliteStatement check;
    SqliteStatus rc = check.Prepare(db_, "PRAGMA quick_check");
    if (!rc.ok()) return invalid(rc, db_.ErrorMessage());
    rc = check.Step();
    if (!rc.row()) return invalid(rc, db_.ErrorMessage());
    const std::string verdict = check.ColumnText(0);
    if (verdict != "ok") return invalid(SqliteStatus::Corrupt(), verdict);
  }
  SqliteStatement columns;
  SqliteStatus rc = columns.Prepare(db_, std::string("PRAGMA table_info(") + kTable + ")");
  if (!rc.ok()) return invalid(rc, db_.ErrorMessage());
  std::set<std::string> found;
  bool integer_key = false;
  int key_columns = 0;
  while ((rc = columns.Step()).row()) {
    const std::string name = ToUpper(columns.ColumnText(1));
    found.insert(name);
    if (columns.ColumnInt64(5) != 0) {
      ++key_columns;
      integer_key = name == Name(kKey) && ToUpper(columns.ColumnText(2)) == "INTEGER";
    }
  }
  if (!rc.done()) return invalid(rc, db_.ErrorMessage());
  if (found.empty()) {
    if (read_only_) return invalid(SqliteStatus::Error(), "no table Request");
    rc = db_.Exec(SchemaSql() + IndexSql());
    if (!rc.ok()) return invalid(rc, db_.ErrorMessage());
    return true;
  }
  std::set<std::string> expected;
  for (const auto& column : kColumns) expected.insert(column.name);
  if (found != expected) return invalid(SqliteStatus::Schema(), "table Request has other columns");
  // The key must be the row's own number (the rowid): only then does every row have one whole
  // number as its key, and a pass that goes forward by key never meets a row twice. A key of any
  // other kind has an index of its own behind it, of origin "pk".
  bool own_number = integer_key && key_columns == 1;
  if (own_number) {
    SqliteStatement indexes;
    rc = indexes.Prepare(db_, std::string("PRAGMA index_list(") + kTable + ")");
    if (!rc.ok()) return invalid(rc, db_.ErrorMessage());
    while ((rc = indexes.Step()).row()) {
      if (indexes.ColumnText(3) == "pk") own_number = false;
    }
    if (!rc.done()) return invalid(rc, db_.ErrorMessage());
  }
  if (!own_number) {
    return invalid(SqliteStatus::Schema(), "CODIGOREQUEST is not the table's INTEGER PRIMARY KEY");
  }
  SqliteStatement index;
  rc = index.Prepare(db_,
                     std::string("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = '") +
                         kIndexName + "'");
  if (!rc.ok()) return invalid(rc, db_.ErrorMessage());
  rc = index.Step();
  if (!rc.row() && !rc.done()) return invalid(rc, db_.ErrorMessage());
  if (rc.done() && !read_only_) {
    MessageValues values;
    values.file = file;
    errors->Throw(FileMessage::InvalidKey, values);
    rc = db_.Exec(IndexSql());
    if (!rc.ok()) {
      values.error_text = ErrorText(rc);
      errors->Throw(FileMessage::KeyNotBuilt, values);
      return false;
    }
  }
  return true;
}

bool RequestAccess::SetUpConnection(const std::string& file) {
  if (!read_only_) {
    // The mode SQLite answers is the one it set: without WAL an answer written is not safe
    // from a crash in the middle of its write.
    SqliteStatement journal;
    SqliteStatus rc = journal.Prepare(db_, "PRAGMA journal_mode=WAL");
    if (rc.ok()) rc = journal.Step();
    const std::string mode = rc.row() ? journal.ColumnText(0) : ErrorText(rc);
    if (mode != "wal") {
      Trace(file + " journal mode is " + mode + ", not WAL: answers written are not crash-safe.");
    }
    rc = db_.Exec("PRAGMA synchronous=FULL");
    if (!rc.ok()) {
      Trace(file + " synchronous=FULL was refused: " + ErrorText(rc) +
            "; answers written are not crash-safe.");
    }
  }
  struct Prepared {
    SqliteStatement& statement;
    std::string sql;
    bool needs_write;
  };
  const Prepared statements[] = {{next_, NextSql(), false},
                                 {reread_, RereadSql(), false},
                                 {update_, UpdateSql(false), true},
                                 {update_answer_, UpdateSql(true), true},
                                 {data_version_, "PRAGMA data_version", false}};
  for (const auto& p : statements) {
    if (p.needs_write && read_only_) continue;
    const SqliteStatus rc = p.statement.Prepare(db_, p.sql);
    if (!rc.ok()) {
      ReportInvalid(rc, db_.ErrorMessage());
      return false;
    }
  }
  return true;
}

FileResult RequestAccess::Open() {
  if (db_.IsOpen()) return FileResult::Ok;
  if (UseFile(UseOpen) != FileResult::Ok) return FileResult::Failed;
  const std::string file = RequestFileName().Trimmed();
  file_ = file;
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
    if (db_.ReadOnly() || !Writable(file)) {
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
      next_write_try_ = std::chrono::steady_clock::now() + write_retry_;
      Trace(file + " is open read-only: no request is executed, since no answer could be kept.");
    }
  }
  if (!db_.SetBusyTimeout(kBusyTimeoutMs).ok()) Trace(file + ": no busy timeout could be set.");
  if (!Validate(file) || !SetUpConnection(file)) {
    Close();
    return FileResult::Failed;
  }
  if (stat(file.c_str(), &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  position_ = INT64_MIN;
  return FileResult::Ok;
}

void RequestAccess::FinalizeStatements() {
  next_.Finalize();
  update_.Finalize();
  update_answer_.Finalize();
  reread_.Finalize();
  data_version_.Finalize();
}

void RequestAccess::Close() {
  FinalizeStatements();
  db_.Close();
}

FileResult RequestAccess::CheckFile() {
  if (!db_.IsOpen()) return FileResult::Failed;
  const std::string& file = file_;
  bool present = false;
  if (!SameFile(file, device_, inode_, present)) {
    Trace(file + (present ? " now names another file" : " was deleted") +
          ": the table is opened again.");
    FinalizeStatements();
    if (present) {
      // The files now at its names belong to another table: leave them alone.
      db_.CloseDetached();
    } else {
      // Nothing is there: a journal left at the name is this table's and goes with it, so that
      // the file made anew does not take it up.
      db_.Close();
    }
    return Open();
  }
  if (read_only_ && std::chrono::steady_clock::now() >= next_write_try_) {
    next_write_try_ = std::chrono::steady_clock::now() + write_retry_;
    if (Writable(file)) {
      Close();
      if (Open() != FileResult::Ok) return FileResult::Failed;
      if (!read_only_) Trace(file + " is writable again: requests are executed.");
    }
  }
  return FileResult::Ok;
}

void RequestAccess::SetByKey() { position_ = INT64_MIN; }

std::int64_t RequestAccess::DataVersion() {
  if (!data_version_.Reset().ok()) return -1;
  const SqliteStatus rc = data_version_.Step();
  const std::int64_t version = rc.row() ? data_version_.ColumnInt64(0) : -1;
  return Rewound(data_version_, rc).row() ? version : -1;
}

SqliteStatus RequestAccess::ReadRow(const SqliteStatement& statement, bool fill,
                                    std::uint64_t& digest) {
  const std::int64_t key = statement.ColumnInt64(0);
  Digest hash;
  SqliteValueReader reader;
  std::string bytes;
  for (std::size_t i = 1; i < kColumnCount; ++i) {
    const SqliteType type = TypeNamed(statement.ColumnText(TypeColumnOf(i)));
    hash.AddNumber(static_cast<std::uint64_t>(type));
    std::string text;
    if (type == SqliteType::Integer || type == SqliteType::Real) {
      text = statement.ColumnText(NumberColumnOf(i));
      hash.Add(text);
    } else if (type == SqliteType::Text || type == SqliteType::Blob) {
      // Read in place: the program keeps at most its field's width, the digest sees every byte.
      SqliteStatus rc = reader.Open(db_, kTable, kColumns[i].name, key);
      if (!rc.ok()) return rc;
      const std::size_t size = reader.Size();
      hash.AddNumber(size);
      const std::size_t wanted = kColumns[i].width * kMaxUtf8Bytes;
      for (std::size_t offset = 0; offset < size; offset += kChunk) {
        rc = reader.Read(offset, kChunk, bytes);
        if (!rc.ok()) return rc;
        hash.Add(bytes);
        if (offset < wanted) text.append(bytes, 0, std::min(bytes.size(), wanted - offset));
      }
      reader.Close();
    }
    if (!fill) continue;
    if (kColumns[i].assign != nullptr) {
      // A BLOB's bytes are the writer's text, as a TEXT value's are.
      kColumns[i].assign(record_, Utf8ToWin1252(text));
    } else if (i == kRead) {
      record_.READ = static_cast<std::uint8_t>(statement.ColumnInt64(NumberColumnOf(i)));
    }
  }
  digest = hash.Value();
  if (fill) {
    read_version_ = DataVersion();
    record_.CODIGOREQUEST = key;
    answer_set_ = false;
    position_ = key;
  }
  return SqliteStatus();
}

FileResult RequestAccess::Next() {
  if (!next_.Prepared()) return FileResult::Failed;
  SqliteStatus rc = next_.Reset();
  if (rc.ok()) rc = next_.BindInt64(1, position_);
  if (rc.ok()) rc = next_.Step();
  // While the statement stays on its row, the values are read within its read transaction.
  if (rc.row()) rc = ReadRow(next_, true, digest_);
  rc = Rewound(next_, rc);
  if (rc.ok()) return FileResult::Ok;
  if (rc.done()) return FileResult::Failed;
  MessageValues values;
  values.file = RequestFileName().Trimmed();
  values.error_text = ErrorText(rc);
  errors->Throw(rc.busy() ? FileMessage::RecordNotRead : FileMessage::RetrievalError, values);
  return FileResult::Failed;
}

void RequestAccess::SetAnswer(std::string_view answer) {
  record_.ANSWER = answer;
  answer_set_ = true;
}

FileResult RequestAccess::Update() {
  MessageValues values;
  values.file = RequestFileName().Trimmed();
  auto roll_back = [&] {
    if (!db_.Exec("ROLLBACK").ok())
      Trace(values.file + ": a transaction could not be rolled back.");
  };
  auto failed_because = [&](std::string text) {
    roll_back();
    values.error_text = std::move(text);
    errors->Throw(FileMessage::UpdateError, values);
    return FileResult::Failed;
  };
  auto failed = [&](SqliteStatus rc) { return failed_because(ErrorText(rc)); };
  if (!update_.Prepared()) return failed(SqliteStatus::ReadOnly());
  SqliteStatus rc = db_.Exec("BEGIN IMMEDIATE");
  if (!rc.ok()) return failed(rc);
  // Within the write transaction: does the row still hold what was read? When no other program
  // has written to the file since, it does, and its values need not be read again.
  bool present = true;
  std::uint64_t now = digest_;
  if (read_version_ < 0 || DataVersion() != read_version_) {
    rc = reread_.Reset();
    if (rc.ok()) rc = reread_.BindInt64(1, record_.CODIGOREQUEST);
    if (rc.ok()) rc = reread_.Step();
    present = rc.row();
    if (present) rc = ReadRow(reread_, false, now);
    rc = Rewound(reread_, rc);
    if (!rc.ok() && !rc.done()) return failed(rc);
  }
  if (!present || now != digest_) {
    roll_back();
    errors->Throw(FileMessage::RecordChanged, values);
    rc = reread_.BindInt64(1, record_.CODIGOREQUEST);
    if (rc.ok()) rc = reread_.Step();
    if (rc.row()) rc = ReadRow(reread_, true, digest_);
    rc = Rewound(reread_, rc);
    if (!rc.ok() && !rc.done()) Trace(values.file + ": the changed row could not be read again.");
    return FileResult::Changed;
  }
  SqliteStatement& update = answer_set_ ? update_answer_ : update_;
  rc = update.Reset();
  if (rc.ok()) rc = update.BindInt64(1, record_.READ);
  if (rc.ok()) rc = update.BindInt64(2, record_.CODIGOREQUEST);
  if (rc.ok() && answer_set_) rc = update.BindText(3, Win1252ToUtf8(record_.ANSWER.Trimmed()));
  if (rc.ok()) rc = update.Step();
  rc = Rewound(update, rc);
  if (!rc.done()) return failed(rc);
  // A trigger of the writer's may drop the change without an error: the answer is then not kept.
  if (db_.Changes() != 1) {
    return failed_because(std::to_string(db_.Changes()) + " rows changed instead of 1");
  }
  rc = db_.Exec("COMMIT");
  if (!rc.ok()) return failed(rc);
  return FileResult::Ok;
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
