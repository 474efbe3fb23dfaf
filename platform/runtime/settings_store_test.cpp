#include "platform/runtime/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/runtime/event_runtime.h"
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

  // A file that cannot be read at all (here a folder in its place) is not replaced either.
  std::filesystem::remove(store_.File());
  std::filesystem::create_directory(store_.File());
  trace.lines.clear();
  WriteEverything(store_, window_);
  EXPECT_TRUE(std::filesystem::is_directory(store_.File()));
  EXPECT_EQ(trace.Count("is not written: it cannot be read"), 2u);
}

TEST_F(SettingsStoreTest, ASaveReplacesTheFileWholeKeepingItsModeAndLeavesNothingBeside) {
  Write("[EMAIL]\nPASSWORD=secret\n");
  chmod(store_.File().c_str(), 0600);
  const std::filesystem::path link = dir_ / "link.INI";
  std::filesystem::create_symlink(store_.File(), link);
  SettingsStore through_link;
  through_link.Init(link.string());
  through_link.Update("EMAIL", "SERVER", "mail.example");
  EXPECT_EQ(Read(), "[EMAIL]\nPASSWORD=secret\nSERVER=mail.example\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  struct stat st {};
  ASSERT_EQ(stat(store_.File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 2u);  // the file and the link: no temporary file left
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
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 16;
  setrlimit(RLIMIT_FSIZE, &small);
  store_.Update("EMAIL", "PASSWORD", "a long enough password");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(trace.Count("is not saved: writing the temporary file failed"), 1u)
      << ::testing::PrintToString(trace.lines);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace kvr
