/*
 * Checks, by tables of cases, the pure steps of an SMS exchange: judging the host setting,
 * building the URL of the GET, and reading the reply. The reply is tested twice, once for the
 * answer text and once for the status line that text falls back on. The cases share no state and
 * need neither a network nor a settings file, so a row can be added or moved alone. A mismatch
 * prints the case's name or input, and the loop goes on to the next row.
 */
#include "spooler/sms_gateway.h"

#include <gtest/gtest.h>

#include <string>

namespace kvr {
namespace {

// Both values hang on exact delimiters. The message ends at a quote, a comma and a quote, so in
// {"code":200,"message":"Enviado"} the closing brace after the quote leaves it empty. The code
// ends at the first ,"message after it, so it takes in whatever members stand between, and it is
// empty when the message comes first. The status line steps in only for an empty code and a status
// outside 200 to 299, and then it replaces both values, even a message that was found.
TEST(SmsReplyAnswer, ReadsCodeAndMessageBetweenTheirDelimiters) {
  struct Case {
    const char* name;
    std::string reply;
    std::string answer;
  };
  const Case cases[] = {
      {"code, then message, then more members",
       R"({"code":200,"message":"Mensaje enviado","id":"A1"})", "code:200|message:Mensaje enviado"},
      {"message is the last member", R"({"code":200,"message":"Enviado"})", "code:200|message:"},
      {"members between code and message run into the code",
       R"({"code":200,"status":"ok","message":"x","id":1})", R"(code:200,"status":"ok"|message:x)"},
      {"no message after the code", R"({"message":"x","id":1,"code":200})", "code:|message:x"},
      {"no code and no message", R"({"status":"ok"})", "code:|message:"},
      {"empty reply", "", "code:|message:"},
      {"escapes stay as they are", R"({"code":1,"message":"a\"b \u00e9\n","x":1})",
       R"(code:1|message:a\"b \u00e9\n)"},
      {"the search is case-sensitive", R"({"Code":1,"Message":"x","a":1})", "code:|message:"},
      {"blanks between the parts hide both", R"({"code": 1, "message": "x", "a": 1})",
       "code:|message:"},
      {"the first occurrence counts", R"({"errcode":7,"message":"a","code":8,"message":"b","z":0})",
       "code:7|message:a"},
      {"searched in the whole reply, head included",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\n\r\n"
       R"({"code":-3,"message":"Numero invalido","data":null})",
       "code:-3|message:Numero invalido"},
      {"an error status without the gateway's code names the status and its reason",
       "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\n\r\n<h1>Oops</h1>",
       "code:500|message:Internal Server Error"},
      {"an error status without a body", "HTTP/1.1 503 Service Unavailable\r\n\r\n",
       "code:503|message:Service Unavailable"},
      {"an error status without a reason phrase", "HTTP/1.1 502 \r\n\r\n", "code:502|message:"},
      {"an error status with a message but no code still names the status",
       "HTTP/1.1 500 Server Error\r\n\r\n"
       R"({"message":"x","id":1})",
       "code:500|message:Server Error"},
      {"a success without a code stays the gateway's", "HTTP/1.1 200 OK\r\n\r\n<html></html>",
       "code:|message:"},
      {"a status line that is not one is no status", "HTTP/1.1 5xx Broken\r\n\r\n",
       "code:|message:"},
  };
  for (const Case& c : cases) EXPECT_EQ(SmsReplyAnswer(c.reply), c.answer) << c.name;
}

// Exactly three digits must follow the first space, and then a space or the end of the line.
// "5000" fails on its fourth digit, "20" is too short, and "HTTP/2 500" passes with an empty
// reason.
TEST(SmsReplyStatusOf, ReadsTheStatusLineTheReplyStartsWith) {
  struct Case {
    std::string reply;
    int status;
    std::string reason;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n{}", 200, "OK"},
      {"HTTP/1.1 404 Not Found\r\nX: y\r\n\r\n", 404, "Not Found"},
      {"HTTP/2 500\r\n\r\n", 500, ""},
      {"HTTP/1.1 5000 Big\r\n", 0, ""},
      {"HTTP/1.1 20\r\n", 0, ""},
      {R"({"code":500})", 0, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    const SmsReplyStatus found = SmsReplyStatusOf(c.reply);
    EXPECT_EQ(found.status, c.status) << c.reply;
    // Status and reason are filled in together after the last check, so a rejected line gives 0
    // and no reason, not half a result.
    EXPECT_EQ(found.reason, c.reason) << c.reply;
  }
}

// The order is key, alias, number, message, while the URL puts the alias before the key. All four
// are plain strings, so the compiler does not notice a swap.
SmsRequest Request(const char* key, const char* alias, const char* number, const char* message) {
  SmsRequest request;
  request.APIKEY = key;
  request.ALIAS = alias;
  request.TELEFONOMOVIL = number;
  request.MENSAJE = message;
  return request;
}

// The alias is cut before it is trimmed: of "ABCDEFGHIJKLMNOPQRS TUVWXYZ" the first 20 characters
// are 19 letters and a space, and the space then goes. Trimming first would leave a %20 at the
// end. A value such as "a&cmd=borrar" must stay inside its own key and not add a second cmd.
TEST(SmsGatewayUrl, PutsTheFiveKeysInOrderWithEncodedValues) {
  struct Case {
    const char* name;
    SmsRequest request;
    // Only what follows the "?"; the loop puts the fixed host and path before it.
    std::string query;
  };
  const Case cases[] = {
      {"plain values", Request("K123", "Tienda", "1155667788", "Hola"),
       "alias=Tienda&apikey=K123&cmd=enviar&num=1155667788&msj=Hola"},
      {"empty values keep their keys", Request("", "", "", ""),
       "alias=&apikey=&cmd=enviar&num=&msj="},
      {"only the alias's first 20 characters, then its trailing spaces dropped",
       Request("k", "ABCDEFGHIJKLMNOPQRS TUVWXYZ", "1", "m"),
       "alias=ABCDEFGHIJKLMNOPQRS&apikey=k&cmd=enviar&num=1&msj=m"},
      {"trailing spaces dropped, leading spaces kept", Request("k  ", "a ", " 12 ", "  x  "),
       "alias=a&apikey=k&cmd=enviar&num=%2012&msj=%20%20x"},
      {"query characters escaped", Request("a&cmd=borrar", "b=c", "1?2#3", "x y%z+w/v"),
       "alias=b%3Dc&apikey=a%26cmd%3Dborrar&cmd=enviar&num=1%3F2%233&msj=x%20y%25z%2Bw%2Fv"},
      {"unreserved characters left alone", Request("A-z.0_9~", "a", "1", "m"),
       "alias=a&apikey=A-z.0_9~&cmd=enviar&num=1&msj=m"},
      {"Windows-1252 letters in their UTF-8 form", Request("k", "Caf\xE9", "1", "\x80 5 \xF1"),
       "alias=Caf%C3%A9&apikey=k&cmd=enviar&num=1&msj=%E2%82%AC%205%20%C3%B1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SmsGatewayUrl("gw.example.com:8443", c.request),
              "https://gw.example.com:8443/api/0.2/?" + c.query)
        << c.name;
  }
}

TEST(SmsHostProblem, AcceptsOnlyAHostWithAnOptionalPort) {
  struct Case {
    const char* host;
    std::string_view problem;
  };
  const Case cases[] = {
      {"sms.example.com", ""},
      {"127.0.0.1:8443", ""},
      {"[::1]:8443", ""},
      {"sms.example.com   ", ""},
      {"---Unknown---", kSmsHostNotConfigured},
      {"", kSmsHostNotConfigured},
      {"   ", kSmsHostNotConfigured},
      {"evil.example/x?", kSmsHostNotValid},
      {"user@sms.example.com", kSmsHostNotValid},
      {"sms.example.com#", kSmsHostNotValid},
      {"https://sms.example.com", kSmsHostNotValid},
      {" sms.example.com", kSmsHostNotValid},
  };
  for (const Case& c : cases) EXPECT_EQ(SmsHostProblem(c.host), c.problem) << c.host;
}

}  // namespace
}  // namespace kvr
