#include "fiscal/epson_emulator_state.h"

#include <zlib.h>

#include <charconv>
#include <cstdio>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/data/text.h"

namespace kvr {

namespace {

// The title of the memory, and that of the build before, whose memory had no check line: such a
// file is still taken, and is written again with its check.
constexpr std::string_view kTitle = "KVRSpooler Epson printer memory 2";
constexpr std::string_view kUncheckedTitle = "KVRSpooler Epson printer memory 1";
constexpr std::string_view kCheckKey = "check=";

// The scalar values in file order, each with the range a printer can hold.
struct ScalarKey {
  std::string_view key;
  long long EpsonEmulatorState::*wide;
  long EpsonEmulatorState::*whole;
  bool EpsonEmulatorState::*flag;
  long long low;
  long long high;
};

// Each range holds whatever the printer can reach: a count only grows, a document's total and
// what was paid stay within what the printer holds, and the sums of a day and of the VAT (which
// discounts do not lower) are only bounded by their type.
constexpr long long kMaxCount = std::numeric_limits<long>::max();
constexpr long long kMaxAmount = EpsonEmulatorState::kMaxAmount;
constexpr long long kMaxSum = std::numeric_limits<long long>::max();

constexpr ScalarKey kScalars[] = {
    {"z_number", nullptr, &EpsonEmulatorState::z_number, nullptr, 0, kMaxCount},
    {"day_open", nullptr, nullptr, &EpsonEmulatorState::day_open, 0, 1},
    {"day_documents", nullptr, &EpsonEmulatorState::day_documents, nullptr, 0, kMaxCount},
    {"day_total", &EpsonEmulatorState::day_total, nullptr, nullptr, -kMaxSum, kMaxSum},
    {"open", nullptr, nullptr, &EpsonEmulatorState::open, 0, 1},
    {"document_type", nullptr, &EpsonEmulatorState::document_type, nullptr, 0, kMaxCount},
    {"items", nullptr, &EpsonEmulatorState::items, nullptr, 0, kMaxCount},
    {"text_lines", nullptr, &EpsonEmulatorState::text_lines, nullptr, 0, kMaxCount},
    {"total", &EpsonEmulatorState::total, nullptr, nullptr, -kMaxAmount, kMaxAmount},
    {"vat", &EpsonEmulatorState::vat, nullptr, nullptr, -kMaxSum, kMaxSum},
    {"paid", &EpsonEmulatorState::paid, nullptr, nullptr, 0, kMaxAmount},
};

constexpr std::string_view kNumbersKey = "numbers";

long long Get(const EpsonEmulatorState& state, const ScalarKey& key) {
  if (key.wide != nullptr) return state.*key.wide;
  if (key.whole != nullptr) return state.*key.whole;
  return state.*key.flag ? 1 : 0;
}

void Set(EpsonEmulatorState& state, const ScalarKey& key, long long value) {
  if (key.wide != nullptr) state.*key.wide = value;
  if (key.whole != nullptr) state.*key.whole = static_cast<long>(value);
  if (key.flag != nullptr) state.*key.flag = value != 0;
}

// A whole number written as ToText writes it: an optional "-" and digits, nothing else.
std::optional<long long> Whole(std::string_view text, long long low, long long high) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// The check of a memory's text: its CRC-32 in eight lower-case hexadecimal digits. It finds a
// line lost, a line cut and a digit changed, which the rules of the lines alone let through.
std::string Check(std::string_view text) {
  const uLong crc =
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(text.data()), text.size());
  char digits[9];
  (void)std::snprintf(digits, sizeof digits, "%08lx", crc & 0xFFFFFFFFul);
  return digits;
}

}  // namespace

std::string EpsonEmulatorState::ToText() const {
  std::string text = Body();
  const std::string check = Check(text);
  text += kCheckKey;
  text += check;
  text += '\n';
  return text;
}

std::string EpsonEmulatorState::Body() const {
  std::string text(kTitle);
  text += '\n';
  for (const ScalarKey& key : kScalars) {
    text += key.key;
    text += '=';
    text += std::to_string(Get(*this, key));
    text += '\n';
  }
  for (const auto& [type, n] : numbers) {
    text += std::string(kNumbersKey) + '=' + std::to_string(type) + ',' +
            std::to_string(n.requested) + ',' + std::to_string(n.approved) + ',' +
            std::to_string(n.cancelled) + '\n';
  }
  return text;
}

std::optional<EpsonEmulatorState> EpsonEmulatorState::FromText(std::string_view text,
                                                               bool (*known_type)(long),
                                                               std::string& why, bool* unchecked) {
  if (unchecked != nullptr) *unchecked = false;
  const std::string_view first = text.substr(0, text.find('\n'));
  if (first == kUncheckedTitle) {
    if (unchecked != nullptr) *unchecked = true;
    return FromBody(text, kUncheckedTitle, known_type, why);
  }
  if (first != kTitle) {
    why = "not a printer memory";
    return std::nullopt;
  }
  // The check is the last line, and covers every byte before it.
  const std::size_t last = text.size() < 2 ? 0 : text.rfind('\n', text.size() - 2) + 1;
  const std::string_view check_line = text.substr(last);
  if (check_line.substr(0, kCheckKey.size()) != kCheckKey || check_line.back() != '\n') {
    why = "no check line at its end";
    return std::nullopt;
  }
  const std::string_view body = text.substr(0, last);
  const std::string_view check = check_line.substr(kCheckKey.size(), 8);
  if (check_line.size() != kCheckKey.size() + 9 || check != Check(body)) {
    why = "its check does not match its content";
    return std::nullopt;
  }
  return FromBody(body, kTitle, known_type, why);
}

std::optional<EpsonEmulatorState> EpsonEmulatorState::FromBody(std::string_view text,
                                                               std::string_view title,
                                                               bool (*known_type)(long),
                                                               std::string& why) {
  std::vector<std::string> lines = SplitPieces(text, '\n');
  if (lines.empty() || lines.front() != title) {
    why = "not a printer memory";
    return std::nullopt;
  }
  EpsonEmulatorState state;
  bool seen[std::size(kScalars)] = {};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() && i + 1 == lines.size()) break;  // the last line's end
    const std::size_t equals = line.find('=');
    const std::string_view key = std::string_view(line).substr(0, equals);
    const std::string_view value = equals == std::string::npos
                                       ? std::string_view()
                                       : std::string_view(line).substr(equals + 1);
    why = "line " + std::to_string(i + 1) + " \"" + line + "\"";
    if (key == kNumbersKey) {
      const std::vector<std::string> parts = SplitPieces(value, ',');
      if (parts.size() != 4) return std::nullopt;
      const auto type = Whole(parts[0], 0, kMaxCount);
      const auto requested = Whole(parts[1], 0, kMaxCount);
      const auto approved = Whole(parts[2], 0, kMaxCount);
      const auto cancelled = Whole(parts[3], 0, kMaxCount);
      if (!type || !requested || !approved || !cancelled || !known_type(static_cast<long>(*type)) ||
          *approved > *requested || *cancelled > *requested ||
          state.numbers.count(static_cast<long>(*type)) != 0) {
        return std::nullopt;
      }
      state.numbers[static_cast<long>(*type)] = {static_cast<long>(*requested),
                                                 static_cast<long>(*approved),
                                                 static_cast<long>(*cancelled)};
      continue;
    }
    std::size_t k = 0;
    while (k < std::size(kScalars) && kScalars[k].key != key) ++k;
    if (k == std::size(kScalars) || seen[k]) return std::nullopt;
    const auto number = Whole(value, kScalars[k].low, kScalars[k].high);
    if (!number) return std::nullopt;
    Set(state, kScalars[k], *number);
    seen[k] = true;
  }
  for (std::size_t k = 0; k < std::size(kScalars); ++k) {
    if (!seen[k]) {
      why = "no " + std::string(kScalars[k].key);
      return std::nullopt;
    }
  }
  const auto open_numbers = state.numbers.find(state.document_type);
  if (state.open && (!state.day_open || open_numbers == state.numbers.end() ||
                     open_numbers->second.requested == 0)) {
    why = "an open document of no known type and number";
    return std::nullopt;
  }
  why.clear();
  return state;
}

}  // namespace kvr
