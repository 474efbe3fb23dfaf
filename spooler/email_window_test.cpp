/*
 * Hands a close event to an EmailWindow without running its loop and checks the level that comes
 * back: Notify when the close is dropped, Benign when it goes through. An entry put in DATAQUEUE
 * stands for a message still being sent.
 */
#include "spooler/email_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/message_box.h"
#include "platform/testing/trace_capture.h"

namespace kvr {
namespace {

class EmailWindowClose : public ::testing::Test {
 protected:
  // The answerer outlives the test, and one test's lambda refers to a local string, so it must be
  // removed.
  void TearDown() override { SetMessageAnswerer(nullptr); }

  // Delivers a close of the window to the controller, as its loop would.
  int Close() {
    // Next has to run before the handler, which reads the current event from the runtime.
    window_.Post(Event::CloseWindow);
    EventRuntime::Instance().Next(window_);
    return controller_.TakeWindowEvent();
  }
  int Questions() const {
    int n = 0;
    for (const std::string& line : lines_) {
      if (line.find("The email is still being sent.") != std::string::npos) ++n;
    }
    return n;
  }

  // Later members are built from earlier ones, so this order must stay.
  std::vector<std::string> lines_;
  testing::TraceCapture trace_{lines_};
  Window window_{EmailWindowDefinition()};
  FixedString<256> status_;
  MailSender mail_{window_, status_};
  ProcedureTracker tracker_;
  EmailRequest request_;
  EmailWindow controller_{window_, tracker_, mail_, request_};
};

TEST_F(EmailWindowClose, WhileSendingTheDefaultNoKeepsTheWindow) {
  mail_.DATAQUEUE.emplace_back();
  EXPECT_EQ(Close(), Level::Notify);
  EXPECT_EQ(Questions(), 1);
  EXPECT_EQ(mail_.DATAQUEUE.size(), 1u);
}

TEST_F(EmailWindowClose, WhileSendingYesCloses) {
  mail_.DATAQUEUE.emplace_back();
  std::string title;
  SetMessageAnswerer([&](std::string_view, std::string_view t) {
    title = t;
    return Button::Yes;
  });
  EXPECT_EQ(Close(), Level::Benign);
  EXPECT_EQ(title, "Email Sending");
  EXPECT_TRUE(status_.IsBlank());
}

TEST_F(EmailWindowClose, NothingQueuedClosesWithoutAsking) {
  EXPECT_EQ(Close(), Level::Benign);
  EXPECT_EQ(Questions(), 0);
}

}  // namespace
}  // namespace kvr
