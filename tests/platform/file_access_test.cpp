/*
 * Checks the calls that take a path instead of an open folder: listing, telling kinds, reading
 * whole files, renaming, and making files with unused names. Each test builds its entries in a
 * temporary folder of its own, so none depends on another or on their order. Failures are checked
 * by the errno value stored through the last argument. Output arguments often start with stale
 * contents, to show that a call replaces them and does not add to them.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

namespace tarnel {
namespace {

using test::TempFolder;
using test::WriteFile;

TEST(ListFolder, EveryEntryWithItsOwnKind) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_TRUE(WriteFile(tmp / "file", "x"));
  ASSERT_TRUE(WriteFile(tmp / ".hidden", "x"));
  ASSERT_EQ(mkdir((tmp / "folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("folder", (tmp / "to-folder").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (tmp / "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);

  // The entry put in beforehand must be gone after the call: the list is replaced, not extended.
  std::vector<DirEntry> entries = {{"stale", EntryKind::File}};
  ASSERT_TRUE(ListFolder(tmp.Path(), entries));
  std::vector<std::pair<std::string, EntryKind>> got;
  for (const auto& e : entries) got.emplace_back(e.name, e.kind);
  std::sort(got.begin(), got.end());
  const std::vector<std::pair<std::string, EntryKind>> want = {
      {".hidden", EntryKind::File},       {"dangling", EntryKind::Symlink},
      {"fifo", EntryKind::Other},         {"file", EntryKind::File},
      {"folder", EntryKind::Folder},      {"to-folder", EntryKind::Symlink}};
  EXPECT_EQ(got, want);
}

TEST(ListFolder, FailsWithTheReason) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_TRUE(WriteFile(tmp / "file", "x"));
  struct Case {
    std::string path;
    // An empty path is not taken for the current folder: it fails with ENOENT, as the kernel does
    // for an empty name.
    int error;
  } const cases[] = {{tmp / "missing", ENOENT}, {tmp / "file", ENOTDIR}, {"", ENOENT}};
  for (const auto& c : cases) {
    std::vector<DirEntry> entries;
    int error = 0;
    EXPECT_FALSE(ListFolder(c.path, entries, &error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

TEST(GetEntryKind, FollowsLinksOnlyWhenAsked) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_TRUE(WriteFile(tmp / "file", "x"));
  ASSERT_EQ(mkdir((tmp / "folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("folder", (tmp / "to-folder").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (tmp / "dangling").c_str()), 0);
  struct Case {
    std::string path;
    // A dangling link is Missing when followed but a Symlink by itself, so Missing from a followed
    // query does not mean that the name is free.
    EntryKind followed, own;
  } const cases[] = {
      {tmp / "file", EntryKind::File, EntryKind::File},
      {tmp / "folder", EntryKind::Folder, EntryKind::Folder},
      {tmp / "to-folder", EntryKind::Folder, EntryKind::Symlink},
      {tmp / "dangling", EntryKind::Missing, EntryKind::Symlink},
      {tmp / "missing", EntryKind::Missing, EntryKind::Missing},
      {"/dev/null", EntryKind::Other, EntryKind::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetEntryKind(c.path, true), c.followed) << c.path;
    EXPECT_EQ(GetEntryKind(c.path, false), c.own) << c.path;
  }
}

TEST(ReadWholeFile, ReadsEveryByte) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  std::string large(3 * 1024 * 1024 + 17, '\0');
  // The values repeat every 251 bytes, a length that divides no power of two. A lost or doubled
  // 4096-byte block would shift the rest by 80 places (4096 = 16 * 251 + 80) and the comparison
  // would fail.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  // The explicit length 5 keeps the bytes after the NUL, where the plain constructor would stop
  // after "a". The CR LF pair must come back unconverted.
  const std::string cases[] = {"", std::string("a\0b\r\n", 5), large};
  for (const auto& bytes : cases) {
    ASSERT_TRUE(WriteFile(tmp / "f", bytes));
    std::string got = "stale";
    ASSERT_TRUE(ReadWholeFile(tmp / "f", got));
    EXPECT_EQ(got, bytes);
  }
  // A file that reports size 0 but has contents.
  std::string status;
  ASSERT_TRUE(ReadWholeFile("/proc/self/status", status));
  EXPECT_NE(status.find("Pid:"), std::string::npos);
}

TEST(ReadWholeFile, FailsWithTheReason) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  struct Case {
    std::string path;
    int error;
  } const cases[] = {{tmp / "missing", ENOENT}, {tmp.Path(), EISDIR}};
  for (const auto& c : cases) {
    std::string bytes;
    int error = 0;
    EXPECT_FALSE(ReadWholeFile(c.path, bytes, &error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

// After the refusal both files are read again, since a rename that replaced "b" and then reported
// an error would otherwise go unnoticed.
TEST(RenameNoReplace, RefusesAnExistingTarget) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_TRUE(WriteFile(tmp / "a", "A"));
  ASSERT_TRUE(WriteFile(tmp / "b", "B"));
  int error = 0;
  EXPECT_FALSE(RenameNoReplace(tmp / "a", tmp / "b", &error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(test::ReadFile(tmp / "a"), "A");
  EXPECT_EQ(test::ReadFile(tmp / "b"), "B");
  EXPECT_TRUE(RenameNoReplace(tmp / "a", tmp / "c"));
  EXPECT_EQ(test::ReadFile(tmp / "c"), "A");
}

TEST(CreateUniqueFile, MakesANewEmptyFile) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  std::string a, b;
  ASSERT_TRUE(CreateUniqueFile(tmp.Path(), "tmp", ".tmp", a));
  // The folder is given with a trailing slash here. The result must still begin with the folder,
  // one slash and "tmp", so a doubled slash fails the check below.
  ASSERT_TRUE(CreateUniqueFile(tmp.Path() + "/", "tmp", ".tmp", b));
  EXPECT_NE(a, b);
  for (const auto& name : {a, b}) {
    // A search backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(name.rfind(tmp.Path() + "/tmp", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_EQ(test::ReadFile(name), "");
  }
  std::string out;
  int error = 0;
  EXPECT_FALSE(CreateUniqueFile(tmp / "missing", "tmp", "", out, &error));
  EXPECT_EQ(error, ENOENT);
}

// The slash stays in the result, and a slash that ends the path does not count as the last one:
// "/a/b/" gives "/a/", and "a/" gives an empty folder. The root is its own folder. A backslash is
// an ordinary character, so "a\b" has no folder part.
TEST(KernelFolderOf, UpToTheLastSlash) {
  struct Case {
    std::string path, folder;
  } const cases[] = {
      {"/a/b/c", "/a/b/"}, {"/a/b/", "/a/"}, {"/a", "/"},     {"/", "/"},
      {"a", ""},           {"a/", ""},       {"a//b", "a//"}, {"a\\b", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KernelFolderOf(c.path), c.folder) << c.path;
}

}  // namespace
}  // namespace tarnel
