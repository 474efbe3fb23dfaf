/*
 * Writes and reads RFC 2047 words. For writing, QEncodeWord makes a single word and QEncodePhrase
 * starts a new one when the length limit is reached; both take the bytes as they are and trust the
 * caller's charset, which LatinCharsetOf can supply. For reading, DecodeEncodedWords walks the
 * text and tries DecodeOneWord, which hands the body to DecodeQ or DecodeB. An empty optional from
 * any of these means that no well-formed word stands there, and the walk then copies the
 * characters unchanged.
 */
#include "platform/mail/encoded_word.h"

#include <algorithm>
#include <optional>

#include "platform/data/text.h"

namespace kvr {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Accepts lower-case digits too, though the encoders here write upper case; -1 marks any other
// character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> DecodeQ(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=') {
      // Two characters must follow the "="; a cut escape, as in "a=4", fails the whole body, not
      // just the escape.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> DecodeB(std::string_view text) {
  std::string out;
  // bits gathers six bits per character, and count tells how many are still unwritten; older bits
  // remain above them and are masked off. "QQ" brings 16 twice, 12 bits in all: the upper eight
  // are 0x41, "A", and the last four are dropped.
  unsigned bits = 0;
  int count = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '='; ++i) {
    const int value = Base64Value(text[i]);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  // Once the first "=" is met, nothing but padding may follow.
  for (; i < text.size(); ++i) {
    if (text[i] != '=') return std::nullopt;
  }
  return out;
}

// One word "=?charset?X?text?=" at the start of `rest`; advances past it.
std::optional<std::string> DecodeOneWord(std::string_view& rest) {
  if (rest.substr(0, 2) != "=?") return std::nullopt;
  const std::size_t charset_end = rest.find('?', 2);
  // Ensures that the encoding letter and the "?" behind it lie inside the view before they are
  // read.
  if (charset_end == std::string_view::npos || charset_end + 2 >= rest.size()) return std::nullopt;
  if (rest[charset_end + 2] != '?') return std::nullopt;
  const std::size_t text_start = charset_end + 3;
  // Searching from behind the third "?" keeps a body that opens with an escape, as in "?Q?=41?=",
  // from ending at its own delimiter.
  const std::size_t text_end = rest.find("?=", text_start);
  if (text_end == std::string_view::npos) return std::nullopt;
  std::string_view charset = rest.substr(2, charset_end - 2);
  // RFC 2231 lets a language follow the charset after "*".
  charset = charset.substr(0, charset.find('*'));
  const char encoding = rest[charset_end + 1];
  const std::string_view body = rest.substr(text_start, text_end - text_start);
  std::optional<std::string> bytes;
  if (encoding == 'Q' || encoding == 'q') {
    bytes = DecodeQ(body);
  } else if (encoding == 'B' || encoding == 'b') {
    bytes = DecodeB(body);
  }
  if (!bytes || charset.empty()) return std::nullopt;
  // rest moves only after the body has been decoded, so a failed attempt leaves the caller's view
  // where it was.
  rest.remove_prefix(text_end + 2);
  if (SameAsciiNoCase(charset, "utf-8") || SameAsciiNoCase(charset, "utf8")) {
    return Utf8ToWin1252(*bytes);
  }
  return bytes;
}

}  // namespace

std::string QEncodeWord(std::string_view text, std::string_view charset) {
  std::string out = "=?";
  out += charset;
  out += "?Q?";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == ' ') {
      out += '_';
    } else if (b > 0x20 && b < 0x7F && b != '=' && b != '?' && b != '_') {
      out += c;
    } else {
      out += '=';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  out += "?=";
  return out;
}

std::string_view LatinCharsetOf(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 && b <= 0x9F) return "windows-1252";
  }
  return "iso-8859-1";
}

// Fills each word as far as it goes. With "iso-8859-1" the prefix takes 15 characters and the end
// 2, which leaves 58: 19 escapes of three fit, and the twentieth opens a new word.
std::string QEncodePhrase(std::string_view text, std::string_view charset) {
  constexpr std::size_t kLongestWord = 75;
  const std::string prefix = "=?" + std::string(charset) + "?Q?";
  std::string out;
  std::string word;
  auto close_word = [&] {
    if (!out.empty()) out += ' ';
    out += prefix + word + "?=";
    word.clear();
  };
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       b == '!' || b == '*' || b == '+' || b == '-' || b == '/';
    std::string piece;
    if (b == ' ') {
      piece = "_";
    } else if (plain) {
      piece = std::string(1, c);
    } else {
      piece = {'=', kHex[b >> 4], kHex[b & 0x0F]};
    }
    // A piece goes into a word whole, so an escape is never torn apart. Testing for an empty word
    // first keeps a very long prefix from producing words without text.
    if (!word.empty() && prefix.size() + word.size() + piece.size() + 2 > kLongestWord) {
      close_word();
    }
    word += piece;
  }
  // An empty text still gives one word, with an empty body.
  if (!word.empty() || out.empty()) close_word();
  return out;
}

bool LooksEncoded(std::string_view text) {
  // The minimum of four keeps "=?=" from passing by using its single "?" for both ends.
  return text.size() >= 4 && text.substr(0, 2) == "=?" && text.substr(text.size() - 2) == "?=";
}

std::string DecodeEncodedWords(std::string_view text) {
  std::string out;
  std::string_view rest = text;
  bool after_word = false;
  while (!rest.empty()) {
    const std::size_t blanks = std::min(rest.find_first_not_of(" \t\r\n"), rest.size());
    const std::string_view gap = rest.substr(0, blanks);
    const std::string_view after = rest.substr(blanks);
    std::string_view probe = after;
    if (auto word = DecodeOneWord(probe)) {
      // Blanks between two encoded words are not part of the text.
      if (!after_word) out += gap;
      out += *word;
      rest = probe;
      after_word = true;
      continue;
    }
    // No word starts here: the gap and one character are copied and the walk resumes right behind
    // them, so a good word after a broken "=?" is still found. Clearing after_word makes the
    // blanks that follow plain text count again.
    out += gap;
    if (after.empty()) break;
    out += after.front();
    rest = after.substr(1);
    after_word = false;
  }
  return out;
}

}  // namespace kvr
