/*
 * Runs InstanceLock against real folders and lock files to check where the lock goes, when a
 * second holder is turned away, and which layouts make Create give up. Create reads the
 * environment anew on every call, so the fixture steers it through XDG_RUNTIME_DIR and TMPDIR
 * alone. Those variables belong to the whole process, which is why they are saved before a test
 * body runs and put back after it. Refusals are checked through the outcome and through the reason
 * caught by TraceCapture.
 */
#include "platform/runtime/instance_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/testing/trace_capture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;

// A fresh folder that stands for the temporary folder, with XDG_RUNTIME_DIR unset, for as
// long as the object lives; the environment comes back afterwards.
class LockFolders : public ::testing::Test {
 protected:
  LockFolders() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/kvr-lock-XXXXXX";
    tmp_ = mkdtemp(pattern);
    Save("XDG_RUNTIME_DIR", saved_runtime_);
    Save("TMPDIR", saved_tmp_);
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  ~LockFolders() override {
    Restore("XDG_RUNTIME_DIR", saved_runtime_);
    Restore("TMPDIR", saved_tmp_);
    fs::remove_all(tmp_);
  }
  // Must match what InstanceLock::FolderFor builds without a runtime folder: for uid 1000,
  // tmp_/KVRSpooler-1000.
  fs::path Private() const { return tmp_ / ("KVRSpooler-" + std::to_string(getuid())); }

  fs::path tmp_;

 private:
  static void Save(const char* name, std::optional<std::string>& into) {
    // Copied into a string, because later changes to the environment may invalidate the pointer.
    // An unset variable leaves `into` empty, which Restore tells apart from one set to "".
    if (const char* v = getenv(name)) into = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::optional<std::string> saved_runtime_, saved_tmp_;
};

TEST_F(LockFolders, WithoutARuntimeFolderTheLockIsInAPrivateFolderOfTheUsersOwn) {
  InstanceLock first;
  ASSERT_EQ(first.Create("KVRSpooler"), InstanceLock::Outcome::Created);
  struct stat st {};
  // lstat does not follow links, so a link in the folder's place would fail the S_ISDIR check.
  ASSERT_EQ(lstat(Private().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());
  EXPECT_TRUE(fs::exists(Private() / "KVRSpooler.lock"));
  // The name in the shared folder that an earlier version used means nothing now.
  EXPECT_FALSE(fs::exists(tmp_ / ("KVRSpooler-" + std::to_string(getuid()) + ".lock")));

  // An flock belongs to the open file description, and Create opens the file afresh, so two
  // objects in one process conflict as two processes would.
  InstanceLock second;
  EXPECT_EQ(second.Create("KVRSpooler"), InstanceLock::Outcome::AlreadyExists);
  first.Release();
  // The lock file is still on disk after Release; what counts is the lock on it, not its
  // existence.
  EXPECT_EQ(second.Create("KVRSpooler"), InstanceLock::Outcome::Created);
}

// The session's runtime folder is trusted as it is given, also through a link.
TEST_F(LockFolders, TheRuntimeFolderIsUsedWhenSet) {
  const fs::path runtime = tmp_ / "run";
  fs::create_directory(runtime);
  fs::create_directory_symlink(runtime, tmp_ / "run-link");
  setenv("XDG_RUNTIME_DIR", (tmp_ / "run-link").c_str(), 1);
  InstanceLock lock;
  ASSERT_EQ(lock.Create("KVRSpooler"), InstanceLock::Outcome::Created);
  EXPECT_TRUE(fs::exists(runtime / "KVRSpooler.lock"));
  EXPECT_FALSE(fs::exists(Private()));
}

// A folder or a lock file that someone else could have laid out is not used: the lock is not
// had, the reason is traced, and no running copy is claimed.
TEST_F(LockFolders, AFolderOrFileSomeoneElseCouldHaveLaidOutIsRefusedAndTraced) {
  struct Case {
    const char* what;
    void (*lay_out)(const fs::path& tmp, const fs::path& folder);
    const char* traced;
  };
  const Case cases[] = {
      {"open to others",
       [](const fs::path&, const fs::path& folder) {
         fs::create_directory(folder);
         // Set by chmod because the umask may strip bits from a newly made folder. 0777 & 077 is
         // not zero, so OpenFolder refuses it.
         chmod(folder.c_str(), 0777);
       },
       "may be written by other users (mode 777)"},
      {"a link to another folder",
       [](const fs::path& tmp, const fs::path& folder) {
         fs::create_directory(tmp / "elsewhere");
         // Owner and mode would pass, which leaves the link itself as the reason for the refusal.
         chmod((tmp / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(tmp / "elsewhere", folder);
       },
       "cannot open"},
      {"a lock file that is a link",
       [](const fs::path& tmp, const fs::path& folder) {
         fs::create_directory(folder);
         chmod(folder.c_str(), 0700);
         // The target does not exist: if O_NOFOLLOW were dropped, O_CREAT would make it through
         // the link, which the last check of the loop looks for.
         fs::create_symlink(tmp / "target", folder / "KVRSpooler.lock");
       },
       "KVRSpooler.lock"},
      {"not a folder",
       [](const fs::path&, const fs::path& folder) { std::ofstream(folder) << "x"; },
       "cannot open"},
  };
  for (const Case& c : cases) {
    // Removes a link itself, not what it points to, so the link's target needs its own removal.
    fs::remove_all(Private());
    fs::remove_all(tmp_ / "elsewhere");
    fs::remove_all(tmp_ / "target");
    c.lay_out(tmp_, Private());
    testing::TraceCapture trace;
    InstanceLock lock;
    EXPECT_EQ(lock.Create("KVRSpooler"), InstanceLock::Outcome::Failed) << c.what;
    ASSERT_EQ(trace.lines.size(), 1u) << c.what;
    EXPECT_TRUE(trace.lines[0].starts_with("!Single instance: no lock")) << trace.lines[0];
    EXPECT_NE(trace.lines[0].find(c.traced), std::string::npos) << c.what << ": " << trace.lines[0];
    EXPECT_FALSE(fs::exists(tmp_ / "target")) << c.what << ": the link was followed";
  }
}

TEST_F(LockFolders, AFolderOfAnotherUserIsRefused) {
  // Changing a folder's owner takes root, and root can also open the folder afterwards, so Create
  // gets as far as comparing owners.
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  fs::create_directory(Private());
  chmod(Private().c_str(), 0700);
  ASSERT_EQ(chown(Private().c_str(), 65534, 65534), 0);
  testing::TraceCapture trace;
  InstanceLock lock;
  EXPECT_EQ(lock.Create("KVRSpooler"), InstanceLock::Outcome::Failed);
  EXPECT_EQ(trace.Count("belongs to user 65534, not to this user"), 1u);
}

}  // namespace
}  // namespace kvr
