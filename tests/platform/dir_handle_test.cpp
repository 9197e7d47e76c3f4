// The folder descriptor: what it opens, what it refuses without following a link, and
// renames that never replace an entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/dir_handle.h"
#include "tests/support/temp_folder.h"

namespace tarnel {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// A folder with one entry of every kind the walk meets.
class DirHandleTest : public ::testing::Test {
 protected:
  // Both links have relative targets, which the kernel resolves from the folder that holds the
  // link. A fatal failure in here makes gtest skip the test body, so the tests can rely on every
  // entry being there.
  void SetUp() override {
    ASSERT_TRUE(m_tmp.Ok());
    ASSERT_TRUE(WriteFile(m_tmp / "file", "bytes"));
    ASSERT_TRUE(WriteFile(m_tmp / "back\\slash", "b"));
    ASSERT_EQ(mkdir((m_tmp / "folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink("file", (m_tmp / "to-file").c_str()), 0);
    ASSERT_EQ(symlink("folder", (m_tmp / "to-folder").c_str()), 0);
    ASSERT_EQ(mkfifo((m_tmp / "fifo").c_str(), 0644), 0);
    ASSERT_TRUE(m_dir.OpenPath(m_tmp.Path()));
  }

  // Members are destroyed in reverse order of declaration, so the descriptor in m_dir is given up
  // before m_tmp goes.
  TempFolder m_tmp;
  CDirHandle m_dir;
};

TEST_F(DirHandleTest, OpensFoldersWithoutFollowingLinksUnlessAsked) {
  struct Case {
    const char* name;
    bool follow;
    int error;  // 0: opened
  };
  // A link that is not followed gives the same ENOTDIR as a plain file, so the error alone does
  // not tell the two apart.
  const Case cases[] = {
      {"folder", false, 0},       {"to-folder", false, ENOTDIR}, {"to-folder", true, 0},
      {"file", false, ENOTDIR},   {"missing", false, ENOENT},
  };
  for (const auto& c : cases) {
    CDirHandle child;
    int error = 0;
    EXPECT_EQ(child.OpenChild(m_dir, c.name, c.follow, &error), c.error == 0) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST_F(DirHandleTest, OpensOnlyRegularFilesForReadingAndNeverBlocks) {
  struct Case {
    const char* name;
    int error;
  };
  // The pipe has no writer: a blocking open would wait forever.
  const Case cases[] = {{"file", 0},        {"to-file", ELOOP}, {"folder", EISDIR},
                        {"fifo", ENODEV},   {"missing", ENOENT}};
  // Only "file" expects error 0, so the contents are compared with its bytes alone.
  for (const auto& c : cases) {
    int error = 0;
    struct stat info;
    const int fd = m_dir.OpenFileForReading(c.name, &info, &error);
    EXPECT_EQ(fd >= 0, c.error == 0) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    if (fd >= 0) {
      std::string bytes;
      EXPECT_TRUE(ReadWholeFd(fd, bytes));
      EXPECT_EQ(bytes, "bytes");
      // The returned descriptor belongs to the caller, and reading from it does not end that.
      close(fd);
    }
  }
}

TEST_F(DirHandleTest, ListsNamesAsTheyAreAndTellsKindsWithoutFollowing) {
  std::vector<DirEntry> entries;
  ASSERT_TRUE(m_dir.List(entries));
  std::vector<std::pair<std::string, EntryKind>> got;
  for (const auto& e : entries) got.emplace_back(e.name, e.kind);
  // A directory returns its entries in no set order. Since whole lists are compared, an entry for
  // "." or ".." would fail the test too.
  std::sort(got.begin(), got.end());
  const std::vector<std::pair<std::string, EntryKind>> want = {
      {"back\\slash", EntryKind::File}, {"fifo", EntryKind::Other},       {"file", EntryKind::File},
      {"folder", EntryKind::Folder},    {"to-file", EntryKind::Symlink}, {"to-folder", EntryKind::Symlink}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(m_dir.StatChild("to-folder", true), EntryKind::Folder);
  int error = 0;
  EXPECT_EQ(m_dir.StatChild("missing", false, nullptr, &error), EntryKind::Missing);
  EXPECT_EQ(error, ENOENT);
}

TEST_F(DirHandleTest, RenamesWithinTheFolderWithoutReplacing) {
  int error = 0;
  EXPECT_FALSE(m_dir.RenameChild("file", "back\\slash", &error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(ReadFile(m_tmp / "back\\slash"), "b");
  EXPECT_TRUE(m_dir.RenameChild("to-file", "link"));  // the link itself moves
  EXPECT_EQ(m_dir.StatChild("link", false), EntryKind::Symlink);
  EXPECT_TRUE(m_dir.RenameChild("folder", "renamed"));
  EXPECT_EQ(m_dir.StatChild("renamed", false), EntryKind::Folder);
  // The variable still holds EEXIST from the first refusal, so reading ENOENT shows that this call
  // stored its own reason.
  EXPECT_FALSE(m_dir.RenameChild("gone", "x", &error));
  EXPECT_EQ(error, ENOENT);
}

// A folder held open keeps being that folder when its path is given to a link.
TEST_F(DirHandleTest, AHeldFolderStaysItselfWhenItsNameIsSwapped) {
  // The descriptor is taken before the swap. Afterwards the path "folder" leads to the empty
  // "elsewhere", so a listing that went by path again would find no entries, while one by
  // descriptor finds "inner".
  CDirHandle folder;
  ASSERT_TRUE(folder.OpenChild(m_dir, "folder", false));
  ASSERT_TRUE(WriteFile(m_tmp / "folder/inner", "in"));
  // The rename frees the name "folder" for the link; without it symlink would fail with EEXIST.
  ASSERT_EQ(rename((m_tmp / "folder").c_str(), (m_tmp / "held").c_str()), 0);
  ASSERT_EQ(mkdir((m_tmp / "elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(symlink("elsewhere", (m_tmp / "folder").c_str()), 0);
  std::vector<DirEntry> entries;
  ASSERT_TRUE(folder.List(entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "inner");
}

}  // namespace
}  // namespace tarnel
