// Thin RAII wrappers over the SQLite C API: a result, a connection, a prepared statement and a
// read handle on one stored value. Each owns its handle and releases it in its destructor. Every
// call that can fail returns a SqliteStatus the caller must look at; the ones that return none
// (closing, finalizing, the counts and the column reads of a row a step delivered) cannot fail.
// One connection is used from one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace kvr {

// The outcome of one SQLite call: its extended result code, with names for the ones callers act
// on. Cheap to copy.
class [[nodiscard]] SqliteStatus {
 public:
  SqliteStatus() = default;
  explicit SqliteStatus(int code) : code_(code) {}
  static SqliteStatus Error();
  static SqliteStatus Corrupt();
  static SqliteStatus Schema();
  static SqliteStatus ReadOnly();
  static SqliteStatus CantOpen();

  bool ok() const { return code_ == 0; }
  bool row() const;   // a statement's step delivered a row
  bool done() const;  // a statement's step ran to its end
  // Another connection holds the file or the row.
  bool busy() const;
  // Writing was refused (a read-only file, journal or connection).
  bool readonly() const;
  // The table refused the values (a CHECK, NOT NULL or type rule, a trigger's RAISE).
  bool constraint() const;
  int code() const { return code_; }
  int primary_code() const { return code_ & 0xFF; }
  // SQLite's text for the code.
  std::string Message() const;
  // The text, then the code in brackets: "database is locked (5)".
  std::string ErrorText() const;

 private:
  int code_ = 0;
};

// The storage class of a stored value.
enum class SqliteType { Integer, Real, Text, Blob, Null };

class SqliteDatabase {
 public:
  SqliteDatabase() = default;
  ~SqliteDatabase() { Close(); }
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  enum class Mode { ReadWrite, ReadWriteCreate, ReadOnly };
  // A failed open leaves no connection.
  SqliteStatus Open(const std::string& path, Mode mode);
  void Close();
  // Closes a connection whose file was deleted or replaced under it without touching the files
  // that now bear its names: no checkpoint into them, no removal of their journal.
  void CloseDetached();
  bool IsOpen() const { return db_ != nullptr; }

  // Runs statements that return no rows.
  SqliteStatus Exec(std::string_view sql);
  SqliteStatus SetBusyTimeout(int milliseconds);
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t Changes() const;

  std::string ErrorMessage() const;
  // The connection cannot write to its main file.
  bool ReadOnly() const;
  // A transaction is open (BEGIN was run and neither COMMIT, ROLLBACK nor an error ended it).
  bool InTransaction() const;

 private:
  friend class SqliteStatement;
  friend class SqliteValueReader;
  sqlite3* db_ = nullptr;
};

class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement() { Finalize(); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatus Prepare(const SqliteDatabase& db, std::string_view sql);
  bool Prepared() const { return stmt_ != nullptr; }
  void Finalize();

  // Makes the statement ready to run again and clears its bindings: ok, or the error of the Step
  // before it, which SQLite gives again here.
  SqliteStatus Reset();
  SqliteStatus BindInt64(int index, std::int64_t value);
  SqliteStatus BindText(int index, std::string_view utf8);
  // row(), done() or an error.
  SqliteStatus Step();

  SqliteType ColumnType(int column) const;
  std::int64_t ColumnInt64(int column) const;
  // The column as text bytes (NUL bytes included); a BLOB's bytes as they are.
  std::string ColumnText(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Reads part of one TEXT or BLOB value in place, without loading the whole value, inside the
// read transaction of the connection that opens it.
class SqliteValueReader {
 public:
  SqliteValueReader() = default;
  ~SqliteValueReader() { Close(); }
  SqliteValueReader(const SqliteValueReader&) = delete;
  SqliteValueReader& operator=(const SqliteValueReader&) = delete;

  SqliteStatus Open(const SqliteDatabase& db, const char* table, const char* column,
                    std::int64_t rowid);
  void Close();
  // The value's length in bytes.
  std::size_t Size() const;
  // Up to `size` bytes from `offset` into `out`.
  SqliteStatus Read(std::size_t offset, std::size_t size, std::string& out) const;

 private:
  sqlite3_blob* blob_ = nullptr;
};

}  // namespace kvr
