// Test support: a request table in a fresh temporary folder, opened through the program's own
// access objects, with a second connection that plays the writing program.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/data/file_manager.h"
#include "platform/runtime/error_reporter.h"
#include "platform/testing/trace_capture.h"

namespace kvr::testing {

class TempTable {
 public:
  TempTable();
  ~TempTable();

  // Opens the table through RequestRelations; returns the open's result.
  FileResult Open();
  void Close();

  // The writing program's side.
  void Exec(const std::string& sql);
  // Drops the writer's connection, so that the next call opens whatever file is at the name.
  void Reconnect();
  std::int64_t Insert(const std::string& templ, const std::string& method,
                      const std::string& params, int read = 0, const std::string& answer = "");
  struct Row {
    std::string templ, method, params;
    long long read = 0;
    std::string answer;
  };
  Row Get(std::int64_t key);
  // The first column of the first row, as text.
  std::string Scalar(const std::string& sql);

  std::filesystem::path dir;
  std::filesystem::path file;
  // Trace lines written while the fixture lives; fatal messages do not end the test.
  std::vector<std::string> trace;
  int fatal_count = 0;

 private:
  TraceCapture capture_{trace};
  sqlite3* writer_ = nullptr;
};

}  // namespace kvr::testing
