#include "platform/runtime/settings_store.h"

// Texts are kept as bytes: no UTF-8 conversion library is needed.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cctype>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "platform/data/regular_file.h"
#include "platform/data/text.h"
#include "platform/runtime/event_runtime.h"
#include "platform/runtime/trace.h"

namespace kvr {

namespace {

// Larger than any settings file a person writes; a file beyond it is not read at all.
constexpr std::size_t kMaxFileSize = 1024 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// One line of the file as SimpleIni reads it: a section header, a key with its value, or
// anything else (blank, comment, a line it skips). Offsets into the file's bytes.
struct IniLine {
  enum class Kind { kOther, kSection, kKey } kind = Kind::kOther;
  std::size_t begin = 0;
  std::size_t next = 0;  // where the next line begins: behind this line's end
  bool ended = false;    // the line has its line end
  std::string_view name;
  std::size_t value_begin = 0, value_end = 0;
};

std::vector<IniLine> ScanLines(std::string_view text) {
  std::vector<IniLine> lines;
  for (std::size_t at = 0; at < text.size();) {
    IniLine line;
    line.begin = at;
    std::size_t end = text.find('\n', at);
    line.ended = end != std::string_view::npos;
    if (!line.ended) end = text.size();
    line.next = line.ended ? end + 1 : end;
    if (end > at && text[end - 1] == '\r') --end;
    std::size_t i = at;
    // A byte-order mark is no part of the first line.
    if (at == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    while (i < end && IsBlank(text[i])) ++i;
    auto trimmed = [&](std::size_t from, std::size_t to) {
      while (from < to && IsBlank(text[from])) ++from;
      while (to > from && IsBlank(text[to - 1])) --to;
      return std::pair{from, to};
    };
    if (i < end && text[i] == '[') {
      const std::size_t close = text.find(']', i);
      if (close != std::string_view::npos && close < end) {
        const auto [from, to] = trimmed(i + 1, close);
        line.kind = IniLine::Kind::kSection;
        line.name = text.substr(from, to - from);
      }
    } else if (i < end && text[i] != ';' && text[i] != '#') {
      const std::size_t equals = text.find('=', i);
      if (equals != std::string_view::npos && equals < end && equals > i) {
        const auto [from, to] = trimmed(i, equals);
        const auto [value_from, value_to] = trimmed(equals + 1, end);
        line.kind = IniLine::Kind::kKey;
        line.name = text.substr(from, to - from);
        line.value_begin = value_from;
        line.value_end = value_to;
      }
    }
    lines.push_back(line);
    at = line.next;
  }
  return lines;
}

// A change the store makes to one key: a new value, or none to remove the key.
struct KeyEdit {
  std::string_view section;
  std::string_view key;
  std::optional<std::string> value;
};

// Makes one edit in the bytes of the file, touching no other byte: the first section of that
// name and the first key of that name in it are the ones read, so the ones changed; a later
// duplicate stays as it is. False when the file already says what the edit would.
bool EditText(std::string& text, const KeyEdit& edit) {
  const std::vector<IniLine> lines = ScanLines(text);
  const std::string line_end = text.find("\r\n") < text.find('\n') ? "\r\n" : "\n";
  std::size_t section = lines.size();
  for (std::size_t i = 0; i < lines.size() && section == lines.size(); ++i) {
    if (lines[i].kind == IniLine::Kind::kSection && SameName(lines[i].name, edit.section)) {
      section = i;
    }
  }
  if (section == lines.size()) {
    if (!edit.value) return false;
    std::string added;
    if (!text.empty() && text.back() != '\n') added += line_end;
    if (!text.empty()) added += line_end;  // a blank line between sections
    added += "[" + std::string(edit.section) + "]" + line_end;
    added += std::string(edit.key) + "=" + *edit.value + line_end;
    text += added;
    return true;
  }
  std::size_t last = section;  // the section's last key line, or its header
  for (std::size_t i = section + 1; i < lines.size() && lines[i].kind != IniLine::Kind::kSection;
       ++i) {
    const IniLine& line = lines[i];
    if (line.kind != IniLine::Kind::kKey) continue;
    last = i;
    if (!SameName(line.name, edit.key)) continue;
    if (!edit.value) {
      text.erase(line.begin, line.next - line.begin);
      return true;
    }
    const std::size_t length = line.value_end - line.value_begin;
    if (std::string_view(text).substr(line.value_begin, length) == *edit.value) return false;
    text.replace(line.value_begin, length, *edit.value);
    return true;
  }
  if (!edit.value) return false;
  std::string added = lines[last].ended ? "" : line_end;
  added += std::string(edit.key) + "=" + *edit.value + line_end;
  text.insert(lines[last].next, added);
  return true;
}

// The last refusal to read a file that was traced: a file that stays refused is said once, not
// at every value read from it.
std::string& LastRefusal() {
  static std::string traced;
  return traced;
}

class IniFile {
 public:
  explicit IniFile(const std::string& file) : file_(file) {
    ini_.SetUnicode(false);
    // A key written twice is read as its first, as the Windows profile functions read it.
    ini_.SetMultiKey(true);
    const FileStatus read = ReadWholeFile(file_, kMaxFileSize, bytes_);
    if (!read.ok() && !read.missing()) {
      why_ = read.why();
      const std::string refusal = file_ + ": " + why_;
      if (LastRefusal() != refusal) {
        Trace("Settings file " + file_ + " is not read: " + why_ + ".");
        LastRefusal() = refusal;
      }
      return;
    }
    LastRefusal().clear();
    // SimpleIni reads a text up to its first NUL: everything after it would be lost when the
    // file is written back.
    std::size_t readable = bytes_.size();
    if (const std::size_t nul = bytes_.find('\0'); nul != std::string::npos) {
      why_ = "it holds a NUL byte at offset " + std::to_string(nul) +
             ", and nothing after it can be read";
      readable = nul;
    }
    if (ini_.LoadData(bytes_.data(), readable) < 0) {
      why_ = "it cannot be parsed";
      ini_.Reset();
    }
  }
  const char* Get(std::string_view section, std::string_view key) const {
    return ini_.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
  }

  // Writes the edits into the file as it was just read, never into a file that was not read
  // whole, and not at all when the file already holds them: every byte the store does not own
  // (comments, spacing, order, other keys, an operator's edit) stays as it is.
  void Save(std::initializer_list<KeyEdit> edits) {
    std::string text = bytes_;
    bool changed = false;
    for (const KeyEdit& edit : edits) changed = EditText(text, edit) || changed;
    if (!changed) return;
    if (!why_.empty()) {
      Trace("Settings file " + file_ + " is not written: " + why_ + ".");
      return;
    }
    const FileStatus saved = ReplaceFile(file_, text);
    if (!saved.ok()) Trace("Settings file " + file_ + " is not saved: " + saved.why() + ".");
  }

 private:
  std::string file_;
  std::string bytes_;
  std::string why_;  // why the file may not be written back; empty when it was read whole
  CSimpleIniA ini_;
};

}  // namespace

std::string ReadIniValue(std::string_view section, std::string_view key, std::string_view fallback,
                         const std::string& file) {
  IniFile ini(file);
  const char* value = ini.Get(section, key);
  return value != nullptr ? std::string(value) : std::string(fallback);
}

void SettingsStore::Init(std::string file) { file_ = std::move(file); }

std::string SettingsStore::Fetch(std::string_view section, std::string_view key) const {
  return ReadIniValue(section, key, kUnknown, file_);
}

void SettingsStore::Update(std::string_view section, std::string_view key,
                           std::string_view value) const {
  IniFile(file_).Save({{section, key, std::string(value)}});
}

void SettingsStore::SaveWindow(std::string_view procedure, const Window& window) const {
  const bool normal = !window.maximized && !window.minimized;
  const bool sized = normal && window.resizable;
  auto position = [normal](int value) {
    return normal ? std::optional(std::to_string(value)) : std::nullopt;
  };
  auto size = [sized](int value) {
    return sized ? std::optional(std::to_string(value)) : std::nullopt;
  };
  IniFile(file_).Save({
      {procedure, "Maximize", window.maximized ? "Yes" : "No"},
      {procedure, "Minimize", window.minimized ? "Yes" : "No"},
      {procedure, "XPos", position(window.x)},
      {procedure, "YPos", position(window.y)},
      {procedure, "Width", size(window.width)},
      {procedure, "Height", size(window.height)},
  });
}

void SettingsStore::RestoreWindow(std::string_view procedure, Window& window) const {
  IniFile ini(file_);
  const char* maximize = ini.Get(procedure, "Maximize");
  if (maximize == nullptr) return;
  const std::string saved = maximize;
  if (saved != "Yes" && saved != "No") return;
  if (window.maximized && saved == "No") window.maximized = false;
  if (const char* x = ini.Get(procedure, "XPos")) window.x = static_cast<int>(ToWholeNumber(x));
  if (const char* y = ini.Get(procedure, "YPos")) window.y = static_cast<int>(ToWholeNumber(y));
  if (window.resizable) {
    if (const char* w = ini.Get(procedure, "Width")) {
      window.width = static_cast<int>(ToWholeNumber(w));
    }
    if (const char* h = ini.Get(procedure, "Height")) {
      window.height = static_cast<int>(ToWholeNumber(h));
    }
  }
  if (saved == "Yes") window.maximized = true;
  window.minimized = false;
}

}  // namespace kvr
