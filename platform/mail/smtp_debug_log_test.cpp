#include "platform/mail/smtp_debug_log.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

using Kind = SmtpDebugLog::Kind;

TEST(SmtpDebugLog, BlanksTheAuthExchangeUntilTheServerAnswersIt) {
  SmtpDebugLog log(100, {"clave"});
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
  EXPECT_EQ(log.LastReply(), "535 5.7.8 invalid");
}

TEST(SmtpDebugLog, BlanksAnInitialResponse) {
  SmtpDebugLog log(100, {});
  EXPECT_EQ(log.Packet(Kind::ToServer, "AUTH LOGIN dXNlcg==\r\n"), "> AUTH LOGIN ****");
  EXPECT_EQ(log.Packet(Kind::FromServer, "235 ok\r\n"), "< 235 ok");
  EXPECT_EQ(log.Packet(Kind::ToServer, "MAIL FROM:<a@x.com>\r\n"), "> MAIL FROM:<a@x.com>");
}

TEST(SmtpDebugLog, KeepsAtMostTheByteLimitOfAPacket) {
  SmtpDebugLog log(100, {});
  const std::string body(300, 'x');
  EXPECT_EQ(log.Packet(Kind::BodyToServer, body), "> [data] " + std::string(100, 'x'));
  EXPECT_EQ(log.Packet(Kind::Info, "a\r\nb\r\n"), "* a..b");
  EXPECT_EQ(log.Packet(Kind::Info, "\r\n"), std::nullopt);
}

TEST(SmtpDebugLog, PasswordIsBlankedBeforeTheCut) {
  // A cut through the password must not leave its first characters behind.
  const std::string password = "Secreto-Largo-123";
  SmtpDebugLog log(100, {password});
  const std::string packet = std::string(90, 'x') + password;
  const std::string line = log.Packet(Kind::BodyToServer, packet).value();
  EXPECT_EQ(line.find("Secr"), std::string::npos) << line;
  EXPECT_EQ(log.Scrub("pw " + password + " b64 " + Base64(password)), "pw **** b64 ****");
}

TEST(SmtpDebugLog, PasswordHoldingTheMaskCannotComeBackFromIt) {
  // Blanking "ab****" in "ab" + "ab****" would give "ab****" again.
  SmtpDebugLog log(100, {"ab****"});
  EXPECT_EQ(log.Scrub("x abab**** y"), "****");
}

TEST(SmtpDebugLog, UnprintableBytesCannotSpellThePassword) {
  SmtpDebugLog log(100, {"pw.1"});
  const auto line = log.Packet(Kind::BodyToServer, std::string("pw\x01"
                                                               "1",
                                                               4));
  EXPECT_EQ(line.value().find("pw.1"), std::string::npos) << *line;
}

TEST(Base64, EncodesAsAuthLoginSendsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"user@x.com", "dXNlckB4LmNvbQ=="}};
  for (const auto& [text, encoded] : cases) EXPECT_EQ(Base64(text), encoded) << text;
}

}  // namespace
}  // namespace kvr
