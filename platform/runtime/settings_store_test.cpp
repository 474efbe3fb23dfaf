#include "platform/runtime/settings_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/runtime/event_runtime.h"
#include "platform/testing/file_size_limit.h"
#include "platform/testing/temp_work_dir.h"
#include "platform/testing/trace_capture.h"

namespace kvr {
namespace {

using namespace std::string_literals;

class SettingsStoreTest : public ::testing::Test {
 protected:
  SettingsStoreTest() {
    char pattern[] = "/tmp/kvr-ini-XXXXXX";
    dir_ = mkdtemp(pattern);
    store_.Init((dir_ / "KVRSpooler.INI").string());
  }
  ~SettingsStoreTest() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& text) { std::ofstream(store_.File(), std::ios::binary) << text; }
  std::string Read() {
    std::ifstream in(store_.File());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir_;
  SettingsStore store_;
  Window window_{WindowDefinition{"w", 100, 80, true, 0}};
};

TEST_F(SettingsStoreTest, FetchGivesUnknownForAMissingKeyAndReadsAfresh) {
  EXPECT_EQ(store_.Fetch("EMAIL", "SERVER"), "---Unknown---");
  Write("[EMAIL]\nSERVER=mail.example\nPORT=\n");
  EXPECT_EQ(store_.Fetch("EMAIL", "SERVER"), "mail.example");
  EXPECT_EQ(store_.Fetch("EMAIL", "PORT"), "");
}

TEST_F(SettingsStoreTest, NormalResizableWindowSavesPositionAndSize) {
  window_.x = 10, window_.y = 20, window_.width = 300, window_.height = 200;
  store_.SaveWindow("Main", window_);
  EXPECT_EQ(Read(), "[Main]\nMaximize=No\nMinimize=No\nXPos=10\nYPos=20\nWidth=300\nHeight=200\n");
}

TEST_F(SettingsStoreTest, MaximisedWindowRemovesPositionAndSizeKeepingOtherKeys) {
  Write("; kept\n[Main]\nMaximize=No\nXPos=1\nYPos=2\nWidth=3\nHeight=4\nOther=x\n");
  window_.maximized = true;
  store_.SaveWindow("Main", window_);
  const std::string ini = Read();
  EXPECT_NE(ini.find("; kept"), std::string::npos);
  EXPECT_NE(ini.find("Maximize=Yes"), std::string::npos);
  EXPECT_NE(ini.find("Other=x"), std::string::npos);
  for (const char* key : {"XPos", "YPos", "Width", "Height"}) {
    EXPECT_EQ(ini.find(key), std::string::npos) << key;
  }
}

TEST_F(SettingsStoreTest, FixedSizeWindowNeverWritesItsSize) {
  Window fixed(WindowDefinition{"f", 100, 80, false, 0});
  store_.SaveWindow("RunOnce_HandleSecondInstance", fixed);
  EXPECT_EQ(Read().find("Width"), std::string::npos);
}

struct RestoreCase {
  const char* ini;
  bool maximized_before;
  int x, width;
  bool maximized_after;
};

TEST_F(SettingsStoreTest, RestoreFollowsTheSavedState) {
  const RestoreCase cases[] = {
      {"", false, 7, 100, false},                                           // first run
      {"[Main]\nXPos=50\n", false, 7, 100, false},                          // Maximize missing
      {"[Main]\nMaximize=maybe\nXPos=50\n", false, 7, 100, false},          // not Yes or No
      {"[Main]\nMaximize=No\nXPos=50\nWidth=222\n", true, 50, 222, false},  // un-maximised
      {"[Main]\nMaximize=Yes\nMinimize=Yes\n", false, 7, 100, true},
  };
  for (const auto& c : cases) {
    Write(c.ini);
    Window w(WindowDefinition{"w", 100, 80, true, 0});
    w.x = 7;
    w.maximized = c.maximized_before;
    w.minimized = true;
    store_.RestoreWindow("Main", w);
    EXPECT_EQ(w.x, c.x) << c.ini;
    EXPECT_EQ(w.width, c.width) << c.ini;
    EXPECT_EQ(w.maximized, c.maximized_after) << c.ini;
  }
}

// Everything the store writes: the window position and a single key.
void WriteEverything(const SettingsStore& store, const Window& window) {
  store.SaveWindow("Main", window);
  store.Update("EMAIL", "SERVER", "changed");
}

// A file the store could not read whole is never written back: what it could not read would be
// lost. The refusal is traced with its reason.
TEST_F(SettingsStoreTest, AFileNotReadWholeIsNeverWrittenBack) {
  const std::string with_nul =
      "[Main]\nMaximize=No\n\0\n[EMAIL]\nSERVER=mail.example\nPASSWORD=secret\n"s;
  Write(with_nul);
  testing::TraceCapture trace;
  WriteEverything(store_, window_);
  EXPECT_EQ(Read(), with_nul);
  EXPECT_EQ(trace.Count("is not written: it holds a NUL byte at offset 19"), 2u)
      << ::testing::PrintToString(trace.lines);
  // What comes before the NUL is still read.
  EXPECT_EQ(store_.Fetch("Main", "Maximize"), "No");
}

// What is not a regular file, or is too large to be a settings file, is neither read nor
// replaced, and a FIFO does not hold the program up. Each refusal is traced with its reason,
// a read's once however often the file is read.
TEST_F(SettingsStoreTest, OnlyARegularFileOfAtMostOneMebibyteIsReadOrWritten) {
  const std::filesystem::path elsewhere = dir_ / "elsewhere.INI";
  struct Case {
    const char* why;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"it is a directory, not a regular file",
       [&] { std::filesystem::create_directory(store_.File()); }},
      {"it is a FIFO, not a regular file",
       [&] { ASSERT_EQ(mkfifo(store_.File().c_str(), 0600), 0); }},
      {"it is a symbolic link, not a regular file",
       [&] {
         std::ofstream(elsewhere) << "[EMAIL]\nSERVER=elsewhere\n";
         std::filesystem::create_symlink(elsewhere, store_.File());
       }},
      {"it is larger than 1048576 bytes",
       [&] { Write("[EMAIL]\nSERVER=big\n" + std::string(1024 * 1024, ';')); }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(store_.File());
    c.make();
    const auto before = std::filesystem::symlink_status(store_.File()).type();
    const auto size = std::filesystem::is_regular_file(store_.File())
                          ? std::filesystem::file_size(store_.File())
                          : 0;
    testing::TraceCapture trace;
    EXPECT_EQ(store_.Fetch("EMAIL", "SERVER"), "---Unknown---") << c.why;
    EXPECT_EQ(store_.Fetch("EMAIL", "SERVER"), "---Unknown---") << c.why;
    WriteEverything(store_, window_);
    EXPECT_EQ(std::filesystem::symlink_status(store_.File()).type(), before) << c.why;
    if (size != 0) {
      EXPECT_EQ(std::filesystem::file_size(store_.File()), size) << c.why;
    }
    EXPECT_EQ(trace.Count(std::string("is not read: ") + c.why), 1u)
        << ::testing::PrintToString(trace.lines);
    EXPECT_EQ(trace.Count(std::string("is not written: ") + c.why), 2u) << c.why;
  }
  EXPECT_EQ(testing::TempWorkDir::FileText(elsewhere), "[EMAIL]\nSERVER=elsewhere\n");
}

TEST_F(SettingsStoreTest, ASaveReplacesTheFileWholeKeepingItsModeAndLeavesNothingBeside) {
  Write("[EMAIL]\nPASSWORD=secret\n");
  chmod(store_.File().c_str(), 0600);
  store_.Update("EMAIL", "SERVER", "mail.example");
  EXPECT_EQ(Read(), "[EMAIL]\nPASSWORD=secret\nSERVER=mail.example\n");
  struct stat st {};
  ASSERT_EQ(stat(store_.File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left
}

// An operator's file: comments, spacing, line ends, order, a section and a key written twice.
// A save changes the bytes of the values it owns and nothing else; the duplicates are read as
// their first and stay as they are.
TEST_F(SettingsStoreTest, ASaveChangesOnlyItsOwnValuesByteForByte) {
  const std::string operators =
      "; written by hand\r\n"
      "[EMAIL]\r\n"
      "SERVER = mail.example   \r\n"
      "SERVER=second\r\n"
      "\r\n"
      "  [ main ]  ; the tray window\r\n"
      "maximize = Yes\r\n"
      "XPos =  5\r\n"
      "# keep me\r\n"
      "Width=1\r\n"
      "Height=2\r\n"
      "odd line without equals\r\n"
      "\r\n"
      "[Main]\r\n"
      "XPos=99\r\n"
      "[EMAIL]\r\n"
      "PORT=26";
  Write(operators);
  EXPECT_EQ(store_.Fetch("EMAIL", "SERVER"), "mail.example");
  EXPECT_EQ(store_.Fetch("Main", "XPos"), "5");
  window_.x = 10, window_.y = 20, window_.width = 300, window_.height = 200;
  store_.SaveWindow("Main", window_);
  EXPECT_EQ(Read(),
            "; written by hand\r\n"
            "[EMAIL]\r\n"
            "SERVER = mail.example   \r\n"
            "SERVER=second\r\n"
            "\r\n"
            "  [ main ]  ; the tray window\r\n"
            "maximize = No\r\n"
            "XPos =  10\r\n"
            "# keep me\r\n"
            "Width=300\r\n"
            "Height=200\r\n"
            "Minimize=No\r\n"
            "YPos=20\r\n"
            "odd line without equals\r\n"
            "\r\n"
            "[Main]\r\n"
            "XPos=99\r\n"
            "[EMAIL]\r\n"
            "PORT=26");
  store_.Update("EMAIL", "PORT", "25");
  EXPECT_NE(Read().find("SERVER=second\r\nPORT=25\r\n\r\n  [ main ]"), std::string::npos);
  EXPECT_NE(Read().find("[EMAIL]\r\nPORT=26"), std::string::npos);
}

// A save whose values the file already holds writes nothing, so that an edit made meanwhile
// is never written over with what was read before it.
TEST_F(SettingsStoreTest, ASaveOfValuesTheFileHoldsWritesNothing) {
  window_.x = 10, window_.y = 20;
  store_.SaveWindow("Main", window_);
  store_.Update("EMAIL", "SERVER", "mail.example");
  struct stat before {};
  ASSERT_EQ(stat(store_.File().c_str(), &before), 0);
  Window restored{WindowDefinition{"w", 100, 80, true, 0}};
  store_.RestoreWindow("Main", restored);
  store_.SaveWindow("Main", restored);
  store_.Update("EMAIL", "SERVER", "mail.example");
  struct stat after {};
  ASSERT_EQ(stat(store_.File().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // every save replaces the file: none happened
}

TEST_F(SettingsStoreTest, AByteOrderMarkIsKeptWhenTheFileHadOne) {
  for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
    Write(bom + "[EMAIL]\nSERVER=mail.example\n");
    store_.Update("EMAIL", "PORT", "25");
    EXPECT_EQ(Read(), bom + "[EMAIL]\nSERVER=mail.example\nPORT=25\n") << bom.size();
  }
}

TEST_F(SettingsStoreTest, AFileThisUserMayNotWriteIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const std::string old = "[EMAIL]\nSERVER=mail.example\n";
  Write(old);
  chmod(store_.File().c_str(), 0400);
  testing::TraceCapture trace;
  store_.Update("EMAIL", "PORT", "25");
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(trace.Count("is not saved: it may not be written"), 1u);
}

// A disk that is full (here a file size limit) fails the save: the old file stays whole, the
// failure is traced and the temporary file goes.
TEST_F(SettingsStoreTest, AFailedSaveIsTracedAndLeavesTheOldFileWhole) {
  const std::string old = "[EMAIL]\nSERVER=mail.example\n";
  Write(old);
  testing::TraceCapture trace;
  {
    testing::FileSizeLimit full(16);
    store_.Update("EMAIL", "PASSWORD", "a long enough password");
  }
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(trace.Count("is not saved: writing the temporary file failed"), 1u)
      << ::testing::PrintToString(trace.lines);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace kvr
