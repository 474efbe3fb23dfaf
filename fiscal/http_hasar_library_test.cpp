/*
 * Drives the HTTP transport to the fiscal printer against a server on the local host that plays a
 * fixed list of steps, and checks both the bytes sent and the text handed back. The usual order
 * is: script the server, put its address on the command line, make the library with short
 * time-outs, call, join the server, then look at what it recorded. A call gives back either the
 * printer's JSON or a text of labels closed by bars, which the tests take apart with Between. The
 * command line and the stop flag belong to the whole process, so one test's settings stay for the
 * next unless it replaces or clears them.
 */
#include "fiscal/http_hasar_library.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/data/json_class.h"
#include "platform/data/text.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/event_runtime.h"
#include "platform/runtime/trace.h"
#include "platform/testing/scripted_http_server.h"
#include "platform/testing/test_http_server.h"
#include "platform/testing/trace_capture.h"

namespace kvr {
namespace {

using Step = ScriptedHttpServer::Step;

// The length is counted in bytes, so a two-byte UTF-8 letter adds 2. With a length given and no
// header asking to close, the client knows where the answer ends and may keep the connection for
// its next request.
std::string HttpAnswer(std::string_view status, std::string_view body,
                       std::string_view type = "application/json") {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Replaces the command line of the whole process. The library follows it even when it was made
// earlier: NoAnswerGivesTheLibraryErrorText points one object first at nothing and then at a
// refusing port. A bare host and port is enough, as the library adds the scheme and the path.
void PointAt(const std::string& address, int debug = 0) {
  SetCommandLine("DireccionIp=" + address + " Messages=1 InDebug=" + std::to_string(debug) +
                 " Progress=1");
}

// The second number is what ends a call to a server that stays silent, so it sets how long the
// silent case takes. The stop test uses its own pair with a larger second number.
const HttpHasarLibrary::Timeouts kShort{2'000, 1'000};

TEST(HttpHasarLibrary, PostsTheCommandAsJsonInUtf8AndReturnsTheAnswer) {
  ScriptedHttpServer server(
      {{Step::kAnswer, HttpAnswer("200 OK", "{\"ConsultarEstado\":{\"n\":\"\xC3\xB1\"}}")}});
  PointAt(server.Address());
  HttpHasarLibrary library(kShort);
  // The program side speaks Windows-1252 and the wire UTF-8: F1 goes out as C3 B1, and C3 B1 in
  // the answer comes back as F1. The literal is cut after \xF1 because a hex escape swallows the
  // hex digits behind it, and the letter a is one. The answer names another command than the one
  // called, which the library passes on as it is.
  EXPECT_EQ(library.Call("CargarDatosCliente",
                         "{\"RazonSocial\":\"Pe\xF1"
                         "a\"}  "),
            "{\"ConsultarEstado\":{\"n\":\"\xF1\"}}");
  server.Join();
  // An assertion that ends the test, because the next line indexes the list and an empty one would
  // be read out of bounds.
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string& request = server.Requests()[0];
  // The 32 characters are the request line (26), its line end (2) and the start of the Host header
  // (4), which pins the default path and the protocol version together.
  EXPECT_EQ(request.substr(0, 32), "POST /fiscal.json HTTP/1.1\r\nHost");
  // Header names have no fixed case in HTTP, so the request is compared in capitals.
  EXPECT_NE(ToUpper(request).find("CONTENT-TYPE: APPLICATION/JSON\r\n"), std::string::npos);
  // Sent as it stands, trailing blanks included.
  EXPECT_EQ(ScriptedHttpServer::Body(request),
            "{\"CargarDatosCliente\":{\"RazonSocial\":\"Pe\xC3\xB1"
            "a\"}  }");
}

TEST(HttpHasarLibrary, EmptyOrBlankParametersSendAnEmptyObject) {
  // Blanks alone count as no parameters and become {}, since the command's name needs a value for
  // the body to be JSON. A tab does not count as blank here; it is among the refused texts further
  // down.
  for (const char* params : {"", "   "}) {
    ScriptedHttpServer server({{Step::kAnswer, HttpAnswer("200 OK", "{}")}});
    PointAt(server.Address());
    HttpHasarLibrary library(kShort);
    library.Call("Cancelar", params);
    server.Join();
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(ScriptedHttpServer::Body(server.Requests()[0]), "{\"Cancelar\":{}}")
        << '"' << params << '"';
  }
}

TEST(HttpHasarLibrary, AValidObjectIsSentByteForByte) {
  // These break if the text is parsed and written again instead of passed through: 1.500 would
  // lose its zeros and the spacing around the colon would go. The brace inside the string "}" must
  // not be taken for the end of the object.
  const char* cases[] = {
      " \t{ \"Descripcion\" : \"Caf\xE9\" ,\"Cantidad\":1.500}\r\n",
      "{\"a\":{\"b\":[1,-2.50e3,true,null,\"}\"]},\"a\":2}",
      "{}",
  };
  for (const char* params : cases) {
    ScriptedHttpServer server({{Step::kAnswer, HttpAnswer("200 OK", "{}")}});
    PointAt(server.Address());
    HttpHasarLibrary library(kShort);
    library.Call("ImprimirItem", params);
    server.Join();
    ASSERT_EQ(server.Requests().size(), 1u) << params;
    // The only change allowed is the character set, so E9 is expected as C3 A9 and the rest as it
    // was given.
    EXPECT_EQ(ScriptedHttpServer::Body(server.Requests()[0]),
              "{\"ImprimirItem\":" + Win1252ToUtf8(params) + "}");
  }
}

TEST(HttpHasarLibrary, ParametersThatAreNotOneJsonObjectAreNotSent) {
  struct Case {
    const char* params;
    const char* why;
  };
  // The parameters are pasted behind the command's name, so the second case would give
  // {"ImprimirItem":{"a":1},"AbrirCajonDinero":{}}, which is valid JSON with a second command in
  // it. Checking the finished body would therefore not catch it; the parameters must be one object
  // by themselves.
  const Case cases[] = {
      {"hola mundo", "plain text"},
      {"{\"a\":1},\"AbrirCajonDinero\":{}", "a second member behind the object"},
      {"{\"a\":1} {\"b\":2}", "two objects"},
      {"{\"a\":1} x", "text behind the object"},
      {"x {\"a\":1}", "text before the object"},
      {"[{\"a\":1}]", "a list"},
      {"\"texto\"", "a string"},
      {"12", "a number"},
      {"{\"a\":", "an object that does not end"},
      {"{'a':1}", "not JSON quotes"},
      {"\t", "a tab is not the empty text"},
  };
  for (const Case& c : cases) {
    // The script is empty because no request is expected, and the list of requests must still be
    // empty after the join.
    ScriptedHttpServer server({});
    PointAt(server.Address());
    HttpHasarLibrary library(kShort);
    const std::string text = library.Call("ImprimirItem", c.params);
    server.Join();
    EXPECT_TRUE(server.Requests().empty()) << c.why;
    // The caller tells an answer from an error by its text, so the error must not read as JSON.
    EXPECT_FALSE(JSONClass().Parse(text)) << text;
    EXPECT_EQ(Between(text, "Error Message:", "|"), HttpHasarLibrary::kNotAnObjectMessage) << c.why;
    EXPECT_EQ(Between(text, "Error Code:", "|"),
              std::to_string(HttpHasarLibrary::kBadParametersCode))
        << c.why;
    EXPECT_EQ(Between(text, "Command", "|"), "ImprimirItem") << c.why;
  }
}

TEST(HttpHasarLibrary, AReplyThatIsNotOneJsonObjectIsALibraryErrorNamingTheStatus) {
  struct Case {
    std::string reply;
    std::string code;     // empty: the reply is the answer
    std::string message;  // the error message, or the answer
  };
  const std::string not_json = "The printer's answer is not JSON (";
  // What decides is the body, not the status: one JSON object is handed back even with a 404 or
  // 500, and anything else is an error even with a 200. The error code is the HTTP status, and the
  // message repeats the status with its reason. A status line without a reason gives "HTTP 503"
  // with no blank before the bracket.
  const Case cases[] = {
      {HttpAnswer("404 Not Found", "<html><body>{no}</body></html>", "text/html"), "404",
       not_json + "HTTP 404 Not Found)"},
      {HttpAnswer("502 Bad Gateway", ""), "502", not_json + "HTTP 502 Bad Gateway)"},
      {HttpAnswer("500 Internal Server Error", ""), "500",
       not_json + "HTTP 500 Internal Server Error)"},
      // A redirect is not followed: the address is the printer.
      {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 5\r\n"
       "\r\nmoved",
       "302", not_json + "HTTP 302 Found)"},
      {"HTTP/1.1 503\r\nContent-Length: 0\r\n\r\n", "503", not_json + "HTTP 503)"},
      // A success is no answer either when nothing of it is the printer's.
      {HttpAnswer("200 OK", "", "application/json"), "200", not_json + "HTTP 200 OK)"},
      {HttpAnswer("200 OK", "<html><body>Hasar</body></html>", "text/html"), "200",
       not_json + "HTTP 200 OK)"},
      {HttpAnswer("200 OK", "fuera de servicio", "text/plain"), "200", not_json + "HTTP 200 OK)"},
      {HttpAnswer("200 OK", "{\"a\":1} {\"b\":2}"), "200", not_json + "HTTP 200 OK)"},
      {HttpAnswer("200 OK", "[{\"a\":1}]"), "200", not_json + "HTTP 200 OK)"},
      // The printer's own error replies stay the answer, whatever the status.
      {HttpAnswer("500 Internal Server Error", "{\"status\":500,\"message\":\"x\"}"), "",
       "{\"status\":500,\"message\":\"x\"}"},
      {HttpAnswer("404 Not Found", " {\"status\":404,\"message\":\"y\"}\n"), "",
       " {\"status\":404,\"message\":\"y\"}\n"},
      // A number past a double's range is a number: the answer is the printer's, as written.
      {HttpAnswer("200 OK", "{\"ConsultarEstado\":{\"Saldo\":1e400}}"), "",
       "{\"ConsultarEstado\":{\"Saldo\":1e400}}"},
  };
  for (const Case& c : cases) {
    ScriptedHttpServer server({{Step::kAnswer, c.reply}});
    PointAt(server.Address());
    HttpHasarLibrary library(kShort);
    const std::string text = library.Call("ConsultarEstado", "");
    server.Join();
    // One request for every reply, so an error status does not make the library try again.
    EXPECT_EQ(server.Requests().size(), 1u) << c.message;
    if (c.code.empty()) {
      EXPECT_EQ(text, c.message);
    } else {
      EXPECT_NE(text.find("ErrorTrap"), std::string::npos) << text;
      EXPECT_EQ(Between(text, "Error Code:", "|"), c.code) << text;
      EXPECT_EQ(Between(text, "Error Message:", "|"), c.message) << text;
    }
  }
}

TEST(HttpHasarLibrary, AnAddressWithASchemeIsUsedAsItStands) {
  ScriptedHttpServer server({{Step::kAnswer, HttpAnswer("200 OK", "{}")}});
  PointAt("http://" + server.Address() + "/other/path");
  HttpHasarLibrary library(kShort);
  library.Call("ConsultarVersion", "");
  server.Join();
  ASSERT_EQ(server.Requests().size(), 1u);
  // The 22 characters end just after "HTTP/". The given path is kept and /fiscal.json is not added
  // to it.
  EXPECT_EQ(server.Requests()[0].substr(0, 22), "POST /other/path HTTP/");
}

// The labels as the answer processing reads them.
void ExpectLibraryError(const std::string& text, const std::string& url, const std::string& host,
                        const std::string& command = "ConsultarEstado") {
  // Code and message differ with the kind of failure, so they need only be filled. URL, host and
  // command must match exactly; the host is expected without its port.
  EXPECT_NE(text.find("ErrorTrap"), std::string::npos) << text;
  EXPECT_NE(Between(text, "Error Code:", "|"), "") << text;
  EXPECT_NE(Between(text, "Error Message:", "|"), "") << text;
  EXPECT_EQ(Between(text, "URL:", "|"), url) << text;
  EXPECT_EQ(Between(text, "Host:", "|"), host) << text;
  EXPECT_EQ(Between(text, "Command", "|"), command) << text;
}

TEST(HttpHasarLibrary, NoAnswerGivesTheLibraryErrorText) {
  // With no address there is nothing to build a URL from, and both the URL and the host stay empty
  // in the error.
  PointAt("");
  HttpHasarLibrary library(kShort);
  ExpectLibraryError(library.Call("ConsultarEstado", ""), "", "");

  const std::string refused = "127.0.0.1:" + std::to_string(TestHttpServer::RefusingPort());
  PointAt(refused);
  ExpectLibraryError(library.Call("ConsultarEstado", ""), "http://" + refused + "/fiscal.json",
                     "127.0.0.1");

  // Two ways to fail after connecting: the server closes without answering, or says nothing until
  // the time-out ends the call. Both must still name the full URL.
  for (Step then : {Step::kDrop, Step::kStaySilent}) {
    ScriptedHttpServer server({{then, ""}});
    PointAt(server.Address());
    HttpHasarLibrary fresh(kShort);
    ExpectLibraryError(fresh.Call("ConsultarEstado", ""),
                       "http://" + server.Address() + "/fiscal.json", "127.0.0.1");
  }
}

TEST(HttpHasarLibrary, OnlyTheQueriesLeaveThePrinterAsItWas) {
  struct Case {
    const char* name;
    bool changes;
  };
  const Case cases[] = {
      {"ConsultarEstado", false},
      {"ConsultarEstadoEspera", false},
      {"ConsultarSubTotal", false},
      {"ConsultarDatosInicializacion", false},
      {"ConsultarVersion", false},
      {"ImprimirItem", true},
      {"AbrirDocumento", true},
      {"CerrarJornadaFiscal", true},
      {"Cancelar", true},
      {"AbrirCajonDinero", true},
      // It prints the last document again.
      {"PedirReimpresion", true},
  };
  // The answer to this question decides how a command travels: the next test shows queries sharing
  // a connection and changing commands getting a new one.
  for (const Case& c : cases) {
    EXPECT_EQ(HttpHasarLibrary::ChangesThePrinter(c.name), c.changes) << c.name;
  }
}

TEST(HttpHasarLibrary, ACommandThatChangesThePrinterIsSentOnceOnAConnectionOfItsOwn) {
  const std::string kept = HttpAnswer("200 OK", "{\"ConsultarEstado\":{}}");
  struct Case {
    std::vector<std::string> commands;
    std::vector<ScriptedHttpServer::Action> script;
    std::vector<int> connections;  // the connection each request arrived on
    bool last_fails;
    const char* why;
  };
  // The numbers follow the order of the requests. In the second case the first query opens
  // connection 1, the two items open 2 and 3, and the last query goes back to 1, so {1, 2, 3, 1}.
  // A repeated item would show up as one more number at the end.
  const Case cases[] = {
      {{"ConsultarEstado", "ConsultarVersion", "ConsultarEstado"},
       {{Step::kAnswer, kept}, {Step::kAnswer, kept}, {Step::kAnswer, kept}},
       {1, 1, 1},
       false,
       "the queries keep the connection"},
      {{"ConsultarEstado", "ImprimirItem", "ImprimirItem", "ConsultarEstado"},
       {{Step::kAnswer, kept}, {Step::kAnswer, kept}, {Step::kAnswer, kept}, {Step::kAnswer, kept}},
       {1, 2, 3, 1},
       false,
       "each changing command on a new connection, the queries on theirs"},
      // Over a kept-alive connection libcurl would take this for a stale connection and send
      // the item again on a new one: two items on the ticket.
      {{"ConsultarEstado", "ImprimirItem"},
       {{Step::kAnswer, kept}, {Step::kDrop, ""}},
       {1, 2},
       true,
       "a printer that drops the connection after reading the item sees it once"},
      {{"PedirReimpresion"}, {{Step::kDrop, ""}}, {1}, true, "a reprint is not repeated either"},
  };
  for (const Case& c : cases) {
    ScriptedHttpServer server(c.script);
    PointAt(server.Address());
    HttpHasarLibrary library(kShort);
    std::string last;
    // One library object makes all the calls, since a connection can only be reused within it.
    // Just the last answer is kept, because that is where a case may fail.
    for (const std::string& command : c.commands) last = library.Call(command, "");
    server.Join();
    EXPECT_EQ(server.Connections(), c.connections) << c.why;
    if (c.last_fails) {
      ExpectLibraryError(last, "http://" + server.Address() + "/fiscal.json", "127.0.0.1",
                         c.commands.back());
      // The error has to tell the operator's side that the command went out once, as the printer
      // may have carried it out before the connection was lost.
      EXPECT_NE(Between(last, "Passed Message:", "|").find("sent once and not repeated"),
                std::string::npos)
          << last;
    } else {
      EXPECT_EQ(last.find("ErrorTrap"), std::string::npos) << last;
    }
  }
}

TEST(HttpHasarLibrary, AStopEndsTheExchangeWithALibraryError) {
  struct Case {
    bool before_sending;
    const char* passed;
    HasarLibrary::Stop stop;
  };
  const Case cases[] = {
      {true, "The command was not sent", HasarLibrary::Stop::BeforeSending},
      {false, "The command had been sent; the printer's answer is unknown",
       HasarLibrary::Stop::AfterSending},
  };
  for (const Case& c : cases) {
    ScriptedHttpServer server({{Step::kStaySilent, ""}});
    PointAt(server.Address());
    // Without the stop the exchange would end at its time-out, with another message.
    HttpHasarLibrary library({2'000, 10'000});
    // Raised before the call, so the library finds the stop already there and the server must
    // record no request.
    if (c.before_sending) EventRuntime::Instance().RequestStopForTest();
    // Waits until the server has the request and only then raises the stop, so the call is certain
    // to be past sending. In the other case the thread ends at once.
    std::thread stopper([&server, &c] {
      if (!c.before_sending && server.WaitForRequests(1)) {
        EventRuntime::Instance().RequestStopForTest();
      }
    });
    const std::string text = library.Call("CerrarJornadaFiscal", "");
    // Joined before the stop is cleared; a thread still running could raise it again afterwards
    // and spoil the next case.
    stopper.join();
    server.Join();
    // The runtime is shared by the whole process, and a stop left standing would end the calls of
    // later cases and tests.
    EventRuntime::Instance().ClearStopForTest();
    EXPECT_EQ(server.Requests().size(), c.before_sending ? 0u : 1u);
    EXPECT_EQ(Between(text, "Error Message:", "|"), HttpHasarLibrary::kStopMessage) << text;
    EXPECT_EQ(Between(text, "Passed Message:", "|"), c.passed) << text;
    EXPECT_EQ(Between(text, "Command", "|"), "CerrarJornadaFiscal") << text;
    EXPECT_NE(Between(text, "Error Code:", "|"), "0") << text;
    EXPECT_EQ(library.LastStop(), c.stop);
    // The next call is told on its own: this one fails without a stop.
    library.Call("ConsultarEstado", "not an object");
    // The parameters are refused before anything is sent, so this call needs no server and cannot
    // run into the time-out.
    EXPECT_EQ(library.LastStop(), HasarLibrary::Stop::None);
  }
}

TEST(HttpHasarLibrary, ABarInsideAValueCannotShiftTheLabels) {
  const std::string text =
      HttpHasarLibrary::LibraryErrorText("ConsultarEstado", 7, "a|b", "c|d", "http://x|y", "h");
  // A bar closes a value, so a raw "a|b" would be read as "a" and the rest would fall between the
  // labels. Written as %7C it stays within its own value.
  EXPECT_EQ(Between(text, "Error Message:", "|"), "a%7Cb");
  EXPECT_EQ(Between(text, "URL:", "|"), "http://x%7Cy");
  EXPECT_EQ(Between(text, "Host:", "|"), "h");
}

// The answer processing reads a document from the first bracket: a message that quotes a
// server must not turn the error into an answer.
TEST(HttpHasarLibrary, ALibraryErrorNeverHoldsAJsonDocument) {
  const std::string text =
      HttpHasarLibrary::LibraryErrorText("ConsultarEstado", 404, "HTTP 404 {\"a\":1}", "[1,2]",
                                         "http://[::1]:80/fiscal.json", "[::1]");
  EXPECT_FALSE(JSONClass().Parse(text)) << text;
  // Only the opening brackets are replaced, { by %7B and [ by %5B, because reading starts at an
  // opening one. The closing ones stay.
  EXPECT_EQ(Between(text, "Error Message:", "|"), "HTTP 404 %7B\"a\":1}");
  EXPECT_EQ(Between(text, "Passed Message:", "|"), "%5B1,2]");
  // The host keeps its brackets, as an IPv6 address is written with them, and the text as a whole
  // must still fail to parse.
  EXPECT_EQ(Between(text, "Host:", "|"), "[::1]");
}

TEST(HttpHasarLibrary, TracesEachExchangeOnlyWhenInDebugIsNotZero) {
  std::vector<std::string> lines;
  testing::TraceCapture capture(lines);
  for (int debug : {0, 1}) {
    // Emptied before each round so that the count below covers one exchange.
    lines.clear();
    ScriptedHttpServer server({{Step::kAnswer, HttpAnswer("200 OK", "{\"A\":1}")}});
    PointAt(server.Address(), debug);
    HttpHasarLibrary library(kShort);
    library.Call("ConsultarEstado", "");
    if (debug == 0) {
      EXPECT_TRUE(lines.empty());
    } else {
      // The request is traced first and the answer second, and both lines hold the body. The test
      // must end here if one is missing, as both are indexed next.
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_NE(lines[0].find("{\"ConsultarEstado\":{}}"), std::string::npos) << lines[0];
      EXPECT_NE(lines[1].find("{\"A\":1}"), std::string::npos) << lines[1];
    }
  }
}

}  // namespace
}  // namespace kvr
