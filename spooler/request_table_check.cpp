#include "spooler/request_table_check.h"

#include <set>

#include "platform/data/text.h"
#include "spooler/request_schema.h"

namespace kvr {

namespace {

using Finding = RequestTableCheck::Finding;

RequestTableCheck Unusable(SqliteStatus status, std::string detail) {
  return {Finding::Unusable, status, std::move(detail)};
}

}  // namespace

RequestTableCheck CheckRequestTable(const SqliteDatabase& db) {
  {
    SqliteStatement check;
    SqliteStatus rc = check.Prepare(db, "PRAGMA quick_check");
    if (!rc.ok()) return Unusable(rc, db.ErrorMessage());
    rc = check.Step();
    if (!rc.row()) return Unusable(rc, db.ErrorMessage());
    const std::string verdict = check.ColumnText(0);
    if (verdict != "ok") return Unusable(SqliteStatus::Corrupt(), verdict);
  }
  SqliteStatement columns;
  SqliteStatus rc = columns.Prepare(db, std::string("PRAGMA table_info(") + kRequestTable + ")");
  if (!rc.ok()) return Unusable(rc, db.ErrorMessage());
  std::set<std::string> found;
  bool integer_key = false;
  int key_columns = 0;
  while ((rc = columns.Step()).row()) {
    const std::string name = ToUpper(columns.ColumnText(1));
    found.insert(name);
    if (columns.ColumnInt64(5) != 0) {
      ++key_columns;
      integer_key = name == ColumnName(kKey) && ToUpper(columns.ColumnText(2)) == "INTEGER";
    }
  }
  if (!rc.done()) return Unusable(rc, db.ErrorMessage());
  if (found.empty()) return {Finding::NoTable, SqliteStatus::Error(), "no table Request"};
  std::set<std::string> expected;
  for (const auto& column : kRequestColumns) expected.insert(column.name);
  if (found != expected) return Unusable(SqliteStatus::Schema(), "table Request has other columns");
  // The key must be the row's own number (the rowid): only then does every row have one whole
  // number as its key, and a pass that goes forward by key never meets a row twice. A key of any
  // other kind has an index of its own behind it, of origin "pk".
  bool own_number = integer_key && key_columns == 1;
  if (own_number) {
    SqliteStatement indexes;
    rc = indexes.Prepare(db, std::string("PRAGMA index_list(") + kRequestTable + ")");
    if (!rc.ok()) return Unusable(rc, db.ErrorMessage());
    while ((rc = indexes.Step()).row()) {
      if (indexes.ColumnText(3) == "pk") own_number = false;
    }
    if (!rc.done()) return Unusable(rc, db.ErrorMessage());
  }
  if (!own_number) {
    return Unusable(SqliteStatus::Schema(), "CODIGOREQUEST is not the table's INTEGER PRIMARY KEY");
  }
  SqliteStatement index;
  rc = index.Prepare(db,
                     std::string("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = '") +
                         kUnreadIndex + "'");
  if (!rc.ok()) return Unusable(rc, db.ErrorMessage());
  rc = index.Step();
  if (rc.done()) return {Finding::NoUnreadIndex, SqliteStatus(), ""};
  if (!rc.row()) return Unusable(rc, db.ErrorMessage());
  return {};
}

}  // namespace kvr
