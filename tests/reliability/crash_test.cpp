// A run killed at random moments: every file holds exactly its old or its new bytes, every
// entry is found under its old or its new name, and a following run finishes the work.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "run_tree.h"

namespace tarnel::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFolders = 40;
constexpr int kFilesPerFolder = 50;  // 2,000 files
constexpr int kKills = 20;
constexpr unsigned kSeed = 20261216;

// Under AddressSanitizer a run over the tree takes about a minute, and the kill moments
// test what is on disk, which the sanitizer does not look at.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct TreeState {
  std::vector<std::string> problems;
  int leftoverTemps = 0;
  int filesNew = 0;  // files with their new bytes under their new name
};

// The one name of old and new that is present, or a problem.
bool PickName(const std::set<std::string>& names, const std::string& oldName, const std::string& newName,
              const std::string& where, std::string& picked, TreeState& state) {
  const bool hasOld = names.count(oldName) != 0;
  const bool hasNew = names.count(newName) != 0 && newName != oldName;
  if (hasOld == hasNew) {
    state.problems.push_back(where + oldName + (hasOld ? ": under both names" : ": under neither name"));
    return false;
  }
  picked = hasOld ? oldName : newName;
  return true;
}

// Leftovers of the rewriter are counted; any other unknown entry is a problem.
void CheckExtras(const std::set<std::string>& names, const std::set<std::string>& known, const std::string& where,
                 TreeState& state) {
  for (const auto& name : names) {
    if (known.count(name) != 0) continue;
    if (IsRewriterTemp(name)) {
      ++state.leftoverTemps;
    } else {
      state.problems.push_back(where + name + ": unexpected entry");
    }
  }
}

TreeState Inspect(const std::string& root, const std::vector<ExpectedFolder>& plan) {
  TreeState state;
  const std::set<std::string> top = NamesIn(root);
  std::set<std::string> knownTop;
  for (const auto& folder : plan) {
    knownTop.insert(folder.oldName);
    knownTop.insert(folder.newName);
    std::string folderName;
    if (!PickName(top, folder.oldName, folder.newName, "", folderName, state)) continue;
    const std::string dir = root + "/" + folderName;
    const std::set<std::string> names = NamesIn(dir);
    std::set<std::string> known;
    for (const auto& file : folder.files) {
      known.insert(file.oldName);
      known.insert(file.newName);
      std::string fileName;
      if (!PickName(names, file.oldName, file.newName, folderName + "/", fileName, state)) continue;
      const std::string bytes = ReadFile(dir + "/" + fileName);
      if (bytes != file.oldBytes && bytes != file.newBytes) {
        state.problems.push_back(folderName + "/" + fileName + ": neither its old nor its new bytes");
      } else if (bytes == file.newBytes && fileName == file.newName && folderName == folder.newName) {
        ++state.filesNew;
      }
    }
    CheckExtras(names, known, folderName + "/", state);
  }
  CheckExtras(top, knownTop, "", state);
  return state;
}

// Points TMPDIR (which TempFolder reads) at a memory file system while it lives, where
// there is one: the kill moments are what matters here, and the closing sync of each run
// on a busy disk would take most of the test's time.
class TreesInMemory {
 public:
  TreesInMemory() {
    if (const char* old = std::getenv("TMPDIR")) m_old = old;
    struct stat info;
    if (stat(kFolder, &info) == 0 && S_ISDIR(info.st_mode) && access(kFolder, W_OK) == 0) setenv("TMPDIR", kFolder, 1);
  }
  ~TreesInMemory() {
    if (m_old) {
      setenv("TMPDIR", m_old->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  static constexpr const char* kFolder = "/dev/shm";
  std::optional<std::string> m_old;
};

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < 20; ++i) text += lines[i] + "\n";
  return text;
}

TEST(KilledRun, LeavesOldOrNewBytesUnderOldOrNewNamesAndAFollowingRunFinishes) {
  if (kSanitized) GTEST_SKIP() << "too slow under AddressSanitizer; runs in the normal build";
  const TreesInMemory inMemory;
  const std::vector<ExpectedFolder> plan = PlanTree(kFolders, kFilesPerFolder);
  const int fileCount = kFolders * kFilesPerFolder;

  // A whole run first: what it must achieve, and how long it takes.
  Clock::duration runTime;
  {
    TempFolder tmp;
    ASSERT_TRUE(BuildTree(tmp.Path(), plan));
    const auto start = Clock::now();
    const CliResult result = RunCli(ReplaceArgs({tmp.Path()}));
    runTime = Clock::now() - start;
    ASSERT_EQ(result.status, 0) << result.err;
    const TreeState state = Inspect(tmp.Path(), plan);
    ASSERT_TRUE(state.problems.empty()) << Join(state.problems);
    ASSERT_EQ(state.filesNew, fileCount);
    ASSERT_EQ(state.leftoverTemps, 0);
  }

  std::mt19937 random(kSeed);
  std::uniform_int_distribution<long long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count());
  int killedPartWay = 0;  // killed before it ended by itself
  int halfDone = 0;       // and with some of the files already new, some not
  int leftovers = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    TempFolder tmp;
    ASSERT_TRUE(BuildTree(tmp.Path(), plan));
    {
      CliSetup quiet;
      quiet.keepOutput = false;
      CliProcess run(ReplaceArgs({tmp.Path()}), quiet);
      ASSERT_TRUE(run.Started());
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      run.Kill();
      const CliResult result = run.Wait();
      if (result.signal == SIGKILL) ++killedPartWay;
    }
    const TreeState killed = Inspect(tmp.Path(), plan);
    ASSERT_TRUE(killed.problems.empty()) << Join(killed.problems);
    leftovers += killed.leftoverTemps;
    if (killed.filesNew > 0 && killed.filesNew < fileCount) ++halfDone;

    const CliResult again = RunCli(ReplaceArgs({tmp.Path()}));
    EXPECT_EQ(again.status, 0) << again.err;
    const TreeState finished = Inspect(tmp.Path(), plan);
    ASSERT_TRUE(finished.problems.empty()) << Join(finished.problems);
    EXPECT_EQ(finished.filesNew, fileCount);
    // A killed rewrite may leave its temporary file; nothing removes it (it may be the only
    // whole copy of a file with several links), and it never takes another entry's place.
    EXPECT_EQ(finished.leftoverTemps, killed.leftoverTemps);
  }
  // Most moments must fall inside the run, or the test proves little.
  EXPECT_GE(killedPartWay, kKills / 2);
  std::printf("killed before the end: %d of %d, with the work half done: %d; leftover temporary files: %d\n",
              killedPartWay, kKills, halfDone, leftovers);
}

}  // namespace
}  // namespace tarnel::test
