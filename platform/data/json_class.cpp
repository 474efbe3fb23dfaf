#include "platform/data/json_class.h"

#include <algorithm>
#include <limits>
#include <vector>

// RapidJSON 1.1.0 adds an offset to its stack pointer before the stack's first allocation, while
// the pointer is still null (mended upstream after that release). Harmless in practice, but UBSan
// stops on it; the exemption covers RapidJSON's own functions only.
#ifdef __clang__
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#ifdef __clang__
#pragma clang attribute pop
#endif

#include "platform/data/text.h"

namespace kvr {

namespace {

constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseStopWhenDoneFlag |
                                 rapidjson::kParseNumbersAsStringsFlag;

// Offsets in the tree are 32-bit; a text this long is refused before it is read.
constexpr std::size_t kMaxText = std::numeric_limits<std::uint32_t>::max() / 2;

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

using CompactWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// RapidJSON refuses a number whose integer part or positive exponent is past a double's range,
// even when it hands numbers over as their text: an integer part of more than 308 digits or an
// exponent above 308 (it refuses no shorter one). Such a number is a number all the same, and a
// device's answer that holds one must still be read.
constexpr std::size_t kLongestDoubleDigits = 308;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text`, all of it, is one JSON number that RapidJSON may refuse as too big.
bool IsNumberPastADouble(std::string_view text) {
  std::size_t i = text[0] == '-' ? 1 : 0;
  const std::size_t int_at = i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else {
    while (i < text.size() && IsDigit(text[i])) ++i;
  }
  const std::size_t int_digits = i - int_at;
  if (int_digits == 0) return false;
  if (i < text.size() && text[i] == '.') {
    const std::size_t frac_at = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == frac_at) return false;
  }
  bool exponent_past = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exp_at = i;
    std::size_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(text[i] - '0'), 100000);
    }
    if (i == exp_at) return false;
    exponent_past = !negative && value > kLongestDoubleDigits;
  }
  return i == text.size() && (int_digits > kLongestDoubleDigits || exponent_past);
}

// A number set aside before the reader sees the text: its place among the text's numbers (from
// 0) and its text as written.
struct SetAsideNumber {
  std::size_t ordinal;
  std::string text;
};

// Puts every number RapidJSON may refuse as too big out of its way: each becomes "0" and
// spaces, the same length, and comes back through `set_aside` (in order) where the reader hands
// over its "0". Strings are skipped, so only numbers outside them count.
std::vector<SetAsideNumber> SetAsideNumbersPastADouble(std::string& text) {
  std::vector<SetAsideNumber> set_aside;
  std::size_t ordinal = 0;
  for (std::size_t i = 0; i < text.size() && text[i] != '\0';) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"' && text[i] != '\0'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c != '-' && !IsDigit(c)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && (IsDigit(text[end]) || text[end] == '-' || text[end] == '+' ||
                                 text[end] == '.' || text[end] == 'e' || text[end] == 'E')) {
      ++end;
    }
    const std::string_view number = std::string_view(text).substr(i, end - i);
    if (IsNumberPastADouble(number)) {
      set_aside.push_back({ordinal, std::string(number)});
      text.replace(i, number.size(), "0" + std::string(number.size() - 1, ' '));
    }
    ++ordinal;
    i = end;
  }
  return set_aside;
}

// `read(set_aside)` reads `source`; when RapidJSON refused a number as too big, it reads once
// more with such numbers set aside. Only a text that holds one pays for the search.
template <typename Read>
rapidjson::ParseResult ReadKeepingNumbersPastADouble(std::string& source, Read read) {
  const rapidjson::ParseResult result = read(std::vector<SetAsideNumber>());
  if (result.Code() != rapidjson::kParseErrorNumberTooBig) return result;
  const std::vector<SetAsideNumber> set_aside = SetAsideNumbersPastADouble(source);
  return read(set_aside);
}

}  // namespace

// Turns the reader's events into the object's tree. Containers stay open on a stack that the
// depth limit bounds; the reader itself is iterative, so no event recurses.
class JsonTreeBuilder {
 public:
  using Ch = char;
  JsonTreeBuilder(JSONClass& json, const std::vector<SetAsideNumber>& set_aside)
      : json_(json), set_aside_(set_aside) {}

  bool Null() { return Add(JSONClass::Kind::kNull, nullptr, 0); }
  bool Bool(bool value) {
    return Add(value ? JSONClass::Kind::kTrue : JSONClass::Kind::kFalse, nullptr, 0);
  }
  // The reader hands every number over as its text (kParseNumbersAsStringsFlag).
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const std::size_t ordinal = numbers_++;
    if (next_aside_ < set_aside_.size() && set_aside_[next_aside_].ordinal == ordinal) {
      const std::string& written = set_aside_[next_aside_++].text;
      return Add(JSONClass::Kind::kNumber, written.data(), written.size());
    }
    return Add(JSONClass::Kind::kNumber, text, length);
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return Add(JSONClass::Kind::kString, text, length);
  }
  bool StartObject() { return Open(JSONClass::Kind::kObject); }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    pending_name_at_ = Store(text, length);
    pending_name_length_ = length;
    has_pending_name_ = true;
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(JSONClass::Kind::kList); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

 private:
  struct OpenContainer {
    std::uint32_t node;
    std::uint32_t last_child;
  };

  std::uint32_t Store(const char* text, std::size_t length) {
    auto at = static_cast<std::uint32_t>(json_.text_.size());
    json_.text_.append(text, length);
    return at;
  }

  bool Add(JSONClass::Kind kind, const char* text, std::size_t length) {
    if (json_.nodes_.size() >= JSONClass::kMaxValues) return false;
    JSONClass::Node node;
    node.kind = kind;
    if (text != nullptr) {
      node.text_at = Store(text, length);
      node.text_length = static_cast<std::uint32_t>(length);
    }
    if (has_pending_name_) {
      node.has_name = true;
      node.name_at = pending_name_at_;
      node.name_length = pending_name_length_;
      has_pending_name_ = false;
    }
    auto index = static_cast<std::uint32_t>(json_.nodes_.size());
    json_.nodes_.push_back(node);
    if (!open_.empty()) {
      OpenContainer& parent = open_.back();
      if (parent.last_child == JSONClass::kNone) {
        json_.nodes_[parent.node].first_child = index;
      } else {
        json_.nodes_[parent.last_child].next_sibling = index;
      }
      parent.last_child = index;
    }
    return true;
  }

  bool Open(JSONClass::Kind kind) {
    if (open_.size() >= JSONClass::kMaxDepth) return false;
    if (!Add(kind, nullptr, 0)) return false;
    open_.push_back({static_cast<std::uint32_t>(json_.nodes_.size() - 1), JSONClass::kNone});
    return true;
  }

  bool Close() {
    open_.pop_back();
    return true;
  }

  JSONClass& json_;
  const std::vector<SetAsideNumber>& set_aside_;
  std::size_t numbers_ = 0;
  std::size_t next_aside_ = 0;
  std::vector<OpenContainer> open_;
  std::uint32_t pending_name_at_ = 0;
  std::uint32_t pending_name_length_ = 0;
  bool has_pending_name_ = false;
};

// Writes nodes in compact form through RapidJSON's writer; depth is bounded by the reader's limit.
class JsonTreeWriter {
 public:
  JsonTreeWriter(const JSONClass& json, CompactWriter& writer) : json_(json), writer_(writer) {}

  void Write(std::uint32_t index) {
    const JSONClass::Node& node = json_.nodes_[index];
    switch (node.kind) {
      case JSONClass::Kind::kNull:
        writer_.Null();
        break;
      case JSONClass::Kind::kFalse:
        writer_.Bool(false);
        break;
      case JSONClass::Kind::kTrue:
        writer_.Bool(true);
        break;
      case JSONClass::Kind::kNumber: {
        std::string_view text = json_.TextOf(node);
        // This RapidJSON's Writer::RawNumber quotes the text; RawValue writes it as read.
        writer_.RawValue(text.data(), text.size(), rapidjson::kNumberType);
        break;
      }
      case JSONClass::Kind::kString: {
        std::string_view text = json_.TextOf(node);
        writer_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        break;
      }
      case JSONClass::Kind::kObject:
        writer_.StartObject();
        for (auto child = node.first_child; child != JSONClass::kNone;
             child = json_.nodes_[child].next_sibling) {
          std::string_view name = json_.NameOf(json_.nodes_[child]);
          writer_.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
          Write(child);
        }
        writer_.EndObject();
        break;
      case JSONClass::Kind::kList:
        writer_.StartArray();
        for (auto child = node.first_child; child != JSONClass::kNone;
             child = json_.nodes_[child].next_sibling) {
          Write(child);
        }
        writer_.EndArray();
        break;
    }
  }

 private:
  const JSONClass& json_;
  CompactWriter& writer_;
};

void JSONClass::ResetProperties() {
  REMOVEPREFIX = 1;
  REPLACECOLONS = 1;
  REPLACEMENTCHARS.assign(1, '_');  // assign: g++ 12 warns falsely on = "_"
  STRINGSASWRITTEN = 0;
  nodes_.clear();
  text_.clear();
  has_last_ = false;
}

bool JSONClass::Parse(std::string_view text) {
  std::size_t start = text.find_first_of("{[");
  if (start == std::string_view::npos) return ParseUtf8(std::string_view());
  return ParseUtf8(Win1252ToUtf8(text.substr(start)));
}

bool JSONClass::ParseUtf8(std::string_view utf8_text) {
  nodes_.clear();
  text_.clear();
  has_last_ = false;
  std::size_t start = utf8_text.find_first_of("{[");
  if (start == std::string_view::npos || utf8_text.size() - start > kMaxText) return false;
  // The reader wants a terminated text; a NUL inside it ends the input there.
  std::string source(utf8_text.substr(start));
  const rapidjson::ParseResult result =
      ReadKeepingNumbersPastADouble(source, [&](const std::vector<SetAsideNumber>& set_aside) {
        nodes_.clear();
        text_.clear();
        rapidjson::StringStream stream(source.c_str());
        rapidjson::Reader reader;
        JsonTreeBuilder builder(*this, set_aside);
        return reader.Parse<kParseFlags>(stream, builder);
      });
  if (!result || nodes_.empty()) {
    nodes_.clear();
    text_.clear();
    return false;
  }
  return true;
}

bool JSONClass::IsOneObjectUtf8(std::string_view utf8_text) {
  // The reader takes a NUL for the end of the text: one inside would hide what follows it.
  if (utf8_text.find('\0') != std::string_view::npos) return false;
  const std::size_t first = utf8_text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || utf8_text[first] != '{') return false;
  std::string source(utf8_text);
  return !ReadKeepingNumbersPastADouble(source, [&](const std::vector<SetAsideNumber>&) {
            rapidjson::StringStream stream(source.c_str());
            rapidjson::Reader reader;
            rapidjson::BaseReaderHandler<> nothing;
            // Without kParseStopWhenDoneFlag, anything but blanks behind the object is an error.
            constexpr unsigned kWholeText =
                rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
            return reader.Parse<kWholeText>(stream, nothing);
          }).IsError();
}

std::string_view JSONClass::NameOf(const Node& node) const {
  return std::string_view(text_).substr(node.name_at, node.name_length);
}

std::string_view JSONClass::TextOf(const Node& node) const {
  return std::string_view(text_).substr(node.text_at, node.text_length);
}

// Own members first, in order; then, child by child, the same search inside each child.
std::uint32_t JSONClass::FindMember(std::uint32_t container, std::string_view utf8_name,
                                    std::size_t depth) const {
  const Node& parent = nodes_[container];
  if (parent.kind == Kind::kObject) {
    for (auto child = parent.first_child; child != kNone; child = nodes_[child].next_sibling) {
      if (nodes_[child].has_name && NameOf(nodes_[child]) == utf8_name) return child;
    }
  }
  if (depth >= kMaxDepth) return kNone;
  for (auto child = parent.first_child; child != kNone; child = nodes_[child].next_sibling) {
    Kind kind = nodes_[child].kind;
    if (kind != Kind::kObject && kind != Kind::kList) continue;
    auto found = FindMember(child, utf8_name, depth + 1);
    if (found != kNone) return found;
  }
  return kNone;
}

std::uint32_t JSONClass::FindFirst(std::string_view name) const {
  if (nodes_.empty()) return kNone;
  if (!has_last_ || last_name_ != name) {
    last_found_ = FindMember(0, Win1252ToUtf8(name), 0);
    last_name_ = name;
    has_last_ = true;
  }
  return last_found_;
}

std::string JSONClass::ValueTextUtf8(std::uint32_t index) const {
  const Node& node = nodes_[index];
  switch (node.kind) {
    case Kind::kTrue:
      return "1";
    case Kind::kFalse:
    case Kind::kNull:
      return "0";
    case Kind::kObject:
    case Kind::kList: {
      rapidjson::StringBuffer buffer;
      CompactWriter writer(buffer);
      JsonTreeWriter(*this, writer).Write(index);
      return std::string(buffer.GetString(), buffer.GetSize());
    }
    case Kind::kNumber:
    case Kind::kString:
      break;
  }
  // A text that reads true, false or null, in any case, is taken as that word.
  std::string_view text = TextOf(node);
  if (node.kind == Kind::kString && STRINGSASWRITTEN != 0) return std::string(text);
  if (text.size() == 4 || text.size() == 5) {
    std::string lower = AsciiLower(text);
    if (lower == "true") return "1";
    if (lower == "false" || lower == "null") return "0";
  }
  return std::string(text);
}

std::string JSONClass::GetValueByName(std::string_view name, std::size_t index) const {
  auto member = FindFirst(name);
  if (member == kNone || index == 0) return std::string();
  const Node& node = nodes_[member];
  if (node.kind != Kind::kList) return index == 1 ? Utf8ToWin1252(ValueTextUtf8(member)) : "";
  std::size_t i = 1;
  for (auto child = node.first_child; child != kNone; child = nodes_[child].next_sibling, ++i) {
    if (i == index) return Utf8ToWin1252(ValueTextUtf8(child));
  }
  return std::string();
}

std::string JSONClass::RecordJsonName(std::string_view field_name) const {
  std::string name(field_name);
  if (REMOVEPREFIX != 0) {
    std::size_t colon = name.find(':');
    if (colon != std::string::npos) name.erase(0, colon + 1);
  }
  if (REPLACECOLONS != 0) {
    std::string replaced;
    for (char c : name) {
      if (c == ':') {
        replaced += REPLACEMENTCHARS;
      } else {
        replaced += c;
      }
    }
    name = replaced;
  }
  return Win1252ToUtf8(name);
}

void JSONClass::FillFromObject(JsonRecord& record, std::uint32_t object) const {
  for (std::size_t field = 0; field < record.FieldCount(); ++field) {
    const std::string name = RecordJsonName(record.FieldName(field));
    // With duplicate names the last member wins, as if each had been read in turn.
    auto match = kNone;
    for (auto child = nodes_[object].first_child; child != kNone;
         child = nodes_[child].next_sibling) {
      if (NameOf(nodes_[child]) == name) match = child;
    }
    if (match == kNone) continue;
    const std::size_t elements = record.FieldElements(field);
    if (elements > 1 && nodes_[match].kind == Kind::kList) {
      std::size_t element = 0;
      for (auto child = nodes_[match].first_child; child != kNone && element < elements;
           child = nodes_[child].next_sibling, ++element) {
        record.SetFieldText(field, element, Utf8ToWin1252(ValueTextUtf8(child)));
      }
    } else {
      record.SetFieldText(field, 0, Utf8ToWin1252(ValueTextUtf8(match)));
    }
  }
}

bool JSONClass::FillGroup(JsonRecord& record, std::string_view member) const {
  if (nodes_.empty()) return false;
  auto found = member.empty() ? 0 : FindFirst(member);
  if (found == kNone) return false;
  const Node& node = nodes_[found];
  if (node.kind == Kind::kObject) {
    record.ClearFields();
    FillFromObject(record, found);
    return true;
  }
  if (node.kind == Kind::kList) {
    record.ClearFields();
    for (auto child = node.first_child; child != kNone; child = nodes_[child].next_sibling) {
      if (nodes_[child].kind == Kind::kObject) FillFromObject(record, child);
    }
    return true;
  }
  return false;
}

long JSONClass::LoadGroup(JsonRecord& record, std::string_view text, std::string_view member) {
  if (!Parse(text)) return -1;
  FillGroup(record, member);
  return 0;
}

std::string JSONClass::SaveToUtf8String() const {
  if (nodes_.empty()) return std::string();
  rapidjson::StringBuffer buffer;
  CompactWriter writer(buffer);
  JsonTreeWriter(*this, writer).Write(0);
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string JSONClass::SaveToString() const { return Utf8ToWin1252(SaveToUtf8String()); }

FileStatus JSONClass::SaveToFile(const std::string& file_name) const {
  return OverwriteFile(file_name, SaveToUtf8String());
}

std::string JSONClass::SaveGroupToUtf8String(const JsonRecord& record) const {
  rapidjson::StringBuffer buffer;
  CompactWriter writer(buffer);
  auto write_text = [&writer](const std::string& text) {
    const std::string utf8 = Win1252ToUtf8(TrimRight(text));
    writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
  };
  writer.StartObject();
  for (std::size_t field = 0; field < record.FieldCount(); ++field) {
    const std::string name = RecordJsonName(record.FieldName(field));
    writer.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    const std::size_t elements = record.FieldElements(field);
    if (elements > 1) {
      writer.StartArray();
      for (std::size_t element = 0; element < elements; ++element) {
        write_text(record.FieldText(field, element));
      }
      writer.EndArray();
    } else {
      write_text(record.FieldText(field, 0));
    }
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string JSONClass::SaveGroupToString(const JsonRecord& record) const {
  return Utf8ToWin1252(SaveGroupToUtf8String(record));
}

}  // namespace kvr
