#include "spooler/send_sms_spooler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/runtime/event_runtime.h"
#include "platform/runtime/settings_store.h"
#include "platform/testing/temp_work_dir.h"
#include "platform/testing/test_http_server.h"
#include "spooler/program_data.h"
#include "spooler/sms_client.h"

namespace kvr {
namespace {

// The sender's rules with time-outs short enough to watch, against a gateway that never
// finishes the TLS handshake. A failure leaves the log of the last answer as it was.
TEST(SendSMSSpooler, AnswersWithTheRuleThatEndedTheRequest) {
  struct Case {
    const char* name;
    SenderTimeouts timeouts;
    bool stop;
    std::optional<std::string> answer_start;  // none: no answer, the row runs again
  };
  const Case cases[] = {
      {"not open in time", {20, 3000}, false, "Connection not open within 0.2 s (host 127.0.0.1:"},
      {"a stop before the request has gone", {1200, 3000}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempWorkDir work;
    InitProgramData();
    GlobalSettings().Init("./KVRSpooler.INI");
    TestHttpServer gateway("", /*silent=*/true);
    std::ofstream("KVRSpooler.INI") << "[SMS]\nHOST=127.0.0.1:" << gateway.Port() << "\n";
    std::ofstream(SmsClient::kLogFile) << "code:7|message:earlier";
    SmsRequest request;
    request.APIKEY = "KEY";
    request.MENSAJE = "hola";
    if (c.stop) EventRuntime::Instance().RequestStopForTest();
    const std::optional<std::string> answer = SendSMSSpooler(request, c.timeouts);
    EventRuntime::Instance().ClearStopForTest();
    KillProgramData();
    ASSERT_EQ(answer.has_value(), c.answer_start.has_value());
    if (answer) {
      EXPECT_EQ(answer->rfind(*c.answer_start, 0), 0u) << *answer;
    }
    EXPECT_EQ(testing::TempWorkDir::FileText(SmsClient::kLogFile), "code:7|message:earlier");
  }
}

}  // namespace
}  // namespace kvr
