// The least a Hasar row can cost: one HTTP round trip to the printer and one SQLite UPDATE of
// the row with its answer (WAL, synchronous=FULL), nothing else. The burst benchmark runs it
// beside the spooler against the same printer, so the ratio of the two shows what the
// spooler's own work per row adds.
//
// Usage: raw_row_loop TABLE HOST:PORT ROWS [both|http|sqlite]
// TABLE is created with the request table's layout and ROWS unread rows; the loop then carries
// out each row as the spooler would (same body, same connection reuse, same statements reused)
// and prints one line of JSON with the per-row cost.
#include <curl/curl.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS Request (CODIGOREQUEST INTEGER PRIMARY KEY AUTOINCREMENT, "
    "TEMPLATE TEXT NOT NULL DEFAULT '', METHOD TEXT NOT NULL DEFAULT '', "
    "PARAMETERS TEXT NOT NULL DEFAULT '', READ INTEGER NOT NULL DEFAULT 0, "
    "ANSWER TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS RequestUnread ON Request(CODIGOREQUEST) WHERE READ = 0;";

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void Check(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
  std::exit(1);
}

// The body the spooler sends for row `i` of the burst (parameters {"Id":i}).
std::string Body(long i) { return "{\"ConsultarEstado\":{\"Id\":" + std::to_string(i) + "}}"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s TABLE HOST:PORT ROWS [both|http|sqlite]\n", argv[0]);
    return 2;
  }
  const std::string table = argv[1];
  const std::string url = std::string("http://") + argv[2] + "/fiscal.json";
  const long rows = std::atol(argv[3]);
  const std::string mode = argc > 4 ? argv[4] : "both";
  const bool http = mode != "sqlite";
  const bool sql = mode != "http";

  sqlite3* db = nullptr;
  Check(sqlite3_open(table.c_str(), &db), db, "open");
  sqlite3_busy_timeout(db, 10000);
  Check(sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr), db, "schema");
  Check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db, "wal");
  Check(sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr), db, "sync");
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS) "
                           "VALUES ('Hasar', 'CONSULTARESTADO', ?1)",
                           -1, &insert, nullptr),
        db, "prepare insert");
  for (long i = 1; i <= rows; ++i) {
    const std::string params = "{\"Id\":" + std::to_string(i) + "}";
    sqlite3_bind_text(insert, 1, params.c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");

  sqlite3_stmt* update = nullptr;
  Check(sqlite3_prepare_v2(db, "UPDATE Request SET READ = 1, ANSWER = ?1 WHERE CODIGOREQUEST = ?2",
                           -1, &update, nullptr),
        db, "prepare update");

  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);

  const auto start = std::chrono::steady_clock::now();
  for (long i = 1; i <= rows; ++i) {
    answer.clear();
    std::string body;
    if (http) {
      body = Body(i);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
      if (curl_easy_perform(curl) != CURLE_OK) {
        std::fprintf(stderr, "row %ld: no answer\n", i);
        return 1;
      }
    } else {
      answer = Body(i);
    }
    if (sql) {
      sqlite3_bind_text(update, 1, answer.c_str(), static_cast<int>(answer.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_int64(update, 2, i);
      Check(sqlite3_step(update), db, "update");
      sqlite3_reset(update);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  sqlite3_finalize(update);
  sqlite3_close(db);
  std::printf("{\"mode\": \"%s\", \"rows\": %ld, \"seconds\": %.6f, \"us_per_row\": %.2f}\n",
              mode.c_str(), rows, seconds, seconds * 1e6 / static_cast<double>(rows));
  return 0;
}
