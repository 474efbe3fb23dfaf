// The check of a writer's request table before the spooler uses it: the file's integrity, the
// columns, the key and the unread index. It only reads, so a file that is not ours is left exactly
// as it was; making what is missing is the caller's choice. Program thread only, on the caller's
// connection.
#pragma once

#include <string>

#include "platform/data/sqlite_database.h"

namespace kvr {

struct RequestTableCheck {
  enum class Finding {
    Usable,
    // The file holds no table Request.
    NoTable,
    // The table is usable but its unread index is missing.
    NoUnreadIndex,
    // SQLite could not read the file or found it damaged: `status` and `detail` say why.
    Failed,
    // The table is laid out otherwise than the spooler needs: `at_fault` names the table or the
    // column, `reason` says what it is not; `found_code` and `found` what the file holds there.
    WrongLayout,
  };
  Finding finding = Finding::Usable;
  SqliteStatus status;
  std::string detail;
  std::string at_fault;
  std::string reason;
  std::string found_code;
  std::string found;
};

RequestTableCheck CheckRequestTable(const SqliteDatabase& db);

}  // namespace kvr
