// Watches the file the request table has open: notices when the table's name comes to name another
// file or none (deleted, recreated, replaced by a rename), and says when a table opened read-only
// should try write access again. Owned by the table's access object; program thread only.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <string>

namespace kvr {

class TableFileWatch {
 public:
  TableFileWatch();

  enum class Look { Same, Replaced, Deleted };
  // After an open: the file at `file`'s name now is the one that is open.
  void Remember(const std::string& file);
  // What the name names now; while it is the same file, its journal files are noted once there.
  Look Check();
  // After the table's connection closed on a file that went: SQLite leaves a moved or deleted
  // file's journal files at the table's name, where the file now there would take up the old
  // file's pages. The ones noted as the open file's are removed; another file's stay.
  void RemoveOwnJournals() const;
  const std::string& file() const { return file_; }

  // The table was opened read-only: the next try of write access waits the retry interval.
  void PutOffWriteTry();
  // Whether a try is due; a due try puts off the next one.
  bool WriteTryDue();

  // The table could not be opened again: the next try waits until the file at its name changes
  // (a stat a pass), or the retry interval has passed.
  void PutOffOpenTry();
  bool OpenTryDue() const;

 private:
  std::string file_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  struct Journal {
    const char* suffix;
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
  };
  std::array<Journal, 2> journals_{{{"-wal"}, {"-shm"}}};
  void NoteJournals();
  // How long a read-only table waits before write access is tried again (KVR_WRITE_RETRY_MS
  // shortens it for tests).
  std::chrono::milliseconds write_retry_;
  std::chrono::steady_clock::time_point next_write_try_{};
  // The file at the name when the open failed: any change to it, its mode included, moves its
  // change time.
  struct Seen {
    bool there = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};
    bool operator==(const Seen& other) const;
  };
  Seen SeenNow() const;
  Seen failed_open_;
  std::chrono::steady_clock::time_point next_open_try_{};
};

// Write access to a table is write access to its file and to the journal files beside it.
bool TableWritable(const std::string& file);

}  // namespace kvr
