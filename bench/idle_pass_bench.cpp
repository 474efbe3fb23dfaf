// One idle pass of the scan (every row already executed) over tables of growing size.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/runtime/error_reporter.h"
#include "platform/runtime/event_runtime.h"
#include "spooler/program_data.h"
#include "spooler/request_scan.h"
#include "spooler/request_table.h"

namespace {

// Inserts over a plain SQLite connection inside one transaction, so a million rows cost one
// commit. It creates no table, so it runs after the table has been opened.
void FillTable(const std::string& file, long rows) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  // Prepared once and reset after each step, so the text is parsed a single time.
  sqlite3_prepare_v2(db,
                     "INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS, READ, ANSWER) "
                     "VALUES ('Hasar', 'CONSULTARESTADO', '', 1, '{\"ConsultarEstado\":{}}')",
                     -1, &stmt, nullptr);
  for (long i = 0; i < rows; ++i) {
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The file name is set before Open, and the setup stays outside the loop so that only PollRequests
// is timed. The teardown undoes the setup in reverse, closing the table before its folder is
// removed.
void BM_IdlePass(benchmark::State& state) {
  char pattern[] = "/tmp/kvr-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  const std::string file = (dir / "Request.tps").string();
  kvr::InitProgramData();
  kvr::SetupRequestTable();
  kvr::RequestFileName() = file;
  if (kvr::RequestTableRelations()->Open(0) != kvr::FileResult::Ok) {
    state.SkipWithError("the table did not open");
    return;
  }
  FillTable(file, state.range(0));

  kvr::Window frame(kvr::WindowDefinition{"bench", 10, 10, false, 100});
  kvr::RequestCallees callees;
  kvr::RequestScan scan(*kvr::RequestTableAccess(), frame, callees);
  for (auto _ : state) scan.PollRequests();
  state.counters["rows"] = static_cast<double>(state.range(0));

  kvr::RequestTableRelations()->Close(0);
  kvr::TeardownRequestTable();
  kvr::KillProgramData();
  std::filesystem::remove_all(dir);
}

// From an empty table to a million rows, to show whether the cost of a pass grows with the rows
// already executed.
BENCHMARK(BM_IdlePass)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
