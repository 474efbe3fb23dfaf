// The single-instance lock that stands in for the named mutex: an flock on a lock file named
// after the mutex, in $XDG_RUNTIME_DIR (one per user session), else in the temporary folder
// with the user id in the name. The lock goes with the process, so a copy that died leaves
// nothing behind. Owned by the program body; not shared between threads.
#pragma once

#include <string>

namespace kvr {

class InstanceLock {
 public:
  enum class Outcome { Created, AlreadyExists, Failed };

  InstanceLock() = default;
  ~InstanceLock() { Release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // CreateMutex: takes the lock when free.
  Outcome Create(const std::string& name);
  // ReleaseMutex and CloseHandle; nothing when there is no lock.
  void Release();

  static std::string PathFor(const std::string& name);

 private:
  int fd_ = -1;
};

}  // namespace kvr
