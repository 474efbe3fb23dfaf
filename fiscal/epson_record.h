// Parameter records of the Epson fiscal library. A record is its bytes plus its field
// description: the fields in order, each with its name in capitals, its type (BYTE, LONG or
// STRING(n)), its width and, for a repeated field, its number of elements. Numbers are
// little-endian and the fields follow each other with no gap, so a record's field list is the
// one source of its width, its offsets and the description handed to the library.
// Layouts are constexpr tables; EpsonRecord is a plain value, used on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kvr {

enum class EpsonFieldType : std::uint8_t { BYTE, LONG, STRING };

struct EpsonField {
  std::string_view name;
  EpsonFieldType type;
  std::size_t width;         // bytes of one element
  std::size_t elements = 1;  // the DIM of a repeated field, else 1

  constexpr std::size_t Size() const { return width * elements; }
};

constexpr EpsonField ByteField(std::string_view name) { return {name, EpsonFieldType::BYTE, 1, 1}; }
constexpr EpsonField LongField(std::string_view name) { return {name, EpsonFieldType::LONG, 4, 1}; }
constexpr EpsonField StringField(std::string_view name, std::size_t width = 41,
                                 std::size_t elements = 1) {
  return {name, EpsonFieldType::STRING, width, elements};
}

using EpsonDescription = std::span<const EpsonField>;

// Where a field sits, found through the description alone (what the library does).
struct EpsonFieldSlot {
  const EpsonField* field;
  std::size_t offset;  // from the record's first byte
};

constexpr std::optional<EpsonFieldSlot> FindEpsonField(EpsonDescription description,
                                                       std::string_view name) {
  std::size_t offset = 0;
  for (const EpsonField& field : description) {
    if (field.name == name) return EpsonFieldSlot{&field, offset};
    offset += field.Size();
  }
  return std::nullopt;
}

constexpr std::size_t EpsonRecordWidth(EpsonDescription description) {
  std::size_t width = 0;
  for (const EpsonField& field : description) width += field.Size();
  return width;
}

// A named record layout: the record's name and its field list.
struct EpsonRecordLayout {
  std::string_view name;
  EpsonDescription fields;

  constexpr std::size_t Width() const { return EpsonRecordWidth(fields); }
};

// One record: the layout's bytes, cleared (numbers 0, texts spaces) when it is made.
class EpsonRecord {
 public:
  explicit EpsonRecord(const EpsonRecordLayout& layout);

  std::string_view Name() const { return layout_->name; }
  const EpsonRecordLayout& Layout() const { return *layout_; }
  EpsonDescription Description() const { return layout_->fields; }
  std::size_t Size() const { return bytes_.size(); }
  // The record itself, Size() bytes.
  const std::string& Bytes() const { return bytes_; }

  // Numbers 0, texts spaces.
  void Clear();
  // The record's bytes from an image of its own layout: the first Size() characters of `image`,
  // spaces where it is shorter.
  void AssignImage(std::string_view image);

  // A text field's element (from 1), padded with spaces or cut to the field's width. A name the
  // record does not hold, an element beyond the field or a number field changes nothing.
  void SetText(std::string_view field, std::string_view text, std::size_t element = 1);
  // The element's characters, padding included; empty for a name the record does not hold.
  std::string Text(std::string_view field, std::size_t element = 1) const;

  // A LONG (signed 32-bit) or BYTE (the value's low byte) field.
  void SetNumber(std::string_view field, std::int32_t value);
  std::int32_t Number(std::string_view field) const;

 private:
  const EpsonRecordLayout* layout_;
  std::string bytes_;
};

// A field's value as the library reads it from a record's bytes and description: the element's
// characters for a text, the decimal number for BYTE and LONG. Empty outside the bytes.
std::string EpsonFieldValue(EpsonDescription description, std::string_view bytes,
                            std::string_view name, std::size_t element = 1);

}  // namespace kvr
