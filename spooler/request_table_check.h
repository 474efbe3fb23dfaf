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
    // The file cannot be used: `status` and `detail` say why.
    Unusable,
  };
  Finding finding = Finding::Usable;
  SqliteStatus status;
  std::string detail;
};

RequestTableCheck CheckRequestTable(const SqliteDatabase& db);

}  // namespace kvr
