// The snapshot of one request row: its fields as the record keeps them, cut to their widths, and
// a digest of the values of its request columns, each in its own storage class, so that the
// write-back can tell whether the row still holds the request that was read without keeping a copy
// of a large value. Values
// are read in place, within the read transaction of the statement that stands on the row. Program
// thread only, on the table's connection.
#pragma once

#include <cstdint>

#include "platform/data/sqlite_database.h"
#include "spooler/request_record.h"

namespace kvr {

// Reads the row `statement` (made from NextSql or RereadSql) stands on: its digest, and, when
// `fill` is given, the record's fields and key.
SqliteStatus ReadRowSnapshot(const SqliteDatabase& db, const SqliteStatement& statement,
                             RequestRecord* fill, std::uint64_t& digest);

}  // namespace kvr
