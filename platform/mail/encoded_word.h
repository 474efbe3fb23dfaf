// RFC 2047 encoded words for mail headers: the Q encoding of a header text and the decoding of
// a text that already consists of encoded words. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kvr {

// One encoded word "=?charset?Q?...?=": spaces become "_", "=", "?", "_", controls and bytes
// above 0x7E become "=XX". The word is never split, however long the text.
std::string QEncodeWord(std::string_view text, std::string_view charset);

// The true label of a single-byte text of the program: "iso-8859-1", or "windows-1252" when it
// holds one of the characters Windows-1252 puts at 0x80-0x9F (the euro sign, dashes, curly
// quotes …), which are control characters in ISO-8859-1.
std::string_view LatinCharsetOf(std::string_view text);

// A display name as encoded words fit for a phrase (From, To, Cc): only letters, digits and
// "!*+-/" stand as themselves, and no word is longer than 75 characters; the words are separated
// by blanks, which decoders drop.
std::string QEncodePhrase(std::string_view text, std::string_view charset);

// Whether the text has the outer form of an encoded word: begins with "=?" and ends with "?=".
bool LooksEncoded(std::string_view text);

// Decodes every well-formed encoded word (Q or B) of a text; anything else stays as written, and
// blanks between two encoded words are dropped. Words in UTF-8 come back in Windows-1252; other
// charsets are taken byte for byte.
std::string DecodeEncodedWords(std::string_view text);

}  // namespace kvr
