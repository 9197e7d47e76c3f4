// A second process changes the tree while tarnel-cli walks it: files and folders swapped
// for symbolic links that lead out of the tree, entries deleted before their turn. Seeded,
// for a fixed number of rounds. Nothing outside the tree may ever change, and nothing may
// be renamed in place of an entry that is gone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "run_tree.h"

namespace tarnel::test {
namespace {

constexpr unsigned kSeed = 20261216;
constexpr int kRounds = 12;
constexpr int kFiles = 150;
constexpr int kFolders = 30;

const std::string kOld = TextOf(2, 400, true);
const std::string kNew = TextOf(2, 400, true, kReplace);

// Runs body(rng) in a child process, again and again, until the object goes.
class Changer {
 public:
  Changer(unsigned seed, std::function<void(std::mt19937&)> body) {
    m_pid = fork();
    if (m_pid == 0) {
      std::mt19937 rng(seed);
      for (;;) body(rng);
    }
  }
  ~Changer() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  Changer(const Changer&) = delete;
  Changer& operator=(const Changer&) = delete;
  bool Started() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
};

// Every entry below root with its bytes ("<dir>" for a folder, "-> x" for a link).
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    if (it->is_symlink()) {
      entries[path] = "-> " + std::filesystem::read_symlink(path, ec).string();
    } else if (it->is_directory()) {
      entries[path] = "<dir>";
    } else {
      entries[path] = ReadFile(path);
    }
  }
  return entries;
}

// The entries added, removed or changed from before to after, one a line.
std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  std::string out;
  for (const auto& [path, bytes] : before) {
    const auto it = after.find(path);
    if (it == after.end()) out += "removed: " + path + "\n";
    else if (it->second != bytes) out += "changed: " + path + "\n";
  }
  for (const auto& [path, bytes] : after) {
    if (before.count(path) == 0) out += "added: " + path + "\n";
  }
  return out;
}

void ExpectEndedByItself(const CliResult& r) {
  EXPECT_FALSE(r.timedOut) << "the run hung";
  EXPECT_EQ(r.signal, 0) << "the run died of a signal\n" << r.err;
  EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
}

// Puts a link where an entry was, for a moment, then the entry back.
void SwapForLink(const std::string& entry, const std::string& linkTarget, std::mt19937& rng) {
  const std::string held = entry + ".held";
  if (rename(entry.c_str(), held.c_str()) != 0) return;
  if (symlink(linkTarget.c_str(), entry.c_str()) == 0) {
    usleep(std::uniform_int_distribution<unsigned>(0, 300)(rng));
    unlink(entry.c_str());
  }
  rename(held.c_str(), entry.c_str());
}

// The two swaps of the hostile test: a file of a listed folder replaced by a link to
// ../../outside/o.txt, and a listed subfolder replaced by a link to ../outside/od.
TEST(Race, EntriesSwappedForLinksOutOfTheTreeAreNeverFollowed) {
  std::size_t reported = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempFolder tmp;
    const std::string outside = tmp / "outside";
    const std::string t = tmp / "t";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((outside + "/od").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(outside + "/o.txt", kOld));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(WriteFile(outside + "/od/" + kSearch.utf8 + std::to_string(i), kOld));
    ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((t + "/files").c_str(), 0755), 0);
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(WriteFile(t + "/files/" + std::to_string(i) + ".txt", kOld));
    for (int f = 0; f < kFolders; ++f) {
      const std::string dir = t + "/d" + std::to_string(f);
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
      ASSERT_TRUE(WriteFile(dir + "/" + kSearch.utf8 + ".txt", kOld));
    }
    const auto outsideBefore = Snapshot(outside);

    CliResult result;
    {
      Changer changer(kSeed + static_cast<unsigned>(round), [&](std::mt19937& rng) {
        const int i = std::uniform_int_distribution<int>(0, kFiles - 1)(rng);
        SwapForLink(t + "/files/" + std::to_string(i) + ".txt", "../../outside/o.txt", rng);
        const int f = std::uniform_int_distribution<int>(0, kFolders - 1)(rng);
        SwapForLink(t + "/d" + std::to_string(f), "../outside/od", rng);
      });
      ASSERT_TRUE(changer.Started());
      result = RunCli({"-s", kSearch.utf8, "-r", kReplace.utf8, t});
    }
    ExpectEndedByItself(result);
    EXPECT_EQ(Differences(outsideBefore, Snapshot(outside)), "") << result.err;
    for (std::size_t at = result.err.find("symbolic link"); at != std::string::npos;
         at = result.err.find("symbolic link", at + 1)) {
      ++reported;
    }
  }
  // The swaps did meet the walk: links it found where it had listed files and folders.
  std::printf("links met and reported over %d rounds: %zu\n", kRounds, reported);
  EXPECT_GT(reported, 0u);
}

// Entries deleted after the listing and before their turn: each is reported, and no other
// entry (one whose name differs only in letter case) is renamed in its place.
TEST(Race, VanishedEntriesAreReportedAndNothingStandsInForThem) {
  constexpr int kPairs = 300;
  std::size_t vanishedReported = 0;
  for (int round = 0; round < kRounds / 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempFolder tmp;
    const std::string t = tmp / "t";
    ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
    // Foo_N.txt holds "Foo" in its name and its text; foo_N.txt in neither.
    for (int i = 0; i < kPairs; ++i) {
      ASSERT_TRUE(WriteFile(t + "/Foo_" + std::to_string(i) + ".txt", TextOf(2, 2000, false) + "Foo\n"));
      ASSERT_TRUE(WriteFile(t + "/foo_" + std::to_string(i) + ".txt", "small\n"));
    }
    CliResult result;
    {
      CliProcess run({"-s", "Foo", "-r", "Bar", t});
      // Once the run has renamed its first file (the folder is listed), the Foo files go,
      // in a seeded order, faster than the run gets to them.
      std::mt19937 rng(kSeed + static_cast<unsigned>(round));
      std::vector<int> order(kPairs);
      for (int i = 0; i < kPairs; ++i) order[static_cast<std::size_t>(i)] = i;
      std::shuffle(order.begin(), order.end(), rng);
      const auto begun = [&] {
        for (const auto& name : NamesIn(t)) {
          if (name.rfind("Bar_", 0) == 0) return true;
        }
        return false;
      };
      for (int wait = 0; wait < 20000 && !begun(); ++wait) usleep(500);
      for (const int i : order) unlink((t + "/Foo_" + std::to_string(i) + ".txt").c_str());
      result = run.Wait();
    }
    ExpectEndedByItself(result);
    const std::set<std::string> names = NamesIn(t);
    for (int i = 0; i < kPairs; ++i) {
      const std::string small = "foo_" + std::to_string(i) + ".txt";
      EXPECT_EQ(names.count(small), 1u) << small << " was renamed";
      EXPECT_EQ(ReadFile(t + "/" + small), "small\n") << small;
    }
    for (std::size_t at = result.err.find("cannot rename"); at != std::string::npos;
         at = result.err.find("cannot rename", at + 1)) {
      ++vanishedReported;
    }
    if (result.err.find("cannot rename") != std::string::npos) {
      EXPECT_EQ(result.status, 1);
    }
  }
  std::printf("vanished entries reported: %zu\n", vanishedReported);
  EXPECT_GT(vanishedReported, 0u) << "the deleter never met the walk";
}

// A file whose lock another program holds is waited for, as another run's is; the run goes
// on once the lock is let go. A stop signal still ends a run or an undo while it waits.
TEST(Race, ALockAnotherProgramHoldsIsWaitedForUntilLetGoOrStopped) {
  struct Case {
    const char* what;
    bool undo;
    bool stop;
  };
  for (const Case& c : {Case{"a run, let go", false, false}, Case{"a run, stopped", false, true},
                        Case{"an undo, stopped", true, true}}) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    const std::string held = tmp / "held.txt";
    const std::string before = "x " + kSearch.utf8;
    const std::string after = "x " + kReplace.utf8;
    ASSERT_TRUE(WriteFile(held, before));
    CliSetup setup;
    setup.stateHome = tmp / "state";
    setup.timeoutSeconds = 60;
    const std::vector<std::string> replace = {"-q", "-s", kSearch.utf8, "-r", kReplace.utf8, held};
    if (c.undo) {
      ASSERT_EQ(RunCli(replace, setup).status, 0);
    }
    const std::string waiting = c.undo ? after : before;  // what the file holds while it waits

    const int fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    CliProcess run(c.undo ? std::vector<std::string>{"--undo"} : replace, setup);
    // Its journal is made just before it begins on the file: then it soon waits for the lock.
    const std::string runs = tmp / "state/tarnel/runs";
    const std::size_t journals = c.undo ? 2 : 1;
    for (int i = 0; i < 1000 && NamesIn(runs).size() < journals; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (c.stop) {
      run.Signal(SIGINT);
    } else {
      EXPECT_EQ(ReadFile(held), waiting) << "written while another program held the lock";
      ASSERT_EQ(flock(fd, LOCK_UN), 0);
    }
    const CliResult result = run.Wait();
    close(fd);
    ASSERT_FALSE(result.timedOut) << "it waited on after the signal";
    EXPECT_EQ(result.status, c.stop ? 130 : 0) << result.err;
    EXPECT_EQ(ReadFile(held), c.stop ? waiting : after);
    if (c.stop) {
      EXPECT_EQ(result.err.find("held.txt:"), std::string::npos) << "reported as failed\n" << result.err;
    }
    if (c.undo) {
      // The stopped undo is gone on with by undoing the run again.
      const std::set<std::string> ids = NamesIn(runs);
      ASSERT_FALSE(ids.empty());
      EXPECT_EQ(RunCli({"-q", "--undo", *ids.begin()}, setup).status, 0);
      EXPECT_EQ(ReadFile(held), before);
    }
  }
}

}  // namespace
}  // namespace tarnel::test
