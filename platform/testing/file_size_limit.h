// Test support: a full disk, as a file size limit for as long as the object lives. A write past
// the limit fails (EFBIG) instead of ending the process (SIGXFSZ is ignored meanwhile); a write
// that crosses it is cut short first. One at a time.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace kvr::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t room) : previous_signal_(signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    small.rlim_cur = room;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    (void)signal(SIGXFSZ, previous_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_signal_;
};

}  // namespace kvr::testing
