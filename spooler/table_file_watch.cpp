/*
 * Tells files apart by device and inode, not by name. Remember records the open file, Check
 * compares the name against that record and notes the journals as they appear, and
 * RemoveOwnJournals deletes only what was noted. Two separate timers, sharing one interval, pace
 * the tries for write access and for opening again.
 */
#include "spooler/table_file_watch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kvr {

namespace {

std::chrono::milliseconds DefaultWriteRetry() {
  // Tests of the whole program shorten the wait for write access.
  if (const char* ms = std::getenv("KVR_WRITE_RETRY_MS")) {
    // Text that is no number reads as 0 and is raised to 1 ms, so the interval is never zero or
    // negative.
    return std::chrono::milliseconds(std::max(1L, std::atol(ms)));
  }
  return std::chrono::minutes(1);
}

}  // namespace

TableFileWatch::TableFileWatch() : write_retry_(DefaultWriteRetry()) {}

void TableFileWatch::Remember(const std::string& file) {
  file_ = file;
  struct stat info {};
  if (stat(file.c_str(), &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  // NoteJournals skips known journals, so without this the new file's would not be recorded.
  for (Journal& journal : journals_) journal.known = false;
  NoteJournals();
}

void TableFileWatch::NoteJournals() {
  // SQLite makes them at the first read after the open, so they may come later than the file.
  for (Journal& journal : journals_) {
    struct stat info {};
    // The first identity noted is kept, even if another file takes the journal's name later.
    if (journal.known || stat((file_ + journal.suffix).c_str(), &info) != 0) continue;
    journal = {journal.suffix, info.st_dev, info.st_ino, true};
  }
}

TableFileWatch::Look TableFileWatch::Check() {
  struct stat info {};
  if (stat(file_.c_str(), &info) != 0) return Look::Deleted;
  if (info.st_dev != device_ || info.st_ino != inode_) return Look::Replaced;
  // Only after the file has proved the same; otherwise a newcomer's journals would be noted as the
  // open file's and later removed.
  NoteJournals();
  return Look::Same;
}

void TableFileWatch::RemoveOwnJournals() const {
  for (const Journal& journal : journals_) {
    const std::string name = file_ + journal.suffix;
    struct stat info {};
    if (journal.known && stat(name.c_str(), &info) == 0 && info.st_dev == journal.device &&
        info.st_ino == journal.inode) {
      unlink(name.c_str());
    }
  }
}

void TableFileWatch::PutOffWriteTry() {
  next_write_try_ = std::chrono::steady_clock::now() + write_retry_;
}

bool TableFileWatch::WriteTryDue() {
  if (std::chrono::steady_clock::now() < next_write_try_) return false;
  PutOffWriteTry();
  return true;
}

bool TableFileWatch::Seen::operator==(const Seen& other) const {
  return there == other.there && device == other.device && inode == other.inode &&
         size == other.size && changed.tv_sec == other.changed.tv_sec &&
         changed.tv_nsec == other.changed.tv_nsec;
}

TableFileWatch::Seen TableFileWatch::SeenNow() const {
  struct stat info {};
  // A missing file gives the default value, so a file that stays missing counts as unchanged.
  if (stat(file_.c_str(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino, info.st_size, info.st_ctim};
}

void TableFileWatch::PutOffOpenTry() {
  failed_open_ = SeenNow();
  next_open_try_ = std::chrono::steady_clock::now() + write_retry_;
}

// Records nothing, unlike WriteTryDue: after another failed open PutOffOpenTry must be called
// again, or the try stays due once the interval has passed.
bool TableFileWatch::OpenTryDue() const {
  return std::chrono::steady_clock::now() >= next_open_try_ || SeenNow() != failed_open_;
}

// A journal that is there but read-only, or a folder where a missing one cannot be made, refuses
// every write as surely as the file would.
bool TableWritable(const std::string& file) {
  if (access(file.c_str(), W_OK) != 0) return false;
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  // A bare file name has no parent path; its folder is the working directory.
  const std::string folder_name = folder.empty() ? "." : folder.string();
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string journal = file + suffix;
    const bool there = access(journal.c_str(), F_OK) == 0;
    if (there ? access(journal.c_str(), W_OK) != 0 : access(folder_name.c_str(), W_OK) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace kvr
