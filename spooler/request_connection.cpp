/*
 * Prepares a SQLite connection for the request table: SetUpJournal asks for durable writes, and
 * RequestStatements compiles the statements that are then reused. Both need an open database.
 */
#include "spooler/request_connection.h"

#include "platform/runtime/trace.h"
#include "spooler/request_schema.h"

namespace kvr {

void SetUpJournal(SqliteDatabase& db, const std::string& file) {
  // The mode SQLite answers is the one it set: without WAL an answer written is not safe from a
  // crash in the middle of its write.
  SqliteStatement journal;
  SqliteStatus rc = journal.Prepare(db, "PRAGMA journal_mode=WAL");
  if (rc.ok()) rc = journal.Step();
  // Without a result row the error text stands in for the mode; it differs from "wal", so the
  // trace below reports the reason.
  const std::string mode = rc.row() ? journal.ColumnText(0) : rc.ErrorText();
  if (mode != "wal") {
    Trace(file + " journal mode is " + mode + ", not WAL: answers written are not crash-safe.");
  }
  // In WAL mode, FULL syncs the log at each commit; with NORMAL a power loss could drop the latest
  // commits.
  rc = db.Exec("PRAGMA synchronous=FULL");
  if (!rc.ok()) {
    Trace(file + " synchronous=FULL was refused: " + rc.ErrorText() +
          "; answers written are not crash-safe.");
  }
}

SqliteStatus RequestStatements::Prepare(const SqliteDatabase& db, bool read_only) {
  struct Prepared {
    // A reference to the member, so that the loop prepares the struct's own statements.
    SqliteStatement& statement;
    std::string sql;
    bool needs_write;
  };
  const Prepared statements[] = {{next, NextSql(), false},
                                 {reread, RereadSql(), false},
                                 {update, UpdateSql(false), true},
                                 {update_answer, UpdateSql(true), true},
                                 {data_version, "PRAGMA data_version", false}};
  for (const auto& p : statements) {
    if (p.needs_write && read_only) continue;
    const SqliteStatus rc = p.statement.Prepare(db, p.sql);
    // The first failure ends the loop with the earlier statements still prepared; Finalize
    // releases them.
    if (!rc.ok()) return rc;
  }
  return SqliteStatus();
}

// SQLite refuses a plain close while statements are outstanding, so this belongs before closing
// the connection.
void RequestStatements::Finalize() {
  next.Finalize();
  reread.Finalize();
  update.Finalize();
  update_answer.Finalize();
  data_version.Finalize();
}

}  // namespace kvr
