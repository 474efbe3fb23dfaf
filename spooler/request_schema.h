// The request table's layout: one column table, from which the schema, the unread index, the
// statements and the reading of a row are all made. Writers depend on this layout. Constants and
// pure functions only; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "spooler/request_record.h"

namespace kvr {

enum RequestColumn : std::size_t {
  kKey,
  kTemplate,
  kMethod,
  kParameters,
  kRead,
  kAnswer,
  kColumnCount
};

struct RequestColumnSpec {
  const char* name;
  const char* declaration;
  // A text field: the characters the record keeps and how it takes them; 0 and null otherwise.
  std::size_t width;
  void (*assign)(RequestRecord&, std::string_view);
  // The writer's request: a row whose request columns changed while it ran is a new request.
  // READ and ANSWER are the spooler's to write over.
  bool request;
};

namespace request_schema_detail {

template <auto Field>
constexpr std::size_t WidthOf() {
  return std::remove_reference_t<decltype(std::declval<RequestRecord&>().*Field)>::kWidth;
}

template <auto Field>
void AssignField(RequestRecord& record, std::string_view text) {
  record.*Field = text;
}

}  // namespace request_schema_detail

inline constexpr std::array<RequestColumnSpec, kColumnCount> kRequestColumns = {{
    {"CODIGOREQUEST", "INTEGER PRIMARY KEY AUTOINCREMENT", 0, nullptr, false},
    {"TEMPLATE", "TEXT    NOT NULL DEFAULT ''",
     request_schema_detail::WidthOf<&RequestRecord::TEMPLATE>(),
     request_schema_detail::AssignField<&RequestRecord::TEMPLATE>, true},
    {"METHOD", "TEXT    NOT NULL DEFAULT ''",
     request_schema_detail::WidthOf<&RequestRecord::METHOD>(),
     request_schema_detail::AssignField<&RequestRecord::METHOD>, true},
    {"PARAMETERS", "TEXT    NOT NULL DEFAULT ''",
     request_schema_detail::WidthOf<&RequestRecord::PARAMETERS>(),
     request_schema_detail::AssignField<&RequestRecord::PARAMETERS>, true},
    {"READ", "INTEGER NOT NULL DEFAULT 0", 0, nullptr, false},
    {"ANSWER", "TEXT    NOT NULL DEFAULT ''",
     request_schema_detail::WidthOf<&RequestRecord::ANSWER>(),
     request_schema_detail::AssignField<&RequestRecord::ANSWER>, false},
}};
inline constexpr const char* kRequestTable = "Request";
inline constexpr const char* kUnreadIndex = "RequestUnread";

std::string ColumnName(RequestColumn column);

// The table and its index, each made only where it is missing.
std::string SchemaSql();
std::string IndexSql();

// A row read by a statement below: the key, then for every other column its storage class and,
// for a number, its value. Text and BLOB values are not loaded: they are read in place, as far as
// needed.
constexpr int TypeColumnOf(std::size_t column) { return static_cast<int>(2 * column - 1); }
constexpr int NumberColumnOf(std::size_t column) { return TypeColumnOf(column) + 1; }
// The first unread row with a key of at least ?1.
std::string NextSql();
// The row whose key is ?1.
std::string RereadSql();
// Sets READ to ?1 (and ANSWER to ?3) of the row whose key is ?2.
std::string UpdateSql(bool with_answer);

}  // namespace kvr
