#include "spooler/request_scan.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <optional>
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
  // One entry per call, in call order. Printer entries carry method and parameters, as in
  // "hasar:X:p"; mail and SMS entries are the bare word, and their content is in last_email and
  // last_sms.
  std::vector<std::string> calls;
  // False plays a method for which the Hasar dispatcher has no case: the answer is left alone and
  // the call returns false.
  bool hasar_matches = true;
  std::string hasar_answer = "hasar-answer";
  // While this is null no timer values are recorded; a test that sets it gets one sample per call
  // in timer_during_call.
  Window* frame = nullptr;
  std::vector<int> timer_during_call;
  EmailRequest last_email;
  SmsRequest last_sms;

  // The lambdas hold a pointer to this object, so it must outlive each scan built from them. They
  // read hasar_matches and hasar_answer at call time, so a test may still change these after
  // Make().
  RequestCallees Make() {
    RequestCallees c;
    c.DispatchHasarMethod = [this](const std::string& method, const std::string& params,
                                   std::optional<std::string>& answer) {
      Note("hasar:" + method + ":" + params);
      if (hasar_matches) answer = hasar_answer;
      return hasar_matches;
    };
    c.CheckFiscalEpson = [this](const std::string& method, const std::string& params) {
      Note("epson:" + method + ":" + params);
      // An empty string is still an answer: an Epson row that held "before" ends with an empty
      // ANSWER, unlike an unrouted row, which keeps its text.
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
    // Sampled inside the call, because by the time the pass returns the timer has been set again.
    if (frame != nullptr) timer_during_call.push_back(frame->TimerValue());
  }
};

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(table.Open(), FileResult::Ok); }
  void Pass() {
    // The scan dies with this function, and its kept write-backs with it. Whatever a second Pass()
    // knows about a row comes from the table.
    RequestScan scan(*RequestTableAccess(), frame, fake.Make());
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
  // Trailing spaces of the template do not count but its case does: "Hasar   " is routed, "hasar"
  // is not, and an empty template goes to Hasar. The method is upper-cased and loses trailing
  // spaces, but not a tab. Rows that match no template are marked read too, with "before" left in
  // place.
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
    // An uncalled case must compare with an empty list, not with a list holding one empty string.
    const std::vector<std::string> expected =
        *c.expected_call ? std::vector<std::string>{c.expected_call} : std::vector<std::string>{};
    EXPECT_EQ(fake.calls, expected) << c.templ << "/" << c.method;
  }
}

TEST_F(ScanTest, HasarMethodWithoutCaseKeepsTheAnswerAsRead) {
  fake.hasar_matches = false;
  const auto key = table.Insert("Hasar", "NOSUCHMETHOD", "", 0, "as written");
  Pass();
  // READ becomes 1 although nothing was carried out; otherwise an unknown method would come up
  // again on each tick.
  EXPECT_EQ(table.Get(key).read, 1);
  EXPECT_EQ(table.Get(key).answer, "as written");
}

TEST_F(ScanTest, MailRowUnderEpsonIsWrittenOnceWithTheSendersResult) {
  const auto key = table.Insert("Epson", "SendMail  ", "to@x|||||subject||body");
  Pass();
  // A mail row under Epson makes two calls: the sender first, then the Epson check with the same
  // method and parameters. The check returns an empty string, yet the stored answer stays the
  // sender's.
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"mail", "epson:SENDMAIL:to@x|||||subject||body"}));
  EXPECT_EQ(table.Get(key).answer, "Email Sent Successfully");
  EXPECT_EQ(table.Get(key).read, 1);
}

TEST_F(ScanTest, LeadingSpaceMakesAnOrdinaryMethod) {
  table.Insert("Hasar", " SENDMAIL", "x");
  Pass();
  // Blanks are cut at the end of a method, not at its start, so " SENDMAIL" differs from
  // "SENDMAIL" and goes to the Hasar dispatcher with its space.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"hasar: SENDMAIL:x"}));
}

TEST_F(ScanTest, SmsRowIsSplitIntoItsGroup) {
  // Splitting at each bar gives "key", "alias", "555" and then an empty piece, which leaves
  // MENSAJE blank.
  const auto key = table.Insert("Hasar", "sendsms", "key|alias|555||");
  // With no Hasar case matching, the sender is the one source left for this row's answer.
  fake.hasar_matches = false;
  Pass();
  EXPECT_EQ(fake.last_sms.APIKEY.Trimmed(), "key");
  EXPECT_EQ(fake.last_sms.ALIAS.Trimmed(), "alias");
  EXPECT_EQ(fake.last_sms.TELEFONOMOVIL.Trimmed(), "555");
  EXPECT_TRUE(fake.last_sms.MENSAJE.IsBlank());
  EXPECT_EQ(table.Get(key).answer, "code:0|message:ok");
}

TEST_F(ScanTest, RowsRunInKeyOrderAndOtherReadValuesAreNeverTouched) {
  // Key 7 is inserted before key 5 so that insertion order and key order differ. Key 6 has READ =
  // 2, which is neither unread nor the scan's own mark, and lies between the two rows that run.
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
  // Both rows now have READ = 1, so a second pass finds nothing to do.
  Pass();
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ScanTest, TimerIsOffWhileARowRunsAndOneSecondAfterThePass) {
  fake.frame = &frame;
  // A pass over an empty table must leave the timer running as well, or no later tick would come
  // to find new rows.
  Pass();
  EXPECT_EQ(frame.TimerValue(), 100);
  table.Insert("", "A", "");
  Pass();
  EXPECT_EQ(fake.timer_during_call, (std::vector<int>{0}));
  EXPECT_EQ(frame.TimerValue(), 100);
}

TEST_F(ScanTest, LongAnswerIsStoredCutTo4000) {
  // The answer has 5003 characters. The cut at 4000 falls inside the run of "a", so the three
  // spaces are lost with the rest.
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
  // The five stored bytes are two characters, one of two bytes and one of three, so the callee
  // receives just two bytes.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"hasar:A:\xF1?"}));
  const auto row = table.Get(key);
  EXPECT_EQ(row.answer, "Se\xC3\xB1or");
  EXPECT_EQ(row.params, "\xC3\xB1\xE4\xB8\xAD");  // the stored row is not rewritten
}

TEST_F(ScanTest, ChangedRowIsReportedAndRunsAgainNextPass) {
  RequestCallees callees = fake.Make();
  callees.DispatchHasarMethod = [&](const std::string&, const std::string&,
                                    std::optional<std::string>& answer) {
    fake.calls.push_back("hasar");
    // The change lands between the reading of the row and its write-back, as another station's
    // would. Key 1 is the first row of a newly made table.
    table.Exec("UPDATE Request SET PARAMETERS = 'changed' WHERE CODIGOREQUEST = 1");
    answer = "x";
    return true;
  };
  table.Insert("", "A", "p");
  RequestScan scan(*RequestTableAccess(), frame, callees);
  scan.PollRequests();
  // The answer "x" belongs to the old parameters, so it is not stored and the row stays unread for
  // the next pass. This differs from a failed write, whose answer is kept and whose request is not
  // carried out again.
  EXPECT_EQ(table.Get(1).read, 0);
  bool reported = false;
  for (const auto& line : table.trace) {
    if (line.find("Record Was Not Updated: This record was changed by another station.") !=
        std::string::npos) {
      reported = true;
    }
  }
  EXPECT_TRUE(reported);
  // This time the callee writes the value that is already there.
  scan.PollRequests();
  EXPECT_EQ(fake.calls.size(), 2u);
}

TEST_F(ScanTest, FailedUpdateKeepsTheAnswerInsteadOfRunningTheRequestAgain) {
  // The trigger aborts each UPDATE on the table, so marking the row read without its answer fails
  // as well and the scan has to keep the answer in memory.
  table.Exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON Request BEGIN SELECT RAISE(ABORT, 'disk'); END;");
  const auto key = table.Insert("", "A", "");
  // One scan for all three passes: the kept answer is a member of it, and a new scan would carry
  // the request out again.
  RequestScan scan(*RequestTableAccess(), frame, fake.Make());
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

// The search is case-sensitive, and two messages differ in case alone: "Record Was Not Updated" is
// traced for a row changed by someone else, "Record was not updated" for a write that failed.
bool Traced(const TempTable& t, const std::string& text) {
  for (const auto& line : t.trace) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

std::size_t TraceCount(const TempTable& t, const std::string& text) {
  std::size_t n = 0;
  // Each line adds 0 or 1, so a line that holds the text twice counts once.
  for (const auto& line : t.trace) n += line.find(text) != std::string::npos;
  return n;
}

// A writer's own table, answers refused in the ways SQLite lets a writer refuse them.
class RefusingTableTest : public ScanTest {
 protected:
  // Opening is left to Make(), because the writer's table has to exist first: the spooler's own
  // CREATE TABLE IF NOT EXISTS then leaves it as it is.
  void SetUp() override {}
  void Make(const std::string& answer_column, const std::string& trigger) {
    table.Exec(
        "CREATE TABLE Request (CODIGOREQUEST INTEGER PRIMARY KEY, TEMPLATE TEXT, METHOD "
        "TEXT, PARAMETERS TEXT, READ INTEGER, ANSWER " +
        answer_column +
        ");"
        "CREATE INDEX RequestUnread ON Request(CODIGOREQUEST) WHERE READ = 0;" +
        trigger);
    // A failing ASSERT here ends Make() but not the test that called it.
    ASSERT_EQ(table.Open(), FileResult::Ok);
  }
};

TEST_F(RefusingTableTest, ARowRefusedWithItsAnswerIsMarkedReadWithoutItAndTheAnswerTraced) {
  struct Refusal {
    const char* why;
    const char* answer_column;
    const char* trigger;
  };
  // Each refusal hits a changed ANSWER but lets an UPDATE of READ alone through, which is what
  // makes the second attempt succeed. "pendiente" passes the CHECK and "hasar-answer" does not.
  // The last trigger raises no error at all: it shows just as zero changed rows.
  const Refusal refusals[] = {
      {"a CHECK", "TEXT CHECK (ANSWER NOT LIKE 'hasar%')", ""},
      {"a trigger that aborts", "TEXT",
       "CREATE TRIGGER R BEFORE UPDATE OF ANSWER ON Request WHEN NEW.ANSWER <> OLD.ANSWER "
       "BEGIN SELECT RAISE(ABORT, 'no'); END;"},
      {"a trigger that rolls back", "TEXT",
       "CREATE TRIGGER R BEFORE UPDATE OF ANSWER ON Request WHEN NEW.ANSWER <> OLD.ANSWER "
       "BEGIN SELECT RAISE(ROLLBACK, 'no'); END;"},
      {"a trigger that drops the change", "TEXT",
       "CREATE TRIGGER R BEFORE UPDATE OF ANSWER ON Request WHEN NEW.ANSWER <> OLD.ANSWER "
       "BEGIN SELECT RAISE(IGNORE); END;"},
  };
  for (const auto& r : refusals) {
    table.Reconnect();
    // The main file goes together with its write-ahead log and shared-memory file, so that nothing
    // of the previous case's table can reach the next one.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(table.file.string() + suffix);
    }
    table.trace.clear();
    fake.calls.clear();
    Make(r.answer_column, r.trigger);
    const auto key = table.Insert("", "A", "p", 0, "pendiente");
    Pass();
    // This pass runs on a new scan with no memory of the row, so a single call in total shows that
    // READ = 1 really was stored.
    Pass();
    EXPECT_EQ(fake.calls.size(), 1u) << r.why;
    EXPECT_EQ(table.Get(key).read, 1) << r.why;
    EXPECT_EQ(table.Get(key).answer, "pendiente") << r.why;
    EXPECT_TRUE(Traced(table, ": row " + std::to_string(key) + " refused its answer (")) << r.why;
    EXPECT_TRUE(Traced(table, "it is marked read without it. The answer was: hasar-answer"))
        << r.why;
    EXPECT_FALSE(Traced(table, "Record was not updated")) << r.why;
    // Closed here so that the next case can remove the files and have Make() open a table of its
    // own.
    table.Close();
  }
}

TEST_F(ScanTest, AKeptAnswerBelongsToItsRequestNotToItsKey) {
  table.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON Request BEGIN SELECT RAISE(ABORT, 'x'); END;");
  const auto key = table.Insert("", "A", "first");
  RequestScan scan(*RequestTableAccess(), frame, fake.Make());
  // The call is made but its write-back is aborted, so the scan now keeps an answer for this key
  // and the request "first".
  scan.PollRequests();
  // Deleted, and another request inserted under the same key.
  table.Exec("DELETE FROM Request; DROP TRIGGER refuse;");
  // The key is given explicitly, since AUTOINCREMENT does not hand out a deleted key again.
  table.Exec("INSERT INTO Request(CODIGOREQUEST, TEMPLATE, METHOD, PARAMETERS) VALUES (" +
             std::to_string(key) + ", '', 'A', 'second')");
  scan.PollRequests();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"hasar:A:first", "hasar:A:second"}));
  EXPECT_EQ(table.Get(key).read, 1);
}

TEST_F(ScanTest, AFailingWriteBackIsToldWhenItStartsWhenItsTextChangesAndWhenItEnds) {
  table.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON Request BEGIN SELECT RAISE(ABORT, 'x'); END;");
  const auto key = table.Insert("", "A", "");
  RequestScan scan(*RequestTableAccess(), frame, fake.Make());
  // Three failures with the same text give one trace line, not one per tick.
  for (int pass = 0; pass < 3; ++pass) scan.PollRequests();
  EXPECT_EQ(TraceCount(table, "Record was not updated"), 1u);
  // Another cause: the change is dropped without an error.
  table.Exec(
      "DROP TRIGGER refuse;"
      "CREATE TRIGGER refuse BEFORE UPDATE ON Request BEGIN SELECT RAISE(IGNORE); END;");
  scan.PollRequests();
  scan.PollRequests();
  EXPECT_EQ(TraceCount(table, "Record was not updated"), 2u);
  EXPECT_TRUE(Traced(table, "(0 rows changed instead of 1)"));
  table.Exec("DROP TRIGGER refuse");
  // The kept answer is written in this pass, but the end of the failure is not announced yet.
  scan.PollRequests();
  EXPECT_EQ(table.Get(key).read, 1);
  EXPECT_FALSE(Traced(table, "rows are written back again"));
  // The pass after the last failed one says how long it lasted.
  scan.PollRequests();
  // Three passes failed on the abort and two on the dropped change, 3 + 2 = 5; the pass that wrote
  // the row is not counted.
  EXPECT_EQ(TraceCount(table, "rows are written back again; the failure lasted 5 passes."), 1u);
  scan.PollRequests();
  EXPECT_EQ(TraceCount(table, "Record was not updated"), 2u);
  EXPECT_EQ(TraceCount(table, "rows are written back again"), 1u);
  // Eight passes in all, and the request was carried out in the first of them alone.
  EXPECT_EQ(fake.calls.size(), 1u);
}

TEST_F(ScanTest, KeptWriteBacksAreTriedOnceMoreBeforeTheEnd) {
  struct Case {
    const char* why;
    const char* before_end;  // what the writer does before the end
    bool written;
  };
  // The last case drops the trigger before taking the write lock, so the lock is the one thing
  // that can stop the write. BEGIN IMMEDIATE takes it at once, without waiting for a first change.
  const Case cases[] = {
      {"the table takes it now", "DROP TRIGGER refuse", true},
      {"the table still refuses it", "", false},
      // A writer holding its write lock past the limit: the end does not wait for it.
      {"the writer holds the table", "DROP TRIGGER refuse; BEGIN IMMEDIATE", false},
  };
  for (const auto& c : cases) {
    table.Exec("DELETE FROM Request");
    table.trace.clear();
    table.Exec(
        "CREATE TRIGGER refuse BEFORE UPDATE ON Request BEGIN SELECT RAISE(ABORT, 'x'); END;");
    const auto key = table.Insert("", "A", "");
    {
      RequestScan scan(*RequestTableAccess(), frame, fake.Make());
      scan.PollRequests();
      // Without this the case would prove nothing: there must be a kept answer for the end to
      // write.
      ASSERT_EQ(table.Get(key).read, 0) << c.why;
      if (*c.before_end) table.Exec(c.before_end);
      scan.WriteKeptAnswers(std::chrono::milliseconds(200));
    }
    // ROLLBACK is an error outside a transaction, so it is sent just for the case that began one.
    // IF EXISTS is needed because two cases have already dropped the trigger.
    table.Exec(std::string(c.before_end).find("BEGIN") != std::string::npos
                   ? "ROLLBACK; DROP TRIGGER IF EXISTS refuse"
                   : "DROP TRIGGER IF EXISTS refuse");
    EXPECT_EQ(table.Get(key).read, c.written ? 1 : 0) << c.why;
    // The answer is traced exactly when it was not written, since the trace is then its last
    // record.
    EXPECT_EQ(Traced(table, ": row " + std::to_string(key) +
                                " could not be written back before the end; its answer was: "
                                "hasar-answer"),
              !c.written)
        << c.why;
  }
}

// Every stored value of a row in SQLite's own spelling (storage class and bytes).
std::string Stored(TempTable& t, std::int64_t key) {
  // quote() keeps the number 12 apart from the text '12' and a BLOB apart from text, and turns
  // NULL into a word, so one NULL does not make the whole result NULL. READ is left out because
  // the scan changes it. ANSWER comes last so that a test can cut it off at the last bar; test
  // answers must therefore contain no bar.
  return t.Scalar(
      "SELECT quote(TEMPLATE) || '|' || quote(METHOD) || '|' || quote(PARAMETERS) || '|' || "
      "quote(ANSWER) FROM Request WHERE CODIGOREQUEST = " +
      std::to_string(key));
}

struct StoredCase {
  const char* why;
  const char* values;         // TEMPLATE, METHOD, PARAMETERS, ANSWER as SQL literals
  const char* expected_call;  // empty: nothing is called
  bool answer_kept;           // the stored answer stays as the writer left it
};

// A writer that declares no column types can store anything anywhere.
class UntypedScanTest : public ScanTest {
 protected:
  void SetUp() override {
    // Made before the base class opens the table, which then finds it and leaves it alone. Columns
    // without a declared type convert nothing, so a value keeps the storage class it was inserted
    // with.
    table.Exec(
        "CREATE TABLE Request (CODIGOREQUEST INTEGER PRIMARY KEY, TEMPLATE, METHOD, PARAMETERS, "
        "READ, ANSWER);"
        "CREATE INDEX RequestUnread ON Request(CODIGOREQUEST) WHERE READ = 0;");
    ScanTest::SetUp();
  }
};

TEST_F(UntypedScanTest, AnyStorageClassIsReadAsTextAndTheRowRunsOnce) {
  const StoredCase cases[] = {
      {"a BLOB method", "'', X'434F4E53', 'p', ''", "hasar:CONS:p", false},
      {"an empty BLOB", "'', 'A', X'', ''", "hasar:A:", false},
      {"a BLOB answer", "'', 'A', X'7B7D', X'6F6C64'", "hasar:A:{}", false},
      {"a BLOB template", "X'4861736172', 'A', 'p', ''", "hasar:A:p", false},
      {"a BLOB holds the writer's UTF-8", "'', 'A', X'C3B1', ''", "hasar:A:\xF1", false},
      {"an integer", "'', 'A', 12, NULL", "hasar:A:12", false},
      {"a real", "'', 'A', 1.5, ''", "hasar:A:1.5", false},
      {"NULL", "NULL, 'A', NULL, ''", "hasar:A:", false},
      {"unrouted, its BLOB answer kept", "'Other', 'A', X'00FF', X'E697A5'", "", true},
      {"unrouted, its NULL answer kept", "'Other', 'A', 'p', NULL", "", true},
      {"unrouted, its answer outside Windows-1252 kept",
       "'Other', 'A', '\xE6\x97\xA5', '\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE2\x9C\x93 keep'", "",
       true},
      {"no case matched, answer kept", "'', 'NOCASE', X'01', X'E29C93'", "hasar:NOCASE:\x01", true},
  };
  RequestCallees callees = fake.Make();
  // Copied before the member is replaced; calling the member from inside its own replacement would
  // recurse without end.
  auto dispatch = callees.DispatchHasarMethod;
  callees.DispatchHasarMethod = [&](const std::string& method, const std::string& params,
                                    std::optional<std::string>& answer) {
    const bool matched = dispatch(method, params, answer);
    // For NOCASE the inner fake has already set an answer when false is returned. The row must
    // keep its stored answer all the same, so an answer counts only together with a match.
    return matched && method != "NOCASE";
  };
  RequestScan scan(*RequestTableAccess(), frame, callees);
  for (const auto& c : cases) {
    fake.calls.clear();
    table.Exec(std::string("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS, ANSWER, READ) ") +
               "VALUES (" + c.values + ", 0)");
    // Rows are not deleted in this loop, so the highest key is the row just inserted.
    const auto key = std::stoll(table.Scalar("SELECT max(CODIGOREQUEST) FROM Request"));
    const std::string before = Stored(table, key);
    scan.PollRequests();
    // The second pass would call again if the first had failed to recognise the row as its own and
    // left it unread.
    scan.PollRequests();
    const std::vector<std::string> expected =
        *c.expected_call ? std::vector<std::string>{c.expected_call} : std::vector<std::string>{};
    EXPECT_EQ(fake.calls, expected) << c.why;
    EXPECT_EQ(table.Get(key).read, 1) << c.why;
    const std::string after = Stored(table, key);
    // Everything but the answer stays byte for byte; the answer too when the program set none.
    const std::string kept = before.substr(0, before.rfind('|'));
    EXPECT_EQ(after.substr(0, after.rfind('|')), kept) << c.why;
    if (c.answer_kept) {
      EXPECT_EQ(after, before) << c.why;
    }
  }
  // The streamed part is evaluated only when the check fails, and then the trace holds at least
  // the line that was found.
  EXPECT_FALSE(Traced(table, "Record Was Not Updated")) << table.trace.back();
}

TEST_F(UntypedScanTest, AChangeOfAnyRequestValueIsNoticedInItsOwnStorageClass) {
  struct Change {
    const char* why;
    const char* sql;
    bool noticed;
  };
  // Each statement runs while the row is being worked on. The substr case keeps the length at
  // 20000 and alters just the last byte, so comparing lengths or the front of the text would miss
  // it. The two casts keep the characters and change the storage class, which counts as a change.
  const Change changes[] = {
      {"the same bytes as a BLOB", "UPDATE Request SET PARAMETERS = CAST(PARAMETERS AS BLOB)",
       true},
      {"the number as text", "UPDATE Request SET METHOD = CAST(METHOD AS TEXT)", true},
      {"a byte beyond what the program reads",
       "UPDATE Request SET PARAMETERS = substr(PARAMETERS, 1, 19999) || 'q'", true},
      {"a trailing space", "UPDATE Request SET METHOD = METHOD || ' '", true},
      {"the same value written again", "UPDATE Request SET PARAMETERS = PARAMETERS", false},
      // READ and ANSWER are the spooler's: a writer's mark on them does not make a new request.
      {"the writer marks the answer", "UPDATE Request SET ANSWER = 'pendiente'", false},
      {"the writer marks the row read", "UPDATE Request SET READ = 2", false},
  };
  for (const auto& c : changes) {
    table.Exec("DELETE FROM Request");
    // METHOD and ANSWER are stored as the number 7, so that a cast to text really changes the
    // class of METHOD and an untouched answer reads back as "7".
    table.Exec("INSERT INTO Request(TEMPLATE, METHOD, PARAMETERS, READ, ANSWER) VALUES ('', 7, " +
               std::string("'") + std::string(20000, 'p') + "', 0, 7)");
    const auto key = std::stoll(table.Scalar("SELECT max(CODIGOREQUEST) FROM Request"));
    RequestCallees callees = fake.Make();
    callees.DispatchHasarMethod = [&](const std::string&, const std::string&,
                                      std::optional<std::string>& answer) {
      table.Exec(c.sql);
      answer = "x";
      return true;
    };
    table.trace.clear();
    RequestScan scan(*RequestTableAccess(), frame, callees);
    scan.PollRequests();
    // A noticed change leaves the row unread with its old answer. Otherwise the write-back goes
    // over the writer's marks: "pendiente" becomes "x" and READ = 2 becomes 1.
    EXPECT_EQ(table.Get(key).read, c.noticed ? 0 : 1) << c.why;
    EXPECT_EQ(table.Get(key).answer, c.noticed ? "7" : "x") << c.why;
    EXPECT_EQ(Traced(table, "Record Was Not Updated: This record was changed by another station."),
              c.noticed)
        << c.why;
  }
}

// Clears a stop made for a test, whatever the test's outcome.
struct StopForTest {
  // The runtime is one instance for the whole process, so a stop left pending would keep the
  // passes of later tests from starting any row.
  StopForTest() { EventRuntime::Instance().RequestStopForTest(); }
  ~StopForTest() { EventRuntime::Instance().ClearStopForTest(); }
};

TEST_F(ScanTest, APendingStopEndsThePassAfterTheRowInFlight) {
  const auto first = table.Insert("", "A", "1");
  const auto second = table.Insert("", "A", "2");
  const auto third = table.Insert("", "A", "3");
  // The optional lets the stop begin inside a callee and end at reset(), or at the end of the test
  // if that is not reached. It is filled with emplace because a temporary would clear the stop on
  // its own destruction.
  std::optional<StopForTest> stop;
  RequestCallees callees = fake.Make();
  auto dispatch = callees.DispatchHasarMethod;
  callees.DispatchHasarMethod = [&](const std::string& method, const std::string& params,
                                    std::optional<std::string>& answer) {
    // The signal arrives while the first row is at the printer.
    if (params == "1") stop.emplace();
    return dispatch(method, params, answer);
  };
  RequestScan scan(*RequestTableAccess(), frame, callees);
  scan.PollRequests();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"hasar:A:1"}));
  // The row in flight is finished and written back although the stop is already pending; the rows
  // behind it are left for later.
  EXPECT_EQ(table.Get(first).read, 1);
  EXPECT_EQ(table.Get(second).read, 0);
  // The timer is set again even when the pass ends early.
  EXPECT_EQ(frame.TimerValue(), 100);
  // Still pending: the next pass starts nothing.
  scan.PollRequests();
  EXPECT_EQ(fake.calls.size(), 1u);
  stop.reset();
  scan.PollRequests();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"hasar:A:1", "hasar:A:2", "hasar:A:3"}));
  EXPECT_EQ(table.Get(third).read, 1);
}

// A stop that cut a request short where it cannot have reached its peer leaves the row as the
// writer stored it; the pass ends there, and a later pass carries the row out.
TEST_F(ScanTest, ARowAStopKeptFromItsPeerStaysUnreadAndRunsLater) {
  struct Case {
    const char* templ;
    const char* method;
    const char* call;
    const char* answer;
  };
  const Case cases[] = {
      {"Hasar", "IMPRIMIRITEM", "hasar:IMPRIMIRITEM:p", "hasar-answer"},
      {"", "SENDMAIL", "mail", "Email Sent Successfully"},
      {"Epson", "SENDSMS", "sms", "code:0|message:ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    fake.calls.clear();
    const auto key = table.Insert(c.templ, c.method, "p", 0, "as written");
    // A second unread row shows that the pass ends at the cut request instead of moving on to the
    // next key.
    const auto next = table.Insert("", "NEXT", "", 0, "");
    std::optional<StopForTest> stop;
    RequestCallees cut = fake.Make();
    // An empty optional is how a callee reports that it has no result because the stop came first.
    auto kept = [&stop] {
      stop.emplace();
      return std::optional<std::string>();
    };
    cut.DispatchHasarMethod = [&](const std::string& method, const std::string& params,
                                  std::optional<std::string>& answer) {
      fake.Note(std::string("hasar:").append(method).append(":").append(params));
      answer = kept();
      // True with an empty answer means the method has a case but got no result. False would say
      // that there is no such method, a different outcome from the one tested here.
      return true;
    };
    cut.SendEmailSpooler = [&](const EmailRequest&) {
      fake.Note("mail");
      return kept();
    };
    cut.SendSMSSpooler = [&](const SmsRequest&) {
      fake.Note("sms");
      return kept();
    };
    // This scan is gone after the statement, so the later Pass() can learn of the row from the
    // table alone.
    RequestScan(*RequestTableAccess(), frame, cut).PollRequests();
    EXPECT_EQ(fake.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(table.Get(key).read, 0);
    EXPECT_EQ(table.Get(key).answer, "as written");
    EXPECT_EQ(table.Get(next).read, 0);
    stop.reset();
    fake.calls.clear();
    Pass();
    // Only the first call is compared, since this pass goes on to run the NEXT row as well.
    EXPECT_EQ(fake.calls.front(), c.call);
    EXPECT_EQ(table.Get(key).read, 1);
    EXPECT_EQ(table.Get(key).answer, c.answer);
    EXPECT_EQ(table.Get(next).read, 1);
  }
}

// Builds a complete table file with one unread row through a connection of its own, so it can be
// prepared under another name while the spooler has its table open. It returns void because
// ASSERT_EQ needs that.
void MakeTable(const std::filesystem::path& file, const std::string& method) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const std::string sql =
      "CREATE TABLE Request (CODIGOREQUEST INTEGER PRIMARY KEY AUTOINCREMENT, TEMPLATE TEXT NOT "
      "NULL DEFAULT '', METHOD TEXT NOT NULL DEFAULT '', PARAMETERS TEXT NOT NULL DEFAULT '', "
      "READ INTEGER NOT NULL DEFAULT 0, ANSWER TEXT NOT NULL DEFAULT '');"
      "CREATE INDEX RequestUnread ON Request(CODIGOREQUEST) WHERE READ = 0;"
      "INSERT INTO Request(METHOD) VALUES ('" +
      method + "');";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST_F(ScanTest, ATableFileDeletedOrReplacedIsOpenedAgain) {
  table.Insert("", "OLD", "");
  Pass();
  // Deleted: the next pass opens the name again, which creates the table anew.
  table.Reconnect();
  // All three files go, so the table created by the next pass starts with nothing from the old
  // one.
  for (const char* suffix : {"-wal", "-shm", ""}) {
    std::filesystem::remove(table.file.string() + suffix);
  }
  Pass();
  EXPECT_TRUE(Traced(table, table.file.string() + " was deleted: the table is opened again."));
  table.Insert("", "AFTERDELETE", "");
  Pass();
  // Replaced by a rename: the rows of the new file run.
  table.Reconnect();
  const auto next = table.dir / "next.tps";
  MakeTable(next, "RENAMED");
  // Moves the log's content into the old main file and empties the log, so that no old pages wait
  // beside the name when the new file takes it over.
  table.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  table.Reconnect();
  // The rename swaps the file in one step, so the name is not missing in between and the trace
  // speaks of another file, not of a deleted one.
  std::filesystem::rename(next, table.file);
  Pass();
  EXPECT_TRUE(
      Traced(table, table.file.string() + " now names another file: the table is opened again."));
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"hasar:OLD:", "hasar:AFTERDELETE:", "hasar:RENAMED:"}));
  // Key 1 was also the key of the first OLD row; the method checked next shows that this one comes
  // from the new file.
  EXPECT_EQ(table.Get(1).read, 1);
  EXPECT_EQ(table.Get(1).method, "RENAMED");
  EXPECT_EQ(fake.calls.size(), 3u);
}

TEST_F(ScanTest, ATableDeletedWithoutItsJournalComesBackEmpty) {
  table.Insert("", "OLD", "");
  Pass();
  table.Reconnect();
  // Only the main file is removed here, in contrast to the test above, so a log left beside it
  // could otherwise bring old rows into the new table.
  std::filesystem::remove(table.file);
  Pass();
  EXPECT_TRUE(Traced(table, table.file.string() + " was deleted: the table is opened again."));
  // The journal left beside the old file went with it: the old rows do not come back.
  EXPECT_EQ(table.Scalar("SELECT count(*) FROM Request"), "0");
  table.Insert("", "NEW", "");
  Pass();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"hasar:OLD:", "hasar:NEW:"}));
}

TEST(FillEmailRequest, FillsPiecesIntoTheirFields) {
  EmailRequest r;
  // Five bars after the address leave pieces two to five empty, so the 300 letters are piece six,
  // the subject, and are cut to 255. The missing pieces eight and nine give a blank HTML text and
  // PHIDE 0.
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
  // The scan uses one group for all its rows, so an empty text must also clear the fields and the
  // flag the previous row filled in.
  RequestScan::FillEmailRequest("", r);
  EXPECT_TRUE(r.PEMAILTO.IsBlank());
  EXPECT_TRUE(r.PEMAILMESSAGEHTML.IsBlank());
  EXPECT_EQ(r.PHIDE, 0);
}

}  // namespace
}  // namespace kvr
