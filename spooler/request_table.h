// The request table: the record buffer of one row, the access objects that read and update
// rows, and the per-thread set-up. The file keeps the name RequestFileName gives, in SQLite
// format, opened read-write and shared, WAL with synchronous=FULL and a 10 s busy timeout. A
// pass reads unread rows through a partial index, so executed rows cost nothing. A row is read
// only as far as its fields' widths, whatever the writer stored; the write-back changes READ and,
// when the program set it, ANSWER, and nothing else. Each thread has its own objects; the
// spooler uses only its first thread's.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
  FileResult UseFile(int use_kind) override;

  FileResult Open() override;
  void Close() override;
  bool IsOpen() const { return db_.IsOpen(); }
  // Opened without write access: no row may be executed, its answer could not be kept.
  bool ReadOnly() const { return read_only_; }

  // Before a pass: when the file's name now names another file or none (deleted, recreated,
  // replaced by a rename), the table is closed and opened again through the normal open; while
  // read-only, write access is tried again once the retry interval has passed. Failed when the
  // table could not be opened again.
  FileResult CheckFile();

  // Positions before the first row in key order.
  void SetByKey();
  // Reads the next unread row after the current one into the record buffer: Ok, or Failed at
  // the end of the table or after a reported failure.
  FileResult Next();
  // The program's answer for the row last read; only an answer set here is written back.
  void SetAnswer(std::string_view answer);
  bool AnswerSet() const { return answer_set_; }
  // Writes READ and (when set) ANSWER of the row last read, only if the row still holds what was
  // read: Ok; Changed when another program changed it (the buffer is read again); Failed
  // otherwise, a write that changed no row included.
  FileResult Update();

  RequestRecord& Record() { return record_; }

 private:
  bool Validate(const std::string& file);
  // Journal mode, synchronous writes and the prepared statements; false after a report.
  bool SetUpConnection(const std::string& file);
  void ReportOpenFailure(SqliteStatus status, bool creating);
  void ReportInvalid(SqliteStatus status, const std::string& detail);
  void FinalizeStatements();
  // Reads the statement's current row: the record's fields (when `fill`) and the digest of every
  // stored value.
  SqliteStatus ReadRow(const SqliteStatement& statement, bool fill, std::uint64_t& digest);
  // Changes whenever another connection has committed to the file; -1 when unknown.
  std::int64_t DataVersion();

  SqliteDatabase db_;
  SqliteStatement next_;
  SqliteStatement update_;
  SqliteStatement update_answer_;
  SqliteStatement reread_;
  SqliteStatement data_version_;
  RequestRecord record_;
  // The row as read, for the optimistic update: a digest of its stored values in their own
  // storage classes, so that no copy of a large value is kept.
  std::uint64_t digest_ = 0;
  std::int64_t read_version_ = -1;
  bool answer_set_ = false;
  std::int64_t position_ = INT64_MIN;
  bool read_only_ = false;
  bool in_use_ = false;
  // The file that is open, to notice when its name comes to name another.
  std::string file_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // How long a read-only table waits before write access is tried again (KVR_WRITE_RETRY_MS
  // shortens it for tests).
  std::chrono::milliseconds write_retry_{60000};
  std::chrono::steady_clock::time_point next_write_try_{};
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
