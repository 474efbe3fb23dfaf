// The request table: the access object that opens the table and reads and updates its rows, and
// the program's one instance of it. The file keeps the name RequestFileName gives, in SQLite
// format, opened read-write and shared, WAL with synchronous=FULL and a 10 s busy timeout, and
// claimed by this spooler alone: while another spooler holds the claim, no row is executed. A
// pass reads unread rows through a partial index, so executed rows cost nothing. A row is read
// only as far as its fields' widths, whatever the writer stored; the write-back changes READ and,
// when the program set it, ANSWER, and nothing else. Program thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data/file_manager.h"
#include "platform/data/fixed_string.h"
#include "platform/data/sqlite_database.h"
#include "platform/runtime/error_reporter.h"
#include "spooler/request_connection.h"
#include "spooler/request_record.h"
#include "spooler/request_table_check.h"
#include "spooler/table_file_watch.h"
#include "spooler/table_lock.h"

namespace kvr {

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
  // table could not be opened again, and while another spooler serves it. Such a failure ends
  // nothing: it is told once, and the open is tried again when the file at the name changes or
  // the retry interval has passed.
  FileResult CheckFile();
  // Whether this spooler has come to serve the table, after another spooler served it, since
  // the last call.
  bool TookOver();

  // Positions before the first row in key order: a pass starts.
  void SetByKey();
  // Reads the next unread row after the current one into the record buffer: Ok, or Failed at
  // the end of the table or after a reported failure.
  FileResult Next();
  // The program's answer for the row last read; only an answer set here is written back.
  void SetAnswer(std::string_view answer);
  bool AnswerSet() const { return answer_set_; }
  // Writes READ and (when set) ANSWER of the row last read, over whatever the writer put there,
  // only if the row still holds the request that was read (TEMPLATE, METHOD, PARAMETERS): Ok;
  // Changed when another program rewrote the request (the buffer is read again); Failed
  // otherwise, a write that changed no row included. A row the table refuses with its answer (a
  // CHECK, a trigger) is marked read without it and the answer traced. A failure is reported when
  // it starts and when its text changes; the pass after the last one it lasted says it ended.
  FileResult Update();
  // The same for an answer kept from an earlier pass, by key and the digest of the request it
  // answers; waits for the writer until `deadline` at the most. Changed when the key no longer
  // holds that request (the row was deleted, or another took its key): nothing is written.
  FileResult UpdateKept(std::int64_t key, std::uint64_t digest,
                        const std::optional<std::string>& answer,
                        std::chrono::steady_clock::time_point deadline);
  // The digest of the request last read.
  std::uint64_t RequestDigest() const { return digest_; }

  RequestRecord& Record() { return record_; }

 private:
  bool Validate(const std::string& file);
  // Open during the run: a failure is held as the reason, not reported as fatal.
  FileResult Reopen();
  // Reports a message of the open; while it is tried again, a fatal one is held instead.
  void Report(FileMessage message, const MessageValues& values);
  void ReportOpenFailure(SqliteStatus status, bool creating);
  void ReportInvalid(SqliteStatus status, const std::string& detail);
  void ReportWrongLayout(const RequestTableCheck& check);
  // Takes, or tries again to take, the table's lock: whether this spooler serves the table. A
  // change of answer is traced, not every try.
  bool Claim();
  struct Written {
    // Refused: the table would not take the row's new values.
    enum Kind { Ok, Changed, Refused, Failed } kind;
    std::string text;
  };
  // One write of READ (and the answer, Windows-1252, when given) to row `key` in a transaction of
  // its own, if the row still holds the request of `digest` (read at data version `version`; -1:
  // unknown).
  Written Write(std::int64_t key, std::uint64_t digest, std::int64_t version, std::int64_t read,
                const std::string* answer);
  // Write, and READ alone when the table refuses the row with its answer.
  Written WriteBack(std::int64_t key, std::uint64_t digest, std::int64_t version, std::int64_t read,
                    const std::string* answer);
  void ReportUpdateFailure(const std::string& text);
  // The result a write gives its caller; a failure is reported.
  FileResult Outcome(const Written& written);
  void Rewind();
  // Reads the row `statement` stands on into the record buffer and remembers it as read.
  SqliteStatus ReadRow(const SqliteStatement& statement);
  // Changes whenever another connection has committed to the file; -1 when unknown.
  std::int64_t DataVersion();

  SqliteDatabase db_;
  RequestStatements statements_;
  RequestRecord record_;
  // The row as read, for the optimistic update: a digest of its request's stored values, so that
  // no copy of a large value is kept.
  std::uint64_t digest_ = 0;
  std::int64_t read_version_ = -1;
  bool answer_set_ = false;
  // The next row read is the first unread one with a key of at least from_.
  std::int64_t from_ = INT64_MIN;
  bool past_last_ = false;
  bool read_only_ = false;
  bool in_use_ = false;
  TableFileWatch watch_;
  TableLock lock_;
  bool served_elsewhere_ = false;
  bool took_over_ = false;
  bool lock_failed_ = false;
  struct {
    bool trying = false;
    std::string reason;
    // The failure last told, while the table stays closed.
    std::optional<std::string> told;
  } reopen_;
  // Passes, counted to say how long a failure of the write-backs lasted.
  std::int64_t pass_ = 0;
  struct {
    std::string text;
    std::int64_t passes = 0;
    std::int64_t last_pass = -1;
  } failure_;
  // Set while kept write-backs are tried before the program ends.
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// Opens and closes the access object it owns.
class RequestRelations : public RelationManager {
 public:
  void Init();
  void Kill() override;
  RequestAccess& Access() { return access_; }

 private:
  RequestAccess access_;
};

// The program's request table objects: made by SetupRequestTable before Main opens the table,
// disposed by TeardownRequestTable.
void SetupRequestTable();
void TeardownRequestTable();
// Null outside Setup/Teardown.
RequestAccess* RequestTableAccess();
RequestRelations* RequestTableRelations();

}  // namespace kvr
