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

// One send of `request` through an [EMAIL] section that names `peer`, in a working folder of its
// own; with `stop`, a stop of the program is pending from the start. No answer: the row runs
// again.
std::optional<std::string> SendThrough(const TestSmtpPeer& peer, const EmailRequest& request,
                                       SenderTimeouts timeouts, bool stop = false) {
  testing::TempWorkDir work;
  InitProgramData();
  GlobalSettings().Init("./KVRSpooler.INI");
  std::ofstream("KVRSpooler.INI") << "[EMAIL]\nSERVER=127.0.0.1\nPORT=" << peer.Port()
                                  << "\nFROM=spooler@x.com\nUSER=\nPASSWORD=\n";
  if (stop) EventRuntime::Instance().RequestStopForTest();
  std::optional<std::string> answer = SendEmailSpooler(request, timeouts);
  EventRuntime::Instance().ClearStopForTest();
  KillProgramData();
  return answer;
}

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
    TestSmtpPeer peer(c.script);
    EmailRequest request;
    request.PEMAILTO = "a@x.com";
    request.PEMAILMESSAGETEXT = "hola";
    EXPECT_EQ(SendThrough(peer, request, c.timeouts, c.stop), c.answer);
    EXPECT_EQ(peer.AfterSilence(), "");
  }
}

// Fifteen addresses and the sixteenth, `last`: 255 characters with a last of 15.
std::string ListEndingWith(const std::string& last) {
  std::string list;
  for (int i = 0; i < 15; ++i) list += "abcdefgh@x.com, ";
  return list + last;
}

TEST(SendEmailSpooler, ARecipientListLongerThanItsFieldIsRefusedWithoutAConnection) {
  const std::string full = ListEndingWith("abcd@xyz.com.ar");
  ASSERT_EQ(full.size(), 255u);
  // Cut at its field, this one would end in "abcdefg@xyz.com", an address nobody wrote.
  const std::string longer = ListEndingWith("abcdefg@xyz.com.ar");
  struct Case {
    const char* name;
    std::string to, cc, bcc;
    std::string answer;  // empty: sent
  };
  const Case cases[] = {
      {"a To list that fills its field is sent", full, "", "", ""},
      {"spaces past the field are no part of the list", full + "      ", "", "", ""},
      {"To", longer, "", "", "Recipient list too long: the To list is limited to 255 characters"},
      {"CC", "a@x.com", longer, "",
       "Recipient list too long: the CC list is limited to 255 characters"},
      {"BCC", "a@x.com", "", longer,
       "Recipient list too long: the BCC list is limited to 255 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSmtpPeer peer({});
    EmailRequest request;
    request.PEMAILTO = c.to;
    request.PEMAILCC = c.cc;
    request.PEMAILBCC = c.bcc;
    request.PEMAILMESSAGETEXT = "hola";
    const std::optional<std::string> answer = SendThrough(peer, request, kEmailTimeouts);
    if (c.answer.empty()) {
      EXPECT_EQ(answer, "Email Sent Successfully");
      peer.Join();
      EXPECT_NE(peer.Received().find("RCPT TO:<abcd@xyz.com.ar>"), std::string::npos);
    } else {
      EXPECT_EQ(answer, "Bummer! Send Failed. " + c.answer);
      EXPECT_EQ(peer.Received(), "");
    }
  }
}

}  // namespace
}  // namespace kvr
