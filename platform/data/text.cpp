/*
 * Trims, compares, splits, parses and converts texts. The functions share no state, so calls need
 * no order, and results are copies or plain values that outlive the text they came from. One byte
 * is one character except on the UTF-8 side of the two converters. Both converters rest on
 * kHighTable: Win1252ToUtf8 reads it by index, Utf8ToWin1252 searches it by value through
 * ToWin1252Byte.
 */
#include "platform/data/text.h"

#include <array>
#include <climits>
#include <cstdint>

namespace kvr {

namespace {

// Code points of Windows-1252 bytes 0x80..0x9F; the undefined ones keep their C1 value.
constexpr std::array<char32_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes one code point in one to four bytes: the lead byte's high bits tell the length, and each
// following byte carries six bits. 0x20AC gives 0xE2 0x82 0xAC. The range is not checked here;
// Win1252ToUtf8 passes only table entries and values below 0x100.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Below 0x80 and from 0xA0 to 0xFF the byte equals the code point. The rest is searched in
// kHighTable, where 0x20AC at index 0 gives 0x80; a code point the table lacks gives "?".
char ToWin1252Byte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (std::size_t i = 0; i < kHighTable.size(); ++i) {
    if (kHighTable[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

std::string TrimRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto b = static_cast<unsigned char>(c);
    // 0xF7 is left out because it is the division sign, and 32 lower stands the multiplication
    // sign, not a capital.
    if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) {
      c = static_cast<char>(b - 32);
    } else if (b == 0x9A || b == 0x9C || b == 0x9E) {  // š œ ž
      c = static_cast<char>(b - 16);
    } else if (b == 0xFF) {  // ÿ
      // 32 lower would be 0xDF, the ß, so this letter needs its own case.
      c = static_cast<char>(0x9F);
    }
  }
  return out;
}

// Letters above 0x7F must match byte for byte: é and É differ here, although ToUpper maps one to
// the other.
bool SameAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool SameText(std::string_view a, std::string_view b) { return TrimRight(a) == TrimRight(b); }

std::vector<std::string> SplitPieces(std::string_view text, char delimiter) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(delimiter, start);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, at - start));
    // After a delimiter at the very end, start equals text.size(): find fails there and substr
    // still yields an empty piece, so "a|" gives "a" and "".
    start = at + 1;
  }
}

std::string PieceAt(const std::vector<std::string>& pieces, std::size_t n) {
  if (n == 0 || n > pieces.size()) return std::string();
  return pieces[n - 1];
}

std::string Between(std::string_view text, std::string_view start, std::string_view end) {
  std::size_t from = text.find(start);
  if (from == std::string_view::npos) return std::string();
  from += start.size();
  if (end.empty()) return std::string(text.substr(from));
  // The search begins behind the start marker, so one marker can serve both ends: "|a|" between
  // "|" and "|" gives "a".
  std::size_t to = text.find(end, from);
  if (to == std::string_view::npos) return std::string();
  return std::string(text.substr(from, to - from));
}

long ToWholeNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at each digit keeps value from overflowing however long the text is. The cap is one
    // above INT32_MAX so that "-2147483648" still reaches INT32_MIN; a positive value is lowered
    // to INT32_MAX further down.
    if (value > static_cast<long long>(INT32_MAX) + 1)
      value = static_cast<long long>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<long>(value);
}

std::string Win1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else if (b < 0xA0) {
      AppendUtf8(out, kHighTable[b - 0x80]);
    } else {
      // From 0xA0 up the byte is its own code point: 0xF1 becomes 0xC3 0xB1.
      AppendUtf8(out, b);
    }
  }
  return out;
}

std::string Utf8ToWin1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, min = 0x10000;
    }
    // len stays 0 for a byte that cannot start a sequence. Testing the length first also keeps
    // text[i + k] inside the text when a sequence is cut off.
    bool valid = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) {
        valid = false;
      } else {
        cp = (cp << 6) | (cont & 0x3F);
      }
    }
    // min is the smallest code point that needs len bytes, so overlong forms fail: 0xC0 0xAF
    // yields 0x2F, below 0x80. Surrogates and values above 0x10FFFF fail too.
    if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
      out += '?';
      // Steps over one byte only, so a good character behind a broken lead byte survives: 0xC3
      // followed by "A" gives "?A".
      ++i;
      continue;
    }
    out += ToWin1252Byte(cp);
    i += len;
  }
  return out;
}

}  // namespace kvr
