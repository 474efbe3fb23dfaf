#include "platform/mail/smtp_debug_log.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

using Kind = SmtpDebugLog::Kind;

TEST(SmtpDebugLog, BlanksTheAuthExchangeUntilTheServerAnswersIt) {
  SmtpDebugLog log(100);
  const std::pair<Kind, const char*> exchange[] = {
      {Kind::ToServer, "AUTH LOGIN\r\n"},
      {Kind::FromServer, "334 VXNlcm5hbWU6\r\n"},
      {Kind::ToServer, "dXNlckB4LmNvbQ==\r\n"},
      {Kind::FromServer, "334 UGFzc3dvcmQ6\r\n"},
      {Kind::ToServer, "Y2xhdmU=\r\n"},
      {Kind::FromServer, "535 5.7.8 invalid\r\n"},
      {Kind::ToServer, "QUIT\r\n"},
  };
  std::vector<std::string> lines;
  for (const auto& [kind, data] : exchange) lines.push_back(log.Packet(kind, data).value());
  EXPECT_EQ(lines, (std::vector<std::string>{"> AUTH LOGIN", "< 334 VXNlcm5hbWU6", "> ****",
                                             "< 334 UGFzc3dvcmQ6", "> ****", "< 535 5.7.8 invalid",
                                             "> QUIT"}));
  // The refusal, not the answer to the QUIT that follows it.
  EXPECT_EQ(log.Packet(Kind::FromServer, "221 2.0.0 Bye\r\n"), "< 221 2.0.0 Bye");
  EXPECT_EQ(log.LastRefusal(), "535 5.7.8 invalid");
}

TEST(SmtpDebugLog, BlanksAnInitialResponse) {
  SmtpDebugLog log(100);
  EXPECT_EQ(log.Packet(Kind::ToServer, "AUTH LOGIN dXNlcg==\r\n"), "> AUTH LOGIN ****");
  EXPECT_EQ(log.Packet(Kind::FromServer, "235 ok\r\n"), "< 235 ok");
  EXPECT_EQ(log.Packet(Kind::ToServer, "MAIL FROM:<a@x.com>\r\n"), "> MAIL FROM:<a@x.com>");
}

TEST(SmtpDebugLog, KeepsAtMostTheByteLimitOfAPacket) {
  SmtpDebugLog log(100);
  const std::string body(300, 'x');
  EXPECT_EQ(log.Packet(Kind::BodyToServer, body), "> [data] " + std::string(100, 'x'));
  EXPECT_EQ(log.Packet(Kind::Info, "a\r\nb\r\n"), "* a..b");
  EXPECT_EQ(log.Packet(Kind::Info, "\r\n"), std::nullopt);
}

TEST(SmtpDebugLog, NothingOutsideTheAuthExchangeIsMasked) {
  // A one-letter password must not garble every line that holds the letter.
  SmtpDebugLog log(100);
  EXPECT_EQ(log.Packet(Kind::ToServer, "AUTH LOGIN\r\n"), "> AUTH LOGIN");
  EXPECT_EQ(log.Packet(Kind::FromServer, "334 UGFzc3dvcmQ6\r\n"), "< 334 UGFzc3dvcmQ6");
  EXPECT_EQ(log.Packet(Kind::ToServer, "bw==\r\n"), "> ****");
  EXPECT_EQ(log.Packet(Kind::FromServer, "535 5.7.8 Login denied (Authentication failed)\r\n"),
            "< 535 5.7.8 Login denied (Authentication failed)");
  EXPECT_EQ(log.Packet(Kind::ToServer, "QUIT\r\n"), "> QUIT");
  EXPECT_EQ(log.LastRefusal(), "535 5.7.8 Login denied (Authentication failed)");
}

}  // namespace
}  // namespace kvr
