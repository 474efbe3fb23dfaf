#include "platform/mail/mail_body_end.h"

#include <gtest/gtest.h>

#include <string>

namespace kvr {
namespace {

// A body in the shape libcurl sends: the top-level headers, an inner multipart closed by its own
// delimiter, then the outer closing delimiter.
const std::string kBody =
    "Content-Type: multipart/mixed; boundary=------------------------outer1\r\n"
    "Mime-Version: 1.0\r\n"
    "From: a@x.com\r\n"
    "Subject: boundary=fake\r\n"
    "\r\n"
    "--------------------------outer1\r\n"
    "Content-Type: multipart/alternative; boundary=------------------------inner2\r\n"
    "\r\n"
    "--------------------------inner2\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "hola\r\n"
    "--------------------------inner2--\r\n"
    "\r\n"
    "--------------------------outer1--\r\n";

TEST(MailBodyEnd, OnlyTheOuterClosingDelimiterEndsTheBody) {
  // Every way of handing the body over in two pieces, and every prefix of it.
  for (std::size_t cut = 0; cut <= kBody.size(); ++cut) {
    MailBodyEnd whole;
    whole.Sent(kBody.substr(0, cut));
    EXPECT_EQ(whole.Reached(), cut == kBody.size()) << cut;
    whole.Sent(kBody.substr(cut));
    EXPECT_TRUE(whole.Reached()) << cut;
  }
  MailBodyEnd bytewise;
  for (char c : kBody) {
    EXPECT_FALSE(bytewise.Reached());
    bytewise.Sent(std::string(1, c));
  }
  EXPECT_TRUE(bytewise.Reached());
}

TEST(MailBodyEnd, ABodyWhoseBoundaryCannotBeReadCountsAsGoneAtItsFirstByte) {
  struct Case {
    const char* why;
    std::string first;
  };
  const Case cases[] = {
      {"not multipart", "Content-Type: text/plain\r\n"},
      {"no Content-Type in the header block", "From: a@x.com\r\n\r\nhola"},
      {"a header block too long to hold",
       "X-Long: " + std::string(MailBodyEnd::kMaxHeaderBytes, 'x')},
  };
  for (const Case& c : cases) {
    MailBodyEnd end;
    EXPECT_FALSE(end.Reached()) << c.why;
    end.Sent(c.first);
    EXPECT_TRUE(end.Reached()) << c.why;
  }
}

TEST(MailBodyEnd, AQuotedBoundaryIsReadWithoutItsQuotes) {
  MailBodyEnd end;
  end.Sent("Content-Type: multipart/mixed; boundary=\"b 1\"\r\n\r\n--b 1\r\n\r\nx\r\n");
  EXPECT_FALSE(end.Reached());
  end.Sent("--b 1--\r\n");
  EXPECT_TRUE(end.Reached());
}

}  // namespace
}  // namespace kvr
