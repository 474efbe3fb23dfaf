/*
 * Runs the SMTP sender against refused input and against a scripted peer on the local host, and
 * compares the outcomes it reports with exact texts. RecordingSender captures those outcomes;
 * Exchange ties a window, a sender and the peer's port together and pumps the event loop until one
 * arrives. A test scripts the peer first, then builds the Exchange, overrides fields, calls Run
 * and reads the recorded results and what the peer saw. The stop request belongs to the shared
 * EventRuntime instance, so a test that raises it clears it before the next case.
 */
#include "platform/net/net_email_send.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/testing/temp_work_dir.h"
#include "platform/testing/test_smtp_peer.h"

namespace kvr {
namespace {

// Records the component's outcomes instead of acting on them.
class RecordingSender : public NetEmailSend {
 public:
  using NetEmailSend::NetEmailSend;
  // The base call comes first, so ERROR and ERRORSTRING are set by the time a test sees the new
  // entry. The text is only a view, so the list keeps its own copy.
  void ErrorTrap(std::string_view text, std::string_view function) override {
    NetEmailSend::ErrorTrap(text, function);
    errors.emplace_back(text);
  }
  void MessageSent() override { ++sent; }

  std::vector<std::string> errors;
  int sent = 0;
};

// One way to spoil an otherwise valid message. `error_start` is compared as a prefix, so a case
// can leave the tail of the text open, as the libcurl one does.
struct RefusedCase {
  const char* what;
  std::function<void(NetEmailSend&)> change;
  const char* error_start;
};

// Each case changes one thing in a message that is otherwise complete, so the error can only come
// from that change. No loop runs here: the refusal has to arrive inside SendMail itself.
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
      {"recipient address not ASCII",
       [](NetEmailSend& m) { m.CCLIST = "\"P\xE9rez\" <p\xE9rez@x.com>"; },
       "Recipient address not ASCII: \"P\xE9rez\" <p\xE9rez@x.com>"},
      {"sender address not ASCII",
       [](NetEmailSend& m) {
         // The literal is split because a hex escape takes every hex digit that follows: unsplit,
         // the "a" of "al" would become part of the escape after F1.
         m.FROM =
             "se\xF1"
             "al@x.com";
       },
       "Sender address not ASCII: se\xF1"
       "al@x.com"},
      {"line break in a display name",
       [](NetEmailSend& m) { m.TOLIST = "\"Ana\r\nBcc: evil@x.com\" <a@x.com>"; },
       "Invalid recipient address"},
      {"line break in the subject", [](NetEmailSend& m) { m.SUBJECT = "a\r\nBcc: evil@x.com"; },
       "Line break or control character in the Subject header"},
      {"missing attachment", [](NetEmailSend& m) { m.ATTACHMENTLIST = "\"no, such.pdf\""; },
       "Attachment cannot be read: no, such.pdf"},
      {"bad server name", [](NetEmailSend& m) { m.SERVER = "mail.x.com/evil?x"; },
       "Invalid server name"},
      // libcurl refuses a text longer than 8 MB for any string option.
      {"an option libcurl refuses",
       [](NetEmailSend& m) { m.CERTIFICATEFILE = std::string(9'000'000, 'x'); },
       "libcurl refused the option SSLCERT: "},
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
    // Applied after the defaults, so that it overrides them.
    c.change(mail);
    mail.SendMail(2);
    // Exactly one error, since a refusal reported twice would also be wrong. It is an ASSERT
    // because the next line reads the first entry.
    ASSERT_EQ(mail.errors.size(), 1u) << c.what;
    EXPECT_EQ(mail.errors[0].rfind(c.error_start, 0), 0u) << c.what << ": " << mail.errors[0];
    EXPECT_NE(mail.ERROR, 0) << c.what;
    EXPECT_TRUE(mail.DATAQUEUE.empty()) << c.what;
    // Nothing may be left for the window: a later notification would report a second outcome for a
    // message already refused.
    EXPECT_FALSE(window.HasPending()) << c.what;
    EXPECT_EQ(mail.sent, 0) << c.what;
  }
}

TEST(NetEmailSend, ItsOwnErrorTextsAreNeverMasked) {
  // Only the server's words are searched for the password: a text of the component's own that
  // happens to hold its letters reads as written.
  Window window(WindowDefinition{});
  RecordingSender mail(window);
  mail.SUPPRESSERRORMSG = 1;
  mail.Init(0);
  // A one-letter password that occurs in "hola" and in "com": masking this text would visibly
  // alter the address expected below.
  mail.AUTHPASSWORD = "o";
  mail.FROM = "a@x.com";
  mail.TOLIST = "hola b@x.com";
  mail.SendMail(2);
  ASSERT_EQ(mail.errors.size(), 1u);
  EXPECT_EQ(mail.errors[0], "Invalid recipient address: hola b@x.com");
}

// One message to a scripted peer, the loop run until an outcome; every `tick` of the window's
// timer (50 ms) runs `on_tick`, and 200 ticks without an outcome fail the test.
struct Exchange {
  // The peer must exist first, because its port is read here. Tests change fields after this
  // constructor and before Run, which sends at once.
  explicit Exchange(const TestSmtpPeer& peer) : window(Ticking()), mail(window) {
    mail.SUPPRESSERRORMSG = 1;
    mail.Init(0);
    mail.SERVER = "127.0.0.1";
    mail.PORT = peer.Port();
    mail.FROM = "spooler@x.com";
    mail.TOLIST = "a@x.com";
    mail.MESSAGETEXTST = "hola";
    mail.OPTIONSKEEPCONNECTIONOPEN = 0;
  }
  static WindowDefinition Ticking() {
    WindowDefinition definition;
    definition.timer = 5;
    return definition;
  }
  // A refusal inside SendMail leaves the loop unentered. Otherwise each event goes through
  // TakeEvent, and only timer events count towards the limit: 200 ticks of 50 ms are about 10
  // seconds. The timer also wakes the loop when the server says nothing. `on_tick` may itself
  // produce the outcome, which ends the loop at its next check.
  void Run(const std::function<void()>& on_tick = [] {}) {
    mail.SendMail(2);
    for (int ticks = 0; mail.errors.empty() && mail.sent == 0;) {
      const int event = EventRuntime::Instance().Next(window).event;
      mail.TakeEvent();
      if (event != Event::Timer) continue;
      on_tick();
      if (++ticks == 200) {
        // This does not throw or end the calling test, which goes on to its own checks.
        ADD_FAILURE() << "no outcome";
        return;
      }
    }
  }

  // Declared before the sender, which holds a reference to it: the window is built first and
  // destroyed last.
  Window window;
  RecordingSender mail;
};

// Each case pairs a peer script with settings and the whole error text expected. The same step
// gives different texts by reply class: 550 at RCPT reads "RCPT failed", while 450 there reads
// "Temporary failure".
TEST(NetEmailSend, ExchangesWithAServerAsItAnswers) {
  struct Case {
    const char* name;
    TestSmtpPeer::Script script;
    std::function<void(NetEmailSend&)> set;
    std::string error;  // empty: sent
  };
  TestSmtpPeer::Script late_greeting;
  late_greeting.greeting_delay_ms = 400;
  TestSmtpPeer::Script silent;
  silent.silent_after_mail = true;
  TestSmtpPeer::Script refused_recipient;
  refused_recipient.rcpt_reply = "550 5.1.1 <a@x.com>: unknown user";
  TestSmtpPeer::Script refused_login;
  refused_login.auth_reply = "535 5.7.8 Login denied (Authentication failed)";
  TestSmtpPeer::Script echoing_login;
  echoing_login.auth_reply = "535 5.7.8 bad credentials dUB4LmNvbQ== Y2xhdmUxMg== (clave12)";
  TestSmtpPeer::Script busy_mailbox;
  busy_mailbox.rcpt_reply = "450 4.2.1 mailbox busy";
  TestSmtpPeer::Script data_later;
  data_later.data_reply = "451 4.3.0 try again later";
  TestSmtpPeer::Script mute;
  mute.greet = false;
  const Case cases[] = {
      {"a greeting later than the open limit is no failure: the connection was open", late_greeting,
       [](NetEmailSend& m) {
         // The open limit is 0.1 s and the greeting comes after 0.4 s, so only the silence limit
         // of 5 s may govern that wait.
         m.ASYNCOPENTIMEOUT = 10;
         m.INACTIVETIMEOUT = 500;
       },
       ""},
      {"silence after MAIL FROM ends at the silence limit", silent,
       [](NetEmailSend& m) { m.INACTIVETIMEOUT = 50; }, "No answer from the server for 0.5 s"},
      {"a refused recipient answers with the server's reply", refused_recipient,
       [](NetEmailSend&) {}, "RCPT failed: 550 5.1.1 <a@x.com>: unknown user"},
      {"a refused login answers with the server's reply whole", refused_login,
       [](NetEmailSend& m) {
         // The password "o" also occurs in "Login" and "Authentication". The expected text keeps
         // those words whole, so a short password must not blank letters inside the server's
         // words.
         m.AUTHUSER = "u";
         m.AUTHPASSWORD = "o";
       },
       "Login denied (server: 535 5.7.8 Login denied (Authentication failed))"},
      {"a refused login that echoes the credentials answers with them blanked", echoing_login,
       [](NetEmailSend& m) {
         m.AUTHUSER = "u@x.com";
         m.AUTHPASSWORD = "clave12";
       },
       "Login denied (server: 535 5.7.8 bad credentials **** **** (****))"},
      {"a 4xx at RCPT is a temporary refusal", busy_mailbox, [](NetEmailSend&) {},
       "Temporary failure (server: 450 4.2.1 mailbox busy)"},
      {"a 4xx at DATA is a temporary refusal", data_later, [](NetEmailSend&) {},
       "Temporary failure (server: 451 4.3.0 try again later)"},
      {"implicit TLS that never gets its handshake is not open in time", mute,
       [](NetEmailSend& m) {
         // With implicit TLS the connection counts as open only after the handshake. The peer
         // sends nothing, so the open limit of 0.2 s ends the attempt, unlike the late greeting on
         // a plain connection.
         m.SSL = 1;
         m.ASYNCOPENTIMEOUT = 20;
       },
       "Connection not open within 0.2 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSmtpPeer peer(c.script);
    Exchange x(peer);
    c.set(x.mail);
    x.Run();
    if (c.error.empty()) {
      EXPECT_EQ(x.mail.sent, 1);
      EXPECT_TRUE(x.mail.errors.empty()) << x.mail.errors.front();
    } else {
      ASSERT_EQ(x.mail.errors.size(), 1u);
      EXPECT_EQ(x.mail.errors[0], c.error);
    }
    // Ended means ended: nothing reaches a server once it went silent.
    EXPECT_EQ(peer.AfterSilence(), "");
  }
}

// Follows bytes outside ASCII from the fields to the wire. In the attachment name, byte BA must
// find the file whose name holds C2 BA, and leaves as %C2%BA.
TEST(NetEmailSend, NamesThatAreNotAsciiTravelEncoded) {
  testing::TempWorkDir work;
  // The program's names are Windows-1252; the file on disk has its UTF-8 name.
  std::ofstream("remito N\xC2\xBA 7 a\xC3\xB1o.pdf") << "pdf";
  TestSmtpPeer peer(TestSmtpPeer::Script{});
  Exchange x(peer);
  // Split after D1 because the "a" that follows is a hex digit and would join the escape.
  x.mail.FROM =
      "\"Comercio \xD1"
      "and\xFA\" <spooler@x.com>";
  // The comma inside the quotes belongs to the name and must not split the list: it travels as
  // =2C, and the header still has two recipients.
  x.mail.TOLIST = "\"P\xE9rez, Juan\" <juan@x.com>, ana@x.com";
  x.mail.ATTACHMENTLIST = "remito N\xBA 7 a\xF1o.pdf";
  // Byte 80 is the euro sign in Windows-1252 but not in iso-8859-1, so the part must be labelled
  // windows-1252 although the charset option still has its default.
  x.mail.MESSAGETEXTST = "10 \x80";
  x.Run();
  ASSERT_EQ(x.mail.sent, 1) << (x.mail.errors.empty() ? "" : x.mail.errors.front());
  const std::string received = peer.Received();
  for (const char* line : {"\r\nFrom: =?iso-8859-1?Q?Comercio_=D1and=FA?= <spooler@x.com>\r\n",
                           "\r\nTo: =?iso-8859-1?Q?P=E9rez=2C_Juan?= <juan@x.com>, ana@x.com\r\n",
                           "text/plain; charset=windows-1252",
                           "filename*=utf-8''remito%20N%C2%BA%207%20a%C3%B1o.pdf\r\n"}) {
    EXPECT_NE(received.find(line), std::string::npos) << line << "\n" << received;
  }
}

TEST(NetEmailSend, ExchangeCutMidWayNeitherWaitsNorSendsMore) {
  struct Case {
    const char* name;
    std::function<void(RecordingSender&)> cut;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"a pending stop",
       [](RecordingSender&) { EventRuntime::Instance().RequestStopForTest(); },
       {"The send was cut short by the stop of the spooler"}},
      {"a kill, which reports nothing",
       [](RecordingSender& m) {
         // Kill reports no outcome, so the test records one itself; without it both waiting loops
         // would go on.
         m.Kill();
         m.errors.push_back("killed");
       },
       {"killed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSmtpPeer::Script silent;
    silent.silent_after_mail = true;
    TestSmtpPeer peer(silent);
    Exchange x(peer);
    // A cut that waited for the server's answer would wait this long.
    x.mail.INACTIVETIMEOUT = 3000;
    std::chrono::steady_clock::duration took{};
    x.Run([&] {
      // Earlier ticks do nothing, so the cut falls while the client awaits the reply to MAIL FROM.
      // It happens once, because the recorded outcome then ends Run.
      if (!peer.MailFromArrived()) return;
      const auto start = std::chrono::steady_clock::now();
      c.cut(x.mail);
      // The stop's outcome comes through the loop; the kill's is immediate.
      while (x.mail.errors.empty()) {
        EventRuntime::Instance().Next(x.window);
        x.mail.TakeEvent();
      }
      took = std::chrono::steady_clock::now() - start;
    });
    // Left set, the stop would also cut the exchange of the next case.
    EventRuntime::Instance().ClearStopForTest();
    EXPECT_EQ(x.mail.errors, c.errors);
    // The silence limit is 30 s here, so 10 s leaves room for a slow machine and still tells a cut
    // from a wait.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(x.mail.sent, 0);
    EXPECT_TRUE(x.mail.DATAQUEUE.empty());
    peer.Join();
    // The Exchange is still alive at this point, so the connection was closed by the cut and not
    // by the sender's destructor.
    EXPECT_TRUE(peer.ClientClosed());
    EXPECT_EQ(peer.AfterSilence(), "");
  }
}

// The end of the body as libcurl really sends it — text, HTML with an embedded image and an
// attachment — is found at its last byte and not before.
TEST(NetEmailSend, TheEndOfARealBodyIsFoundAtItsLastByte) {
  testing::TempWorkDir work;
  std::ofstream("a.pdf") << "pdf";
  std::ofstream("i.png") << "png";
  TestSmtpPeer peer(TestSmtpPeer::Script{});
  Exchange x(peer);
  x.mail.MESSAGEHTMLST = "<p>hola</p>";
  x.mail.EMBEDLIST = "i.png";
  x.mail.ATTACHMENTLIST = "a.pdf";
  x.Run();
  ASSERT_EQ(x.mail.sent, 1);
  peer.Join();
  const std::string received = peer.Received();
  // Six is the length of the DATA line with its line break, so `start` is the first byte of the
  // body.
  const std::size_t start = received.find("DATA\r\n") + 6;
  const std::size_t end = received.find("\r\n.\r\n", start);
  ASSERT_NE(end, std::string::npos);
  // The two extra bytes keep the line break that ends the last line; the line with the single dot
  // stays out.
  const std::string body = received.substr(start, end + 2 - start);
  MailBodyEnd tracker;
  // Feeds all but the last byte in pieces of seven, so that the closing boundary can fall across
  // two pieces. With 16 bytes the pieces are 7, 7 and 1, which leaves the sixteenth for the call
  // after the loop.
  for (std::size_t at = 0; at + 1 < body.size(); at += 7) {
    tracker.Sent(body.substr(at, std::min<std::size_t>(7, body.size() - 1 - at)));
    ASSERT_FALSE(tracker.Reached()) << at;
  }
  tracker.Sent(body.substr(body.size() - 1));
  EXPECT_TRUE(tracker.Reached()) << body;
}

// A stop says whether the server can have taken the message: not before the end of its data
// went out, perhaps once it had. libcurl waits for the data's answer inside its own call, so the
// stop comes from another thread, as a signal would.
TEST(NetEmailSend, AStopTellsWhetherTheMessageHadGone) {
  struct Case {
    const char* name;
    bool silent_after_data;  // else silent after MAIL FROM
    bool unsent;
  };
  const Case cases[] = {
      {"MAIL FROM unanswered: the data never went", false, true},
      {"the data sent, its answer awaited: the server may have taken it", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSmtpPeer::Script script;
    script.silent_after_mail = !c.silent_after_data;
    script.silent_after_data = c.silent_after_data;
    TestSmtpPeer peer(script);
    Exchange x(peer);
    x.mail.INACTIVETIMEOUT = 3000;
    // Waits for the phase the case wants, then asks for the stop. After 10 s it asks anyway, so
    // the join below cannot hang. It uses `peer` and `c` by reference, so it must be joined before
    // the iteration ends.
    std::thread stopper([&peer, &c] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!(c.silent_after_data ? peer.DataArrived() : peer.MailFromArrived()) &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EventRuntime::Instance().RequestStopForTest();
    });
    x.Run();
    stopper.join();
    // Must follow the join: a stop requested after the clearing would stay set for the next case.
    EventRuntime::Instance().ClearStopForTest();
    EXPECT_EQ(x.mail.errors,
              std::vector<std::string>{"The send was cut short by the stop of the spooler"});
    EXPECT_EQ(x.mail.CutUnsent(), c.unsent);
    // Confirms that the stop fell in the intended phase, so the check of CutUnsent is about the
    // right moment.
    EXPECT_EQ(peer.DataArrived(), c.silent_after_data);
  }
}

TEST(NetEmailSend, EmbedsFromHtmlJoinTheEmbedList) {
  // The process id keeps test runs at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kvr_embed_list_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "a, b.png") << "png";
  Window window(WindowDefinition{});
  NetEmailSend mail(window);
  mail.Init(0);
  mail.EMBEDLIST = "first.png";
  // One image is local and one remote: only the first may join the list and change its reference.
  mail.MESSAGEHTMLST = "<img src=\"a, b.png\"><img src=\"http://x.com/a.png\">";
  mail.SetEmbedsFromHtml(folder.string());
  std::filesystem::remove_all(folder);
  // Names with a comma are quoted; the new image counts after those already listed.
  EXPECT_EQ(mail.EMBEDLIST, "first.png,\"" + (folder / "a, b.png").string() + "\"");
  // The list already held one entry, so the new image is number 2. Only the start is compared;
  // what follows the dot is left open.
  EXPECT_EQ(mail.MESSAGEHTMLST.find("<img src=\"cid:embed2."), 0u) << mail.MESSAGEHTMLST;
  EXPECT_EQ(mail.MESSAGEHTMLST.find("<img src=\"cid:embed2."), 0u) << mail.MESSAGEHTMLST;
  EXPECT_NE(mail.MESSAGEHTMLST.find("<img src=\"http://x.com/a.png\">"), std::string::npos);
}

}  // namespace
}  // namespace kvr
