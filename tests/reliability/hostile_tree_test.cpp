// Trees that fight back: entries that cannot be read or written, symbolic-link loops and
// links out of the tree, names in legacy encodings, names too long to grow, a tree deeper
// than any path may be long, a folder removed and files changed while the run is in them.
// Nothing may hang, crash or lose data, and every entry left alone is reported.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "run_tree.h"

namespace tarnel::test {
namespace {

const std::string kOld = TextOf(2, 3, true);
const std::string kNew = TextOf(2, 3, true, kReplace);

void ExpectEndedByItself(const CliResult& r) {
  EXPECT_FALSE(r.timedOut) << "the run hung";
  EXPECT_EQ(r.signal, 0) << "the run died of a signal\n" << r.err;
  EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
}

bool Reported(const CliResult& r, const std::string& what) { return r.err.find(what) != std::string::npos; }

std::string LinkTarget(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

TEST(HostileTree, EntriesThatCannotBeReadOrWrittenAreReportedAndKept) {
  TempFolder tmp;
  const std::string t = tmp / "t";
  ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
  struct Entry {
    std::string path;  // below t
    bool folder;
    mode_t mode;       // given after the tree is built
    bool replaced;     // its file ends up with the new bytes
    std::string reportedAs;  // a part of its path the report must name; empty: none
  };
  const Entry entries[] = {
      {"ok.txt", false, 0644, true, ""},
      {"no-read.txt", false, 0200, false, "no-read.txt"},
      {"read-only.txt", false, 0444, true, ""},  // rewritten, and stays read-only
      {"closed", true, 0000, false, "closed"},
      {"closed/inner.txt", false, 0644, false, ""},
      {"unlisted", true, 0300, false, "unlisted"},
      {"unlisted/inner.txt", false, 0644, false, ""},
      {"fixed", true, 0555, false, "fixed/f.txt"},  // no new entry may be made in it
      {"fixed/f.txt", false, 0644, false, ""},
  };
  for (const auto& e : entries) {
    const std::string path = t + "/" + e.path;
    ASSERT_TRUE(e.folder ? mkdir(path.c_str(), 0755) == 0 : WriteFile(path, kOld)) << path;
  }
  std::error_code ec;
  for (const auto& p : std::filesystem::recursive_directory_iterator(tmp.Path(), ec))
    ASSERT_EQ(chown(p.path().c_str(), kUnprivilegedId, kUnprivilegedId), 0);
  ASSERT_TRUE(GiveToUnprivileged(t));
  // Deepest first, so that closing a folder does not keep its entries from their modes.
  for (auto it = std::rbegin(entries); it != std::rend(entries); ++it)
    ASSERT_EQ(chmod((t + "/" + it->path).c_str(), it->mode), 0);

  CliSetup setup;
  setup.uid = static_cast<int>(kUnprivilegedId);
  const CliResult result = RunCli(ReplaceArgs({t}), setup);
  for (const auto& e : entries) chmod((t + "/" + e.path).c_str(), e.folder ? 0755 : 0644);

  ExpectEndedByItself(result);
  EXPECT_EQ(result.status, 1);
  for (const auto& e : entries) {
    if (!e.folder) {
      EXPECT_EQ(ReadFile(t + "/" + e.path), e.replaced ? kNew : kOld) << e.path;
    }
    if (!e.reportedAs.empty()) {
      EXPECT_TRUE(Reported(result, e.reportedAs)) << e.path << " in:\n" << result.err;
    }
  }
}

TEST(HostileTree, SymbolicLinksAreNeitherFollowedNorReplacedByFiles) {
  TempFolder tmp;
  const std::string t = tmp / "t";
  const std::string outside = tmp / "outside.txt";
  ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((t + "/sub").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(outside, kOld));
  ASSERT_TRUE(WriteFile(t + "/sub/in.txt", kOld));
  struct Link {
    std::string name;
    std::string target;
  };
  const Link links[] = {
      {"self", "."},       {"sub/up", ".."},        {"a", "b"},          {"b", "a"},
      {"out", outside},    {"dangling", "nowhere"}, {"to-in", "sub/in.txt"},
  };
  for (const auto& l : links) ASSERT_EQ(symlink(l.target.c_str(), (t + "/" + l.name).c_str()), 0);

  const CliResult result = RunCli(ReplaceArgs({t}));
  ExpectEndedByItself(result);
  EXPECT_EQ(ReadFile(outside), kOld);
  EXPECT_EQ(ReadFile(t + "/sub/in.txt"), kNew);
  for (const auto& l : links) EXPECT_EQ(LinkTarget(t + "/" + l.name), l.target) << l.name;

  // A looping link named as a target cannot be followed: reported, status 1.
  const CliResult loop = RunCli(ReplaceArgs({t + "/a"}));
  ExpectEndedByItself(loop);
  EXPECT_EQ(loop.status, 1);
  EXPECT_TRUE(Reported(loop, t + "/a")) << loop.err;
}

TEST(HostileTree, NamesInLegacyEncodingsAndWithoutShiftJisCodes) {
  const std::string thai = "\xE0\xB8\x81";  // ก: no Shift_JIS code
  struct NameCase {
    std::string before;
    std::string after;
  };
  const NameCase cases[] = {
      {kSearch.sjis + ".txt", kReplace.sjis + ".txt"},  // a Shift_JIS name gets Shift_JIS
      {kSearch.euc + ".txt", kReplace.euc + ".txt"},
      {"\xFF\xFE" + kSearch.sjis, "\xFF\xFE" + kReplace.sjis},
      {"\xFF\xFE.txt", "\xFF\xFE.txt"},  // not decodable in any encoding: kept
      {kSearch.utf8 + thai + ".txt", kReplace.utf8 + thai + ".txt"},
      {thai + ".txt", thai + ".txt"},
  };
  TempFolder tmp;
  for (const auto& c : cases) ASSERT_TRUE(WriteFile(tmp / c.before, kOld));
  const CliResult result = RunCli(ReplaceArgs({tmp.Path()}));
  ExpectEndedByItself(result);
  EXPECT_EQ(result.status, 0) << result.err;
  const std::set<std::string> names = NamesIn(tmp.Path());
  for (const auto& c : cases) {
    EXPECT_EQ(names.count(c.after), 1u) << "missing: " << testing::PrintToString(c.after);
    EXPECT_EQ(ReadFile(tmp / c.after), kNew) << testing::PrintToString(c.after);
  }
  EXPECT_EQ(names.size(), std::size(cases));
}

TEST(HostileTree, NamesTooLongToGrowKeepTheirNames) {
  const std::string fits = kSearch.utf8 + std::string(NAME_MAX - 6 - 3 - 4, 'a') + ".txt";  // grows to 255
  const std::string tooLong = kSearch.utf8 + std::string(NAME_MAX - 6 - 4, 'b') + ".txt";  // 255, would be 258
  ASSERT_EQ(fits.size() + 3, static_cast<std::size_t>(NAME_MAX));
  ASSERT_EQ(tooLong.size(), static_cast<std::size_t>(NAME_MAX));
  TempFolder tmp;
  ASSERT_TRUE(WriteFile(tmp / fits, kOld));
  ASSERT_TRUE(WriteFile(tmp / tooLong, kOld));

  const CliResult result = RunCli(ReplaceArgs({tmp.Path()}));
  ExpectEndedByItself(result);
  EXPECT_EQ(result.status, 1);
  const std::string grown = kReplace.utf8 + fits.substr(kSearch.utf8.size());
  EXPECT_EQ(ReadFile(tmp / grown), kNew);
  EXPECT_EQ(ReadFile(tmp / tooLong), kNew);  // its contents are still replaced
  EXPECT_TRUE(Reported(result, tooLong)) << result.err;
  EXPECT_EQ(NamesIn(tmp.Path()).size(), 2u);
}

// ---- A tree deeper than any path may be long: built, read and removed level by level ----

constexpr int kDepth = 10000;
const int kFileDepths[] = {1, 100, 1000, 1800, 2500, 5000, kDepth};

// Runs step(fd, level) with fd open on each level's folder from 1 to depth.
template <typename Step>
bool WalkDown(const std::string& root, int depth, Step step) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 1; fd >= 0 && level <= depth; ++level) {
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    if (fd >= 0 && !step(fd, level)) {
      close(fd);
      return false;
    }
  }
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string ReadAt(int folder, const char* name) {
  const int fd = openat(folder, name, O_RDONLY);
  if (fd < 0) return "<missing>";
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return bytes;
}

bool IsFileDepth(int level) { return std::find(std::begin(kFileDepths), std::end(kFileDepths), level) != std::end(kFileDepths); }

class DeepTree {
 public:
  explicit DeepTree(const std::string& root) : m_root(root) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 1; fd >= 0 && level <= kDepth; ++level) {
      if (mkdirat(fd, "d", 0755) != 0) break;
      const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
      if (fd >= 0 && IsFileDepth(level)) {
        const int file = openat(fd, "f.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        m_ok = file >= 0 && write(file, kOld.data(), kOld.size()) == static_cast<ssize_t>(kOld.size());
        if (file >= 0) close(file);
      }
      if (level == kDepth) m_ok = m_ok && fd >= 0;
    }
    if (fd >= 0) close(fd);
  }
  // Removed from the bottom up, stepping back through "..".
  ~DeepTree() {
    int fd = open(m_root.c_str(), O_RDONLY | O_DIRECTORY);
    int level = 0;
    while (fd >= 0) {
      const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
      if (next < 0) break;
      close(fd);
      fd = next;
      ++level;
    }
    for (; fd >= 0 && level > 0; --level) {
      for (const auto& name : NamesInFd(fd)) unlinkat(fd, name.c_str(), 0);
      const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = parent;
      if (fd >= 0) unlinkat(fd, "d", AT_REMOVEDIR);
    }
    if (fd >= 0) close(fd);
  }
  bool Ok() const { return m_ok; }

 private:
  static std::vector<std::string> NamesInFd(int fd) {
    std::vector<std::string> names;
    const int copy = dup(fd);
    if (DIR* dir = fdopendir(copy)) {
      while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != "d") names.push_back(name);
      }
      closedir(dir);
    }
    return names;
  }

  std::string m_root;
  bool m_ok = false;
};

TEST(HostileTree, TenThousandLevelsDeep) {
  TempFolder tmp;
  DeepTree tree(tmp.Path());
  ASSERT_TRUE(tree.Ok());

  const CliResult result = RunCli(ReplaceArgs({tmp.Path()}));
  ExpectEndedByItself(result);
  int replaced = 0;
  int kept = 0;
  ASSERT_TRUE(WalkDown(tmp.Path(), kDepth, [&](int fd, int level) {
    if (!IsFileDepth(level)) return true;
    const std::string bytes = ReadAt(fd, "f.txt");
    EXPECT_TRUE(bytes == kOld || bytes == kNew) << "level " << level;
    // Within the length a path may have, the file must have been replaced.
    const std::size_t pathLength = tmp.Path().size() + 2 * static_cast<std::size_t>(level) + 6;
    if (pathLength < PATH_MAX) {
      EXPECT_EQ(bytes, kNew) << "level " << level;
    }
    (bytes == kNew ? replaced : kept)++;
    return true;
  }));
  // What was left alone was reported.
  if (kept > 0) {
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(result.err.empty());
  }
  std::printf("deep tree: %d files replaced, %d reported and kept\n", replaced, kept);
}

// ---- Changes made while the run is in the tree ----

TEST(HostileTree, FoldersRemovedDuringTheRun) {
  const std::vector<ExpectedFolder> plan = PlanTree(100, 10);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempFolder tmp;
    ASSERT_TRUE(BuildTree(tmp.Path(), plan));
    CliProcess run(ReplaceArgs({tmp.Path()}));
    // Once the run has begun, every other folder goes, in an order unrelated to the walk's.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
    std::error_code ec;
    for (std::size_t f = round % 2; f < plan.size(); f += 2) {
      std::filesystem::remove_all(tmp / plan[f].oldName, ec);
      std::filesystem::remove_all(tmp / plan[f].newName, ec);
    }
    const CliResult result = run.Wait();
    ExpectEndedByItself(result);
    // The folders that stayed are finished.
    for (std::size_t f = 1 - round % 2; f < plan.size(); f += 2) {
      const std::string dir = tmp / plan[f].newName;
      for (const auto& file : plan[f].files)
        EXPECT_EQ(ReadFile(dir + "/" + file.newName), file.newBytes) << plan[f].newName << "/" << file.newName;
    }
  }
}

TEST(HostileTree, FilesThatGrowOrShrinkWhileRead) {
  TempFolder tmp;
  const std::string growing = tmp / "growing.txt";
  const std::string shrinking = tmp / "shrinking.txt";
  const std::string line = kSearch.utf8 + " line\n";
  ASSERT_TRUE(WriteFile(growing, line));
  ASSERT_TRUE(WriteFile(shrinking, TextOf(2, 20000, true)));

  std::atomic<bool> stop{false};
  std::thread changer([&] {
    // Appends to whatever file has the name now, and cuts the other one back and forth.
    const std::string big = TextOf(2, 20000, true);
    for (int i = 0; !stop; ++i) {
      const int fd = open(growing.c_str(), O_WRONLY | O_APPEND);
      if (fd >= 0) {
        (void)!write(fd, line.data(), line.size());
        close(fd);
      }
      const int cut = open(shrinking.c_str(), O_WRONLY);
      if (cut >= 0) {
        if (i % 2 == 0) {
          (void)!pwrite(cut, big.data(), big.size(), 0);
        } else {
          (void)!ftruncate(cut, static_cast<off_t>(big.size()) / (2 + i % 7));
        }
        close(cut);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int run = 0; run < 20; ++run) {
    const CliResult result = RunCli(ReplaceArgs({growing, shrinking}));
    ExpectEndedByItself(result);
  }
  stop = true;
  changer.join();

  EXPECT_EQ(NamesIn(tmp.Path()), (std::set<std::string>{"growing.txt", "shrinking.txt"}));
}

// A log another program appends to while runs replace in it: a run that read the file
// before a line came must not put its copy in place, or the line is gone. Both ways of
// putting a file in place are raced: a rename, and a write in place for a file with two
// hard links.
TEST(HostileTree, LinesAppendedWhileARunReplacesAreNeverLost) {
  TempFolder tmp;
  const std::string single = tmp / "single.log";
  const std::string linked = tmp / "linked.log";
  for (const std::string& log : {single, linked}) ASSERT_TRUE(WriteFile(log, TextOf(2, 40000, true)));
  ASSERT_EQ(link(linked.c_str(), (tmp / "other-name.log").c_str()), 0);

  std::atomic<bool> stop{false};
  int appended = 0;
  std::thread appender([&] {
    // Each line carries the search text, so that every run has something to replace.
    for (; !stop; ++appended) {
      const std::string line = kSearch.utf8 + " appended " + std::to_string(appended) + "\n";
      for (const std::string& log : {single, linked}) {
        const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        close(fd);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  int leftAlone = 0;
  for (int run = 0; run < 20; ++run) {
    const CliResult result = RunCli({"-s", kSearch.utf8, "-r", kReplace.utf8, "--no-names", single, linked});
    ExpectEndedByItself(result);
    if (Reported(result, "changed or replaced by another program meanwhile")) ++leftAlone;
  }
  stop = true;
  appender.join();

  for (const std::string& log : {single, linked}) {
    SCOPED_TRACE(log);
    const std::string text = ReadFile(log);
    std::size_t at = 0;
    for (int n = 0; n < appended; ++n) {
      at = text.find(" appended " + std::to_string(n) + "\n", at);
      ASSERT_NE(at, std::string::npos) << "line " << n << " of " << appended << " was lost";
    }
  }
  // Not a bar, only what the race looked like: how often a run found a log written to.
  RecordProperty("runs that left a log alone", leftAlone);
}

// A log a program keeps open and writes to after a run: its descriptor names the file it
// opened, so a file renamed over would take its later lines out of sight. Held open for
// writing, the file is written in place and keeps them; held open only for reading (a
// pager, tail -f), it is replaced as any other file.
TEST(HostileTree, ALogHeldOpenForWritingKeepsTheLinesWrittenAfterARun) {
  struct Case {
    const char* holder;
    int flags;
    bool inPlace;
  };
  for (const Case& c : {Case{"appending", O_WRONLY | O_APPEND, true}, Case{"reading", O_RDONLY, false}}) {
    SCOPED_TRACE(c.holder);
    TempFolder tmp;
    const std::string log = tmp / "app.log";
    ASSERT_TRUE(WriteFile(log, kSearch.utf8 + " first\n"));
    struct stat before {};
    ASSERT_EQ(stat(log.c_str(), &before), 0);
    const int held = open(log.c_str(), c.flags | O_CLOEXEC);
    ASSERT_GE(held, 0);

    const CliResult result = RunCli({"-s", kSearch.utf8, "-r", kReplace.utf8, "--no-names", log});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string later = "written after the run\n";
    if (c.inPlace) {
      EXPECT_EQ(write(held, later.data(), later.size()), static_cast<ssize_t>(later.size()));
    }
    close(held);

    struct stat after {};
    ASSERT_EQ(stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
    EXPECT_EQ(ReadFile(log), kReplace.utf8 + " first\n" + (c.inPlace ? later : ""));
  }
}

}  // namespace
}  // namespace tarnel::test
