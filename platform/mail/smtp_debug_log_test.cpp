/*
 * Feeds hand-written SMTP packets to an SmtpDebugLog and compares the lines it returns, and the
 * refusal it remembers, with literal text. The log keeps state between calls: a client's AUTH line
 * opens the masked stretch and the server's final answer closes it, so the order of packets within
 * a test is part of the case. A password given to the constructor is known from the start, whereas
 * the client's base64 lines become known only as they pass. The last test checks Base64 by itself,
 * which the echo table uses to build the client's password line.
 */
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
  // value() throws when a packet yields no line, so the test also demands a line for all seven
  // packets.
  for (const auto& [kind, data] : exchange) lines.push_back(log.Packet(kind, data).value());
  // The two 334 challenges leave the masking on, as the client line after each is still "****";
  // the 535 ends it, so QUIT reads in full.
  EXPECT_EQ(lines, (std::vector<std::string>{"> AUTH LOGIN", "< 334 VXNlcm5hbWU6", "> ****",
                                             "< 334 UGFzc3dvcmQ6", "> ****", "< 535 5.7.8 invalid",
                                             "> QUIT"}));
  // The refusal, not the answer to the QUIT that follows it.
  EXPECT_EQ(log.Packet(Kind::FromServer, "221 2.0.0 Bye\r\n"), "< 221 2.0.0 Bye");
  EXPECT_EQ(log.LastRefusal(), "535 5.7.8 invalid");
}

TEST(SmtpDebugLog, BlanksAnInitialResponse) {
  SmtpDebugLog log(100);
  // The mechanism name stays readable and only the response after it is blanked.
  EXPECT_EQ(log.Packet(Kind::ToServer, "AUTH LOGIN dXNlcg==\r\n"), "> AUTH LOGIN ****");
  EXPECT_EQ(log.Packet(Kind::FromServer, "235 ok\r\n"), "< 235 ok");
  EXPECT_EQ(log.Packet(Kind::ToServer, "MAIL FROM:<a@x.com>\r\n"), "> MAIL FROM:<a@x.com>");
}

TEST(SmtpDebugLog, BlanksACredentialThatStartsLikeAuth) {
  // Base64 of some user names or passwords begins with these four letters.
  SmtpDebugLog log(100);
  EXPECT_EQ(log.Packet(Kind::ToServer, "AUTH LOGIN\r\n"), "> AUTH LOGIN");
  // The exchange is already open, so this is an answer and is blanked whole, whatever its first
  // four letters read.
  EXPECT_EQ(log.Packet(Kind::ToServer, "AUTHb3BlcmFkb3I=\r\n"), "> ****");
  // Even "auth" with a space after it, the shape of a new command, is blanked, because no server
  // reply has come in between.
  EXPECT_EQ(log.Packet(Kind::ToServer, "auth c2VjcmV0\r\n"), "> ****");
}

TEST(SmtpDebugLog, KeepsAtMostTheByteLimitOfAPacket) {
  SmtpDebugLog log(100);
  const std::string body(300, 'x');
  // The limit counts the packet's bytes and not the prefix: of 300 bytes 100 are kept, and the
  // line is 9 + 100 = 109 characters long.
  EXPECT_EQ(log.Packet(Kind::BodyToServer, body), "> [data] " + std::string(100, 'x'));
  // Each control character inside the text becomes one dot, hence two between a and b, while the
  // line break at the end is dropped. A packet that is only a line break leaves nothing and gives
  // no line.
  EXPECT_EQ(log.Packet(Kind::Info, "a\r\nb\r\n"), "* a..b");
  EXPECT_EQ(log.Packet(Kind::Info, "\r\n"), std::nullopt);
}

TEST(SmtpDebugLog, NothingOutsideTheAuthExchangeIsMasked) {
  // A one-letter password must not garble every line that holds the letter.
  SmtpDebugLog log(100);
  EXPECT_EQ(log.Packet(Kind::ToServer, "AUTH LOGIN\r\n"), "> AUTH LOGIN");
  EXPECT_EQ(log.Packet(Kind::FromServer, "334 UGFzc3dvcmQ6\r\n"), "< 334 UGFzc3dvcmQ6");
  // Blanked for its place in the exchange, not by a search: this log was given no password.
  EXPECT_EQ(log.Packet(Kind::ToServer, "bw==\r\n"), "> ****");
  EXPECT_EQ(log.Packet(Kind::FromServer, "535 5.7.8 Login denied (Authentication failed)\r\n"),
            "< 535 5.7.8 Login denied (Authentication failed)");
  EXPECT_EQ(log.Packet(Kind::ToServer, "QUIT\r\n"), "> QUIT");
  EXPECT_EQ(log.LastRefusal(), "535 5.7.8 Login denied (Authentication failed)");
}

TEST(SmtpDebugLog, BlanksCredentialsTheServerEchoes) {
  struct Case {
    const char* why;
    const char* password;
    const char* reply;
    const char* logged;  // the reply as the log and the error text show it
  };
  // In the last row "aa****" holds the password from its second letter on; blanking it leaves "a"
  // before "****", which is the password again, so the whole reply goes, its 535 included. In the
  // row before, "ab\rcd" matches only once the carriage return has become a dot, so the search has
  // to see the text as it will be logged.
  const Case cases[] = {
      {"the password itself", "clave12", "535 bad credentials clave12", "535 bad credentials ****"},
      {"its base64 form, padded", "clave12",
       "535 bad credentials Y2xhdmUxMg==", "535 bad credentials ****"},
      {"its base64 form without padding", "clave12", "535 bad credentials <Y2xhdmUxMg>",
       "535 bad credentials <****>"},
      {"the user name's line the client sent", "clave12",
       "535 no such user dUB4LmNvbQ==", "535 no such user ****"},
      {"every echo in one reply", "clave12", "535 dUB4LmNvbQ==:Y2xhdmUxMg==:clave12",
       "535 ****:****:****"},
      {"a four-character password is searched for", "abcd", "535 abcd refused (YWJjZA==)",
       "535 **** refused (****)"},
      {"a shorter one is not: blanking it would garble the reply", "o",
       "535 5.7.8 Authentication credentials invalid",
       "535 5.7.8 Authentication credentials invalid"},
      {"nor is one of three characters", "tra", "535 5.7.8 Authentication credentials invalid",
       "535 5.7.8 Authentication credentials invalid"},
      {"a line break that the log shows as a dot spells no password", "ab.cd", "535 echo ab\rcd",
       "535 echo ****"},
      {"blanks and the letters beside them that spell it again blank the line", "a****",
       "535 echo aa****", "****"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SmtpDebugLog log(100, c.password);
    // The constructor gets the password alone, so the user name's line can be blanked in a later
    // reply only because the log saw it sent here.
    const std::pair<Kind, std::string> exchange[] = {
        {Kind::ToServer, "AUTH LOGIN\r\n"},
        {Kind::FromServer, "334 VXNlcm5hbWU6\r\n"},
        {Kind::ToServer, "dUB4LmNvbQ==\r\n"},
        {Kind::FromServer, "334 UGFzc3dvcmQ6\r\n"},
        {Kind::ToServer, Base64(c.password) + "\r\n"},
    };
    for (const auto& [kind, data] : exchange) log.Packet(kind, data);
    EXPECT_EQ(log.Packet(Kind::FromServer, std::string(c.reply) + "\r\n"),
              "< " + std::string(c.logged));
    EXPECT_EQ(log.LastRefusal(), c.logged);
  }
}

TEST(SmtpDebugLog, AnEchoThatTheLinesPrefixWouldCompleteIsBlankedWhole) {
  // "< " before the blanked reply spells this password again.
  const std::string password = "< 535 **** refused";
  SmtpDebugLog log(100, password);
  // Blanking the password gives "535 **** refused", which spells it again only once "< " stands in
  // front. The check therefore has to cover the finished line, prefix included.
  EXPECT_EQ(log.Packet(Kind::FromServer, "535 " + password + " refused\r\n"), "< ****");
  // The remembered refusal carries no prefix, so its exact text is left open and only the absence
  // of the password is demanded.
  EXPECT_EQ(log.LastRefusal().find(password), std::string::npos);
}

TEST(SmtpDebugLog, APasswordTheMaskSpellsLeavesNothingOfTheEcho) {
  SmtpDebugLog log(100, "****");
  // The mask itself is the secret here, so any blanked line would contain it: no line is given,
  // and the refusal stays empty although the reply was a 535.
  EXPECT_EQ(log.Packet(Kind::FromServer, "535 bad credentials ****\r\n"), std::nullopt);
  EXPECT_EQ(log.LastRefusal(), "");
}

TEST(SmtpDebugLog, BlanksAnEchoBeforeTheLineIsCut) {
  // A cut through the echo must not leave its first letters behind.
  SmtpDebugLog log(30, "S3cr3t-Pa55/word");
  // The text before the echo takes 26 bytes, so a cut at 30 made first would keep four letters of
  // the base64 form, too few to be recognised. Blanked first, the line is 26 + 4 = 30 bytes and
  // just fits.
  EXPECT_EQ(log.Packet(Kind::FromServer, "535 5.7.8 bad credentials UzNjcjN0LVBhNTUvd29yZA==\r\n"),
            "< 535 5.7.8 bad credentials ****");
}

TEST(SmtpDebugLog, Base64AsAuthLoginSendsIt) {
  // One, two and three bytes give two, one and no padding characters. The last text has bytes
  // above 0x7F, which a signed char would widen to negative numbers.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"operador@example.test", "b3BlcmFkb3JAZXhhbXBsZS50ZXN0"},
      {"\xF1\xFF", "8f8="}};
  for (const auto& [text, encoded] : cases) EXPECT_EQ(Base64(text), encoded) << text;
}

}  // namespace
}  // namespace kvr
