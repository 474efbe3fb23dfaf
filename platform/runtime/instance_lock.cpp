#include "platform/runtime/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/runtime/trace.h"

namespace kvr {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// Opens the folder; the private folder is made when missing, and refused when it is a link, when
// another user owns it or when others may write in it. Returns the descriptor, or -1 with `why`
// said.
int OpenFolder(const std::string& folder, bool private_folder, std::string& why) {
  if (private_folder && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot make " + folder + ": " + std::strerror(errno);
    return -1;
  }
  // The runtime folder is the session's own and may be reached through a link; the private folder
  // must be the folder itself.
  const int fd =
      open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (private_folder ? O_NOFOLLOW : 0));
  if (fd < 0) {
    why = "cannot open " + folder + ": " + std::strerror(errno);
    return -1;
  }
  if (!private_folder) return fd;
  // The checks go on the open folder itself, so that nothing can be swapped in after them.
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    why = "cannot read " + folder + ": " + std::strerror(errno);
  } else if (st.st_uid != getuid()) {
    why = folder + " belongs to user " + std::to_string(st.st_uid) + ", not to this user";
  } else if ((st.st_mode & 077) != 0) {
    char mode[8];
    (void)std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    why = folder + " may be written by other users (mode " + mode + ")";
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

}  // namespace

std::string InstanceLock::FolderFor(const std::string& name) {
  std::string runtime_dir = Env("XDG_RUNTIME_DIR");
  if (!runtime_dir.empty()) return runtime_dir;
  std::string tmp = Env("TMPDIR");
  if (tmp.empty()) tmp = "/tmp";
  return tmp + "/" + name + "-" + std::to_string(getuid());
}

InstanceLock::Outcome InstanceLock::Create(const std::string& name) {
  Release();
  const std::string folder = FolderFor(name);
  const bool private_folder = Env("XDG_RUNTIME_DIR").empty();
  std::string why;
  int fd = -1;
  const int dir = OpenFolder(folder, private_folder, why);
  if (dir >= 0) {
    fd = openat(dir, FileName(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) why = "cannot open " + folder + "/" + FileName(name) + ": " + std::strerror(errno);
    close(dir);
  }
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      close(fd);
      return Outcome::AlreadyExists;
    }
    why = "cannot lock " + folder + "/" + FileName(name) + ": " + std::strerror(errno);
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    Trace("Single instance: no lock, this copy runs without one (" + why + ")");
    return Outcome::Failed;
  }
  fd_ = fd;
  return Outcome::Created;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

}  // namespace kvr
