#include "platform/net/net_email_send.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace kvr {
namespace {

// Records the component's outcomes instead of acting on them.
class RecordingSender : public NetEmailSend {
 public:
  using NetEmailSend::NetEmailSend;
  void ErrorTrap(std::string_view text, std::string_view function) override {
    NetEmailSend::ErrorTrap(text, function);
    errors.emplace_back(text);
  }
  void MessageSent() override { ++sent; }

  std::vector<std::string> errors;
  int sent = 0;
};

struct RefusedCase {
  const char* what;
  std::function<void(NetEmailSend&)> change;
  const char* error_start;
};

TEST(NetEmailSend, RefusesABadMessageBeforeAnyConnection) {
  const RefusedCase cases[] = {
      {"no recipient", [](NetEmailSend& m) { m.TOLIST = m.CCLIST = m.BCCLIST = " ; , "; },
       "No recipient"},
      {"no sender", [](NetEmailSend& m) { m.FROM = "  "; }, "No sender"},
      {"line break in an address",
       [](NetEmailSend& m) { m.CCLIST = "b@x.com\r\nRCPT TO:<evil@x.com>"; },
       "Invalid recipient address"},
      {"parameter in an address", [](NetEmailSend& m) { m.BCCLIST = "b@x.com> NOTIFY=NEVER"; },
       "Invalid recipient address"},
      {"bad sender", [](NetEmailSend& m) { m.FROM = "Ana <>"; }, "Invalid sender address"},
      {"line break in a display name",
       [](NetEmailSend& m) { m.TOLIST = "\"Ana\r\nBcc: evil@x.com\" <a@x.com>"; },
       "Invalid recipient address"},
      {"line break in the subject", [](NetEmailSend& m) { m.SUBJECT = "a\r\nBcc: evil@x.com"; },
       "Line break or control character in the Subject header"},
      {"missing attachment", [](NetEmailSend& m) { m.ATTACHMENTLIST = "\"no, such.pdf\""; },
       "Attachment cannot be read: no, such.pdf"},
      {"bad server name", [](NetEmailSend& m) { m.SERVER = "mail.x.com/evil?x"; },
       "Invalid server name"},
  };
  for (const auto& c : cases) {
    Window window(WindowDefinition{});
    RecordingSender mail(window);
    mail.SUPPRESSERRORMSG = 1;
    mail.Init(0);
    mail.SERVER = "127.0.0.1";
    mail.PORT = 25;
    mail.FROM = "spooler@x.com";
    mail.TOLIST = "a@x.com";
    mail.AUTHPASSWORD = "clave";
    c.change(mail);
    mail.SendMail(2);
    ASSERT_EQ(mail.errors.size(), 1u) << c.what;
    EXPECT_EQ(mail.errors[0].rfind(c.error_start, 0), 0u) << c.what << ": " << mail.errors[0];
    EXPECT_NE(mail.ERROR, 0) << c.what;
    EXPECT_TRUE(mail.DATAQUEUE.empty()) << c.what;
    EXPECT_FALSE(window.HasPending()) << c.what;
    EXPECT_EQ(mail.sent, 0) << c.what;
  }
}

TEST(NetEmailSend, ErrorTextNeverHoldsThePassword) {
  Window window(WindowDefinition{});
  RecordingSender mail(window);
  mail.SUPPRESSERRORMSG = 1;
  mail.Init(0);
  mail.AUTHPASSWORD = "hunter2";
  mail.FROM = "a@x.com";
  // An address that names the password comes back in the error text.
  mail.TOLIST = "hunter2 b@x.com";
  mail.SendMail(2);
  ASSERT_EQ(mail.errors.size(), 1u);
  EXPECT_EQ(mail.errors[0], "Invalid recipient address: **** b@x.com");
}

TEST(NetEmailSend, EmbedsFromHtmlJoinTheEmbedList) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kvr_embed_list_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "a, b.png") << "png";
  Window window(WindowDefinition{});
  NetEmailSend mail(window);
  mail.Init(0);
  mail.EMBEDLIST = "first.png";
  mail.MESSAGEHTMLST = "<img src=\"a, b.png\"><img src=\"http://x.com/a.png\">";
  mail.SetEmbedsFromHtml(folder.string());
  std::filesystem::remove_all(folder);
  // Names with a comma are quoted; the new image counts after those already listed.
  EXPECT_EQ(mail.EMBEDLIST, "first.png,\"" + (folder / "a, b.png").string() + "\"");
  EXPECT_EQ(mail.MESSAGEHTMLST.find("<img src=\"cid:embed2."), 0u) << mail.MESSAGEHTMLST;
  EXPECT_EQ(mail.MESSAGEHTMLST.find("<img src=\"cid:embed2."), 0u) << mail.MESSAGEHTMLST;
  EXPECT_NE(mail.MESSAGEHTMLST.find("<img src=\"http://x.com/a.png\">"), std::string::npos);
}

}  // namespace
}  // namespace kvr
