/*
 * Claims a table file by a flock that does not wait, and finds another holder by matching device
 * and inode in /proc/locks. After a refusal Take keeps its descriptor, so later tries and Holder
 * stay with the same file even if its name moves on. Release gives up both, and the next Take
 * opens the name afresh.
 */
#include "spooler/table_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace kvr {

TableLock::Outcome TableLock::Take(const std::string& file) {
  if (held_) return Outcome::Held;
  if (fd_ < 0) {
    fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return Outcome::Failed;
    }
  }
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    held_ = true;
    return Outcome::Held;
  }
  error_ = errno;
  if (error_ == EWOULDBLOCK) return Outcome::HeldElsewhere;
  return Outcome::Failed;
}

void TableLock::Release() {
  // Closing the descriptor drops the flock with it.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  held_ = false;
}

pid_t TableLock::Holder() const {
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0) return 0;
  char device[64];
  (void)std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(info.st_dev),
                      minor(info.st_dev), static_cast<unsigned long long>(info.st_ino));
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10961283 0 EOF"; a waiter's line has "->" after the
  // number and holds nothing.
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    // A waiter's "->" is read into kind, so this test drops its line too.
    if (!(fields >> number >> kind) || kind != "FLOCK") continue;
    if (!(fields >> mode >> access >> pid >> where)) continue;
    if (where == device && access == "WRITE") return static_cast<pid_t>(pid);
  }
  return 0;
}

}  // namespace kvr
