#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

namespace tarnel {
namespace {

using test::ReadFile;
using test::RunUnprivileged;
using test::TempFolder;
using test::WriteFile;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<DirEntry> entries;
  ListFolder(folder, entries);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

using Names_t = std::vector<std::string>;

std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 253);
  return bytes;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st;
}

TEST(RewriteFile, ReplacesTheBytesAndKeepsTheMode) {
  const mode_t modes[] = {0600, 0640, 0644, 0755, 0444, 0400, 0000};
  for (mode_t mode : modes) {
    TempFolder tmp;
    ASSERT_TRUE(tmp.Ok());
    const std::string f = tmp / "f";
    ASSERT_TRUE(WriteFile(f, "old contents"));
    ASSERT_EQ(chmod(f.c_str(), mode), 0);
    int error = -1;
    EXPECT_TRUE(RewriteFile(f, "new", &error)) << std::oct << mode;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(StatOf(f).st_mode & 07777, mode) << std::oct << mode;
    chmod(f.c_str(), 0600);
    EXPECT_EQ(ReadFile(f), "new");
    EXPECT_EQ(Names(tmp.Path()), Names_t{"f"});
  }
}

TEST(CFileRewriter, WritesPiecesOfAnySizeInOrder) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string f = tmp / "f";
  ASSERT_TRUE(WriteFile(f, "old"));
  // Pieces smaller than, equal to and larger than the write block, in a mixed order.
  const std::size_t sizes[] = {0, 1, 1000, 1 << 20, 5, (1 << 20) - 3, 3 << 20, 17, (1 << 20) + 1};
  std::string want;
  CFileRewriter rewriter(f);
  ASSERT_TRUE(rewriter.Open());
  unsigned seed = 0;
  for (std::size_t size : sizes) {
    const std::string piece = Pattern(size, ++seed);
    want += piece;
    ASSERT_TRUE(rewriter.Write(piece.data(), piece.size()));
  }
  EXPECT_EQ(ReadFile(f), "old");  // nothing is visible before the commit
  ASSERT_TRUE(rewriter.Commit());
  EXPECT_TRUE(ReadFile(f) == want);
  EXPECT_EQ(Names(tmp.Path()), Names_t{"f"});
}

TEST(RewriteFile, HardLinksKeepSeeingTheFile) {
  const std::size_t newSizes[] = {0, 3, 100, 5000, (2 << 20) + 11};
  for (std::size_t size : newSizes) {
    TempFolder tmp;
    ASSERT_TRUE(tmp.Ok());
    const std::string f = tmp / "f";
    const std::string g = tmp / "g";
    ASSERT_TRUE(WriteFile(f, Pattern(100, 1)));
    ASSERT_EQ(chmod(f.c_str(), 0640), 0);
    ASSERT_EQ(link(f.c_str(), g.c_str()), 0);
    const ino_t inode = StatOf(f).st_ino;
    const std::string bytes = Pattern(size, 2);
    ASSERT_TRUE(RewriteFile(f, bytes)) << size;
    EXPECT_EQ(StatOf(f).st_ino, inode) << size;
    EXPECT_EQ(StatOf(g).st_nlink, 2u) << size;
    EXPECT_EQ(StatOf(f).st_mode & 07777, 0640u) << size;
    EXPECT_TRUE(ReadFile(g) == bytes) << size;
    EXPECT_EQ(Names(tmp.Path()), (Names_t{"f", "g"})) << size;
  }
}

TEST(RewriteFile, ReadOnlyFileOfAnOrdinaryUser) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string folder = tmp / "u";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(test::GiveToUnprivileged(folder));
  // Run as a user without root's rights, so no permission check is passed by privilege.
  const bool ok = RunUnprivileged([&] {
    const std::string single = folder + "/single";
    const std::string linked = folder + "/linked";
    const std::string other = folder + "/other";
    if (!WriteFile(single, "old") || !WriteFile(linked, "old")) return false;
    if (link(linked.c_str(), other.c_str()) != 0) return false;
    if (chmod(single.c_str(), 0444) != 0 || chmod(linked.c_str(), 0444) != 0) return false;
    if (!RewriteFile(single, "new single") || !RewriteFile(linked, "new linked")) return false;
    return (StatOf(single).st_mode & 07777) == 0444 && (StatOf(other).st_mode & 07777) == 0444 &&
           ReadFile(single) == "new single" && ReadFile(other) == "new linked";
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(Names(folder), (Names_t{"linked", "other", "single"}));
}

TEST(RewriteFile, AFolderWhereNoFileMayBeMadeFailsCleanly) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string folder = tmp / "ro";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(folder + "/f", "old"));
  ASSERT_TRUE(test::GiveToUnprivileged(folder));
  ASSERT_TRUE(test::GiveToUnprivileged(folder + "/f"));
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  const bool ok = RunUnprivileged([&] {
    int error = 0;
    return !RewriteFile(folder + "/f", "new", &error) && error == EACCES;
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadFile(folder + "/f"), "old");
  EXPECT_EQ(Names(folder), Names_t{"f"});
}

TEST(RewriteFile, OwnerAndGroupAreKept) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string f = tmp / "f";
  ASSERT_TRUE(WriteFile(f, "old"));
  ASSERT_EQ(chown(f.c_str(), test::kUnprivilegedId, test::kUnprivilegedId), 0);
  ASSERT_EQ(chmod(f.c_str(), 02755), 0);  // the set-group-id bit survives the change of owner
  ASSERT_TRUE(RewriteFile(f, "new"));
  const struct stat st = StatOf(f);
  EXPECT_EQ(st.st_uid, test::kUnprivilegedId);
  EXPECT_EQ(st.st_gid, test::kUnprivilegedId);
  EXPECT_EQ(st.st_mode & 07777, 02755u);
}

// Runs a rewrite of path to bytes in a child whose files may not grow beyond limit bytes;
// true when the rewrite failed with EFBIG, as a full disk makes it fail half way.
bool RewriteFailsUnderSizeLimit(const std::string& path, const std::string& bytes, rlim_t limit) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(3);
    int error = 0;
    const bool ok = RewriteFile(path, bytes, &error);
    _exit(!ok && error == EFBIG ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(RewriteFile, AWriteFailingHalfWayLeavesTheOriginal) {
  struct Case {
    const char* what;
    bool hardLink;
    std::size_t newSize;
  } const cases[] = {
      {"one block", false, 200 * 1024},
      {"several blocks", false, 5 << 20},
      {"file with two links", true, 5 << 20},
  };
  for (const auto& c : cases) {
    TempFolder tmp;
    ASSERT_TRUE(tmp.Ok());
    const std::string f = tmp / "f";
    const std::string old = Pattern(30 * 1024, 9);
    ASSERT_TRUE(WriteFile(f, old));
    Names_t names = {"f"};
    if (c.hardLink) {
      ASSERT_EQ(link(f.c_str(), (tmp / "g").c_str()), 0);
      names.push_back("g");
    }
    EXPECT_TRUE(RewriteFailsUnderSizeLimit(f, Pattern(c.newSize, 4), 64 * 1024)) << c.what;
    EXPECT_TRUE(ReadFile(f) == old) << c.what;
    EXPECT_EQ(Names(tmp.Path()), names) << c.what;
  }
}

TEST(CFileRewriter, AnUncommittedRewriteChangesNothing) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string f = tmp / "f";
  ASSERT_TRUE(WriteFile(f, "old"));
  {
    CFileRewriter abandoned(f);
    ASSERT_TRUE(abandoned.Open());
    const std::string big = Pattern(3 << 20, 1);
    ASSERT_TRUE(abandoned.Write(big.data(), big.size()));
  }
  CFileRewriter aborted(f);
  ASSERT_TRUE(aborted.Open());
  ASSERT_TRUE(aborted.Write("new", 3));
  aborted.Abort();
  EXPECT_FALSE(aborted.Commit());
  EXPECT_FALSE(aborted.Write("x", 1));
  EXPECT_EQ(ReadFile(f), "old");
  EXPECT_EQ(Names(tmp.Path()), Names_t{"f"});
}

TEST(CFileRewriter, RefusesWhatIsNotAFile) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_EQ(mkdir((tmp / "folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", (tmp / "dangling").c_str()), 0);
  struct Case {
    std::string path;
    int error;
  } const cases[] = {
      {tmp / "missing", ENOENT},
      {tmp / "folder", EISDIR},
      {tmp / "fifo", EINVAL},
      {tmp / "dangling", ENOENT},
  };
  for (const auto& c : cases) {
    CFileRewriter rewriter(c.path);
    EXPECT_FALSE(rewriter.Open()) << c.path;
    EXPECT_EQ(rewriter.Error(), c.error) << c.path;
  }
  EXPECT_EQ(Names(tmp.Path()), (Names_t{"dangling", "fifo", "folder"}));
}

TEST(RewriteFile, ANamedLinkIsFollowedAndStaysALink) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_EQ(mkdir((tmp / "d").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(tmp / "d/target", "old"));
  ASSERT_EQ(symlink("d/target", (tmp / "link").c_str()), 0);
  ASSERT_TRUE(RewriteFile(tmp / "link", "new"));
  EXPECT_EQ(GetEntryKind(tmp / "link", false), EntryKind::Symlink);
  EXPECT_EQ(ReadFile(tmp / "d/target"), "new");
  EXPECT_EQ(Names(tmp / "d"), Names_t{"target"});
}

TEST(SyncWrittenFileSystems, SyncsWhatWasWritten) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_TRUE(WriteFile(tmp / "f", "old"));
  ASSERT_TRUE(RewriteFile(tmp / "f", "new"));
  NoteWrittenFile(tmp.Path());
  int error = -1;
  EXPECT_TRUE(SyncWrittenFileSystems(&error));
  EXPECT_EQ(error, 0);
}

}  // namespace
}  // namespace tarnel
