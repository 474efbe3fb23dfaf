/*
 * Checks the text helpers at their edge cases, and the padding and cutting of FixedString and
 * CString. Bytes above 0x7F are written as hex escapes, so the expected values do not depend on
 * the encoding of the source.
 */
#include "platform/data/text.h"

#include <gtest/gtest.h>

#include "platform/data/fixed_string.h"

namespace kvr {
namespace {

struct SplitCase {
  const char* text;
  std::vector<std::string> pieces;
};

// The number of pieces is the number of delimiters plus one, so "|" alone gives two empty pieces;
// the empty text is the exception and gives none.
TEST(SplitPieces, FollowsTheSplitRule) {
  const SplitCase cases[] = {
      {"", {}},
      {"abc", {"abc"}},
      {"a|b", {"a", "b"}},
      {"|a", {"", "a"}},
      {"a||b", {"a", "", "b"}},
      {"a|", {"a", ""}},
      {"|", {"", ""}},
      {" a | b ", {" a ", " b "}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitPieces(c.text, '|'), c.pieces) << c.text;
}

// Counting starts at 1, so both 0 and 3 fall outside a split of two pieces.
TEST(SplitPieces, PieceBeyondTheLastIsEmpty) {
  auto pieces = SplitPieces("a|b", '|');
  EXPECT_EQ(PieceAt(pieces, 2), "b");
  EXPECT_EQ(PieceAt(pieces, 3), "");
  EXPECT_EQ(PieceAt(pieces, 0), "");
}

TEST(TrimRight, RemovesOnlySpaces) {
  EXPECT_EQ(TrimRight("ab  "), "ab");
  EXPECT_EQ(TrimRight("ab\t"), "ab\t");
  EXPECT_EQ(TrimRight("  ab"), "  ab");
  EXPECT_EQ(TrimRight("   "), "");
}

TEST(ToUpper, UpperCasesWindows1252Letters) {
  EXPECT_EQ(ToUpper("sendMail"), "SENDMAIL");
  EXPECT_EQ(ToUpper("\xF1\xE9"), "\xD1\xC9");  // ñé
  EXPECT_EQ(ToUpper("\xF7"), "\xF7");          // ÷ has no capital
}

TEST(Between, TakesTheTextBetweenMarkers) {
  EXPECT_EQ(Between("a[x]b", "[", "]"), "x");
  EXPECT_EQ(Between("a[x", "[", "]"), "");
  EXPECT_EQ(Between("ax]", "[", "]"), "");
  EXPECT_EQ(Between("a:rest", ":", ""), "rest");
}

// The last case has eleven digits and must stop at the upper 32-bit limit instead of wrapping.
TEST(ToWholeNumber, ReadsLeadingWholeNumber) {
  EXPECT_EQ(ToWholeNumber("12  "), 12);
  EXPECT_EQ(ToWholeNumber(" -7"), -7);
  EXPECT_EQ(ToWholeNumber(""), 0);
  EXPECT_EQ(ToWholeNumber("abc"), 0);
  EXPECT_EQ(ToWholeNumber("3.5"), 3);
  EXPECT_EQ(ToWholeNumber("99999999999"), 2147483647);
}

// The range includes the five undefined bytes, which return through their C1 code points: 0x81
// travels as 0xC2 0x81.
TEST(Win1252, RoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToWin1252(Win1252ToUtf8(all)), all);
}

TEST(Win1252, ConvertsAccentsAndTheEnDash) {
  EXPECT_EQ(Win1252ToUtf8("\xF1\x96"), "\xC3\xB1\xE2\x80\x93");
  EXPECT_EQ(Utf8ToWin1252("\xC3\xB1\xE2\x80\x93\xE2\x82\xAC"), "\xF1\x96\x80");
}

// A valid character without a counterpart gives one "?" for all its bytes, while an invalid
// sequence gives one for each byte.
TEST(Win1252, UnrepresentableAndInvalidBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToWin1252("\xE4\xB8\xAD"), "?");  // a CJK character
  // The literal is split because a "b" right after \xFF would be read as a further hex digit.
  EXPECT_EQ(Utf8ToWin1252("a\xFF"
                          "b"),
            "a?b");                            // not UTF-8
  EXPECT_EQ(Utf8ToWin1252("\xC3"), "?");       // cut sequence
  EXPECT_EQ(Utf8ToWin1252("\xC0\xAF"), "??");  // overlong
}

TEST(FixedString, PadsAndCuts) {
  FixedString<4> s("ab");
  EXPECT_EQ(s.Value(), "ab  ");
  EXPECT_FALSE(s.Cut());
  s = "abcdef";
  EXPECT_EQ(s.Value(), "abcd");
  EXPECT_TRUE(s.Cut());
  // Spaces past the width are the padding it has anyway.
  s = "abc    ";
  EXPECT_FALSE(s.Cut());
  // The "e" past the fourth position is lost, so this counts as cut, unlike spaces alone.
  s = "abcd  e";
  EXPECT_TRUE(s.Cut());
  s.Clear();
  EXPECT_FALSE(s.Cut());
  // Of the four places only three hold characters here.
  CString<4> c("abcdef");
  EXPECT_EQ(c.Value(), "abc");
  // The explicit length carries the NUL into the view; from a plain literal the view would already
  // end before it.
  c = std::string_view("a\0b", 3);
  EXPECT_EQ(c.Value(), "a");
}

}  // namespace
}  // namespace kvr
