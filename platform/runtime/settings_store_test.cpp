#include "platform/runtime/settings_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/runtime/event_runtime.h"

namespace kvr {
namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  SettingsStoreTest() {
    char pattern[] = "/tmp/kvr-ini-XXXXXX";
    dir_ = mkdtemp(pattern);
    store_.Init((dir_ / "KVRSpooler.INI").string());
  }
  ~SettingsStoreTest() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& text) { std::ofstream(store_.File()) << text; }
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

}  // namespace
}  // namespace kvr
