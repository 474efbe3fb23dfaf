// The request table: the record buffer of one row, the access objects that read and update
// rows, and the per-thread set-up. The file keeps the name RequestFileName gives, in SQLite
// format, opened read-write and shared, WAL with synchronous=FULL and a 10 s busy timeout. A
// pass reads unread rows through a partial index, so executed rows cost nothing. Each thread has
// its own objects; the spooler uses only its first thread's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/data/file_manager.h"
#include "platform/data/fixed_string.h"
#include "platform/data/sqlite_database.h"

namespace kvr {

// One row, as the program sees it (texts in Windows-1252, cut to their widths).
struct RequestRecord {
  std::int64_t CODIGOREQUEST = 0;
  CString<100> TEMPLATE;
  FixedString<255> METHOD;
  CString<10000> PARAMETERS;
  std::uint8_t READ = 0;
  FixedString<4000> ANSWER;
};

// The file's name; Main sets it before it opens the table.
FixedString<500>& RequestFileName();

class RequestAccess : public FileManager {
 public:
  RequestAccess() = default;
  ~RequestAccess() override;
  RequestAccess(const RequestAccess&) = delete;
  RequestAccess& operator=(const RequestAccess&) = delete;

  void Init() override;
  void Kill() override;
  int UseFile(int use_kind) override;

  int Open() override;
  void Close() override;
  bool IsOpen() const { return db_.IsOpen(); }
  // Opened without write access: no row may be executed, its answer could not be kept.
  bool ReadOnly() const { return read_only_; }

  // Positions before the first row in key order.
  void SetByKey();
  // Reads the next unread row after the current one into the record buffer: Ok, or Failed at
  // the end of the table or after a reported failure.
  int Next();
  // Writes READ and ANSWER of the row last read, only if the row still holds what was read:
  // Ok; Changed when another program changed it (the buffer is read again); Failed otherwise.
  static constexpr int Changed = 6;
  int Update();

  RequestRecord& Record() { return record_; }

 private:
  bool Validate(const std::string& file);
  void ReportOpenFailure(int code, bool creating);
  bool ReadRow(SqliteStatement& statement);

  SqliteDatabase db_;
  SqliteStatement next_;
  SqliteStatement update_;
  SqliteStatement reread_;
  RequestRecord record_;
  SqliteValue stored_[6];  // the row's columns as read, for the optimistic update
  std::int64_t position_ = INT64_MIN;
  bool read_only_ = false;
  bool in_use_ = false;
};

class RequestRelations : public RelationManager {
 public:
  void Init();
  void Kill() override;
};

// The calling thread's objects.
void SetupRequestTable();
void TeardownRequestTable();
// The thread's access reference (null outside Setup/Teardown) and relation reference.
RequestAccess* ThreadRequestAccess();
RequestRelations* ThreadRequestRelations();

// Constructed and destroyed with every thread; the first thread gets its objects from the
// program body instead.
class ThreadTableSetup {
 public:
  void Construct();
  void Destruct();
};

}  // namespace kvr
