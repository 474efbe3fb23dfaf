/*
 * Checks the encoders, the charset label and the decoder against literal words, and the phrase
 * encoder also by decoding its output again. Some literals write "?" as an escape because two
 * question marks before "=" form the trigraph for "#".
 */
#include "platform/mail/encoded_word.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

// One text and the exact word expected for it; the tables for QEncodeWord and QEncodePhrase share
// this type.
struct EncodeCase {
  const char* text;
  const char* word;
};

// A line break in the text must come out as =0D=0A, or the words after it could begin a header
// line of their own.
TEST(QEncodeWord, EncodesWhatAHeaderCannotCarry) {
  const EncodeCase cases[] = {
      {"", "=?iso-8859-1?Q?\?="},
      {"Factura", "=?iso-8859-1?Q?Factura?="},
      {"dos  blancos", "=?iso-8859-1?Q?dos__blancos?="},
      {"a=b?c_d", "=?iso-8859-1?Q?a=3Db=3Fc=5Fd?="},
      {"Se\xF1or \x80", "=?iso-8859-1?Q?Se=F1or_=80?="},
      // Line breaks and tabs never reach the header as such.
      {"a\r\nBcc: x\t", "=?iso-8859-1?Q?a=0D=0ABcc:_x=09?="},
      {"(1+1)*2 <ok>!", "=?iso-8859-1?Q?(1+1)*2_<ok>!?="},
  };
  for (const auto& c : cases) EXPECT_EQ(QEncodeWord(c.text, "iso-8859-1"), c.word) << c.text;
}

// Each of the 255 bytes becomes three characters: 15 for the prefix, 765 for the text and 2 for
// the end make 782.
TEST(QEncodeWord, LongestSubjectStaysOneWord) {
  const std::string word = QEncodeWord(std::string(255, '\xE9'), "iso-8859-1");
  EXPECT_EQ(word.size(), 782u);
  EXPECT_EQ(word.substr(0, 15), "=?iso-8859-1?Q?");
  EXPECT_EQ(word.substr(word.size() - 2), "?=");
}

// 0xA0 and 0xFF lie outside the deciding range and keep the first label; 0x80 and 0x9F are its two
// ends.
TEST(LatinCharsetOf, NamesWindows1252OnlyForItsOwnCharacters) {
  EXPECT_EQ(LatinCharsetOf(""), "iso-8859-1");
  EXPECT_EQ(LatinCharsetOf("Se\xF1or \xE9\xA0\xFF"), "iso-8859-1");
  for (const char* c1 : {"\x80", "\x96", "\x93\x94", "\x9F"}) {
    EXPECT_EQ(LatinCharsetOf(std::string("a ") + c1), "windows-1252") << c1;
  }
}

// Unlike QEncodeWord, the phrase form must also escape commas, quotes, brackets, "@" and the full
// stop.
TEST(QEncodePhrase, EncodesEverySpecialAndDecodesBack) {
  const EncodeCase cases[] = {
      {"P\xE9rez, Juan", "=?iso-8859-1?Q?P=E9rez=2C_Juan?="},
      {"\"a\" <b>; (c) @d.e", "=?iso-8859-1?Q?=22a=22_=3Cb=3E=3B_=28c=29_=40d=2Ee?="},
      {"!*+-/09az", "=?iso-8859-1?Q?!*+-/09az?="},
      {"", "=?iso-8859-1?Q?\?="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QEncodePhrase(c.text, "iso-8859-1"), c.word) << c.text;
    EXPECT_EQ(DecodeEncodedWords(c.word), c.text);
  }
  // A long name becomes several words of at most 75 characters each.
  const std::string name(60, '\xF1');
  // Nineteen escapes fit in a word, so the 60 letters give three words of 74 characters and one of
  // 26.
  const std::string words = QEncodePhrase(name, "iso-8859-1");
  std::size_t start = 0;
  for (std::size_t blank; (blank = words.find(' ', start)) != std::string::npos;) {
    EXPECT_LE(blank - start, 75u);
    start = blank + 1;
  }
  // The last word has no blank behind it, so the loop does not measure it.
  EXPECT_LE(words.size() - start, 75u);
  // start moves only past a blank, so this proves that the name was split at all.
  EXPECT_GT(start, 0u);
  EXPECT_EQ(DecodeEncodedWords(words), name);
}

struct DecodeCase {
  const char* text;
  const char* decoded;
};

// The UTF-8 rows expect Windows-1252 bytes, with the euro sign as 0x80. The rows that stay as
// written fail for different reasons: an unknown encoding letter, half an escape, an empty charset
// and a character outside the Base64 alphabet.
TEST(DecodeEncodedWords, DecodesQAndBWordsAndKeepsTheRest) {
  const DecodeCase cases[] = {
      {"=?iso-8859-1?Q?Caf=E9_listo?=", "Caf\xE9 listo"},
      {"=?ISO-8859-1?q?caf=e9?=", "caf\xE9"},
      {"=?utf-8?B?QcOxbyBudWV2byDigqw=?=", "A\xF1o nuevo \x80"},
      {"=?UTF-8?Q?=C3=B1?=", "\xF1"},
      {"=?iso-8859-1?Q?\?=", ""},
      {"=?utf-8*es?Q?hola?=", "hola"},
      // Blanks between two words go; blanks next to plain text stay.
      {"=?iso-8859-1?Q?uno_?= \t=?iso-8859-1?Q?dos?=", "uno dos"},
      {"=?iso-8859-1?Q?a?= y =?iso-8859-1?Q?b?=", "a y b"},
      // What is not a well-formed word stays as written.
      {"=?iso-8859-1?X?abc?=", "=?iso-8859-1?X?abc?="},
      {"=?iso-8859-1?Q?a=4?=", "=?iso-8859-1?Q?a=4?="},
      {"=??Q?abc?=", "=??Q?abc?="},
      {"=?utf-8?B?QcO$?=", "=?utf-8?B?QcO$?="},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeEncodedWords(c.text), c.decoded) << c.text;
}

// "=?=" begins and ends correctly, but its two ends overlap.
TEST(LooksEncoded, NeedsBothEnds) {
  EXPECT_TRUE(LooksEncoded("=?x?Q?y?="));
  EXPECT_TRUE(LooksEncoded("=?\?="));
  EXPECT_FALSE(LooksEncoded("=?="));
  EXPECT_FALSE(LooksEncoded("=?x?Q?y"));
  EXPECT_FALSE(LooksEncoded("x?Q?y?="));
}

}  // namespace
}  // namespace kvr
