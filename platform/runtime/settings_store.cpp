#include "platform/runtime/settings_store.h"

// Texts are kept as bytes: no UTF-8 conversion library is needed.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <utility>

#include "platform/data/text.h"
#include "platform/runtime/event_runtime.h"

namespace kvr {

namespace {

class IniFile {
 public:
  explicit IniFile(const std::string& file) : file_(file) {
    ini_.SetUnicode(false);
    ini_.SetMultiKey(false);
    ini_.SetSpaces(false);
    ini_.LoadFile(file_.c_str());  // a missing file reads as empty
  }
  const char* Get(std::string_view section, std::string_view key) const {
    return ini_.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
  }
  void Set(std::string_view section, std::string_view key, std::string_view value) {
    ini_.SetValue(std::string(section).c_str(), std::string(key).c_str(),
                  std::string(value).c_str());
  }
  void Remove(std::string_view section, std::string_view key) {
    ini_.Delete(std::string(section).c_str(), std::string(key).c_str());
  }
  void Save() { ini_.SaveFile(file_.c_str(), false); }

 private:
  std::string file_;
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
  IniFile ini(file_);
  ini.Set(section, key, value);
  ini.Save();
}

void SettingsStore::SaveWindow(std::string_view procedure, const Window& window) const {
  IniFile ini(file_);
  ini.Set(procedure, "Maximize", window.maximized ? "Yes" : "No");
  ini.Set(procedure, "Minimize", window.minimized ? "Yes" : "No");
  const bool normal = !window.maximized && !window.minimized;
  if (normal) {
    ini.Set(procedure, "XPos", std::to_string(window.x));
    ini.Set(procedure, "YPos", std::to_string(window.y));
  } else {
    ini.Remove(procedure, "XPos");
    ini.Remove(procedure, "YPos");
  }
  if (normal && window.resizable) {
    ini.Set(procedure, "Width", std::to_string(window.width));
    ini.Set(procedure, "Height", std::to_string(window.height));
  } else {
    ini.Remove(procedure, "Width");
    ini.Remove(procedure, "Height");
  }
  ini.Save();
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
