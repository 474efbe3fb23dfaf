// One spooler's claim on its request table, so that two spoolers never serve one table: an
// exclusive flock on a descriptor of the table file's own, held from the table's open to its close.
// SQLite's own locks are POSIX record locks, which on Linux never meet a flock; but closing any
// descriptor of the file drops this process's record locks on it, so the descriptor is closed only
// once the table's connection is. Owned by the table's access object; program thread only.
#pragma once

#include <sys/types.h>

#include <string>

namespace kvr {

class TableLock {
 public:
  TableLock() = default;
  ~TableLock() { Release(); }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

  enum class Outcome { Held, HeldElsewhere, Failed };
  // Takes the lock on the file `file` names, or tries again on the file it took a descriptor of
  // before; Held at once while it is held. Failed: the file could not be opened or locked (errno
  // in `error`).
  Outcome Take(const std::string& file);
  // Drops the lock and the descriptor.
  void Release();
  bool held() const { return held_; }
  // The process that holds the file's flock, from /proc/locks; 0 when it cannot be known.
  pid_t Holder() const;
  int error() const { return error_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  int error_ = 0;
};

}  // namespace kvr
