/*
 * Reads and writes parameter records as flat bytes, using the field list to locate every value.
 * EpsonRecord fills its buffer once in the constructor and then replaces ranges with ranges of the
 * same length, so the size keeps matching the layout. Named access goes through FindEpsonField,
 * and number decoding through ReadNumber, which EpsonFieldValue shares for bytes handed in from
 * outside a record.
 */
#include "fiscal/epson_record.h"

namespace kvr {

namespace {

std::int32_t ReadNumber(const EpsonField& field, std::string_view bytes, std::size_t offset) {
  if (offset + field.width > bytes.size()) return 0;
  if (field.type == EpsonFieldType::BYTE) return static_cast<unsigned char>(bytes[offset]);
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // The cast to unsigned char stops a byte of 0x80 or more from spreading its sign over the
    // upper bits. For 9600 the bytes 80 25 00 00 give 0x80 + 0x2500 = 0x2580.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

// Keeps a pointer to the layout, so the layout must outlive the record.
EpsonRecord::EpsonRecord(const EpsonRecordLayout& layout)
    : layout_(&layout), bytes_(layout.Width(), ' ') {
  Clear();
}

void EpsonRecord::Clear() {
  std::size_t offset = 0;
  for (const EpsonField& field : layout_->fields) {
    const char fill = field.type == EpsonFieldType::STRING ? ' ' : '\0';
    bytes_.replace(offset, field.Size(), field.Size(), fill);
    offset += field.Size();
  }
}

void EpsonRecord::AssignImage(std::string_view image) {
  image = image.substr(0, bytes_.size());
  bytes_.replace(0, image.size(), image);
  bytes_.replace(image.size(), bytes_.size() - image.size(), bytes_.size() - image.size(), ' ');
}

void EpsonRecord::SetText(std::string_view field, std::string_view text, std::size_t element) {
  auto slot = FindEpsonField(layout_->fields, field);
  // A missing name or wrong type is dropped silently; the caller gets no signal.
  if (!slot || slot->field->type != EpsonFieldType::STRING) return;
  if (element == 0 || element > slot->field->elements) return;
  const std::size_t width = slot->field->width;
  // Elements count from 1: with width 41, element 3 starts 82 bytes into the field.
  const std::size_t at = slot->offset + (element - 1) * width;
  text = text.substr(0, width);
  bytes_.replace(at, text.size(), text);
  bytes_.replace(at + text.size(), width - text.size(), width - text.size(), ' ');
}

std::string EpsonRecord::Text(std::string_view field, std::size_t element) const {
  return EpsonFieldValue(layout_->fields, bytes_, field, element);
}

void EpsonRecord::SetNumber(std::string_view field, std::int32_t value) {
  auto slot = FindEpsonField(layout_->fields, field);
  if (!slot) return;
  const auto bits = static_cast<std::uint32_t>(value);
  if (slot->field->type == EpsonFieldType::BYTE) {
    bytes_[slot->offset] = static_cast<char>(bits & 0xFF);
  } else if (slot->field->type == EpsonFieldType::LONG) {
    for (std::size_t i = 0; i < 4; ++i) {
      bytes_[slot->offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
  }
}

std::int32_t EpsonRecord::Number(std::string_view field) const {
  auto slot = FindEpsonField(layout_->fields, field);
  if (!slot || slot->field->type == EpsonFieldType::STRING) return 0;
  return ReadNumber(*slot->field, bytes_, slot->offset);
}

std::string EpsonFieldValue(EpsonDescription description, std::string_view bytes,
                            std::string_view name, std::size_t element) {
  auto slot = FindEpsonField(description, name);
  // Element 0 must be refused before the subtraction below, which would wrap around.
  if (!slot || element == 0 || element > slot->field->elements) return std::string();
  const std::size_t at = slot->offset + (element - 1) * slot->field->width;
  if (at + slot->field->width > bytes.size()) return std::string();
  if (slot->field->type != EpsonFieldType::STRING) {
    return std::to_string(ReadNumber(*slot->field, bytes, at));
  }
  return std::string(bytes.substr(at, slot->field->width));
}

}  // namespace kvr
