// Thin RAII wrappers over the SQLite C API: a connection and a prepared statement. Each owns
// its handle and releases it in its destructor. One connection is used from one thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kvr {

class SqliteDatabase {
 public:
  SqliteDatabase() = default;
  ~SqliteDatabase() { Close(); }
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // sqlite3_open_v2; the result code. A failed open leaves no connection.
  int Open(const std::string& path, int flags);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }

  // Runs statements that return no rows; the result code.
  int Exec(std::string_view sql);

  sqlite3* Handle() const { return db_; }
  std::string ErrorMessage() const;
  int ExtendedErrorCode() const;
  bool ReadOnly() const;

 private:
  sqlite3* db_ = nullptr;
};

class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement() { sqlite3_finalize(stmt_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  int Prepare(const SqliteDatabase& db, std::string_view sql);
  bool Prepared() const { return stmt_ != nullptr; }
  void Finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }

  // Reset also clears the bindings.
  void Reset();
  void BindInt64(int index, std::int64_t value);
  void BindText(int index, std::string_view utf8);
  void BindValue(int index, const sqlite3_value* value);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();

  std::int64_t ColumnInt64(int column) const;
  // The column as text bytes (NUL bytes included).
  std::string ColumnText(int column) const;
  sqlite3_value* ColumnValue(int column) const { return sqlite3_column_value(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// An owned copy of a column value, kept to compare a row with what was read from it.
class SqliteValue {
 public:
  SqliteValue() = default;
  explicit SqliteValue(const sqlite3_value* value) : value_(sqlite3_value_dup(value)) {}
  ~SqliteValue() { sqlite3_value_free(value_); }
  SqliteValue(const SqliteValue&) = delete;
  SqliteValue& operator=(const SqliteValue&) = delete;
  SqliteValue(SqliteValue&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
  SqliteValue& operator=(SqliteValue&& other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  const sqlite3_value* Get() const { return value_; }

 private:
  sqlite3_value* value_ = nullptr;
};

}  // namespace kvr
