// Runs of tarnel-cli undone with --undo: the tree comes back byte for byte (every name,
// every byte, every mode), whatever the run did and wherever it was killed; a file changed
// since the run is kept and reported; the journal's stores refuse what was planted in them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "run_tree.h"

namespace tarnel::test {
namespace {

// Every entry below root (rewriter leftovers aside): its kind, mode and bytes or link target.
using Snapshot = std::map<std::string, std::string>;

void TakeSnapshot(const std::string& root, const std::string& below, Snapshot& out) {
  for (const std::string& name : NamesIn(root + below)) {
    if (IsRewriterTemp(name)) continue;
    const std::string rel = below + "/" + name;
    const std::string path = root + rel;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o ", static_cast<unsigned>(st.st_mode & 07777));
    if (S_ISDIR(st.st_mode)) {
      out[rel] = std::string("dir ") + mode;
      TakeSnapshot(root, rel, out);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = readlink(path.c_str(), target, sizeof target);
      out[rel] = "link " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else {
      out[rel] = std::string("file ") + mode + ReadFile(path);
    }
  }
}

Snapshot SnapshotOf(const std::string& root) {
  Snapshot s;
  TakeSnapshot(root, "", s);
  return s;
}

// The first few differences, for a failure message.
std::string Differences(const Snapshot& want, const Snapshot& got) {
  std::string text;
  int shown = 0;
  for (const auto& [path, what] : want) {
    const auto found = got.find(path);
    if (found == got.end()) text += path + ": missing\n";
    else if (found->second != what) text += path + ": differs\n";
    else continue;
    if (++shown == 10) return text;
  }
  for (const auto& [path, what] : got) {
    if (want.count(path) == 0 && ++shown <= 10) text += path + ": unexpected\n";
  }
  return text;
}

// The journals of one test, in a folder of their own.
class StateHome {
 public:
  StateHome() { setenv("XDG_STATE_HOME", m_folder.Path().c_str(), 1); }
  ~StateHome() { unsetenv("XDG_STATE_HOME"); }
  std::string Runs() const { return m_folder / "tarnel/runs"; }
  std::vector<std::string> RunIds() const {
    std::vector<std::string> ids;
    for (const std::string& name : NamesIn(Runs())) ids.push_back(name);
    return ids;  // sorted: by the time they began
  }
  const TempFolder& Folder() const { return m_folder; }

 private:
  TempFolder m_folder;
};

std::string Journal(const StateHome& state, const std::string& id) { return ReadFile(state.Runs() + "/" + id + "/journal"); }

// A tree with contents and names that a run changes, modes included.
void BuildMixedTree(const std::string& root) {
  ASSERT_TRUE(BuildTree(root, PlanTree(6, 12)));
  ASSERT_EQ(chmod((root + "/dir1/f1.txt").c_str(), 0600), 0);
  ASSERT_EQ(chmod((root + "/dir2/f2.txt").c_str(), 0444), 0);  // read-only stays read-only
  // A file with two links, written in place.
  ASSERT_EQ(link((root + "/dir3/f3.txt").c_str(), (root + "/dir3/other-link.txt").c_str()), 0);
  ASSERT_EQ(symlink("dir1/f1.txt", (root + "/link-to-f1").c_str()), 0);
}

// A list of 1,000 pairs: 検索 and 999 words that are not in the tree, then the real one.
std::string ThousandPairs() {
  std::string list;
  for (int i = 0; i < 999; ++i) list += "(absent" + std::to_string(i) + ") (x)\r\n";
  return list + "(" + kSearch.sjis + ") (" + kReplace.sjis + ")\r\n";
}

TEST(Undo, GivesBackTheTreeByteForByteAfterEveryKindOfRun) {
  struct Case {
    const char* what;
    std::vector<std::string> options;  // before the target
    std::string list;                  // a list file's contents, when the case takes one
  };
  const Case cases[] = {
      {"contents and names", {"-s", kSearch.utf8, "-r", kReplace.utf8}, ""},
      {"names only", {"--no-contents", "-s", kSearch.utf8, "-r", kReplace.utf8}, ""},
      {"a list of 1,000 pairs", {}, ThousandPairs()},
      {"a conversion chain", {}, "([:lu:]) ()\r\n([:hz:]) ()\r\n([:sjis2utf:]) ()\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StateHome state;
    TempFolder tmp;
    const std::string root = tmp / "t";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    BuildMixedTree(root);
    const Snapshot before = SnapshotOf(root);
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (!c.list.empty()) {
      ASSERT_TRUE(WriteFile(tmp / "list.txt", c.list));
      args.insert(args.end(), {"--list-file", tmp / "list.txt"});
    }
    args.push_back(root);
    const CliResult run = RunCli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Snapshot done = SnapshotOf(root);
    ASSERT_NE(done, before) << "the run changed nothing";

    const CliResult undo = RunCli({"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(SnapshotOf(root), before) << Differences(before, SnapshotOf(root)) << undo.err;
    struct stat a {}, b {};
    ASSERT_EQ(stat((root + "/dir3/f3.txt").c_str(), &a), 0);
    ASSERT_EQ(stat((root + "/dir3/other-link.txt").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino) << "the hard links were parted";

    // The undo is a run of its own: undoing it gives the run's result again.
    const std::vector<std::string> ids = state.RunIds();
    ASSERT_EQ(ids.size(), 2u);
    const CliResult redo = RunCli({"--undo", ids[1]});
    EXPECT_EQ(redo.status, 0) << redo.err;
    EXPECT_EQ(SnapshotOf(root), done) << Differences(done, SnapshotOf(root)) << redo.err;
  }
}

TEST(Undo, KeepsAndReportsAFileChangedSinceTheRun) {
  StateHome state;
  TempFolder tmp;
  const std::string a = tmp / "a.txt", b = tmp / "b.txt", c = tmp / "c.txt";
  for (const std::string& f : {a, b, c}) ASSERT_TRUE(WriteFile(f, "old " + kSearch.utf8 + "\n"));
  ASSERT_EQ(RunCli(ReplaceArgs({a, b, c})).status, 0);
  const std::string edited = "old " + kReplace.utf8 + "\nand an edit\n";
  ASSERT_TRUE(WriteFile(b, edited));  // the same inode, other bytes
  ASSERT_EQ(unlink(c.c_str()), 0);    // gone

  const CliResult undo = RunCli({"--undo"});
  EXPECT_EQ(undo.status, 1);
  EXPECT_EQ(ReadFile(a), "old " + kSearch.utf8 + "\n");
  EXPECT_EQ(ReadFile(b), edited);
  EXPECT_NE(undo.err.find(b + ": changed since the run; left as it is"), std::string::npos) << undo.err;
  EXPECT_NE(undo.err.find(c + ": changed since the run"), std::string::npos) << undo.err;
  EXPECT_EQ(undo.err.find(a + ":"), std::string::npos) << undo.err;
  // The summary counts the file given back, and no replacements: an undo makes none.
  EXPECT_NE(undo.err.find(": 1 changed, "), std::string::npos) << undo.err;
  EXPECT_EQ(undo.err.find("replacement"), std::string::npos) << undo.err;
}

// A log a program opened after the run and goes on writing to: the undo writes the old
// bytes into the file that program holds, instead of renaming the kept original over it,
// so the lines it writes after the undo stay in sight.
TEST(Undo, KeepsTheLinesOfAProgramThatHoldsTheFileOpenForWriting) {
  StateHome state;
  TempFolder tmp;
  const std::string log = tmp / "app.log";
  ASSERT_TRUE(WriteFile(log, "old " + kSearch.utf8 + "\n"));
  ASSERT_EQ(RunCli(ReplaceArgs({log})).status, 0);
  const int held = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(held, 0);

  const CliResult undo = RunCli({"--undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  const std::string later = "written after the undo\n";
  EXPECT_EQ(write(held, later.data(), later.size()), static_cast<ssize_t>(later.size()));
  close(held);
  EXPECT_EQ(ReadFile(log), "old " + kSearch.utf8 + "\n" + later);
}

TEST(Undo, RunsThatWriteNothingKeepNoJournal) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string contents;
  };
  const Case cases[] = {
      {"dry run", {"-n"}, "x " + kSearch.utf8},
      {"--no-undo", {"--no-undo"}, "x " + kSearch.utf8},
      {"nothing to change", {}, "no search text here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StateHome state;
    TempFolder tmp;
    ASSERT_TRUE(WriteFile(tmp / "f.txt", c.contents));
    std::vector<std::string> args = ReplaceArgs({tmp.Path()});
    args.insert(args.begin(), c.options.begin(), c.options.end());
    EXPECT_EQ(RunCli(args).status, 0);
    EXPECT_TRUE(state.RunIds().empty());
    EXPECT_EQ(RunCli({"--undo"}).status, 2);
  }
}

// What a journal or a user names is checked before it is used.
TEST(Undo, RefusesBadRunIdsAndWhatWasPlantedInTheStore) {
  StateHome state;
  TempFolder tmp;
  const std::string f = tmp / "f.txt", g = tmp / "g.txt", outside = tmp / "outside.txt";
  ASSERT_TRUE(WriteFile(f, "old " + kSearch.utf8));
  ASSERT_TRUE(WriteFile(g, "old " + kSearch.utf8));
  ASSERT_TRUE(WriteFile(outside, "not the original"));
  ASSERT_EQ(RunCli(ReplaceArgs({f, g})).status, 0);
  const std::vector<std::string> ids = state.RunIds();
  ASSERT_EQ(ids.size(), 1u);

  struct BadId {
    std::vector<std::string> args;
    const char* said;
  };
  const BadId badIds[] = {
      {{"--undo", "../../etc"}, "no recorded run ../../etc"},
      {{"--undo", ids[0] + "/.."}, "no recorded run"},
      {{"--forget", "../runs"}, "../runs is not a run id"},
      {{"--forget", "20990101-000000-000000-zzzz"}, "no recorded run 20990101-000000-000000-zzzz"},
  };
  for (const BadId& bad : badIds) {
    const CliResult r = RunCli(bad.args);
    EXPECT_EQ(r.status, 2) << bad.args[1];
    EXPECT_NE(r.err.find(bad.said), std::string::npos) << r.err;
  }

  // Each kept original is replaced by a symbolic link to a file outside the store.
  const std::string kept = state.Runs() + "/" + ids[0] + "/kept";
  int planted = 0;
  for (const std::string& name : NamesIn(kept)) {
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".orig") != 0) continue;
    ASSERT_EQ(unlink((kept + "/" + name).c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (kept + "/" + name).c_str()), 0);
    ++planted;
  }
  ASSERT_EQ(planted, 2);
  const CliResult undo = RunCli({"--undo"});
  EXPECT_EQ(undo.status, 1);
  EXPECT_NE(undo.err.find(f + ": its kept original is missing or unsafe to use"), std::string::npos) << undo.err;
  EXPECT_EQ(ReadFile(f), "old " + kReplace.utf8);
  EXPECT_EQ(ReadFile(outside), "not the original");
  struct stat st {};
  ASSERT_EQ(lstat(f.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the planted link was moved into the tree";

  // A journal record that names a kept original outside the store is not taken, and said so.
  TempFolder again;
  const std::string h = again / "h.txt";
  ASSERT_TRUE(WriteFile(h, "old " + kSearch.utf8));
  ASSERT_EQ(RunCli(ReplaceArgs({h})).status, 0);
  const std::string newest = state.RunIds().back();
  const std::string journal = state.Runs() + "/" + newest + "/journal";
  std::string text = ReadFile(journal);
  const std::size_t at = text.find(".orig");
  ASSERT_NE(at, std::string::npos);
  const std::size_t begin = text.rfind(' ', at) + 1;
  text.replace(begin, at + 5 - begin, "..%2F..%2F..%2Foutside.txt");
  ASSERT_TRUE(WriteFile(journal, text));
  const CliResult tampered = RunCli({"--undo", newest});
  EXPECT_EQ(tampered.status, 1);
  EXPECT_NE(tampered.err.find(journal + ": cannot read"), std::string::npos) << tampered.err;
  EXPECT_EQ(ReadFile(h), "old " + kReplace.utf8);
  EXPECT_EQ(ReadFile(outside), "not the original");
}

TEST(Undo, ForgetsAndPrunesRunsOldestFirst) {
  StateHome state;
  TempFolder tmp;
  const std::string f = tmp / "f.txt";
  // 22 runs that each change the file (the pair swaps back and forth).
  for (int i = 0; i < 22; ++i) {
    ASSERT_TRUE(WriteFile(f, "text " + std::to_string(i)));
    ASSERT_EQ(RunCli({"-q", "-s", "text", "-r", "word", f}).status, 0);
  }
  const std::vector<std::string> ids = state.RunIds();
  ASSERT_EQ(ids.size(), 20u);
  const CliResult listed = RunCli({"--runs"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find(ids.back() + "  "), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("1 file, 0 renames"), std::string::npos) << listed.out;
  // The newest run undone gives back what it replaced.
  ASSERT_EQ(RunCli({"-q", "--undo", ids.back()}).status, 0);
  EXPECT_EQ(ReadFile(f), "text 21");

  const std::vector<std::string> withUndo = state.RunIds();
  ASSERT_EQ(withUndo.size(), 20u);  // the oldest went for the undo
  EXPECT_EQ(withUndo.front(), ids[1]);
  ASSERT_EQ(RunCli({"--forget", withUndo.front()}).status, 0);
  EXPECT_EQ(state.RunIds().size(), 19u);
  ASSERT_EQ(RunCli({"--forget-all"}).status, 0);
  EXPECT_TRUE(state.RunIds().empty());
}

// The journals live below the home folder by default, so a run over the home folder meets
// them. It must pass over them: entering them would rewrite the originals kept for undo and
// wait forever on the lock the run holds on its own journal.
TEST(Undo, RunsOverTheirOwnStateFolderLeaveItAlone) {
  TempFolder tmp;
  const std::string home = tmp / "home";
  const std::string stateFolder = home + "/.local/state/tarnel";
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(home + "/a.txt", "old " + kSearch.utf8 + "\n"));
  CliSetup setup;
  setup.stateHome = home + "/.local/state";
  setup.timeoutSeconds = 60;
  const std::string leftAlone = "tarnel's own undo journal and recovery store, left alone";

  const CliResult first = RunCli({"-s", kSearch.utf8, "-r", kReplace.utf8, home}, setup);
  ASSERT_FALSE(first.timedOut) << "the run waited on its own journal";
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find(stateFolder + ": " + leftAlone), std::string::npos) << first.err;
  EXPECT_EQ(ReadFile(home + "/a.txt"), "old " + kReplace.utf8 + "\n");

  // The second run's search text is in the original the first one kept.
  const Snapshot kept = SnapshotOf(stateFolder);
  const CliResult second = RunCli({"-s", "old", "-r", "new", home}, setup);
  ASSERT_FALSE(second.timedOut);
  ASSERT_EQ(second.status, 0) << second.err;
  const Snapshot afterSecond = SnapshotOf(stateFolder);
  for (const auto& [path, what] : kept) {
    if (path.find("/kept/") == std::string::npos) continue;
    const auto found = afterSecond.find(path);
    ASSERT_NE(found, afterSecond.end()) << path;
    EXPECT_EQ(found->second, what) << path;
  }
  // A target inside the state folder is left alone as well.
  const Snapshot stored = SnapshotOf(stateFolder);
  const CliResult inside = RunCli({"--no-undo", "-s", "old", "-r", "z", stateFolder + "/runs"}, setup);
  EXPECT_EQ(inside.status, 0) << inside.err;
  EXPECT_NE(inside.err.find(stateFolder + "/runs: " + leftAlone), std::string::npos) << inside.err;
  EXPECT_EQ(SnapshotOf(stateFolder), stored) << Differences(stored, SnapshotOf(stateFolder));

  // A folder the journals lie in keeps its name: renamed, it would take them where no undo
  // looks. The folder beside it is renamed.
  ASSERT_EQ(mkdir((home + "/local-notes").c_str(), 0755), 0);
  const CliResult renaming = RunCli({"--no-contents", "-s", "local", "-r", "remote", home}, setup);
  EXPECT_EQ(renaming.status, 0) << renaming.err;
  EXPECT_NE(renaming.err.find(home + "/.local: holds tarnel's own undo journal, keeps its name"), std::string::npos)
      << renaming.err;
  EXPECT_EQ(NamesIn(home), (std::set<std::string>{".local", "a.txt", "remote-notes"}));

  for (int i = 0; i < 3; ++i) {
    const CliResult undo = RunCli({"-q", "--undo"}, setup);
    ASSERT_EQ(undo.status, 0) << undo.err;
  }
  EXPECT_EQ(ReadFile(home + "/a.txt"), "old " + kSearch.utf8 + "\n");
}

// Runs killed at seeded moments, then undone: the tree is the one before the run.
TEST(Undo, GivesBackTheTreeAfterARunKilledAtAnyMoment) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "too slow under AddressSanitizer; runs in the normal build";
#endif
  constexpr int kKills = 10;
  const std::vector<ExpectedFolder> plan = PlanTree(20, 40);
  using Clock = std::chrono::steady_clock;
  // The kill moments are drawn from the quickest of three whole runs: one run slowed by
  // the rest of a busy machine would put most moments after the end of the runs killed.
  Clock::duration runTime = Clock::duration::max();
  for (int round = 0; round < 3; ++round) {
    StateHome state;
    TempFolder tmp;
    ASSERT_TRUE(BuildTree(tmp.Path(), plan));
    const auto start = Clock::now();
    ASSERT_EQ(RunCli(ReplaceArgs({tmp.Path()})).status, 0);
    runTime = std::min(runTime, Clock::now() - start);
  }
  std::mt19937 random(20261216);
  std::uniform_int_distribution<long long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count());
  int killed = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    StateHome state;
    TempFolder tmp;
    ASSERT_TRUE(BuildTree(tmp.Path(), plan));
    const Snapshot before = SnapshotOf(tmp.Path());
    {
      CliSetup quiet;
      quiet.keepOutput = false;
      CliProcess run(ReplaceArgs({tmp.Path()}), quiet);
      ASSERT_TRUE(run.Started());
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      run.Kill();
      if (run.Wait().signal == SIGKILL) ++killed;
    }
    // Killed before its journal was begun there is nothing to undo (status 2), and nothing
    // may have changed.
    const CliResult undo = RunCli({"--undo"});
    EXPECT_TRUE(undo.status == 0 || undo.status == 2) << undo.err;
    ASSERT_EQ(SnapshotOf(tmp.Path()), before) << Differences(before, SnapshotOf(tmp.Path())) << undo.err;
  }
  EXPECT_GE(killed, kKills / 2);
  std::printf("undo after a kill: killed before the end %d of %d\n", killed, kKills);
}

// A tmpfs mounted for the test, removed with it.
class Mount {
 public:
  explicit Mount(const std::string& folder, const char* options) : m_strFolder(folder) {
    if (mkdir(folder.c_str(), 0755) != 0) {
      m_strWhy = std::strerror(errno);
      return;
    }
    if (mount("tarnel-test", folder.c_str(), "tmpfs", 0, options) != 0) {
      m_strWhy = std::string("mount: ") + std::strerror(errno);
      return;
    }
    m_bMounted = true;
  }
  ~Mount() {
    if (m_bMounted) umount2(m_strFolder.c_str(), MNT_DETACH);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool Mounted() const { return m_bMounted; }
  const std::string& Why() const { return m_strWhy; }

 private:
  std::string m_strFolder;
  std::string m_strWhy;
  bool m_bMounted = false;
};

// The tree on another file system than the journal: its originals are kept by links in a
// store at that file system's top; where that store is not ours, as copies in the journal;
// where neither can hold them, the files are left unchanged (unless --no-undo).
TEST(Undo, WorksForATreeOnAnotherFileSystem) {
  TempFolder tmp;
  Mount volume(tmp / "volume", "size=16m,mode=0755");
  if (!volume.Mounted()) {
    std::printf("skipped: no file system could be mounted for the test (%s)\n", volume.Why().c_str());
    GTEST_SKIP() << "no file system could be mounted for the test: " << volume.Why();
  }
  const std::string root = tmp / "volume/t";
  const std::string store = tmp / ("volume/.tarnel-undo-" + std::to_string(geteuid()));
  struct Case {
    const char* what;
    bool plantLink;  // the volume's store is a symbolic link to a folder elsewhere
    const char* keep;
  };
  const Case cases[] = {
      {"store at the volume's top", false, " link "},
      {"planted store refused: copies in the journal", true, " copy "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StateHome state;
    TempFolder elsewhere;
    std::error_code ec;
    std::filesystem::remove_all(store, ec);
    std::filesystem::remove_all(root, ec);
    if (c.plantLink) {
      ASSERT_EQ(symlink(elsewhere.Path().c_str(), store.c_str()), 0);
    }
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    BuildMixedTree(root);
    const Snapshot before = SnapshotOf(root);
    const CliResult run = RunCli(ReplaceArgs({root}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> ids = state.RunIds();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(Journal(state, ids[0]).find(c.keep), std::string::npos) << Journal(state, ids[0]);
    if (c.plantLink) {
      EXPECT_TRUE(NamesIn(elsewhere.Path()).empty()) << "the planted link was followed";
    } else {
      struct stat st {};
      ASSERT_EQ(lstat(store.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_FALSE(NamesIn(store + "/" + ids[0]).empty());
    }
    const CliResult undo = RunCli({"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(SnapshotOf(root), before) << Differences(before, SnapshotOf(root));
    // Forgetting the run clears its store on the volume too.
    ASSERT_EQ(RunCli({"--forget-all"}).status, 0);
    if (!c.plantLink) {
      EXPECT_TRUE(NamesIn(store).empty());
    }
    std::filesystem::remove_all(store, ec);
    std::filesystem::remove(store, ec);
  }

  // Neither a store on the volume (planted) nor room for a copy in the journal (a full
  // volume of its own): the file is left unchanged and reported; --no-undo changes it.
  Mount full(tmp / "full", "size=64k,mode=0755");
  ASSERT_TRUE(full.Mounted()) << full.Why();
  std::string filler(60 * 1024, 'x');
  WriteFile(tmp / "full/filler", filler);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  const std::string f = root + "/f.txt";
  ASSERT_TRUE(WriteFile(f, "old " + kSearch.utf8 + std::string(20000, '.')));
  TempFolder elsewhere;
  ASSERT_EQ(symlink(elsewhere.Path().c_str(), store.c_str()), 0);
  setenv("XDG_STATE_HOME", (tmp / "full").c_str(), 1);
  const CliResult refused = RunCli(ReplaceArgs({f}));
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find(f + ": the original could not be kept for undo, unchanged"), std::string::npos)
      << refused.err;
  EXPECT_EQ(ReadFile(f).substr(0, 4 + kSearch.utf8.size()), "old " + kSearch.utf8);
  std::vector<std::string> args = ReplaceArgs({f});
  args.insert(args.begin(), "--no-undo");
  const CliResult allowed = RunCli(args);
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(ReadFile(f).substr(0, 4 + kReplace.utf8.size()), "old " + kReplace.utf8);
  unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace tarnel::test
