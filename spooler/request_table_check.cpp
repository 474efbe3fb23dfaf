/*
 * Judges whether an open database can serve as the request table, and writes nothing to it. The
 * checks run from the file's structure to the table's columns, its key and its index for unread
 * rows, and the first one that fails decides the finding. A step that SQLite itself fails ends as
 * Failed with its status, while a readable but unsuitable table ends as WrongLayout with text for
 * the report. RequestAccess::Validate acts on the finding: it makes a missing table or index when
 * it may write.
 */
#include "spooler/request_table_check.h"

#include <set>
#include <utility>
#include <vector>

#include "platform/data/text.h"
#include "spooler/request_schema.h"

namespace kvr {

namespace {

using Finding = RequestTableCheck::Finding;

// The status must be passed on as it came: by it Validate tells a file that cannot be opened from
// a damaged one.
RequestTableCheck Unusable(SqliteStatus status, std::string detail) {
  RequestTableCheck check;
  check.finding = Finding::Failed;
  check.status = status;
  check.detail = std::move(detail);
  return check;
}

RequestTableCheck WrongLayout(std::string at_fault, std::string reason, std::string found_code,
                              std::string found) {
  RequestTableCheck check;
  check.finding = Finding::WrongLayout;
  check.at_fault = std::move(at_fault);
  check.reason = std::move(reason);
  check.found_code = std::move(found_code);
  check.found = std::move(found);
  return check;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

RequestTableCheck CheckRequestTable(const SqliteDatabase& db) {
  {
    SqliteStatement check;
    SqliteStatus rc = check.Prepare(db, "PRAGMA quick_check");
    if (!rc.ok()) return Unusable(rc, db.ErrorMessage());
    rc = check.Step();
    if (!rc.row()) return Unusable(rc, db.ErrorMessage());
    // quick_check gives the single row "ok" or a row for each problem. The step succeeds in both
    // cases, so Corrupt is supplied here, with the first problem as its detail.
    const std::string verdict = check.ColumnText(0);
    if (verdict != "ok") return Unusable(SqliteStatus::Corrupt(), verdict);
  }
  SqliteStatement columns;
  SqliteStatus rc = columns.Prepare(db, std::string("PRAGMA table_info(") + kRequestTable + ")");
  if (!rc.ok()) return Unusable(rc, db.ErrorMessage());
  std::set<std::string> found;
  std::vector<std::string> names;
  std::string key_type;  // as the file declares it
  bool key_in_key = false;
  int key_columns = 0;
  while ((rc = columns.Step()).row()) {
    // SQLite ignores case in column names, so the comparison uses upper case; the report keeps the
    // file's own spelling.
    const std::string name = ToUpper(columns.ColumnText(1));
    found.insert(name);
    names.push_back(columns.ColumnText(1));
    if (name == ColumnName(kKey)) key_type = columns.ColumnText(2);
    // Column 5 is 0 outside the primary key, otherwise the column's place in it: PRIMARY KEY (A,
    // B) gives 1 and 2, so key_columns ends at 2.
    if (columns.ColumnInt64(5) != 0) {
      ++key_columns;
      if (name == ColumnName(kKey)) key_in_key = true;
    }
  }
  // Without this, a read that broke off midway would pass for a table with columns missing.
  if (!rc.done()) return Unusable(rc, db.ErrorMessage());
  // table_info gives no rows, not an error, for a table that does not exist.
  if (found.empty()) {
    RequestTableCheck check = WrongLayout(kRequestTable, "is not in the file", "0", "no table");
    check.finding = Finding::NoTable;
    return check;
  }
  std::set<std::string> expected;
  std::vector<std::string> expected_names;
  for (const auto& column : kRequestColumns) {
    expected.insert(column.name);
    expected_names.push_back(column.name);
  }
  // Sets are compared, so column order is free, but an extra column fails just as a missing one
  // does.
  if (found != expected) {
    return WrongLayout(kRequestTable, "does not have the columns " + Joined(expected_names),
                       std::to_string(names.size()), Joined(names));
  }
  // The key must be the row's own number (the rowid): only then does every row have one whole
  // number as its key, and a pass that goes forward by key never meets a row twice. A key of any
  // other kind has an index of its own behind it, of origin "pk".
  std::string how;
  if (!key_in_key) {
    how = "not in the primary key";
  } else if (key_columns != 1) {
    how = "one of " + std::to_string(key_columns) + " primary key columns";
  } else if (ToUpper(key_type) != "INTEGER") {
    // The exact word matters: INT PRIMARY KEY is not the rowid, and gives "declared INT".
    how = "declared " + (key_type.empty() ? std::string("without a type") : key_type);
  } else {
    SqliteStatement indexes;
    rc = indexes.Prepare(db, std::string("PRAGMA index_list(") + kRequestTable + ")");
    if (!rc.ok()) return Unusable(rc, db.ErrorMessage());
    while ((rc = indexes.Step()).row()) {
      if (indexes.ColumnText(3) == "pk")
        how = "a key with an index of its own (DESC or WITHOUT ROWID)";
    }
    if (!rc.done()) return Unusable(rc, db.ErrorMessage());
  }
  if (!how.empty()) {
    return WrongLayout(ColumnName(kKey), "is not the table's INTEGER PRIMARY KEY",
                       key_type.empty() ? "(none)" : key_type, how);
  }
  SqliteStatement index;
  rc = index.Prepare(db,
                     std::string("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = '") +
                         kUnreadIndex + "'");
  if (!rc.ok()) return Unusable(rc, db.ErrorMessage());
  rc = index.Step();
  // A missing index is a finding of its own, since the rows can still be read without it.
  if (rc.done()) {
    RequestTableCheck check;
    check.finding = Finding::NoUnreadIndex;
    return check;
  }
  if (!rc.row()) return Unusable(rc, db.ErrorMessage());
  return {};
}

}  // namespace kvr
