#include "platform/runtime/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/trace_capture.h"

namespace kvr {
namespace {

using namespace std::string_literals;

// A text from outside cannot end its line or start one of its own: every control character
// comes out as an escape, in the one line of its message.
TEST(Trace, ControlCharactersAreEscapedInTheirOneLine) {
  struct Case {
    std::string text;
    const char* line;
  };
  const Case cases[] = {
      {"plain, with blanks and \xE1", "!plain, with blanks and \xC3\xA1"},
      {"answer\r\n!Enter Main (KVRSpooler001)", "!answer\\r\\n!Enter Main (KVRSpooler001)"},
      {"\x1B[2J\x1B]0;title\x07", "!\\x1B[2J\\x1B]0;title\\x07"},
      {"a\0b"s, "!a\\x00b"},
      {"tab\there, del\x7F", "!tab\\there, del\\x7F"},
      // The five codes Windows-1252 leaves without a character would be C1 controls in UTF-8.
      {"\x81\x8D\x8F\x90\x9D", "!\\x81\\x8D\\x8F\\x90\\x9D"},
      // Characters Windows-1252 does have in that range stay characters.
      {"\x80\x96", "!\xE2\x82\xAC\xE2\x80\x93"},
      {"a back\\slash stays", "!a back\\slash stays"},
  };
  for (const Case& c : cases) {
    testing::TraceCapture trace;
    Trace(c.text);
    EXPECT_EQ(trace.lines, std::vector<std::string>{c.line}) << c.line;
  }
}

// The pieces are cut on the program's characters, so an escape is never split.
TEST(Trace, ALongMessageIsCutIntoPiecesBeforeItIsEscaped) {
  const std::string text = std::string(3999, 'a') + "\n" + "b";
  testing::TraceCapture trace;
  Trace(text);
  ASSERT_EQ(trace.lines.size(), 2u);
  EXPECT_EQ(trace.lines[0], "!" + std::string(3999, 'a') + "\\n");
  EXPECT_EQ(trace.lines[1], "!b");
}

TEST(Trace, AnExcerptIsCutAndSaysHowLongTheTextWas) {
  struct Case {
    std::size_t length;
    std::size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {0, 10, ""},
      {10, 10, std::string(10, 'x')},
      {11, 10, std::string(10, 'x') + "... (cut: 11 characters)"},
      {10 * 1024 * 1024, kExcerptLength,
       std::string(kExcerptLength, 'x') + "... (cut: 10485760 characters)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TraceExcerpt(std::string(c.length, 'x'), c.limit), c.expected) << c.length;
  }
}

}  // namespace
}  // namespace kvr
