#include "spooler/request_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "spooler/request_table_test_support.h"
#include "spooler/table_lock.h"

namespace kvr {
namespace {

using testing::TempTable;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Traced(const TempTable& t, const std::string& text) {
  for (const auto& line : t.trace) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(RequestTableOpen, CreatesAMissingFileWithTheTableInWalMode) {
  TempTable t;
  ASSERT_EQ(t.Open(), FileResult::Ok);
  EXPECT_TRUE(std::filesystem::exists(t.file));
  t.Insert("Hasar", "X", "");
  EXPECT_EQ(t.Get(1).method, "X");
  EXPECT_EQ(t.Scalar("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(t.Scalar("SELECT count(*) FROM sqlite_master WHERE name = 'RequestUnread'"), "1");
  EXPECT_TRUE(t.trace.empty());
}

TEST(RequestTableOpen, FileThatIsNotADatabaseIsFatalAndLeftAsItWas) {
  TempTable t;
  const std::string garbage(8192, 'x');
  std::ofstream(t.file, std::ios::binary) << garbage;
  EXPECT_EQ(t.Open(), FileResult::Failed);
  EXPECT_EQ(t.fatal_count, 1);
  EXPECT_TRUE(Traced(t, "Invalid File: " + t.file.string() + " has an invalid File structure.|"));
  EXPECT_TRUE(Traced(t, "  Press OK to end this application"));
  EXPECT_EQ(ReadFile(t.file), garbage);
  EXPECT_FALSE(std::filesystem::exists(t.file.string() + "-wal"));
}

TEST(RequestTableOpen, TableWithOtherColumnsIsAnInvalidFile) {
  TempTable t;
  t.Exec("CREATE TABLE Request (CODIGOREQUEST INTEGER PRIMARY KEY, METHOD TEXT)");
  EXPECT_EQ(t.Open(), FileResult::Failed);
  EXPECT_EQ(t.fatal_count, 1);
  EXPECT_TRUE(Traced(t, "Invalid File: " + t.file.string() +
                            " has an invalid File structure.|Error: Request - does not have the "
                            "columns CODIGOREQUEST, TEMPLATE, METHOD, PARAMETERS, READ, "
                            "ANSWER|FileError: 2 - CODIGOREQUEST, METHOD|"));
}

struct KeyCase {
  const char* why;
  const char* key;     // the key column's declaration
  const char* suffix;  // after the column list
  bool accepted;
  // What the refusal says the file holds: the declared type and how the column is keyed.
  const char* found;
};

TEST(RequestTableOpen, OnlyAnIntegerPrimaryKeyOfTheRowsOwnNumberIsAccepted) {
  const KeyCase cases[] = {
      {"untyped", "CODIGOREQUEST PRIMARY KEY", "", false, "(none) - declared without a type"},
      {"INT is not INTEGER", "CODIGOREQUEST INT PRIMARY KEY", "", false, "INT - declared INT"},
      {"descending keeps an index of its own", "CODIGOREQUEST INTEGER PRIMARY KEY DESC", "", false,
       "INTEGER - a key with an index of its own (DESC or WITHOUT ROWID)"},
      {"without rowid", "CODIGOREQUEST INTEGER PRIMARY KEY", " WITHOUT ROWID", false,
       "INTEGER - a key with an index of its own (DESC or WITHOUT ROWID)"},
      {"not the key", "CODIGOREQUEST INTEGER", "", false, "INTEGER - not in the primary key"},
      {"a key of two columns", "CODIGOREQUEST INTEGER", ", PRIMARY KEY (CODIGOREQUEST, READ)",
       false, "INTEGER - one of 2 primary key columns"},
      {"another column is the key", "CODIGOREQUEST INTEGER", ", PRIMARY KEY (READ)", false,
       "INTEGER - not in the primary key"},
      {"lower case", "codigorequest integer primary key", "", true, ""},
      {"auto-numbered", "CODIGOREQUEST INTEGER PRIMARY KEY AUTOINCREMENT", "", true, ""},
  };
  for (const auto& c : cases) {
    TempTable t;
    const std::string suffix = c.suffix;
    const bool closes_list = suffix.rfind(", ", 0) == 0;
    t.Exec(std::string("CREATE TABLE Request (") + c.key +
           ", TEMPLATE TEXT, METHOD TEXT, PARAMETERS TEXT, READ INTEGER, ANSWER TEXT" +
           (closes_list ? suffix + ")" : ")" + suffix));
    t.Exec("INSERT INTO Request(CODIGOREQUEST, METHOD, READ) VALUES (1, 'M', 0)");
    const std::string before = ReadFile(t.file);
    EXPECT_EQ(t.Open(), c.accepted ? FileResult::Ok : FileResult::Failed) << c.why;
    EXPECT_EQ(t.fatal_count, c.accepted ? 0 : 1) << c.why;
    EXPECT_EQ(Traced(t, "Invalid File: " + t.file.string() + " has an invalid File structure.|"),
              !c.accepted)
        << c.why;
    if (!c.accepted) {
      // The fields name the column and what is wrong with it, not an SQLite code.
      EXPECT_TRUE(Traced(t, std::string("|Error: CODIGOREQUEST - is not the table's INTEGER "
                                        "PRIMARY KEY|FileError: ") +
                                c.found + "|"))
          << c.why;
      EXPECT_EQ(ReadFile(t.file), before) << c.why;
    }
  }
}

TEST(RequestTableOpen, AFileThatCannotBeOpenedIsNoRefusalOfWriteAccess) {
  TempTable t;
  std::filesystem::create_directory(t.file);
  EXPECT_EQ(t.Open(), FileResult::Failed);
  EXPECT_EQ(t.fatal_count, 1);
  EXPECT_TRUE(Traced(t, "File Access Error: File " + t.file.string() + " could not be opened."));
  EXPECT_FALSE(Traced(t, "Access Denied"));
}

TEST(RequestTableOpen, AJournalModeOtherThanWalIsTraced) {
  // SQLite keeps an in-memory database out of WAL whatever it is asked: the answer names the mode
  // actually set.
  TempTable t;
  RequestFileName() = ":memory:";
  ASSERT_EQ(t.Open(), FileResult::Ok);
  EXPECT_TRUE(
      Traced(t, ":memory: journal mode is memory, not WAL: answers written are not crash-safe."));
}

TEST(RequestTableOpen, MissingIndexIsRebuiltAfterANotice) {
  TempTable t;
  t.Exec(
      "CREATE TABLE Request (CODIGOREQUEST INTEGER PRIMARY KEY AUTOINCREMENT, TEMPLATE TEXT NOT "
      "NULL DEFAULT '', METHOD TEXT NOT NULL DEFAULT '', PARAMETERS TEXT NOT NULL DEFAULT '', "
      "READ INTEGER NOT NULL DEFAULT 0, ANSWER TEXT NOT NULL DEFAULT '')");
  ASSERT_EQ(t.Open(), FileResult::Ok);
  EXPECT_EQ(t.fatal_count, 0);
  EXPECT_TRUE(
      Traced(t, "Invalid Key: " + t.file.string() + " key file is invalid. Key must be rebuilt."));
  EXPECT_EQ(t.Scalar("SELECT count(*) FROM sqlite_master WHERE name = 'RequestUnread'"), "1");
}

TEST(RequestTableRead, FieldsAreCutToTheirWidths) {
  TempTable t;
  ASSERT_EQ(t.Open(), FileResult::Ok);
  t.Insert(std::string(150, 't'), std::string(300, 'm'), std::string(12000, 'p'));
  RequestAccess& access = *RequestTableAccess();
  access.SetByKey();
  ASSERT_EQ(access.Next(), FileResult::Ok);
  EXPECT_EQ(access.Record().TEMPLATE.Value().size(), 99u);
  EXPECT_EQ(access.Record().METHOD.Value().size(), 255u);
  EXPECT_EQ(access.Record().PARAMETERS.Value().size(), 9999u);
  EXPECT_EQ(access.Next(), FileResult::Failed);
}

TEST(RequestTableRead, EveryKeyIsReadOnceInOrderTheSmallestAndLargestIncluded) {
  TempTable t;
  ASSERT_EQ(t.Open(), FileResult::Ok);
  const std::int64_t keys[] = {INT64_MIN, INT64_MIN + 1, -1, 0, 1, INT64_MAX - 1, INT64_MAX};
  // Inserted out of order: the pass goes by key, not by insertion.
  for (std::int64_t key : {keys[6], keys[0], keys[3], keys[1], keys[5], keys[2], keys[4]}) {
    t.Exec("INSERT INTO Request(CODIGOREQUEST, METHOD) VALUES (" + std::to_string(key) + ", 'M')");
  }
  RequestAccess& access = *RequestTableAccess();
  access.SetByKey();
  for (std::int64_t key : keys) {
    ASSERT_EQ(access.Next(), FileResult::Ok) << key;
    EXPECT_EQ(access.Record().CODIGOREQUEST, key);
  }
  EXPECT_EQ(access.Next(), FileResult::Failed);
  // A new pass starts from the smallest key again.
  access.SetByKey();
  ASSERT_EQ(access.Next(), FileResult::Ok);
  EXPECT_EQ(access.Record().CODIGOREQUEST, INT64_MIN);
}

TEST(RequestTableClaim, ATableAnotherSpoolerHoldsIsNotServedUntilItLetsGo) {
  TempTable t;
  // Made first, so that the other spooler can hold it before this one opens it.
  ASSERT_EQ(t.Open(), FileResult::Ok);
  t.Close();
  TableLock other;
  ASSERT_EQ(other.Take(t.file.string()), TableLock::Outcome::Held);
  ASSERT_EQ(t.Open(), FileResult::Ok);
  RequestAccess& access = *RequestTableAccess();
  EXPECT_EQ(access.CheckFile(), FileResult::Failed);
  EXPECT_EQ(access.CheckFile(), FileResult::Failed);
  EXPECT_FALSE(access.TookOver());
  other.Release();
  EXPECT_EQ(access.CheckFile(), FileResult::Ok);
  // Said once, for the pass that follows the printers again.
  EXPECT_TRUE(access.TookOver());
  EXPECT_EQ(access.CheckFile(), FileResult::Ok);
  EXPECT_FALSE(access.TookOver());
  // The other spooler now finds it held.
  EXPECT_EQ(other.Take(t.file.string()), TableLock::Outcome::HeldElsewhere);
  const std::string held = t.file.string() + " is served by another spooler (pid " +
                           std::to_string(getpid()) +
                           "): this one executes no request while it does.";
  // Told once, not at every pass.
  EXPECT_EQ(
      std::count_if(t.trace.begin(), t.trace.end(),
                    [&](const std::string& line) { return line.find(held) != std::string::npos; }),
      1);
  EXPECT_TRUE(Traced(t, " is no longer served by another spooler: requests are executed."));
}

TEST(RequestTableUpdate, AWriteThatChangesNoRowIsNotReportedAsKept) {
  // A writer's trigger can drop the change without an error: the answer is then not in the table.
  TempTable t;
  ASSERT_EQ(t.Open(), FileResult::Ok);
  t.Exec("CREATE TRIGGER Keep BEFORE UPDATE ON Request BEGIN SELECT RAISE(IGNORE); END");
  const std::int64_t key = t.Insert("Hasar", "M", "");
  RequestAccess& access = *RequestTableAccess();
  access.SetByKey();
  ASSERT_EQ(access.Next(), FileResult::Ok);
  access.Record().READ = 1;
  access.SetAnswer("done");
  EXPECT_EQ(access.Update(), FileResult::Failed);
  EXPECT_TRUE(Traced(t, "Record was not updated"));
  EXPECT_EQ(t.Get(key).read, 0);
  EXPECT_EQ(t.Get(key).answer, "");
}

}  // namespace
}  // namespace kvr
