/*
 * Tries reading, overwriting and replacing on real files, FIFOs, links and folders, with a new
 * TempWorkDir for each case and names relative to it. One table test runs the three calls against
 * what may stand at the name; the others look at caps, the inode, the mode and failures halfway.
 * Failures come from a file size limit or from a rename step handed to ReplaceFile. Directory
 * entries are counted to notice a temporary file left behind.
 */
#include "platform/data/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/testing/file_size_limit.h"
#include "platform/testing/temp_work_dir.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using Code = FileStatus::Code;
using testing::TempWorkDir;

constexpr const char* kName = "KVRSpooler.INI";
constexpr const char* kOutside = "outside.txt";  // what a link points to
constexpr const char* kOld = "old contents\n";

void Put(const char* name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

// What stands at kName before the call.
struct Setup {
  const char* what;
  std::function<void()> make;
};

const Setup kSetups[] = {
    {"nothing", [] {}},
    {"a regular file", [] { Put(kName, kOld); }},
    {"a FIFO", [] { ASSERT_EQ(mkfifo(kName, 0600), 0); }},
    {"a link to a regular file", [] { fs::create_symlink(kOutside, kName); }},
    {"a link to /dev/zero", [] { fs::create_symlink("/dev/zero", kName); }},
    {"a dangling link", [] { fs::create_symlink("no-such-file", kName); }},
    {"a directory", [] { fs::create_directory(kName); }},
};

struct Expected {
  Code read;
  Code overwrite;
  Code replace;
  const char* why;  // part of the reason for a refusal
};

// One row per setup, in the order of kSetups.
const Expected kExpected[] = {
    {Code::kMissing, Code::kOk, Code::kOk, "it does not exist"},
    {Code::kOk, Code::kOk, Code::kOk, ""},
    {Code::kNotRegular, Code::kNotRegular, Code::kNotRegular, "it is a FIFO, not a regular file"},
    {Code::kNotRegular, Code::kNotRegular, Code::kNotRegular, "it is a symbolic link"},
    {Code::kNotRegular, Code::kNotRegular, Code::kNotRegular, "it is a symbolic link"},
    {Code::kNotRegular, Code::kNotRegular, Code::kNotRegular, "it is a symbolic link"},
    {Code::kNotRegular, Code::kNotRegular, Code::kNotRegular, "it is a directory"},
};

// A FIFO, a link or a folder is refused by every call at once (no wait on the FIFO), and what a
// link points to is never read or written.
TEST(RegularFile, EveryCallTakesARegularFileOnly) {
  // Rows are paired by index alone: this catches a row missing from one table, but not two rows
  // swapped.
  static_assert(std::size(kSetups) == std::size(kExpected));
  using Call = std::function<FileStatus()>;
  std::string bytes;
  const std::pair<const char*, Call> calls[] = {
      {"read", [&] { return ReadWholeFile(kName, 1024, bytes); }},
      {"overwrite", [] { return OverwriteFile(kName, "new"); }},
      {"replace", [] { return ReplaceFile(kName, "new"); }},
  };
  for (std::size_t s = 0; s < std::size(kSetups); ++s) {
    for (std::size_t c = 0; c < std::size(calls); ++c) {
      TempWorkDir dir;
      Put(kOutside, "not to be touched");
      kSetups[s].make();
      const FileStatus status = calls[c].second();
      const Expected& e = kExpected[s];
      const Code expected = c == 0 ? e.read : c == 1 ? e.overwrite : e.replace;
      SCOPED_TRACE(std::string(kSetups[s].what) + ", " + calls[c].first);
      EXPECT_EQ(status.code(), expected) << status.why();
      if (!status.ok() && *e.why != '\0') {
        // A backward search from position 0 can match only at the start, so this tests a prefix:
        // "it is a symbolic link" accepts the longer "it is a symbolic link, not a regular file".
        EXPECT_EQ(status.why().rfind(e.why, 0), 0u) << status.why();
      }
      EXPECT_EQ(TempWorkDir::FileText(kOutside), "not to be touched");
      if (expected == Code::kOk) {
        EXPECT_EQ(c == 0 ? bytes : TempWorkDir::FileText(kName), c == 0 ? kOld : "new");
      }
      if (expected == Code::kNotRegular) {
        // symlink_status looks at the name itself; a status that followed links would call the
        // link to outside.txt a regular file.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(kName)));
      }
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) ++entries;
      // The two entries are outside.txt and kName. Only a read with nothing there leaves one,
      // since overwrite and replace create the file; one more would be the temporary file of
      // ReplaceFile.
      EXPECT_EQ(entries, s == 0 && expected != Code::kOk ? 1u : 2u) << "a temporary file left";
    }
  }
}

// A FIFO that has a reader opens for writing, and is refused all the same.
TEST(RegularFile, AFifoWithAReaderIsNotWrittenEither) {
  TempWorkDir dir;
  ASSERT_EQ(mkfifo(kName, 0600), 0);
  // Without a reader, a non-blocking open for writing fails with ENXIO and the refusal comes from
  // the lstat in OpenFailed. With this one the open succeeds, so the fstat in OpenRegularFile has
  // to catch the FIFO.
  FileDescriptor reader(open(kName, O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_EQ(OverwriteFile(kName, "new").code(), Code::kNotRegular);
  char byte = 0;
  EXPECT_LE(read(reader.get(), &byte, 1), 0);
}

TEST(RegularFile, AReadStopsAtItsCap) {
  struct Case {
    std::size_t size;
    std::size_t cap;
    Code code;
  };
  // The cap is inclusive: 65536 bytes pass under a cap of 65536 and one more is refused. Both
  // oversized files are turned away by the size from fstat, before the read loop starts.
  const Case cases[] = {
      {0, 0, Code::kOk},
      {64 * 1024, 64 * 1024, Code::kOk},
      {64 * 1024 + 1, 64 * 1024, Code::kTooLarge},
      {3 * 1024 * 1024, 1024 * 1024, Code::kTooLarge},
  };
  for (const Case& c : cases) {
    TempWorkDir dir;
    Put(kName, std::string(c.size, 'x'));
    std::string bytes = "stale";
    const FileStatus status = ReadWholeFile(kName, c.cap, bytes);
    EXPECT_EQ(status.code(), c.code) << c.size;
    EXPECT_EQ(bytes.size(), c.code == Code::kOk ? c.size : 0u) << c.size;
    if (c.code == Code::kTooLarge) {
      EXPECT_EQ(status.why(), "it is larger than " + std::to_string(c.cap) + " bytes");
    }
  }
}

TEST(RegularFile, AnOverwriteCutsTheOldTailAndKeepsTheFile) {
  TempWorkDir dir;
  Put(kName, "a much longer old answer");
  struct stat before {};
  ASSERT_EQ(stat(kName, &before), 0);
  ASSERT_TRUE(OverwriteFile(kName, "short").ok());
  EXPECT_EQ(TempWorkDir::FileText(kName), "short");
  struct stat after {};
  ASSERT_EQ(stat(kName, &after), 0);
  // The same inode shows that the file was written in place; ReplaceFile would have put a new one
  // under the name.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// Runs `call` with the disk full after `room` bytes of a file.
FileStatus WithRoomFor(rlim_t room, const std::function<FileStatus()>& call) {
  testing::FileSizeLimit full(room);
  return call();
}

int FailingRename(const char*, const char*) {
  errno = EIO;
  return -1;
}

// A replacement that fails at any step leaves the old file as it was and nothing beside it;
// the write that fails is a short one first (the limit cuts it), then one that writes nothing.
TEST(RegularFile, AFailedReplacementLeavesTheOldFileWhole) {
  struct Case {
    const char* what;
    std::function<FileStatus()> call;
    const char* why;
  };
  // With room for 16 of these 100 bytes the first write is short, and WriteAll's next one, for the
  // other 84, fails with EFBIG.
  const std::string text(100, 'n');
  const Case cases[] = {
      {"a short write", [&] { return WithRoomFor(16, [&] { return ReplaceFile(kName, text); }); },
       "writing the temporary file failed: File too large"},
      {"a failed rename", [&] { return ReplaceFile(kName, text, FailingRename); },
       "renaming the temporary file over it failed: Input/output error"},
  };
  for (const Case& c : cases) {
    TempWorkDir dir;
    Put(kName, kOld);
    chmod(kName, 0640);
    const FileStatus status = c.call();
    EXPECT_EQ(status.code(), Code::kFailed) << c.what;
    EXPECT_EQ(status.why(), c.why) << c.what;
    EXPECT_EQ(TempWorkDir::FileText(kName), kOld) << c.what;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) ++entries;
    EXPECT_EQ(entries, 1u) << c.what;
  }
}

TEST(RegularFile, AnOverwriteThatRunsOutOfRoomLeavesTheFileEmpty) {
  TempWorkDir dir;
  Put(kName, kOld);
  // The first write puts "a lo" over the head of the old text and the next one fails;
  // OverwriteFile then cuts the file to 0 bytes, so no old tail remains.
  const FileStatus status = WithRoomFor(4, [] { return OverwriteFile(kName, "a long answer"); });
  EXPECT_EQ(status.why(), "writing it failed: File too large");
  EXPECT_EQ(TempWorkDir::FileText(kName), "");
}

TEST(RegularFile, AReplacementKeepsTheModeOfTheOldFile) {
  TempWorkDir dir;
  Put(kName, kOld);
  chmod(kName, 0600);
  ASSERT_TRUE(ReplaceFile(kName, "new").ok());
  struct stat st {};
  ASSERT_EQ(stat(kName, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegularFile, AFileThisUserMayNotWriteIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempWorkDir dir;
  Put(kName, kOld);
  // With no write permission the probing open in ReplaceFile fails with EACCES before a temporary
  // file is made. The rename alone could succeed, as it needs write access to the folder, not to
  // the file.
  chmod(kName, 0400);
  const FileStatus status = ReplaceFile(kName, "new");
  EXPECT_EQ(status.why().rfind("it may not be written", 0), 0u) << status.why();
  EXPECT_EQ(TempWorkDir::FileText(kName), kOld);
}

}  // namespace
}  // namespace kvr
