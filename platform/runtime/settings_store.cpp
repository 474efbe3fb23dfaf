#include "platform/runtime/settings_store.h"

// Texts are kept as bytes: no UTF-8 conversion library is needed.
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/data/text.h"
#include "platform/runtime/event_runtime.h"
#include "platform/runtime/trace.h"

namespace kvr {

namespace {

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Reads the whole file; false with `why` said when it exists but cannot be read.
bool ReadBytes(const std::string& file, std::string& bytes, std::string& why) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;  // a missing file reads as empty and may be made
    why = Reason("it cannot be read");
    return false;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      why = Reason("it cannot be read");
      close(fd);
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

// Writes all of `bytes`; false on a short or failed write.
bool WriteBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

class IniFile {
 public:
  explicit IniFile(const std::string& file) : file_(file) {
    ini_.SetUnicode(false);
    ini_.SetMultiKey(false);
    ini_.SetSpaces(false);
    std::string bytes;
    if (!ReadBytes(file_, bytes, why_)) return;
    // SimpleIni reads a text up to its first NUL: everything after it would be lost when the
    // file is written back.
    if (const std::size_t nul = bytes.find('\0'); nul != std::string::npos) {
      why_ = "it holds a NUL byte at offset " + std::to_string(nul) +
             ", and nothing after it can be read";
      bytes.resize(nul);
    }
    if (ini_.LoadData(bytes.data(), bytes.size()) < 0) {
      why_ = "it cannot be parsed";
      ini_.Reset();
    }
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

  // Writes the settings back, never over a file that was not read whole. The new text goes
  // into a temporary file beside the old one, is flushed to the disk and then renamed over it,
  // so that a failure at any step (a full disk, a crash) leaves the old file as it was.
  void Save() {
    if (!why_.empty()) {
      Trace("Settings file " + file_ + " is not written: " + why_ + ".");
      return;
    }
    std::string text;
    // A byte-order mark is written back only when the file had one.
    if (ini_.Save(text, true) < 0) {
      Trace("Settings file " + file_ + " is not written: the settings cannot be put in text.");
      return;
    }
    std::string failure = Replace(text);
    if (!failure.empty()) Trace("Settings file " + file_ + " is not saved: " + failure + ".");
  }

 private:
  // Returns what failed, empty on success.
  std::string Replace(const std::string& text) const {
    // A link stays a link: the file it names is the one replaced.
    std::string target = file_;
    if (char* real = realpath(file_.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
    struct stat old {};
    const bool existed = stat(target.c_str(), &old) == 0;
    // The rename could replace a file this user may not write; such a file stays as it is.
    if (existed && access(target.c_str(), W_OK) != 0) return Reason("it may not be written");
    std::string temporary = target + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Reason("no temporary file beside it");
    std::string failure;
    if (existed) {
      fchmod(fd, old.st_mode & 07777);
      // The owner is kept where this user may give it; otherwise the file becomes this user's.
      [[maybe_unused]] const int owner_kept = fchown(fd, old.st_uid, old.st_gid);
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);
    }
    if (!WriteBytes(fd, text)) {
      failure = Reason("writing the temporary file failed");
    } else if (fsync(fd) != 0) {
      failure = Reason("flushing the temporary file failed");
    }
    if (close(fd) != 0 && failure.empty()) failure = Reason("closing the temporary file failed");
    if (failure.empty() && rename(temporary.c_str(), target.c_str()) != 0) {
      failure = Reason("renaming the temporary file over it failed");
    }
    if (!failure.empty()) {
      unlink(temporary.c_str());
      return failure;
    }
    // The rename itself is made durable with the folder.
    const std::string folder = std::filesystem::path(target).parent_path().string();
    const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
    return {};
  }

  std::string file_;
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
