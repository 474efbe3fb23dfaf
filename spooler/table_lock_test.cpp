#include "spooler/table_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kvr {
namespace {

class TableLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::filesystem::path(::testing::TempDir()) /
            ("table_lock_test_" + std::to_string(getpid()) + ".tps");
    std::ofstream(file_) << "table";
  }
  void TearDown() override { std::filesystem::remove(file_); }
  std::string file() const { return file_.string(); }

 private:
  std::filesystem::path file_;
};

TEST_F(TableLockTest, ASecondClaimWaitsForTheFirstAndNamesItsHolder) {
  // Each claim has its own descriptor, as two spoolers would.
  TableLock first, second;
  ASSERT_EQ(first.Take(file()), TableLock::Outcome::Held);
  EXPECT_EQ(first.Take(file()), TableLock::Outcome::Held);
  EXPECT_EQ(second.Take(file()), TableLock::Outcome::HeldElsewhere);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(second.Holder(), getpid());
  // Tried again on the descriptor it kept: still held, then free once the first lets go.
  EXPECT_EQ(second.Take(file()), TableLock::Outcome::HeldElsewhere);
  first.Release();
  EXPECT_EQ(second.Take(file()), TableLock::Outcome::Held);
  EXPECT_EQ(first.Take(file()), TableLock::Outcome::HeldElsewhere);
}

TEST_F(TableLockTest, AFileReplacedUnderTheNameIsClaimedAfresh) {
  TableLock old_file, other;
  ASSERT_EQ(old_file.Take(file()), TableLock::Outcome::Held);
  const std::string moved = file() + ".old";
  std::filesystem::rename(file(), moved);
  std::ofstream(file()) << "new table";
  // The lock is on the file, not on its name.
  EXPECT_EQ(other.Take(file()), TableLock::Outcome::Held);
  std::filesystem::remove(moved);
}

TEST_F(TableLockTest, AFileThatCannotBeOpenedIsAFailure) {
  TableLock lock;
  EXPECT_EQ(lock.Take(file() + ".missing"), TableLock::Outcome::Failed);
  EXPECT_EQ(lock.error(), ENOENT);
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace kvr
