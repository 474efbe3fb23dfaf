#include "spooler/request_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "spooler/request_table_test_support.h"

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
  EXPECT_TRUE(Traced(t, "Invalid File: "));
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
  RequestAccess& access = *ThreadRequestAccess();
  access.SetByKey();
  ASSERT_EQ(access.Next(), FileResult::Ok);
  EXPECT_EQ(access.Record().TEMPLATE.Value().size(), 99u);
  EXPECT_EQ(access.Record().METHOD.Value().size(), 255u);
  EXPECT_EQ(access.Record().PARAMETERS.Value().size(), 9999u);
  EXPECT_EQ(access.Next(), FileResult::Failed);
}

}  // namespace
}  // namespace kvr
