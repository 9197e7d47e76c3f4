/*
 * Rewrites files in temporary folders and checks both the new contents and what has to outlive
 * them: mode, owner, links, ACLs, attributes and access time. A CFileRewriter goes through Open,
 * Write and Commit; several tests step in between these calls or make one of them fail and then
 * look at what is left, while RewriteFile takes the whole contents in one call. Names lists the
 * folder afterwards in many tests, so that a temporary file left behind shows up as an extra
 * entry. Tests that need root, or a file system with attributes, skip themselves where these are
 * not available.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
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
  // Sorting allows comparison with a fixed list, because a directory returns its entries in no set
  // order.
  std::sort(names.begin(), names.end());
  return names;
}

using Names_t = std::vector<std::string>;

// Files with several links keep a copy of their original in the recovery store under
// $XDG_STATE_HOME: a folder of this test program's own, never the user's.
class StateHome : public ::testing::Environment {
 public:
  // Runs before the first test, so the variable is in place before any rewrite. The "state" folder
  // itself is not created here.
  void SetUp() override {
    m_folder = std::make_unique<TempFolder>();
    setenv("XDG_STATE_HOME", (*m_folder / "state").c_str(), 1);
  }
  void TearDown() override { m_folder.reset(); }

 private:
  std::unique_ptr<TempFolder> m_folder;
};
// Registered during static initialization, before main starts the tests. gtest takes ownership of
// the object and deletes it, so nothing here may do so.
[[maybe_unused]] ::testing::Environment* const kStateHome = ::testing::AddGlobalTestEnvironment(new StateHome);

// Bytes that repeat every 253 places, an odd length, so that a block of a power of two lost or
// written twice shifts the rest and is noticed. The seed sets the first byte: seed 1 gives 1, 32,
// 63 and so on, seed 2 gives 2, 33, 64, which tells old contents from new.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 253);
  return bytes;
}

struct stat StatOf(const std::string& path) {
  // The structure starts zeroed, so a path that cannot be examined gives zeros, such as a link
  // count of 0, and not leftover values. Links are followed.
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
    // Starts at -1 to show that a successful call stores 0 and does not just leave the variable
    // alone.
    int error = -1;
    EXPECT_TRUE(RewriteFile(f, "new", &error)) << std::oct << mode;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(StatOf(f).st_mode & 07777, mode) << std::oct << mode;
    // Modes such as 0000 keep even the owner from reading, so the file is opened up again before
    // its contents are compared. This has to come after the check of the mode.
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
    // Each piece has its own seed, so pieces written in the wrong order do not compare equal.
    const std::string piece = Pattern(size, ++seed);
    want += piece;
    ASSERT_TRUE(rewriter.Write(piece.data(), piece.size()));
  }
  EXPECT_EQ(ReadFile(f), "old");  // nothing is visible before the commit
  ASSERT_TRUE(rewriter.Commit());
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of bytes when it fails.
  EXPECT_TRUE(ReadFile(f) == want);
  EXPECT_EQ(Names(tmp.Path()), Names_t{"f"});
}

TEST(RewriteFile, HardLinksKeepSeeingTheFile) {
  // The original has 100 bytes, so the sizes cover emptying the file, shrinking it (the old tail
  // must go), keeping its length and growing it past 2 MiB.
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
    // Renaming a new file over "f" would give it another inode and leave "g" with the old bytes.
    // The same inode shows that the contents were changed in place.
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
  // The recovery store set up for the whole program belongs to whoever runs the tests, so the
  // ordinary user gets one of its own. The linked file needs it.
  const std::string state = tmp / "state";
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  ASSERT_TRUE(test::GiveToUnprivileged(state));
  // Run as a user without root's rights, so no permission check is passed by privilege.
  const bool ok = RunUnprivileged([&] {
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::string single = folder + "/single";
    const std::string linked = folder + "/linked";
    const std::string other = folder + "/other";
    // The files are made inside the callback, so that they belong to the ordinary user. Failures
    // are returned as false, because only the callback's result is checked outside it.
    if (!WriteFile(single, "old") || !WriteFile(linked, "old")) return false;
    if (link(linked.c_str(), other.c_str()) != 0) return false;
    if (chmod(single.c_str(), 0444) != 0 || chmod(linked.c_str(), 0444) != 0) return false;
    if (!RewriteFile(single, "new single") || !RewriteFile(linked, "new linked")) return false;
    // The linked file is examined through its other name, which shows that both names still lead
    // to one file.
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
  // The write permission of the folder is taken away last, after the file in it has been made. The
  // user owns both, yet no new entry can be added, which is what the rewrite must report as
  // EACCES.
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
  // The owner is changed before the mode because chown can clear the set-group-id bit of an
  // executable file. The same order matters for a rewrite: giving the owner last could turn 02755
  // into 0755.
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
  // A separate process takes the limit, because it applies to the whole process and an ordinary
  // user cannot raise a hard limit again.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // By default this signal ends the process at the first write beyond the limit. Ignored, it
    // lets the write fail with EFBIG, which the rewrite can then report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(3);
    int error = 0;
    const bool ok = RewriteFile(path, bytes, &error);
    // Exit code 0 stands for the expected failure, 1 for success or another error, and 3 for a
    // limit that could not be set. _exit skips the exit handlers inherited from the test program.
    // RewriteFile has returned by then, so its own cleanup is already done.
    _exit(!ok && error == EFBIG ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  // A child ended by a signal counts as false, so a crash is not taken for the expected failure.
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
    // The limit below is 64 KiB. These 30 KiB stay under it, so a copy of the original can still
    // be written, while each of the new contents, 200 KiB or 5 MiB, runs into it.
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
    // The inner block ends the rewriter's life without Commit or Abort, so the destructor alone
    // has to drop the 3 MiB written so far.
    CFileRewriter abandoned(f);
    ASSERT_TRUE(abandoned.Open());
    const std::string big = Pattern(3 << 20, 1);
    ASSERT_TRUE(abandoned.Write(big.data(), big.size()));
  }
  CFileRewriter aborted(f);
  ASSERT_TRUE(aborted.Open());
  ASSERT_TRUE(aborted.Write("new", 3));
  aborted.Abort();
  // After Abort the rewriter stays unusable: both calls must fail instead of starting anew. It is
  // still alive when the folder is listed below, so Abort itself must have removed the temporary
  // file.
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
  // The target is relative to the folder of the link, not to the current folder of the process.
  ASSERT_EQ(symlink("d/target", (tmp / "link").c_str()), 0);
  ASSERT_TRUE(RewriteFile(tmp / "link", "new"));
  EXPECT_EQ(GetEntryKind(tmp / "link", false), EntryKind::Symlink);
  EXPECT_EQ(ReadFile(tmp / "d/target"), "new");
  // The folder of the target is the one listed, which shows that no temporary file stays beside
  // the target.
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

// Linux lists one entry per thread of the process in this folder. The names are thread ids, so
// skipping those that start with a dot leaves out "." and "..". The result is 0 when the folder
// cannot be opened.
std::size_t ThreadCount() {
  std::size_t count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
}

// Writing enough starts syncs in the background; the closing sync ends them, and the next
// run starts them again.
TEST(SyncWrittenFileSystems, SyncsInTheBackgroundWhileARunWrites) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  // Counts are compared with this starting value, not with 1, as the program may already run other
  // threads.
  const std::size_t threads = ThreadCount();
  for (int run = 0; run < 2; ++run) {
    NoteWrittenFile(tmp.Path());
    // No such amounts are really written; the calls just report them. 1 MiB must not start a sync,
    // and the 192 MiB reported next must start one thread, not one per call.
    NoteWriteback(std::uint64_t{1} << 20);
    EXPECT_EQ(ThreadCount(), threads) << "run " << run << ": a sync started before much was written";
    for (int i = 0; i < 3; ++i) NoteWriteback(std::uint64_t{64} << 20);
    EXPECT_EQ(ThreadCount(), threads + 1) << "run " << run;
    int error = -1;
    // The count is read right after this returns, so the background thread must have ended by
    // then. The second run repeats the 1 MiB check, which shows that the amount reported in the
    // first run is no longer counted.
    EXPECT_TRUE(SyncWrittenFileSystems(&error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ThreadCount(), threads) << "run " << run << ": the background sync outlived the run";
  }
}

// A folder and a file in it opened as the walk opens them.
struct OpenedEntry {
  int dirFd = -1;
  int fd = -1;
  int error = 0;
  // When the folder cannot be opened, both descriptors stay -1 and error stays 0. When just the
  // file is refused, error holds the reason and dirFd is still open.
  OpenedEntry(const std::string& folder, const std::string& name) {
    dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) fd = OpenLockedForRewrite(dirFd, name, &error);
  }
  // Closing the file's descriptor also gives up the lock taken through it.
  ~OpenedEntry() {
    if (fd >= 0) close(fd);
    if (dirFd >= 0) close(dirFd);
  }
  // A copy would hold the same descriptor numbers and close them a second time, by when they may
  // belong to another file.
  OpenedEntry(const OpenedEntry&) = delete;
  OpenedEntry& operator=(const OpenedEntry&) = delete;
};

TEST(CFileRewriter, WorksOnTheDescriptorsTheWalkOpened) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_TRUE(WriteFile(tmp / "f", "old"));
  // New files usually come out as 0644 or 0600, so 0604 afterwards shows that the mode was carried
  // over.
  ASSERT_EQ(chmod((tmp / "f").c_str(), 0604), 0);
  OpenedEntry entry(tmp.Path(), "f");
  ASSERT_GE(entry.fd, 0) << entry.error;
  {
    // The inner block makes sure that the destructor has run too before the descriptors are
    // checked.
    CFileRewriter rewriter(entry.dirFd, "f", entry.fd);
    ASSERT_TRUE(rewriter.Open());
    ASSERT_TRUE(rewriter.Write("new", 3));
    ASSERT_TRUE(rewriter.Commit()) << rewriter.Error();
  }
  EXPECT_EQ(ReadFile(tmp / "f"), "new");
  EXPECT_EQ(StatOf(tmp / "f").st_mode & 07777, 0604u);
  EXPECT_EQ(Names(tmp.Path()), Names_t{"f"});
  // The caller's descriptors stay its own and open.
  EXPECT_EQ(fcntl(entry.fd, F_GETFD), FD_CLOEXEC);
  // On a closed descriptor fcntl returns -1, so this one comparison shows both that it is open and
  // that its flag is unchanged.
  EXPECT_EQ(fcntl(entry.dirFd, F_GETFD), FD_CLOEXEC);
}

TEST(CFileRewriter, ANameThatNoLongerNamesTheOriginalIsNotReplaced) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> change;
    const char* left;  // what "f" holds afterwards ("" for nothing there)
  } const cases[] = {
      {"replaced by another file",
       [](const std::string& d) {
         WriteFile(d + "/other", "other");
         // The rename puts another inode under the name "f", while the descriptor opened earlier
         // still refers to the original.
         rename((d + "/other").c_str(), (d + "/f").c_str());
       },
       "other"},
      {"swapped for a link out of the folder",
       [](const std::string& d) {
         unlink((d + "/f").c_str());
         (void)symlink("../outside", (d + "/f").c_str());
       },
       nullptr},
      {"removed", [](const std::string& d) { unlink((d + "/f").c_str()); }, ""},
  };
  for (const auto& c : cases) {
    TempFolder tmp;
    ASSERT_TRUE(tmp.Ok());
    const std::string folder = tmp / "d";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(tmp / "outside", "outside"));
    ASSERT_TRUE(WriteFile(folder + "/f", "old"));
    OpenedEntry entry(folder, "f");
    ASSERT_GE(entry.fd, 0) << entry.error;
    CFileRewriter rewriter(entry.dirFd, "f", entry.fd);
    ASSERT_TRUE(rewriter.Open());
    ASSERT_TRUE(rewriter.Write("new", 3));
    // The change falls between Write and Commit, when the new contents are ready but not yet under
    // the name. Commit has to compare the name with the file that was opened, or it would replace
    // something else.
    c.change(folder);
    EXPECT_FALSE(rewriter.Commit()) << c.what;
    EXPECT_EQ(rewriter.Failure(), RewriteFailure::NameChanged) << c.what;
    EXPECT_EQ(ReadFile(tmp / "outside"), "outside") << c.what;
    // For the link, left is null: reading "f" would follow it to "outside", which the check above
    // already covers. For the removed file it is "", and there is nothing to read.
    if (c.left != nullptr && c.left[0] != 0) {
      EXPECT_EQ(ReadFile(folder + "/f"), c.left) << c.what;
    }
    std::vector<std::string> names = Names(folder);
    // The folder may be empty after the removal; in the other cases "f" alone remains. Either way
    // a leftover temporary file fails this check.
    EXPECT_TRUE(names.empty() || names == Names_t{"f"}) << c.what << ": " << names.size();
  }
}

TEST(OpenLockedForRewrite, OpensOnlyARegularFileAndLocksIt) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_TRUE(WriteFile(tmp / "f", "x"));
  ASSERT_EQ(mkdir((tmp / "folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("f", (tmp / "link").c_str()), 0);
  struct Case {
    const char* name;
    int error;
  } const cases[] = {{"missing", ENOENT}, {"folder", EISDIR}, {"fifo", EINVAL}, {"link", ELOOP}};
  for (const auto& c : cases) {
    OpenedEntry entry(tmp.Path(), c.name);  // a FIFO must not block it
    EXPECT_LT(entry.fd, 0) << c.name;
    EXPECT_EQ(entry.error, c.error) << c.name;
  }
  OpenedEntry entry(tmp.Path(), "f");
  ASSERT_GE(entry.fd, 0);
  // Locks of flock belong to the open file description, so a second open conflicts with the first
  // even within one process. LOCK_NB makes the attempt fail at once instead of waiting for a lock
  // that this same thread holds.
  const int other = open((tmp / "f").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);  // another run would wait
  close(other);
}

TEST(IsOwnTemporaryName, KnowsOurNamesOnly) {
  struct Case {
    const char* name;
    bool own;
  } const cases[] = {
      {".tarnel-Ab3xYz.tmp", true}, {".tarnel-undo-1000", true}, {".tarnel-Ab3xY.tmp", false},
      {"tarnel-Ab3xYz.tmp", false}, {".tarnel-Ab3xYz.txt", false}, {".tarnel", false}, {"", false},
  };
  // The whole shape counts: the leading dot, six characters after the hyphen ("Ab3xYz" passes,
  // "Ab3xY" with five does not) and the ending ".tmp". The form with "undo" and a number is
  // accepted as well.
  for (const auto& c : cases) EXPECT_EQ(IsOwnTemporaryName(c.name), c.own) << c.name;
}

// The standard output of a shell command, for the acl and attr tools.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // This text differs from the empty output that callers take for success, so a command that could
  // not be started does not pass for one that worked.
  if (pipe == nullptr) return "<no pipe>";
  char block[4096];
  std::size_t n = 0;
  while ((n = fread(block, 1, sizeof block, pipe)) > 0) out.append(block, n);
  // The exit status is dropped. Callers that must notice a failure add 2>&1 and expect no output
  // at all.
  pclose(pipe);
  return out;
}

// Why attributes and ACLs cannot be tested in folder, or empty when they can.
std::string AttributeSupport(const std::string& folder) {
  // command -v prints one line for each tool it finds, so all four are there when the count is 4.
  if (CommandOutput("for t in getfacl setfacl getfattr setfattr; do command -v $t; done | wc -l") != "4\n") {
    return "the acl and attr tools are not installed";
  }
  const std::string probe = folder + "/probe";
  WriteFile(probe, "");
  const bool user = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  const bool acl = CommandOutput("setfacl -m u:4321:r '" + probe + "' 2>&1") == "";
  // The probe is removed before any return below, because it would otherwise remain in the folder
  // under test.
  unlink(probe.c_str());
  if (!user) return "the file system of " + folder + " keeps no user.* attributes";
  if (!acl) return "the file system of " + folder + " keeps no POSIX ACLs";
  return std::string();
}

std::string AclAndAttributes(const std::string& path) {
  // With -n the ids stay numbers, so 4321 reads the same whether or not such a user exists. The
  // header of getfacl and the first line of getfattr name the file; both are left out so that the
  // text can be compared between files.
  return CommandOutput("getfacl -n --omit-header --absolute-names '" + path + "'") +
         CommandOutput("getfattr -d -m '^user\\.' --absolute-names '" + path + "' | tail -n +2");
}

TEST(RewriteFile, KeepsAclAttributesModeAndAccessTimeAsSedDoes) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string why = AttributeSupport(tmp.Path());
  if (!why.empty()) GTEST_SKIP() << why;
  for (const bool hardLink : {false, true}) {
    const std::string f = tmp / "f";
    const std::string s = tmp / "s";
    for (const std::string& p : {f, s}) {
      ASSERT_TRUE(WriteFile(p, "old text\n"));
      ASSERT_EQ(chmod(p.c_str(), 0640), 0);
      ASSERT_EQ(CommandOutput("setfacl -m u:4321:rw '" + p + "' && setfattr -n user.note -v kept '" + p + "'"), "");
      // The first pair is the access time, the second the modification time. They are set after
      // the file was written, since writing would move the modification time on. The odd
      // nanoseconds show whether whole seconds alone were kept.
      const struct timespec times[2] = {{1000000000, 5}, {1100000000, 7}};
      ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    if (hardLink) {
      ASSERT_EQ(link(f.c_str(), (tmp / "g").c_str()), 0);
    }
    const std::string before = AclAndAttributes(f);
    const struct stat old = StatOf(f);
    ASSERT_NE(before.find("user:4321:rw-"), std::string::npos) << before;
    ASSERT_NE(before.find("user.note=\"kept\""), std::string::npos) << before;

    ASSERT_TRUE(RewriteFile(f, "new text\n"));
    ASSERT_EQ(CommandOutput("sed -i 's/old/new/' '" + s + "' 2>&1"), "");
    const struct stat now = StatOf(f);  // before reading it moves the access time
    EXPECT_EQ(ReadFile(f), ReadFile(s));
    EXPECT_EQ(AclAndAttributes(f), before) << hardLink;
    // Where sed keeps the ACL (its user.* attributes it leaves behind), so do we.
    const std::string sedAcl = CommandOutput("getfacl -n --omit-header --absolute-names '" + s + "'");
    // The text in before starts with the output of the same getfacl command and the attributes
    // follow it, so cutting it to the length of sedAcl compares just the ACL part.
    EXPECT_EQ(before.substr(0, sedAcl.size()), sedAcl);
    EXPECT_EQ(now.st_mode & 07777, old.st_mode & 07777) << hardLink;  // group bits: the ACL mask
    EXPECT_EQ(now.st_atim.tv_sec, old.st_atim.tv_sec) << hardLink;
    EXPECT_EQ(now.st_atim.tv_nsec, old.st_atim.tv_nsec) << hardLink;
    // The modification time must move on from the old value set above, or other programs would not
    // see that the contents changed.
    EXPECT_NE(now.st_mtim.tv_sec, old.st_mtim.tv_sec) << hardLink;
    unlink(f.c_str());
    unlink(s.c_str());
    // In the first round there is no "g" and this fails without effect. In the second it removes
    // the extra link.
    unlink((tmp / "g").c_str());
  }
}

// A short list of attribute names is read in one call, a longer one after asking its size:
// both keep every attribute.
TEST(RewriteFile, KeepsShortAndLongListsOfAttributes) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string why = AttributeSupport(tmp.Path());
  if (!why.empty()) GTEST_SKIP() << why;
  // Each name has 24 characters and a closing NUL: one name takes 25 bytes and fits the first
  // read, 30 take 750 and do not.
  for (const int count : {1, 30}) {  // 30 names of 25 bytes: past the 512-byte first read
    const std::string f = tmp / ("f" + std::to_string(count));
    ASSERT_TRUE(WriteFile(f, "old text\n"));
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
      char name[48];
      std::snprintf(name, sizeof name, "user.attribute-number-%02d", i);
      // The value of each attribute is its own name, so a value stored under the wrong name is
      // found below without a second list.
      ASSERT_EQ(setxattr(f.c_str(), name, name, std::strlen(name), 0), 0) << name;
      names.insert(name);
    }
    ASSERT_TRUE(RewriteFile(f, "new text\n"));
    std::string list(64 * 1024, '\0');
    const ssize_t got = listxattr(f.c_str(), list.data(), list.size());
    ASSERT_GE(got, 0);
    std::set<std::string> kept;
    // The list is a row of names, each closed by a NUL, and got is the length of them all.
    // Stepping by the length of the name plus one lands on the next name.
    for (const char* p = list.data(); p < list.data() + got; p += std::strlen(p) + 1) {
      // The system may add attributes of its own, such as a security label, which are not part of
      // the comparison.
      if (std::strncmp(p, "user.", 5) != 0) continue;
      kept.insert(p);
      char value[64] = {};
      // One byte less than the array is offered, so the zeroed last byte always closes the value
      // for the string comparison.
      EXPECT_EQ(getxattr(f.c_str(), p, value, sizeof value - 1), static_cast<ssize_t>(std::strlen(p))) << p;
      EXPECT_STREQ(value, p);
    }
    EXPECT_EQ(kept, names) << count;
  }
}

TEST(RewriteFile, AnAttributeThatCannotBeKeptLeavesTheFileUnlessAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may set the security.* attribute a user cannot copy";
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string folder = tmp / "u";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(test::GiveToUnprivileged(folder));
  const std::string f = folder + "/f";
  ASSERT_TRUE(WriteFile(f, "old"));
  ASSERT_TRUE(test::GiveToUnprivileged(f));
  if (setxattr(f.c_str(), "security.tarnel-test", "x", 1, 0) != 0) {
    GTEST_SKIP() << "security.* attributes cannot be set here: " << std::strerror(errno);
  }
  // A user may read a security.* attribute but not set one.
  const bool refused = RunUnprivileged([&] {
    CFileRewriter rewriter(f);
    if (!rewriter.Open() || !rewriter.Write("new", 3)) return false;
    // Open and Write succeed; the attribute stops the rewrite at Commit, before the original is
    // touched. Failure tells the kind of the problem, and Error carries the errno of the refused
    // copy.
    return !rewriter.Commit() && rewriter.Failure() == RewriteFailure::Attributes && rewriter.Error() == EPERM;
  });
  EXPECT_TRUE(refused);
  EXPECT_EQ(ReadFile(f), "old");
  EXPECT_EQ(Names(folder), Names_t{"f"});
  const bool allowed = RunUnprivileged([&] {
    CFileRewriter rewriter(f);
    // Set before Open, so the whole rewrite runs with the weaker demand. The refused attempt left
    // "old" in place, so this one starts from the same file.
    rewriter.SetRequireAttributes(false);
    return rewriter.Open() && rewriter.Write("new", 3) && rewriter.Commit();
  });
  EXPECT_TRUE(allowed);
  EXPECT_EQ(ReadFile(f), "new");
  EXPECT_EQ(Names(folder), Names_t{"f"});
}

}  // namespace
}  // namespace tarnel
