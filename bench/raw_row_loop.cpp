// The least a Hasar row can cost: one HTTP round trip to the printer and one SQLite UPDATE of
// the row with its answer (WAL, synchronous=FULL), nothing else. The burst benchmark runs it
// beside the spooler against the same printer, so the ratio of the two shows what the
// spooler's own work per row adds.
//
// Usage: raw_row_loop TABLE HOST:PORT ROWS [both|http|sqlite|full] [states|tickets]
// TABLE is created with the request table's layout and ROWS unread rows; the loop then carries
// out each row as the spooler would (same body, same connection policy, same statements reused)
// and prints one line of JSON with the per-row cost. "full" adds the two things the spooler must
// also do for a Hasar row besides the exchange and the UPDATE: read the row first, in a
// transaction of its own, and write the answer file next to the table.
//
// The rows: "states" (the default) are CONSULTARESTADO queries, which keep one connection open;
// "tickets" are whole tickets (AbrirDocumento, five ImprimirItem, ImprimirPago, CerrarDocumento),
// commands that change the printer, each on a connection of its own as the spooler sends them.
// Every command's parameters carry {"Id":i}, i the row's number, so that the printer's log shows
// each row arrived once and in order. The handle comes from the program's own handle owner, with
// the options every handle of the program has.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/net/curl_easy.h"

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

struct Row {
  std::string method;   // as the request names it
  std::string command;  // as the printer does
  std::string params;
};

// Row `i` (from 1) of the burst.
Row RowOf(long i, bool tickets) {
  const std::string id = "\"Id\":" + std::to_string(i);
  if (!tickets) return {"CONSULTARESTADO", "ConsultarEstado", "{" + id + "}"};
  switch ((i - 1) % 8) {
    case 0:
      return {"ABRIRDOCUMENTO", "AbrirDocumento",
              "{" + id + ",\"CodigoComprobante\":\"TiqueFactura\"}"};
    case 6:
      return {"IMPRIMIRPAGO", "ImprimirPago",
              "{" + id + ",\"Descripcion\":\"Efectivo\",\"Monto\":\"605.00\"}"};
    case 7:
      return {"CERRARDOCUMENTO", "CerrarDocumento", "{" + id + "}"};
    default:
      return {
          "IMPRIMIRITEM", "ImprimirItem",
          "{" + id +
              ",\"Descripcion\":\"Yerba 1 kg\",\"Cantidad\":\"1\",\"PrecioUnitario\":\"121.00\","
              "\"AlicuotaIVA\":\"21.00\"}"};
  }
}

// The body the spooler sends for a row.
std::string Body(const Row& row) { return "{\"" + row.command + "\":" + row.params + "}"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s TABLE HOST:PORT ROWS [both|http|sqlite|full] [states|tickets]\n",
                 argv[0]);
    return 2;
  }
  const std::string table = argv[1];
  const std::string url = std::string("http://") + argv[2] + "/fiscal.json";
  const long rows = std::atol(argv[3]);
  const std::string mode = argc > 4 ? argv[4] : "both";
  const bool http = mode != "sqlite";
  const bool sql = mode != "http";
  const bool full = mode == "full";
  const bool tickets = argc > 5 && std::string(argv[5]) == "tickets";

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
                           "VALUES ('Hasar', ?1, ?2)",
                           -1, &insert, nullptr),
        db, "prepare insert");
  for (long i = 1; i <= rows; ++i) {
    const Row row = RowOf(i, tickets);
    sqlite3_bind_text(insert, 1, row.method.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, row.params.c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");

  sqlite3_stmt* next = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "SELECT CODIGOREQUEST, TEMPLATE, METHOD, PARAMETERS, READ, ANSWER "
                           "FROM Request WHERE READ = 0 AND CODIGOREQUEST > ?1 "
                           "ORDER BY CODIGOREQUEST LIMIT 1",
                           -1, &next, nullptr),
        db, "prepare next");
  sqlite3_stmt* update = nullptr;
  Check(sqlite3_prepare_v2(db, "UPDATE Request SET READ = 1, ANSWER = ?1 WHERE CODIGOREQUEST = ?2",
                           -1, &update, nullptr),
        db, "prepare update");

  kvr::CurlEasy easy("http,https");
  CURL* curl = easy.get();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // Every ticket command changes the printer: a connection of its own, closed after it.
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, tickets ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, tickets ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);

  const auto start = std::chrono::steady_clock::now();
  for (long i = 1; i <= rows; ++i) {
    answer.clear();
    if (full) {
      sqlite3_bind_int64(next, 1, i - 1);
      if (sqlite3_step(next) != SQLITE_ROW) {
        std::fprintf(stderr, "row %ld: not found\n", i);
        return 1;
      }
      sqlite3_reset(next);
    }
    const Row row = RowOf(i, tickets);
    std::string body;
    if (http) {
      body = Body(row);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
      if (curl_easy_perform(curl) != CURLE_OK) {
        std::fprintf(stderr, "row %ld: no answer\n", i);
        return 1;
      }
    } else {
      answer = Body(row);
    }
    if (full) {
      const std::string answer_file = table + ".R" + row.command + ".Json";
      const int fd = open(answer_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0 || pwrite(fd, answer.data(), answer.size(), 0) < 0 ||
          ftruncate(fd, static_cast<off_t>(answer.size())) != 0 || close(fd) != 0) {
        std::fprintf(stderr, "row %ld: answer file not written\n", i);
        return 1;
      }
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
  sqlite3_finalize(next);
  sqlite3_finalize(update);
  sqlite3_close(db);
  std::printf("{\"mode\": \"%s\", \"rows\": %ld, \"seconds\": %.6f, \"us_per_row\": %.2f}\n",
              mode.c_str(), rows, seconds, seconds * 1e6 / static_cast<double>(rows));
  return 0;
}
