#include "spooler/request_table_test_support.h"

#include <stdexcept>

#include "spooler/program_data.h"
#include "spooler/request_table.h"

namespace kvr::testing {

TempTable::TempTable() {
  char pattern[] = "/tmp/kvr-table-XXXXXX";
  dir = mkdtemp(pattern);
  file = dir / "Request.tps";
  InitProgramData();
  GlobalErrorReporter().SetFatalHandler([this] { ++fatal_count; });
  SetupRequestTable();
  RequestFileName() = file.string();
}

TempTable::~TempTable() {
  if (writer_ != nullptr) sqlite3_close(writer_);
  TeardownRequestTable();
  KillProgramData();
  std::filesystem::remove_all(dir);
}

FileResult TempTable::Open() { return RequestTableRelations()->Open(0); }

void TempTable::Close() { RequestTableRelations()->Close(0); }

void TempTable::Reconnect() {
  if (writer_ != nullptr) sqlite3_close(writer_);
  writer_ = nullptr;
}

void TempTable::Exec(const std::string& sql) {
  if (writer_ == nullptr) {
    sqlite3_open(file.c_str(), &writer_);
    sqlite3_busy_timeout(writer_, 10000);
  }
  char* error = nullptr;
  if (sqlite3_exec(writer_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error != nullptr ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(message + " in " + sql);
  }
}

std::int64_t TempTable::Insert(const std::string& templ, const std::string& method,
                               const std::string& params, int read, const std::string& answer) {
  Exec("SELECT 1");
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(writer_,
                     "INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS, READ, ANSWER) "
                     "VALUES (?, ?, ?, ?, ?)",
                     -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, templ.data(), static_cast<int>(templ.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, method.data(), static_cast<int>(method.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 3, params.data(), static_cast<int>(params.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(stmt, 4, read);
  sqlite3_bind_text(stmt, 5, answer.data(), static_cast<int>(answer.size()), SQLITE_TRANSIENT);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return sqlite3_last_insert_rowid(writer_);
}

TempTable::Row TempTable::Get(std::int64_t key) {
  Exec("SELECT 1");
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(writer_,
                     "SELECT TEMPLATE, METHOD, PARAMETERS, READ, ANSWER FROM Request "
                     "WHERE CODIGOREQUEST = ?",
                     -1, &stmt, nullptr);
  sqlite3_bind_int64(stmt, 1, key);
  Row row;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    auto text = [&](int i) {
      const auto* t = sqlite3_column_text(stmt, i);
      return t != nullptr ? std::string(reinterpret_cast<const char*>(t),
                                        static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)))
                          : std::string();
    };
    row = {text(0), text(1), text(2), sqlite3_column_int64(stmt, 3), text(4)};
  }
  sqlite3_finalize(stmt);
  return row;
}

std::string TempTable::Scalar(const std::string& sql) {
  Exec("SELECT 1");
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(writer_, sql.c_str(), -1, &stmt, nullptr);
  std::string value;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return value;
}

}  // namespace kvr::testing
