// Text helpers shared by every floor. Texts inside the program are Windows-1252, one byte per
// character; the conversions here are used only at the edges where the outside speaks UTF-8.
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvr {

// Removes trailing spaces only: a TAB or any other character at the end stays.
std::string TrimRight(std::string_view text);

// ASCII and Windows-1252 letters upper-cased, as the runtime's UPPER does.
std::string ToUpper(std::string_view text);

// Texts equal when ASCII letters are compared without their case (protocol words, charsets).
bool SameAsciiNoCase(std::string_view a, std::string_view b);

// Texts equal after trailing spaces are dropped from both, case-sensitive.
bool SameText(std::string_view a, std::string_view b);

// Splits at a one-character delimiter: no quoting, every delimiter splits, pieces keep their
// blanks, empty pieces count, an empty text gives no piece.
std::vector<std::string> SplitPieces(std::string_view text, char delimiter);

// Piece n (1-based) of a split; beyond the last (or 0) it reads as the empty text.
std::string PieceAt(const std::vector<std::string>& pieces, std::size_t n);

// The text between the first `start` marker and the next `end` marker after it; empty when either
// is missing. An empty `end` takes the rest of the text.
std::string Between(std::string_view text, std::string_view start, std::string_view end);

// A text read as a whole number: leading blanks and trailing blanks ignored, an optional sign,
// then digits. Anything else (an empty text, letters, a fraction) reads as 0; digits followed by
// other characters read as their leading number. Values outside 32 bits are clamped.
long ToWholeNumber(std::string_view text);

// Windows-1252 bytes to UTF-8. The five bytes Windows-1252 leaves undefined map to the C1
// control of the same number, so that every byte survives a round trip.
std::string Win1252ToUtf8(std::string_view text);

// UTF-8 to Windows-1252. A character Windows-1252 cannot hold, and every byte of an invalid
// UTF-8 sequence, becomes "?".
std::string Utf8ToWin1252(std::string_view text);

}  // namespace kvr
