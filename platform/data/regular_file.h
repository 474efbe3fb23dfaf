// The one way the program reaches the files of its working folder (the settings file, the
// printer memory, the answer files, the SMS log). Only a regular file is read or written: a
// link is never followed, and a FIFO or a device in a file's place is refused at once instead
// of being waited on or read for ever; a read stops at a cap; a replacement goes through a
// temporary file beside the old one, flushed and renamed over it, so that a failure at any step
// leaves the old file whole. Every call returns a FileStatus that says what went wrong in words
// a trace line can carry after the file's name. Plain functions and one owner of a descriptor;
// any thread, one call per file at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace kvr {

class [[nodiscard]] FileStatus {
 public:
  enum class Code {
    kOk,
    kMissing,     // no file of that name
    kNotRegular,  // a link, a FIFO, a folder, a device or a socket in its place
    kTooLarge,    // more than the caller's cap
    kFailed,      // a call failed: no access, a full disk, an I/O error
  };

  FileStatus() = default;
  FileStatus(Code code, std::string why, int error = 0)
      : code_(code), why_(std::move(why)), error_(error) {}

  bool ok() const { return code_ == Code::kOk; }
  explicit operator bool() const { return ok(); }
  bool missing() const { return code_ == Code::kMissing; }
  Code code() const { return code_; }
  // What went wrong, as "it is a FIFO, not a regular file"; empty when ok.
  const std::string& why() const { return why_; }
  // The errno of the call that failed; 0 when none did.
  int error() const { return error_; }

 private:
  Code code_ = Code::kOk;
  std::string why_;
  int error_ = 0;
};

// Owns one open descriptor and closes it when destroyed.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;

  int get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Closes now, with the result a close can have (a delayed write error).
  FileStatus Close();

 private:
  void Reset();
  int fd_ = -1;
};

// Opens `path` with `flags` (O_RDONLY or O_WRONLY, optionally O_CREAT) only when it is a
// regular file: never through a link, never waiting on a FIFO.
FileStatus OpenRegularFile(const std::string& path, int flags, FileDescriptor& fd);

// Writes all of `bytes` at the descriptor's position, going on after a short write or a signal.
FileStatus WriteAll(int fd, std::string_view bytes);

// The whole file in `bytes`, at most `cap` bytes of it; more is refused (kTooLarge) and
// nothing is given. A missing file is kMissing with `bytes` empty.
FileStatus ReadWholeFile(const std::string& path, std::size_t cap, std::string& bytes);

// The file, created when missing, holds `bytes` and nothing more, written in place and not
// flushed: for files that are only a copy of something kept elsewhere. A failed write leaves
// it empty, never a new head on an old tail.
FileStatus OverwriteFile(const std::string& path, std::string_view bytes);

// What ReplaceFile calls to put the new file in the old one's place; a test hands in its own.
using RenameStep = int (*)(const char* from, const char* to);

// Replaces the file whole with `bytes`: a temporary file beside it with the old file's mode
// (and owner where that may be given), flushed to the disk, renamed over it, and the folder
// flushed so that the rename is on the disk too. A file this user may not write, or that is not
// a regular file, is not replaced. On any failure the old file is as it was, except when only
// the folder's flush failed: the new file is then in place but not yet safely.
FileStatus ReplaceFile(const std::string& path, std::string_view bytes,
                       RenameStep rename_step = nullptr);

}  // namespace kvr
