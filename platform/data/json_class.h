// The JSON kit (JSONClass): parses a text into a small ordered tree, finds members by name,
// fills records by member name, gives values as text and writes the document back in compact
// form. Built on RapidJSON's SAX reader (numbers kept as written, those past a double's range
// too) and its writer.
//
// Texts: the program's texts are Windows-1252; JSON on the wire and in files is UTF-8. The
// functions without "Utf8" in their names take and give Windows-1252; the Utf8 ones are the
// edges. One object per use, on one thread; the tree belongs to the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/regular_file.h"

namespace kvr {

// A record that the kit fills and writes by field name: its fields in order, each with a name
// and a number of elements (1, or the DIM of a repeated field). Texts are Windows-1252.
// Element numbers count from 0.
class JsonRecord {
 public:
  virtual ~JsonRecord() = default;
  virtual std::size_t FieldCount() const = 0;
  virtual std::string_view FieldName(std::size_t field) const = 0;
  virtual std::size_t FieldElements(std::size_t /*field*/) const { return 1; }
  // Every field empty (or blank, for a fixed-width record).
  virtual void ClearFields() = 0;
  virtual void SetFieldText(std::size_t field, std::size_t element, std::string_view text) = 0;
  virtual std::string FieldText(std::size_t field, std::size_t element) const = 0;
};

class JSONClass {
 public:
  // Deeper documents are not read: their walk would cost a stack frame per level.
  static constexpr std::size_t kMaxDepth = 512;
  // More values than this are not read: a runaway answer must not take the machine's memory.
  static constexpr std::size_t kMaxValues = 4'000'000;

  // Name rules for records. A field name's prefix ("PRE:NAME") is dropped and other colons
  // replaced; names are always compared exactly, case included (tag case 2).
  long REMOVEPREFIX = 1;
  long REPLACECOLONS = 1;
  std::string REPLACEMENTCHARS = "_";
  // 1: a string's text is taken as written, even when it reads true, false or null. Records that
  // must come back exactly as they were written (a round trip) need it; answers keep the word rule.
  long STRINGSASWRITTEN = 0;

  JSONClass() = default;
  JSONClass(const JSONClass&) = delete;
  JSONClass& operator=(const JSONClass&) = delete;

  // Back to the defaults: the name rules above, no document.
  void ResetProperties();
  // Only 2 (names exactly as declared) is used by the program; it is the only behaviour, so the
  // call has no effect here.
  void SetTagCase(long /*tag_case*/) {}

  // Parses from the first "{" or "[". Text before it and after the document is ignored. Returns
  // whether a document was read; a text without a bracket, broken JSON, or a document deeper or
  // larger than the limits is no document.
  [[nodiscard]] bool Parse(std::string_view text);           // Windows-1252
  [[nodiscard]] bool ParseUtf8(std::string_view utf8_text);  // UTF-8
  bool HasDocument() const { return !nodes_.empty(); }
  // Whether the whole text is exactly one JSON object: blanks around it allowed, nothing else
  // before or after it, no second value. Checks without building a tree.
  static bool IsOneObjectUtf8(std::string_view utf8_text);

  // Parses `text` and fills `record` from the first member named `member` (an empty name: the
  // document's root). 0 when a document was read, -1 when none.
  [[nodiscard]] long LoadGroup(JsonRecord& record, std::string_view text, std::string_view member);
  // Fills `record` from the parsed document. The record changes only when the member exists and
  // is an object or a list: then it is cleared and filled by field name; a list fills it from
  // each element in turn, so the last element's values remain. Returns whether it changed.
  bool FillGroup(JsonRecord& record, std::string_view member) const;

  // Element `index` (from 1) of the first member named `name`, as text: of a list its index-th
  // element, of a single value the value itself for index 1; empty otherwise.
  std::string GetValueByName(std::string_view name, std::size_t index) const;

  // The document in compact form; empty when there is none.
  std::string SaveToString() const;      // Windows-1252
  std::string SaveToUtf8String() const;  // UTF-8
  // Writes the compact form as UTF-8 over the file, which must be a regular file or none; false
  // (with the reason) when it cannot.
  FileStatus SaveToFile(const std::string& file_name) const;

  // A record as one JSON object: one member per field, in field order, its value the field's
  // text without trailing blanks as a string; a repeated field becomes a list of its elements.
  std::string SaveGroupToString(const JsonRecord& record) const;      // Windows-1252
  std::string SaveGroupToUtf8String(const JsonRecord& record) const;  // UTF-8

 private:
  friend class JsonTreeBuilder;
  friend class JsonTreeWriter;
  enum class Kind : std::uint8_t { kNull, kFalse, kTrue, kNumber, kString, kObject, kList };
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Node {
    Kind kind = Kind::kNull;
    // Name (members only) and text (strings and numbers): stretches of text_, UTF-8.
    std::uint32_t name_at = 0, name_length = 0;
    std::uint32_t text_at = 0, text_length = 0;
    std::uint32_t first_child = kNone, next_sibling = kNone;
    bool has_name = false;
  };

  std::string_view NameOf(const Node& node) const;
  std::string_view TextOf(const Node& node) const;
  std::uint32_t FindMember(std::uint32_t container, std::string_view utf8_name,
                           std::size_t depth) const;
  std::uint32_t FindFirst(std::string_view name) const;
  std::string ValueTextUtf8(std::uint32_t node) const;
  void FillFromObject(JsonRecord& record, std::uint32_t object) const;
  std::string RecordJsonName(std::string_view field_name) const;

  // The last name looked up and where it was found: callers read one list element by element.
  mutable std::string last_name_;
  mutable std::uint32_t last_found_ = kNone;
  mutable bool has_last_ = false;
  std::vector<Node> nodes_;  // nodes_[0] is the root when there is a document
  std::string text_;         // every name and text, one after another
};

}  // namespace kvr
