// The settings store on an INI file, read with SimpleIni. Every read loads the file afresh, so
// an edit made while the program runs counts at once; a key or a section written twice is read
// as its first, as the Windows profile functions read it. A write changes only the lines of the
// keys it sets, in the file as it stands at that moment, and nothing at all when they already
// hold its values: an operator may edit the file while the program runs. Each write is saved at
// once, through a temporary file renamed over the old one. Only a regular file of at most 1 MiB
// is read; a file that could not be read whole (not a regular file, too large, a NUL byte, a
// read error) is never written back: the refusal, like a failed save, is traced and the file
// stays as it was. Window positions live in one section per window procedure. Program thread
// only.
#pragma once

#include <string>
#include <string_view>

namespace kvr {

class Window;

// One value of an INI file; `fallback` when the file, section or key is missing.
std::string ReadIniValue(std::string_view section, std::string_view key, std::string_view fallback,
                         const std::string& file);

class SettingsStore {
 public:
  static constexpr std::string_view kUnknown = "---Unknown---";

  void Init(std::string file);
  void Kill() { file_.clear(); }
  void Flush() const {}

  // The key's value, "---Unknown---" when it is missing.
  std::string Fetch(std::string_view section, std::string_view key) const;
  void Update(std::string_view section, std::string_view key, std::string_view value) const;

  // The window's position under the procedure's section.
  void SaveWindow(std::string_view procedure, const Window& window) const;
  void RestoreWindow(std::string_view procedure, Window& window) const;

  const std::string& File() const { return file_; }

 private:
  std::string file_;
};

}  // namespace kvr
