#include "spooler/send_email_spooler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/runtime/event_runtime.h"
#include "platform/runtime/settings_store.h"
#include "platform/testing/temp_work_dir.h"
#include "platform/testing/test_smtp_peer.h"
#include "spooler/program_data.h"

namespace kvr {
namespace {

// The sender's rules with time-outs short enough to watch, against a scripted server.
TEST(SendEmailSpooler, AnswersWithTheRuleThatEndedTheSend) {
  struct Case {
    const char* name;
    TestSmtpPeer::Script script;
    SenderTimeouts timeouts;
    bool stop;
    std::optional<std::string> answer;  // none: no answer, the row runs again
  };
  TestSmtpPeer::Script late_greeting;
  late_greeting.greeting_delay_ms = 400;
  TestSmtpPeer::Script silent;
  silent.silent_after_mail = true;
  const Case cases[] = {
      {"a late greeting is sent: the open limit covers the connection only",
       late_greeting,
       {10, 500},
       false,
       "Email Sent Successfully"},
      {"silence after MAIL FROM",
       silent,
       {1200, 50},
       false,
       "Bummer! Send Failed. No answer from the server for 0.5 s"},
      {"a stop before the mail has gone", silent, {1200, 3000}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempWorkDir work;
    InitProgramData();
    GlobalSettings().Init("./KVRSpooler.INI");
    TestSmtpPeer peer(c.script);
    std::ofstream("KVRSpooler.INI") << "[EMAIL]\nSERVER=127.0.0.1\nPORT=" << peer.Port()
                                    << "\nFROM=spooler@x.com\nUSER=\nPASSWORD=\n";
    EmailRequest request;
    request.PEMAILTO = "a@x.com";
    request.PEMAILMESSAGETEXT = "hola";
    if (c.stop) EventRuntime::Instance().RequestStopForTest();
    EXPECT_EQ(SendEmailSpooler(request, c.timeouts), c.answer);
    EventRuntime::Instance().ClearStopForTest();
    KillProgramData();
    EXPECT_EQ(peer.AfterSilence(), "");
  }
}

}  // namespace
}  // namespace kvr
