// The set-up of the request table's connection once the table has passed its check: WAL with
// synchronous=FULL, so that an answer written survives a crash, and the statements every pass
// uses, prepared once. Owned by the table's access object; program thread only.
#pragma once

#include <string>

#include "platform/data/sqlite_database.h"

namespace kvr {

// A mode SQLite refuses is traced, not fatal: the table still works, its answers are just not
// crash-safe.
void SetUpJournal(SqliteDatabase& db, const std::string& file);

struct RequestStatements {
  SqliteStatement next;
  SqliteStatement reread;
  SqliteStatement update;
  SqliteStatement update_answer;
  SqliteStatement data_version;

  // A read-only connection gets no update statements.
  SqliteStatus Prepare(const SqliteDatabase& db, bool read_only);
  void Finalize();
};

}  // namespace kvr
