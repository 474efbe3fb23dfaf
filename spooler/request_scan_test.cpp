#include "spooler/request_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/event_runtime.h"
#include "spooler/request_table.h"
#include "spooler/request_table_test_support.h"

namespace kvr {
namespace {

using testing::TempTable;

// Records every call the scan makes and answers with fixed texts.
struct FakeCallees {
  std::vector<std::string> calls;
  bool hasar_matches = true;
  std::string hasar_answer = "hasar-answer";
  Window* frame = nullptr;
  std::vector<int> timer_during_call;
  EmailRequest last_email;
  SmsRequest last_sms;

  RequestCallees Make() {
    RequestCallees c;
    c.DispatchHasarMethod = [this](const std::string& method, const std::string& params,
                                   std::string& answer) {
      Note("hasar:" + method + ":" + params);
      if (hasar_matches) answer = hasar_answer;
      return hasar_matches;
    };
    c.CheckFiscalEpson = [this](const std::string& params, const std::string& method) {
      Note("epson:" + method + ":" + params);
      return std::string();
    };
    c.SendEmailSpooler = [this](const EmailRequest& r) {
      Note("mail");
      last_email = r;
      return std::string("Email Sent Successfully");
    };
    c.SendSMSSpooler = [this](const SmsRequest& r) {
      Note("sms");
      last_sms = r;
      return std::string("code:0|message:ok");
    };
    return c;
  }
  void Note(const std::string& call) {
    calls.push_back(call);
    if (frame != nullptr) timer_during_call.push_back(frame->TimerValue());
  }
};

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(table.Open(), FileResult::Ok); }
  void Pass() {
    RequestScan scan(*ThreadRequestAccess(), frame, fake.Make());
    scan.PollRequests();
  }

  TempTable table;
  Window frame{WindowDefinition{"frame", 10, 10, false, 100}};
  FakeCallees fake;
};

struct RouteCase {
  const char* templ;
  const char* method;
  const char* expected_call;  // empty: nothing is called
  const char* expected_answer;
};

TEST_F(ScanTest, RoutesByExactTemplateAndMarksEveryRowRead) {
  const RouteCase cases[] = {
      {"Hasar", "consultarEstado  ", "hasar:CONSULTARESTADO:p", "hasar-answer"},
      {"", "X", "hasar:X:p", "hasar-answer"},
      {"Hasar   ", "X", "hasar:X:p", "hasar-answer"},
      {"hasar", "X", "", "before"},
      {"Epson", "abrir\t", "epson:ABRIR\t:p", ""},
      {"SAMS", "Y", "epson:Y:p", ""},
      {"Other", "Y", "", "before"},
  };
  for (const auto& c : cases) {
    fake.calls.clear();
    const auto key = table.Insert(c.templ, c.method, "p", 0, "before");
    Pass();
    const auto row = table.Get(key);
    EXPECT_EQ(row.read, 1) << c.templ;
    EXPECT_EQ(row.answer, c.expected_answer) << c.templ << "/" << c.method;
    const std::vector<std::string> expected =
        *c.expected_call ? std::vector<std::string>{c.expected_call} : std::vector<std::string>{};
    EXPECT_EQ(fake.calls, expected) << c.templ << "/" << c.method;
  }
}

TEST_F(ScanTest, HasarMethodWithoutCaseKeepsTheAnswerAsRead) {
  fake.hasar_matches = false;
  const auto key = table.Insert("Hasar", "NOSUCHMETHOD", "", 0, "as written");
  Pass();
  EXPECT_EQ(table.Get(key).read, 1);
  EXPECT_EQ(table.Get(key).answer, "as written");
}

TEST_F(ScanTest, MailRowUnderEpsonIsWrittenOnceWithTheSendersResult) {
  const auto key = table.Insert("Epson", "SendMail  ", "to@x|||||subject||body");
  Pass();
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"mail", "epson:SENDMAIL:to@x|||||subject||body"}));
  EXPECT_EQ(table.Get(key).answer, "Email Sent Successfully");
  EXPECT_EQ(table.Get(key).read, 1);
}

TEST_F(ScanTest, LeadingSpaceMakesAnOrdinaryMethod) {
  table.Insert("Hasar", " SENDMAIL", "x");
  Pass();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"hasar: SENDMAIL:x"}));
}

TEST_F(ScanTest, SmsRowIsSplitIntoItsGroup) {
  const auto key = table.Insert("Hasar", "sendsms", "key|alias|555||");
  fake.hasar_matches = false;
  Pass();
  EXPECT_EQ(fake.last_sms.APIKEY.Trimmed(), "key");
  EXPECT_EQ(fake.last_sms.ALIAS.Trimmed(), "alias");
  EXPECT_EQ(fake.last_sms.TELEFONOMOVIL.Trimmed(), "555");
  EXPECT_TRUE(fake.last_sms.MENSAJE.IsBlank());
  EXPECT_EQ(table.Get(key).answer, "code:0|message:ok");
}

TEST_F(ScanTest, RowsRunInKeyOrderAndOtherReadValuesAreNeverTouched) {
  table.Exec(
      "INSERT INTO Request(CODIGOREQUEST, TEMPLATE, METHOD, PARAMETERS) VALUES (7, '', 'B', '7');"
      "INSERT INTO Request(CODIGOREQUEST, TEMPLATE, METHOD, PARAMETERS) VALUES (5, '', 'A', '5');"
      "INSERT INTO Request(CODIGOREQUEST, TEMPLATE, METHOD, PARAMETERS, READ, ANSWER) "
      "VALUES (6, '', 'C', '6', 2, 'untouched');");
  Pass();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"hasar:A:5", "hasar:B:7"}));
  EXPECT_EQ(table.Get(6).read, 2);
  EXPECT_EQ(table.Get(6).answer, "untouched");
  fake.calls.clear();
  Pass();
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ScanTest, TimerIsOffWhileARowRunsAndOneSecondAfterThePass) {
  fake.frame = &frame;
  Pass();
  EXPECT_EQ(frame.TimerValue(), 100);
  table.Insert("", "A", "");
  Pass();
  EXPECT_EQ(fake.timer_during_call, (std::vector<int>{0}));
  EXPECT_EQ(frame.TimerValue(), 100);
}

TEST_F(ScanTest, LongAnswerIsStoredCutTo4000) {
  fake.hasar_answer = std::string(5000, 'a') + "   ";
  const auto key = table.Insert("", "A", "");
  Pass();
  EXPECT_EQ(table.Get(key).answer, std::string(4000, 'a'));
}

TEST_F(ScanTest, TextsConvertAtTheTableEdge) {
  // "ñ" arrives in the program as one Windows-1252 byte; a character it cannot hold becomes "?";
  // the answer goes back as UTF-8.
  fake.hasar_answer = "Se\xF1or";
  const auto key = table.Insert("", "A", "\xC3\xB1\xE4\xB8\xAD");
  Pass();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"hasar:A:\xF1?"}));
  const auto row = table.Get(key);
  EXPECT_EQ(row.answer, "Se\xC3\xB1or");
  EXPECT_EQ(row.params, "\xC3\xB1\xE4\xB8\xAD");  // the stored row is not rewritten
}

TEST_F(ScanTest, ChangedRowIsReportedAndRunsAgainNextPass) {
  RequestCallees callees = fake.Make();
  callees.DispatchHasarMethod = [&](const std::string&, const std::string&, std::string& answer) {
    fake.calls.push_back("hasar");
    table.Exec("UPDATE Request SET PARAMETERS = 'changed' WHERE CODIGOREQUEST = 1");
    answer = "x";
    return true;
  };
  table.Insert("", "A", "p");
  RequestScan scan(*ThreadRequestAccess(), frame, callees);
  scan.PollRequests();
  EXPECT_EQ(table.Get(1).read, 0);
  bool reported = false;
  for (const auto& line : table.trace) {
    if (line.find("Record Was Not Updated: This record was changed by another station.") !=
        std::string::npos) {
      reported = true;
    }
  }
  EXPECT_TRUE(reported);
  scan.PollRequests();
  EXPECT_EQ(fake.calls.size(), 2u);
}

TEST_F(ScanTest, FailedUpdateKeepsTheAnswerInsteadOfRunningTheRequestAgain) {
  table.Exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON Request BEGIN SELECT RAISE(ABORT, 'disk'); END;");
  const auto key = table.Insert("", "A", "");
  RequestScan scan(*ThreadRequestAccess(), frame, fake.Make());
  scan.PollRequests();
  scan.PollRequests();
  EXPECT_EQ(table.Get(key).read, 0);
  EXPECT_EQ(fake.calls.size(), 1u);
  table.Exec("DROP TRIGGER refuse");
  scan.PollRequests();
  EXPECT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(table.Get(key).read, 1);
  EXPECT_EQ(table.Get(key).answer, "hasar-answer");
}

TEST(FillEmailRequest, FillsPiecesIntoTheirFields) {
  EmailRequest r;
  RequestScan::FillEmailRequest("to@x|||||" + std::string(300, 's') + "|body", r);
  EXPECT_EQ(r.PEMAILTO.Trimmed(), "to@x");
  EXPECT_TRUE(r.PEMAILCC.IsBlank());
  EXPECT_TRUE(r.PEMAILBCC.IsBlank());
  EXPECT_TRUE(r.PEMAILFILELIST.IsBlank());
  EXPECT_TRUE(r.PEMAILEMBEDLIST.IsBlank());
  EXPECT_EQ(r.PEMAILSUBJECT.Value(), std::string(255, 's'));
  EXPECT_EQ(r.PEMAILMESSAGETEXT.Trimmed(), "body");
  EXPECT_TRUE(r.PEMAILMESSAGEHTML.IsBlank());
  EXPECT_EQ(r.PHIDE, 0);
}

TEST(FillEmailRequest, EveryRowReplacesTheLastOne) {
  EmailRequest r;
  RequestScan::FillEmailRequest("a|b|c|d|e|f|g|h|1", r);
  EXPECT_EQ(r.PHIDE, 1);
  RequestScan::FillEmailRequest("", r);
  EXPECT_TRUE(r.PEMAILTO.IsBlank());
  EXPECT_TRUE(r.PEMAILMESSAGEHTML.IsBlank());
  EXPECT_EQ(r.PHIDE, 0);
}

}  // namespace
}  // namespace kvr
