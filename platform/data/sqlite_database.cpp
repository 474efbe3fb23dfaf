/*
 * Wraps SQLite's C interface in a connection, a prepared statement, an incremental reader of one
 * stored value and a status that carries the result code. A connection is opened first; statements
 * and readers are then made from its handle. Opening or preparing again first releases what the
 * object held, so a failure does not bring the earlier handle back.
 */
#include "platform/data/sqlite_database.h"

#include <sqlite3.h>

#include <algorithm>

namespace kvr {

SqliteStatus SqliteStatus::Error() { return SqliteStatus(SQLITE_ERROR); }
SqliteStatus SqliteStatus::Corrupt() { return SqliteStatus(SQLITE_CORRUPT); }
SqliteStatus SqliteStatus::Schema() { return SqliteStatus(SQLITE_SCHEMA); }
SqliteStatus SqliteStatus::ReadOnly() { return SqliteStatus(SQLITE_READONLY); }
SqliteStatus SqliteStatus::CantOpen() { return SqliteStatus(SQLITE_CANTOPEN); }

bool SqliteStatus::row() const { return code_ == SQLITE_ROW; }
bool SqliteStatus::done() const { return code_ == SQLITE_DONE; }
// Open turns extended codes on, so a busy can arrive as SQLITE_BUSY_SNAPSHOT (517), which a
// comparison of code_ with SQLITE_BUSY (5) would miss.
bool SqliteStatus::busy() const {
  return primary_code() == SQLITE_BUSY || primary_code() == SQLITE_LOCKED;
}
bool SqliteStatus::readonly() const { return primary_code() == SQLITE_READONLY; }
bool SqliteStatus::constraint() const { return primary_code() == SQLITE_CONSTRAINT; }
std::string SqliteStatus::Message() const { return sqlite3_errstr(code_); }
std::string SqliteStatus::ErrorText() const {
  return Message() + " (" + std::to_string(code_) + ")";
}

SqliteStatus SqliteDatabase::Open(const std::string& path, Mode mode) {
  Close();
  int flags = SQLITE_OPEN_READONLY;
  if (mode == Mode::ReadWrite) flags = SQLITE_OPEN_READWRITE;
  if (mode == Mode::ReadWriteCreate) flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, and it has to be closed; closing null
    // does nothing.
    sqlite3_close(db);
    return SqliteStatus(rc);
  }
  sqlite3_extended_result_codes(db, 1);
  db_ = db;
  return SqliteStatus();
}

void SqliteDatabase::Close() {
  if (db_ != nullptr) {
    // With statements or readers still open, close_v2 puts off freeing the connection until the
    // last is released, where sqlite3_close would refuse with SQLITE_BUSY.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void SqliteDatabase::CloseDetached() {
  if (db_ == nullptr) return;
  // Best effort: an old SQLite without these still closes, as a plain close would.
  int on = 1;
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &on);
  // The call above writes the resulting setting into `on`, so it is set again before being passed
  // as the request to keep the WAL file. Both settings must precede Close, which would otherwise
  // checkpoint and delete the WAL as the last connection.
  on = 1;
  sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &on);
  Close();
}

SqliteStatus SqliteDatabase::Exec(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a string_view does not promise, hence the copy. It
  // runs several statements in turn, up to the first error.
  return SqliteStatus(sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, nullptr));
}

SqliteStatus SqliteDatabase::SetBusyTimeout(int milliseconds) {
  return SqliteStatus(sqlite3_busy_timeout(db_, milliseconds));
}

std::int64_t SqliteDatabase::Changes() const { return db_ != nullptr ? sqlite3_changes64(db_) : 0; }

std::string SqliteDatabase::ErrorMessage() const {
  return db_ != nullptr ? sqlite3_errmsg(db_) : "no connection";
}

bool SqliteDatabase::InTransaction() const {
  return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

bool SqliteDatabase::ReadOnly() const {
  return db_ != nullptr && sqlite3_db_readonly(db_, "main") == 1;
}

SqliteStatus SqliteStatement::Prepare(const SqliteDatabase& db, std::string_view sql) {
  Finalize();
  // Only the first statement in `sql` is compiled; the null tail argument drops word of any text
  // after it.
  return SqliteStatus(
      sqlite3_prepare_v2(db.db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr));
}

void SqliteStatement::Finalize() {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

SqliteStatus SqliteStatement::Reset() {
  // This code repeats the error of the last Step, if it failed; it does not mean that the reset
  // failed. Parameters are NULL afterwards until bound again.
  const int rc = sqlite3_reset(stmt_);
  // Clearing the bindings always succeeds.
  sqlite3_clear_bindings(stmt_);
  return SqliteStatus(rc);
}

SqliteStatus SqliteStatement::BindInt64(int index, std::int64_t value) {
  return SqliteStatus(sqlite3_bind_int64(stmt_, index, value));
}

SqliteStatus SqliteStatement::BindText(int index, std::string_view utf8) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `utf8` may go away before Step. A view with a
  // null data pointer binds NULL, not empty text.
  return SqliteStatus(
      sqlite3_bind_text64(stmt_, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

SqliteStatus SqliteStatement::Step() { return SqliteStatus(sqlite3_step(stmt_)); }

SqliteType SqliteStatement::ColumnType(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return SqliteType::Integer;
    case SQLITE_FLOAT:
      return SqliteType::Real;
    case SQLITE_TEXT:
      return SqliteType::Text;
    case SQLITE_BLOB:
      return SqliteType::Blob;
    default:
      return SqliteType::Null;
  }
}

std::int64_t SqliteStatement::ColumnInt64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string SqliteStatement::ColumnText(int column) const {
  // A BLOB is taken as it is; asking for its text would convert the value in place.
  const bool blob = sqlite3_column_type(stmt_, column) == SQLITE_BLOB;
  const void* bytes = blob ? sqlite3_column_blob(stmt_, column)
                           : static_cast<const void*>(sqlite3_column_text(stmt_, column));
  // Asked after the pointer, since fetching text may convert the value and change its length. The
  // explicit size keeps embedded NULs.
  const int size = sqlite3_column_bytes(stmt_, column);
  if (bytes == nullptr) return std::string();
  return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

SqliteStatus SqliteValueReader::Open(const SqliteDatabase& db, const char* table,
                                     const char* column, std::int64_t rowid) {
  Close();
  return SqliteStatus(sqlite3_blob_open(db.db_, "main", table, column, rowid, 0, &blob_));
}

void SqliteValueReader::Close() {
  if (blob_ != nullptr) sqlite3_blob_close(blob_);
  blob_ = nullptr;
}

std::size_t SqliteValueReader::Size() const {
  return blob_ != nullptr ? static_cast<std::size_t>(sqlite3_blob_bytes(blob_)) : 0;
}

SqliteStatus SqliteValueReader::Read(std::size_t offset, std::size_t size, std::string& out) const {
  const std::size_t total = Size();
  // Clips to the end of the value: of 10 bytes, offset 8 and size 5 give 2, and offset 12 gives
  // none with an ok status. Comparing first keeps the unsigned subtraction from wrapping.
  const std::size_t n = offset < total ? std::min(size, total - offset) : 0;
  out.resize(n);
  if (n == 0) return SqliteStatus();
  return SqliteStatus(
      sqlite3_blob_read(blob_, out.data(), static_cast<int>(n), static_cast<int>(offset)));
}

}  // namespace kvr
