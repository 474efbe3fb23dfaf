#include "platform/runtime/event_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace kvr {
namespace {

using Clock = std::chrono::steady_clock;
using WaitEnd = EventRuntime::WaitEnd;

// A descriptor of the test's own, ready once a byte is in it.
class Pipe {
 public:
  Pipe() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int ReadEnd() const { return fds_[0]; }
  void Fill() { ASSERT_EQ(write(fds_[1], "x", 1), 1); }

 private:
  int fds_[2];
};

class WaitUntilTest : public ::testing::Test {
 protected:
  void TearDown() override {
    runtime.SetOkToEndSessionHandler(nullptr);
    runtime.RememberAppFrame(nullptr);
    runtime.ClearStopForTest();
  }
  EventRuntime& runtime = EventRuntime::Instance();
};

TEST_F(WaitUntilTest, EndsAtAReadyDescriptorTheDeadlineOrAStopAndServicesSignalsMeanwhile) {
  struct Case {
    const char* what;
    bool ready;
    bool deadline_passed;     // else a minute away: it never ends these waits
    int signal;               // arrived before the wait; 0 for none
    bool stop_with_question;  // SIGTERM arrives while the session's end is asked
    WaitEnd end;
    int questions;    // times the end of the session was asked
    bool close_down;  // the frame got CloseDown
  };
  const Case cases[] = {
      {"a ready descriptor", true, false, 0, false, WaitEnd::kReady, 0, false},
      {"a deadline that has passed", false, true, 0, false, WaitEnd::kDeadline, 0, false},
      {"a stop already pending, serviced", false, false, SIGTERM, false, WaitEnd::kStop, 0, true},
      {"a stop before a ready descriptor", true, false, SIGINT, false, WaitEnd::kStop, 0, true},
      {"a passed deadline still services a signal", false, true, SIGHUP, false, WaitEnd::kDeadline,
       1, false},
      {"a stop that arrives inside the wait", false, false, SIGHUP, true, WaitEnd::kStop, 1, true},
  };
  for (const Case& c : cases) {
    Window frame(WindowDefinition{});
    runtime.RememberAppFrame(&frame);
    int questions = 0;
    runtime.SetOkToEndSessionHandler([&](long) -> long {
      ++questions;
      if (c.stop_with_question) runtime.SignalForTest(SIGTERM);
      return 0;  // the session goes on
    });
    Pipe pipe;
    if (c.ready) pipe.Fill();
    if (c.signal != 0) runtime.SignalForTest(c.signal);
    pollfd fds[] = {{pipe.ReadEnd(), POLLIN, 0}};
    const auto deadline =
        Clock::now() + (c.deadline_passed ? std::chrono::seconds(-1) : std::chrono::seconds(60));

    EXPECT_EQ(runtime.WaitUntil(deadline, fds), c.end) << c.what;

    EXPECT_EQ((fds[0].revents & POLLIN) != 0, c.ready) << c.what;
    EXPECT_EQ(questions, c.questions) << c.what;
    bool close_down = false;
    while (frame.HasPending()) close_down |= frame.TakePending().event == Event::CloseDown;
    EXPECT_EQ(close_down, c.close_down) << c.what;
    runtime.RememberAppFrame(nullptr);
    runtime.ClearStopForTest();
  }
}

// The end of the session, as SIGHUP brings it: each case runs in a child process, which the
// signal may end. What the child says on its standard error shows how far it got.
TEST(EndOfSessionDeathTest, EndsAtOnceOrWhenTheRowUnderWayIsDone) {
  struct Case {
    const char* what;
    long agreed;
    bool held;
    int code;
    const char* said;
  };
  const Case cases[] = {
      {"agreed, nothing under way: the process ends at once", 1, false, 0, ""},
      {"agreed while a row is under way: a stop, and the end once the row is done", 1, true, 0,
       "stop pending;row done;"},
      {"refused: nothing happens", 0, false, 3, "no stop;"},
      {"refused while a row is under way: nothing happens", 0, true, 3, "no stop;row done;"},
  };
  for (const Case& c : cases) {
    auto run = [&c] {
      EventRuntime& runtime = EventRuntime::Instance();
      runtime.InstallSignalHandlers();
      runtime.SetOkToEndSessionHandler([&c](long) { return c.agreed; });
      {
        std::optional<EventRuntime::SessionEndHold> hold;
        if (c.held) hold.emplace();
        (void)std::raise(SIGHUP);
        (void)std::fputs(runtime.StopPending() ? "stop pending;" : "no stop;", stderr);
        if (c.held) (void)std::fputs("row done;", stderr);
      }
      (void)std::fflush(stderr);
      std::_Exit(3);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(c.code), ::testing::StrEq(c.said)) << c.what;
  }
}

}  // namespace
}  // namespace kvr
