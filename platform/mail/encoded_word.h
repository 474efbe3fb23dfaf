// RFC 2047 encoded words for mail headers: the Q encoding of a header text and the decoding of
// a text that already consists of encoded words. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kvr {

// One encoded word "=?charset?Q?...?=": spaces become "_", "=", "?", "_", controls and bytes
// above 0x7E become "=XX". The word is never split, however long the text.
std::string QEncodeWord(std::string_view text, std::string_view charset);

// Whether the text has the outer form of an encoded word: begins with "=?" and ends with "?=".
bool LooksEncoded(std::string_view text);

// Decodes every well-formed encoded word (Q or B) of a text; anything else stays as written, and
// blanks between two encoded words are dropped. Words in UTF-8 come back in Windows-1252; other
// charsets are taken byte for byte.
std::string DecodeEncodedWords(std::string_view text);

}  // namespace kvr
