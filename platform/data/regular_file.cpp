#include "platform/data/regular_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvr {

namespace {

FileStatus Failed(const char* what) {
  const int error = errno;
  return FileStatus(FileStatus::Code::kFailed, std::string(what) + ": " + std::strerror(error),
                    error);
}

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "no regular file";
}

FileStatus NotRegular(mode_t mode) {
  return FileStatus(FileStatus::Code::kNotRegular,
                    std::string("it is ") + KindOf(mode) + ", not a regular file");
}

// Why an open failed: what stands in the file's place when that is the reason.
FileStatus OpenFailed(const std::string& path, const char* what) {
  const int error = errno;
  if (error == ENOENT) return FileStatus(FileStatus::Code::kMissing, "it does not exist");
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return NotRegular(st.st_mode);
  errno = error;
  return Failed(what);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void FileDescriptor::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FileStatus FileDescriptor::Close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) return Failed("closing it failed");
  return {};
}

FileStatus OpenRegularFile(const std::string& path, int flags, FileDescriptor& fd) {
  // Without O_NONBLOCK an open of a FIFO waits for its other end, for ever.
  fd = FileDescriptor(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd.IsOpen()) return OpenFailed(path, "it cannot be opened");
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return Failed("it cannot be examined");
  if (!S_ISREG(st.st_mode)) {
    fd = FileDescriptor();
    return NotRegular(st.st_mode);
  }
  return {};
}

FileStatus WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed("writing it failed");
    if (n == 0) {
      errno = ENOSPC;
      return Failed("writing it failed");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

FileStatus ReadWholeFile(const std::string& path, std::size_t cap, std::string& bytes) {
  bytes.clear();
  FileDescriptor fd;
  if (FileStatus opened = OpenRegularFile(path, O_RDONLY, fd); !opened.ok()) return opened;
  FileStatus too_large(FileStatus::Code::kTooLarge,
                       "it is larger than " + std::to_string(cap) + " bytes");
  struct stat st {};
  if (fstat(fd.get(), &st) == 0 && static_cast<unsigned long long>(st.st_size) > cap) {
    return too_large;
  }
  // Read on past the size it had: a file that grows meanwhile still stops at the cap.
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      FileStatus failed = Failed("reading it failed");
      bytes.clear();
      return failed;
    }
    if (bytes.size() + static_cast<std::size_t>(n) > cap) {
      bytes.clear();
      return too_large;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return {};
}

FileStatus OverwriteFile(const std::string& path, std::string_view bytes) {
  FileDescriptor fd;
  // Written over and then cut to its length: emptying it first (O_TRUNC) makes ext4 flush it on
  // close, which cost a printer row more than its printer exchange.
  if (FileStatus opened = OpenRegularFile(path, O_WRONLY | O_CREAT, fd); !opened.ok()) {
    return opened;
  }
  FileStatus written = WriteAll(fd.get(), bytes);
  const off_t length = written.ok() ? static_cast<off_t>(bytes.size()) : 0;
  if (ftruncate(fd.get(), length) != 0 && written.ok()) written = Failed("cutting it failed");
  FileStatus closed = fd.Close();
  return written.ok() ? closed : written;
}

FileStatus ReplaceFile(const std::string& path, std::string_view bytes, RenameStep rename_step) {
  // The old file tells what it is and whether this user may write it: the rename could replace
  // a file this user may not write, or put a file where a link or a FIFO stood.
  struct stat old {};
  bool existed = false;
  {
    FileDescriptor fd;
    FileStatus opened = OpenRegularFile(path, O_WRONLY, fd);
    if (!opened.ok() && !opened.missing()) {
      if (opened.error() == EACCES || opened.error() == EROFS) {
        errno = opened.error();
        return Failed("it may not be written");
      }
      return opened;
    }
    existed = opened.ok() && fstat(fd.get(), &old) == 0;
  }
  std::string temporary = path + ".XXXXXX";
  FileDescriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.IsOpen()) return Failed("no temporary file beside it");
  if (existed) {
    fchmod(fd.get(), old.st_mode & 07777);
    // The owner is kept where this user may give it; otherwise the file becomes this user's.
    [[maybe_unused]] const int owner_kept = fchown(fd.get(), old.st_uid, old.st_gid);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd.get(), 0666 & ~mask);
  }
  FileStatus failure;
  if (!WriteAll(fd.get(), bytes).ok()) {
    failure = Failed("writing the temporary file failed");
  } else if (fdatasync(fd.get()) != 0) {
    // On the disk before the rename, or a crash could leave the new name on an empty file.
    failure = Failed("flushing the temporary file failed");
  }
  if (FileStatus closed = fd.Close(); !closed.ok() && failure.ok()) {
    failure = Failed("closing the temporary file failed");
  }
  if (failure.ok()) {
    const int renamed = rename_step != nullptr ? rename_step(temporary.c_str(), path.c_str())
                                               : std::rename(temporary.c_str(), path.c_str());
    if (renamed != 0) failure = Failed("renaming the temporary file over it failed");
  }
  if (!failure.ok()) {
    ::unlink(temporary.c_str());
    return failure;
  }
  // The rename itself on the disk, so that no power loss can bring the old file back.
  FileDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsOpen() || fsync(folder.get()) != 0) return Failed("flushing its folder failed");
  return {};
}

}  // namespace kvr
