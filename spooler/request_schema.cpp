/*
 * Builds the request table's SQL from the one column list, so that schema, index and statements
 * agree on names and on the order in which a row's values are read.
 */
#include "spooler/request_schema.h"

#include <algorithm>

namespace kvr {

std::string ColumnName(RequestColumn column) { return kRequestColumns[column].name; }

std::string SchemaSql() {
  std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + kRequestTable + " (\n";
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    std::string name = kRequestColumns[i].name;
    // The longest name has 13 characters, so padding to 14 aligns the declarations and still
    // leaves a space.
    name.resize(std::max<std::size_t>(name.size() + 1, 14), ' ');
    sql += "  " + name + kRequestColumns[i].declaration + (i + 1 < kColumnCount ? ",\n" : "\n");
  }
  return sql + ");\n";
}

std::string IndexSql() {
  return std::string("CREATE INDEX IF NOT EXISTS ") + kUnreadIndex + " ON " + kRequestTable + "(" +
         ColumnName(kKey) + ") WHERE " + ColumnName(kRead) + " = 0;";
}

namespace {

std::string SelectSql(const std::string& where) {
  std::string sql = "SELECT " + ColumnName(kKey);
  // Two result columns each, matching TypeColumnOf and NumberColumnOf: ANSWER, column 5, lands at
  // 9 and 10.
  for (std::size_t i = 1; i < kColumnCount; ++i) {
    const std::string name = kRequestColumns[i].name;
    sql += ", typeof(" + name;
    sql += "), CASE WHEN typeof(" + name;
    sql += ") IN ('integer', 'real') THEN " + name;
    sql += " END";
  }
  return sql + " FROM " + kRequestTable + " WHERE " + where;
}

}  // namespace

std::string NextSql() {
  // The literal 0 matches the partial index's condition, which a bound parameter would not.
  return SelectSql(ColumnName(kRead) + " = 0 AND " + ColumnName(kKey) + " >= ?1 ORDER BY " +
                   ColumnName(kKey) + " LIMIT 1");
}

std::string RereadSql() { return SelectSql(ColumnName(kKey) + " = ?1"); }

std::string UpdateSql(bool with_answer) {
  // Without the answer, ANSWER is not named at all, so triggers on that column stay quiet.
  return std::string("UPDATE ") + kRequestTable + " SET " + ColumnName(kRead) + " = ?1" +
         (with_answer ? ", " + ColumnName(kAnswer) + " = ?3" : std::string()) + " WHERE " +
         ColumnName(kKey) + " = ?2";
}

}  // namespace kvr
