/*
 * Checks the store that keeps a file's original contents through a replacement or an interrupted
 * in-place write. BeginInPlaceWrite takes a descriptor that is already locked and leaves a record
 * and a copy in the store; RecoverUnfinished later reads the records and reports one outcome for
 * each leftover. The tests play a killed run by releasing the write and closing the descriptor
 * without finishing, then recover and look at the file, the kept copy and what remains in the
 * store.
 */
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/recovery_store.h"
#include "tests/support/temp_folder.h"

namespace tarnel {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Sorted, because a folder lists its entries in no fixed order.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<DirEntry> entries;
  ListFolder(folder, entries);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

// lstat describes a link itself, not its target. If it fails, the zeroed struct comes back, so a
// missing path shows mode 0 and inode 0.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// Overwrites the start of a file in place, as an in-place write cut short leaves it.
void Scribble(const std::string& path, const std::string& bytes) {
  // Without O_TRUNC the bytes past the written ones stay: the 12 bytes of "HALF WRITTEN" over the
  // fixture's 22-byte text leave "HALF WRITTEN contents" and its newline.
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

TEST(CRecoveryStore, UsesOnlyAPrivateRealFolderOfTheUser) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  // This folder passes as a case of its own, so the refusal of the link that points to it rests on
  // the link alone.
  ASSERT_EQ(mkdir((tmp / "elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tmp / "open").c_str(), 0755), 0);
  ASSERT_EQ(symlink("elsewhere", (tmp / "link").c_str()), 0);
  ASSERT_TRUE(WriteFile(tmp / "file", ""));
  struct Case {
    const char* name;
    bool ok;
  } const cases[] = {
      {"fresh/deeper/store", true}, {"elsewhere", true}, {"open", false}, {"link", false}, {"file", false},
  };
  for (const auto& c : cases) {
    CRecoveryStore store;
    int error = 0;
    EXPECT_EQ(store.Open(tmp / c.name, &error), c.ok) << c.name << ": " << std::strerror(error);
    if (c.ok) {
      // The mask drops the file type and keeps the permission, set-id and sticky bits.
      EXPECT_EQ(StatOf(tmp / c.name).st_mode & 07777, 0700u) << c.name;
    } else {
      EXPECT_NE(error, 0) << c.name;
    }
  }
  if (geteuid() == 0) {
    // The mode is still 0700 and root could use the folder anyway, so only the owner can cause
    // this refusal. The change waits until after the loop, which needs the folder to open.
    ASSERT_EQ(chown((tmp / "elsewhere").c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0);
    CRecoveryStore store;
    int error = 0;
    EXPECT_FALSE(store.Open(tmp / "elsewhere", &error));
    EXPECT_EQ(error, EPERM);
  }
}

TEST(CRecoveryStore, KeepsAnOriginalByLinkOrByCopy) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_TRUE(WriteFile(tmp / "f", "original"));
  CRecoveryStore store;
  ASSERT_TRUE(store.Open(tmp / "store"));
  const int fd = open((tmp / "f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string linked, copied;
  ASSERT_TRUE(store.KeepLink(fd, linked));
  ASSERT_TRUE(store.KeepCopy(fd, copied));
  close(fd);
  EXPECT_TRUE(CRecoveryStore::IsEntryName(linked));
  EXPECT_TRUE(CRecoveryStore::IsEntryName(copied));
  // A link shares the file's inode: it outlives the name being replaced, but an in-place write
  // would show through it. A copy has an inode of its own, so such a write leaves it alone.
  EXPECT_EQ(StatOf(tmp / "store/" + linked).st_ino, StatOf(tmp / "f").st_ino);
  EXPECT_NE(StatOf(tmp / "store/" + copied).st_ino, StatOf(tmp / "f").st_ino);
  EXPECT_EQ(ReadFile(tmp / "store/" + copied), "original");
  // The original renamed away and replaced: the link still holds the old bytes.
  ASSERT_TRUE(WriteFile(tmp / "g", "new"));
  ASSERT_EQ(rename((tmp / "g").c_str(), (tmp / "f").c_str()), 0);
  EXPECT_EQ(ReadFile(tmp / "store/" + linked), "original");
}

// "../x.orig" and "a/b.orig" end just like the accepted name, so the suffix alone must not be
// enough.
TEST(IsEntryName, RefusesWhatCouldLeaveTheStore) {
  for (const char* bad : {"", ".", "..", "../x.orig", "a/b.orig", ".hidden", "x\n.orig"}) {
    EXPECT_FALSE(CRecoveryStore::IsEntryName(bad)) << bad;
  }
  EXPECT_TRUE(CRecoveryStore::IsEntryName("abc123.orig"));
}

// The file and the store of an in-place write, begun as the rewriter begins one.
struct InPlaceFixture {
  TempFolder tmp;
  std::string name;
  std::string path;
  // -1 means not open. A test that closes fd itself sets it back to -1, or the destructor would
  // close the same number again.
  int dirFd = -1;
  int fd = -1;
  explicit InPlaceFixture(const std::string& fileName = "f") : name(fileName) {
    path = tmp / "d/" + name;
    mkdir((tmp / "d").c_str(), 0755);
    WriteFile(path, "the original contents\n");
    // A second name for the same inode. Reading through it tells whether the bytes went back into
    // the original file or into a new one put under the old name.
    link(path.c_str(), (tmp / "d/other-link").c_str());
    dirFd = open((tmp / "d").c_str(), O_RDONLY | O_DIRECTORY);
    fd = OpenLockedForRewrite(dirFd, name);
  }
  ~InPlaceFixture() {
    if (fd >= 0) close(fd);
    if (dirFd >= 0) close(dirFd);
  }
  std::string Store() const { return tmp / "store"; }
};

TEST(CRecoveryStore, RestoresAWriteThatAKilledRunLeft) {
  // Names with bytes a record must escape.
  for (const std::string name : {"f", "名前 100%\nx"}) {
    InPlaceFixture fx(name);
    ASSERT_GE(fx.fd, 0) << name;
    {
      CRecoveryStore store;
      ASSERT_TRUE(store.Open(fx.Store()));
      CInPlaceWrite write;
      ASSERT_TRUE(store.BeginInPlaceWrite(fx.dirFd, fx.name, fx.fd, write));
      EXPECT_EQ(write.path, fx.path);
      Scribble(fx.path, "HALF WRITTEN");
      // A live write is not another run's leftover.
      CRecoveryStore other;
      ASSERT_TRUE(other.Open(fx.Store()));
      EXPECT_TRUE(other.RecoverUnfinished().empty());
      EXPECT_EQ(ReadFile(fx.path).substr(0, 12), "HALF WRITTEN");
      store.Release(write);  // as a kill releases it
    }
    close(fx.fd);  // the file's own lock goes with the killed run too
    fx.fd = -1;
    CRecoveryStore store;
    ASSERT_TRUE(store.Open(fx.Store()));
    const std::vector<RecoveryOutcome> outcomes = store.RecoverUnfinished();
    ASSERT_EQ(outcomes.size(), 1u) << name;
    EXPECT_EQ(outcomes[0].result, RecoveryResult::Restored) << name;
    EXPECT_EQ(outcomes[0].path, fx.path) << name;
    EXPECT_EQ(ReadFile(fx.tmp / "d/other-link"), "the original contents\n") << name;
    // The record and the copy are both gone after a restore and only the lock file stays, so the
    // second recovery finds nothing to do.
    EXPECT_EQ(Names(fx.Store()), std::vector<std::string>{"store.lock"}) << name;
    EXPECT_TRUE(store.RecoverUnfinished().empty()) << name;
  }
}

TEST(CRecoveryStore, AFileReplacedSinceIsLeftAndItsCopyKept) {
  InPlaceFixture fx;
  ASSERT_GE(fx.fd, 0);
  {
    CRecoveryStore store;
    ASSERT_TRUE(store.Open(fx.Store()));
    CInPlaceWrite write;
    ASSERT_TRUE(store.BeginInPlaceWrite(fx.dirFd, fx.name, fx.fd, write));
    store.Release(write);
  }
  close(fx.fd);
  fx.fd = -1;
  // Written elsewhere and renamed over the path, so the path now leads to another inode than the
  // recorded one. The old inode lives on through other-link, so its number can't be reused for the
  // new file.
  ASSERT_TRUE(WriteFile(fx.tmp / "new", "someone else's file"));
  ASSERT_EQ(rename((fx.tmp / "new").c_str(), fx.path.c_str()), 0);
  CRecoveryStore store;
  ASSERT_TRUE(store.Open(fx.Store()));
  const std::vector<RecoveryOutcome> outcomes = store.RecoverUnfinished();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].result, RecoveryResult::Changed);
  EXPECT_EQ(ReadFile(fx.path), "someone else's file");
  // The old contents stay reachable through the outcome, since nothing was written back to the
  // path.
  EXPECT_EQ(ReadFile(outcomes[0].keptCopy), "the original contents\n");
}

TEST(CRecoveryStore, ARecordNeverLeadsOutOfTheStore) {
  InPlaceFixture fx;
  ASSERT_GE(fx.fd, 0);
  ASSERT_TRUE(WriteFile(fx.tmp / "secret", "secret"));
  CRecoveryStore store;
  ASSERT_TRUE(store.Open(fx.Store()));
  // A planted record whose copy lies outside the store: the file must not be "restored"
  // from it.
  const struct stat st = StatOf(fx.path);
  // Path, device and inode are the file's real ones and 6 is the length of "secret", so the copy's
  // name is what has to get this record refused.
  const std::string record = "tarnel in-place write 1\npath=" + fx.path + "\ndevice=" + std::to_string(st.st_dev) +
                             "\ninode=" + std::to_string(st.st_ino) + "\nsize=6\ncopy=../secret\n";
  ASSERT_TRUE(WriteFile(fx.Store() + "/planted.rec", record));
  // A planted link in the store's place of a copy is not followed either.
  ASSERT_EQ(symlink("../secret", (fx.Store() + "/linked.orig").c_str()), 0);
  const std::string linkRecord = "tarnel in-place write 1\npath=" + fx.path + "\ndevice=" +
                                 std::to_string(st.st_dev) + "\ninode=" + std::to_string(st.st_ino) +
                                 "\nsize=6\ncopy=linked.orig\n";
  ASSERT_TRUE(WriteFile(fx.Store() + "/linked.rec", linkRecord));
  // Gives up the file's lock, so that the planted records look like a dead run's leftovers and not
  // like a live write.
  close(fx.fd);
  fx.fd = -1;
  const std::vector<RecoveryOutcome> outcomes = store.RecoverUnfinished();
  ASSERT_EQ(outcomes.size(), 2u);
  for (const auto& o : outcomes) EXPECT_EQ(o.result, RecoveryResult::Failed);
  EXPECT_EQ(ReadFile(fx.path), "the original contents\n");
}

TEST(CRecoveryStore, MakesAStoreAtTheTopOfAnotherFileSystem) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system for the test needs root";
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string top = tmp / "volume";
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
  // Even root may be denied a mount, in a container for instance, so that skips the test instead
  // of failing it.
  if (mount("tarnel-test", top.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  ASSERT_EQ(mkdir((top + "/a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((top + "/a/b").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(top + "/a/b/f", "x"));
  // The user id is part of the name, so each user gets a separate store at the top of a shared
  // volume.
  const std::string name = ".tarnel-undo-" + std::to_string(geteuid());
  {
    CRecoveryStore store;
    int error = 0;
    EXPECT_TRUE(store.OpenOnVolume(top + "/a/b/f", &error)) << std::strerror(error);
    EXPECT_EQ(store.Folder(), top + "/" + name);
    EXPECT_EQ(StatOf(top + "/" + name).st_mode & 07777, 0700u);
    EXPECT_TRUE(IsOwnTemporaryName(name));
  }
  // A link planted where the store belongs is refused, not followed.
  ASSERT_EQ(rmdir((top + "/" + name).c_str()), 0);
  ASSERT_EQ(symlink("a", (top + "/" + name).c_str()), 0);
  {
    CRecoveryStore store;
    EXPECT_FALSE(store.OpenOnVolume(top + "/a/b", nullptr));
  }
  // A mount point can't be removed, so the mount has to go before the temporary folder does.
  umount(top.c_str());
}

}  // namespace
}  // namespace tarnel
