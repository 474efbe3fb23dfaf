// The single-instance lock that stands in for the named mutex: an flock on a lock file named
// after the mutex, in a folder only this user can write, so that no other user can take the
// name first. That folder is $XDG_RUNTIME_DIR (one per user session); without it, a folder of
// the user's own in the temporary folder ("<name>-<uid>", mode 0700), made when missing and
// refused when another user owns it or others may write in it. The lock goes with the process,
// so a copy that died leaves nothing behind. Owned by the program body; not shared between
// threads.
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

  // CreateMutex: takes the lock when free. Failed (traced with its reason) when the lock cannot
  // be had for a reason other than a running copy; the program then runs without it.
  Outcome Create(const std::string& name);
  // ReleaseMutex and CloseHandle; nothing when there is no lock.
  void Release();

  // The folder the lock file of `name` goes into, and the file's name inside it.
  static std::string FolderFor(const std::string& name);
  static std::string FileName(const std::string& name) { return name + ".lock"; }

 private:
  int fd_ = -1;
};

}  // namespace kvr
