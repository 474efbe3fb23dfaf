/*
 * Drives the real tray frame through its event loop with a scripted user. Each test passes a list
 * of steps; a step checks what the previous one caused and posts the next event, and the loop
 * handles that event before the next step runs. The fixture works in a temporary directory, so the
 * request table and the settings file are its own, and it keeps the window alive after the
 * controller has gone, so tests can also check what the tear-down left behind.
 */
#include "spooler/main_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/runtime/popup_menu.h"
#include "platform/runtime/settings_store.h"
#include "platform/runtime/win_event.h"
#include "spooler/program_data.h"
#include "spooler/request_table_test_support.h"

namespace kvr {
namespace {

// Runs one step each time the loop has nothing left to do: a scripted user.
class Script : public EventSource {
 public:
  // Registers itself with the runtime for as long as it lives, so it has to exist before the loop
  // starts and outlast it.
  explicit Script(std::deque<std::function<void()>> steps) : steps_(std::move(steps)) {
    EventRuntime::Instance().AddSource(this);
  }
  ~Script() override { EventRuntime::Instance().RemoveSource(this); }
  void AddPollFds(std::vector<pollfd>&) override {}
  // 0 keeps the loop from waiting while steps remain; -1 sets no limit of its own once they have
  // run out.
  int TimeoutMs() override { return steps_.empty() ? -1 : 0; }
  void Process(const std::vector<pollfd>&) override {
    if (steps_.empty()) return;
    // Taken off the list before it runs, so the script already counts as done while its last step
    // ends the frame.
    auto step = std::move(steps_.front());
    steps_.pop_front();
    step();
  }
  bool Done() const { return steps_.empty(); }

 private:
  std::deque<std::function<void()>> steps_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    // The program names its files relative to the working directory, so this must come before the
    // settings and the table are used.
    ASSERT_EQ(chdir(table_.dir.c_str()), 0);
    GlobalSettings().Init("./KVRSpooler.INI");
  }
  // The working directory belongs to the whole process; the next test must not start in this
  // one's.
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_), 0); }

  void Run(std::deque<std::function<void()>> steps) {
    Script script(std::move(steps));
    ProcedureTracker tracker;
    MainWindow controller(frame_, tracker, NoCallees());
    // Valid only while Run is on the stack: steps may use it, checks after Run may not.
    controller_ = &controller;
    controller.Run();
    // Copied out because the controller is destroyed when this method returns.
    quit_ = controller.QuitRequested;
    controller_ = nullptr;
    // A frame that closed too early would leave steps, and their checks, unrun.
    EXPECT_TRUE(script.Done());
  }
  // Answers each call with "not handled" or an empty text, so no printer, mail or SMS work starts
  // from a test.
  static RequestCallees NoCallees() {
    RequestCallees c;
    c.DispatchHasarMethod = [](const std::string&, const std::string&,
                               std::optional<std::string>&) { return false; };
    c.CheckFiscalEpson = [](const std::string&, const std::string&) { return std::string(); };
    c.SendEmailSpooler = [](const EmailRequest&) { return std::string(); };
    c.SendSMSSpooler = [](const SmsRequest&) { return std::string(); };
    return c;
  }
  std::string Ini() {
    std::ifstream in(table_.dir / "KVRSpooler.INI");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int Count(const std::string& text) {
    int n = 0;
    // Adds 1 for each line that contains the text, however often it occurs in that line.
    for (const auto& line : table_.trace) n += line.find(text) != std::string::npos;
    return n;
  }

  testing::TempTable table_;
  Window frame_{MainWindowDefinition()};
  MainWindow* controller_ = nullptr;
  long quit_ = 0;
  char old_cwd_[4096] = {};
};

// Walks through one session: left click shows, close hides, the menu shows and hides, a dismissed
// menu does nothing, and the last choice ends the loop.
TEST_F(MainWindowTest, TrayActionsShowHideAndSalirEndsTheFrame) {
  Run({
      [&] {
        EXPECT_TRUE(frame_.Hidden());
        const TrayIcon* icon = FindTrayIcon(frame_);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->tip, "Spooler Fiscal");
        EXPECT_EQ(icon->icon, "~PrinterHasar.ico");
        frame_.Post(Event::TaskbarMouseLeftUp);
      },
      [&] {
        EXPECT_FALSE(frame_.Hidden());
        frame_.Post(Event::CloseWindow);  // the close box only hides
      },
      [&] {
        EXPECT_TRUE(frame_.Hidden());
        PopupMenu::ScriptChoice("ShowSelected");
        frame_.Post(Event::TaskbarMouseRightUp);
      },
      [&] {
        EXPECT_FALSE(frame_.Hidden());
        PopupMenu::ScriptChoice("HideSelected");
        frame_.Post(Event::TaskbarMouseRightUp);
      },
      [&] {
        EXPECT_TRUE(frame_.Hidden());
        frame_.Post(Event::TaskbarMouseRightUp);  // menu dismissed
      },
      [&] {
        EXPECT_TRUE(frame_.Hidden());
        EXPECT_EQ(controller_->QuitRequested, 0);
        PopupMenu::ScriptChoice("CloseSelected");
        frame_.Post(Event::TaskbarMouseRightUp);
      },
  });
  EXPECT_EQ(quit_, 1);
  // frame_ outlives the controller, so a missing icon here is the work of the tear-down.
  EXPECT_EQ(FindTrayIcon(frame_), nullptr);
  EXPECT_NE(Ini().find("[Main]\nMaximize=No\nMinimize=No\nXPos="), std::string::npos) << Ini();
  // The position is saved but no size, in keeping with a frame that can't be resized.
  EXPECT_EQ(Ini().find("Width="), std::string::npos);
  EXPECT_EQ(Count("Enter Main"), 1);
}

TEST_F(MainWindowTest, CloseDownEndsTheFrameWithoutSalir) {
  Run({[&] { frame_.Post(Event::CloseDown); }});
  // The flag stays 0: CloseDown ends the frame by itself, without passing through the menu.
  EXPECT_EQ(quit_, 0);
  EXPECT_EQ(FindTrayIcon(frame_), nullptr);
  EXPECT_NE(Ini().find("[Main]"), std::string::npos);
}

TEST_F(MainWindowTest, TaskbarRestartBringsTheIconBack) {
  Run({
      [&] {
        // Stands in for a taskbar that has lost its icons; the restart event alone has to bring
        // this one back.
        WinTaskbarRemoveIcon(frame_);
        frame_.Post(Event::TaskbarRestart);
      },
      [&] {
        const TrayIcon* icon = FindTrayIcon(frame_);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->tip, "Spooler Fiscal");
        frame_.Post(Event::CloseDown);
      },
  });
}

TEST_F(MainWindowTest, CtrlShiftPShowsTheProcedureInformationOnce) {
  Run({
      [&] {
        // Both events of one key press are posted, and the trace must still hold a single line.
        frame_.Post(Event::PreAlertKey, kCtrlShiftP);
        frame_.Post(Event::AlertKey, kCtrlShiftP);
      },
      [&] { frame_.Post(Event::CloseDown); },
  });
  EXPECT_EQ(Count("Procedure information: Main"), 1);
}

TEST_F(MainWindowTest, PositionIsRestoredAndPulledBackOnTheDesktop) {
  // The temporary stream closes at the end of this statement, so the file is complete before Run
  // restores the position from it.
  std::ofstream(table_.dir / "KVRSpooler.INI") << "[Main]\nMaximize=No\nMinimize=No\n"
                                                  "XPos=-500\nYPos=40\n";
  Run({
      [&] {
        // Only the coordinate that lies outside is corrected: -500 becomes 0, while 40 stays.
        EXPECT_EQ(frame_.x, 0);  // moved back inside the visible desktop
        EXPECT_EQ(frame_.y, 40);
        frame_.Post(Event::CloseDown);
      },
  });
}

}  // namespace
}  // namespace kvr
