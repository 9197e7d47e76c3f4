// A run killed at random moments: every file holds exactly its old or its new bytes, every
// entry is found under its old or its new name, and a following run finishes the work.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Files with several hard links are written in place, after a copy of the original is kept
// in the recovery store. Killed at any moment and then recovered, every link shows the old
// or the new contents, whole; a following run finishes the work.
TEST(KilledRun, FilesWithSeveralLinksAreWholeAfterRecovery) {
  if (kSanitized) GTEST_SKIP() << "too slow under AddressSanitizer; runs in the normal build";
  constexpr int kLinkedFiles = 2;
  constexpr int kLinkedKills = 10;
  constexpr int kLines = 600000;  // about 16 MB a file: a write in place lasts a few ms
  const TreesInMemory inMemory;
  TempFolder state;
  ASSERT_TRUE(state.Ok());
  setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
  const std::string store = state / "tarnel/recovery";
  ASSERT_EQ(mkdir((state / "tarnel").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(store.c_str(), 0700), 0);
  // One match at the start: the new bytes are shifted against the old ones all the way, so
  // a write cut short shows, and the run's time goes to writing rather than matching.
  std::string filler;
  for (int i = 0; i < kLines; ++i) filler += "line " + std::to_string(i) + " of plain text\n";
  const std::string oldBytes = kSearch.utf8 + "\n" + filler;
  const std::string newBytes = kReplace.utf8 + "\n" + filler;
  const auto build = [&](const TempFolder& tmp) {
    if (mkdir((tmp / "tree").c_str(), 0755) != 0 || mkdir((tmp / "links").c_str(), 0755) != 0) return false;
    for (int i = 0; i < kLinkedFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      if (!WriteFile(tmp / ("tree/" + name), oldBytes)) return false;
      if (link((tmp / ("tree/" + name)).c_str(), (tmp / ("links/" + name)).c_str()) != 0) return false;
    }
    return true;
  };
  // Every link holds whole old or whole new bytes; the count of new ones.
  const auto inspect = [&](const TempFolder& tmp, int& newCount) {
    std::vector<std::string> problems;
    newCount = 0;
    for (int i = 0; i < kLinkedFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      for (const char* folder : {"tree/", "links/"}) {
        const std::string bytes = ReadFile(tmp / (folder + name));
        if (bytes == newBytes) {
          if (folder[0] == 't') ++newCount;
        } else if (bytes != oldBytes) {
          problems.push_back(std::string(folder) + name + ": neither its old nor its new bytes (" +
                             std::to_string(bytes.size()) + " bytes)");
        }
      }
      struct stat st {};
      if (stat((tmp / ("tree/" + name)).c_str(), &st) != 0 || st.st_nlink != 2) {
        problems.push_back(name + ": lost a link");
      }
    }
    return problems;
  };
  const std::vector<std::string> args = {"-q", "--no-names", "-s", kSearch.utf8, "-r", kReplace.utf8};

  Clock::duration runTime;
  {
    TempFolder tmp;
    ASSERT_TRUE(build(tmp));
    std::vector<std::string> whole = args;
    whole.push_back(tmp / "tree");
    const auto start = Clock::now();
    const CliResult result = RunCli(whole);
    runTime = Clock::now() - start;
    ASSERT_EQ(result.status, 0) << result.err;
    int newCount = 0;
    const std::vector<std::string> problems = inspect(tmp, newCount);
    ASSERT_TRUE(problems.empty()) << Join(problems);
    ASSERT_EQ(newCount, kLinkedFiles);
  }

  std::mt19937 random(kSeed + 1);
  std::uniform_int_distribution<long long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count());
  int killedPartWay = 0;
  int restored = 0;
  int kills = 0;
  // A write in place lasts a few ms, and a busy machine can wake this process too late for
  // all of the kills aimed at one (seen: none of five restored in one of about fifteen runs
  // beside another test). The run is then killed in a write again, a bounded number of times
  // more, until one lands in it.
  for (int kill = 0; kill < kLinkedKills || (restored == 0 && kill < 3 * kLinkedKills); ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    ++kills;
    TempFolder tmp;
    ASSERT_TRUE(build(tmp));
    {
      CliSetup quiet;
      quiet.keepOutput = false;
      std::vector<std::string> run = args;
      run.push_back(tmp / "tree");
      // Every other kill waits for a write in place to begin (its record appears in the
      // store) and falls within the next 3 ms: the write is short beside the whole run.
      const bool inWrite = kill % 2 == 1 || kill >= kLinkedKills;
      const int watch = inWrite ? inotify_init1(IN_CLOEXEC | IN_NONBLOCK) : -1;
      if (inWrite) {
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, store.c_str(), IN_MOVED_TO), 0);
      }
      CliProcess process(run, quiet);
      ASSERT_TRUE(process.Started());
      if (inWrite) {
        pollfd ready{watch, POLLIN, 0};
        EXPECT_EQ(poll(&ready, 1, 10000), 1);
        close(watch);
        // The kills added to reach a write go at once: the write has just begun.
        if (kill < kLinkedKills) std::this_thread::sleep_for(std::chrono::microseconds(moment(random) % 3000));
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      }
      process.Kill();
      if (process.Wait().signal == SIGKILL) ++killedPartWay;
    }
    const CliResult recovered = RunCli({"--recover"});
    EXPECT_EQ(recovered.status, 0) << recovered.err;
    if (recovered.err.find("restored") != std::string::npos) ++restored;
    int newCount = 0;
    const std::vector<std::string> problems = inspect(tmp, newCount);
    ASSERT_TRUE(problems.empty()) << Join(problems) << recovered.err;
    // Nothing is left in the store for a later run to find.
    EXPECT_EQ(RunCli({"--recover"}).err, "");

    std::vector<std::string> again = args;
    again.push_back(tmp / "tree");
    const CliResult finished = RunCli(again);
    EXPECT_EQ(finished.status, 0) << finished.err;
    ASSERT_TRUE(inspect(tmp, newCount).empty());
    EXPECT_EQ(newCount, kLinkedFiles);
  }
  unsetenv("XDG_STATE_HOME");
  EXPECT_GE(killedPartWay, kLinkedKills / 2);
  EXPECT_GE(restored, 1);  // the recovery itself was put to work
  std::printf("multi-link files: killed before the end: %d of %d, writes restored by --recover: %d\n",
              killedPartWay, kills, restored);
}

// ---- Conversion chains ----

// The chain [:lu:] [:hz:] by hand: letters to upper case, then letters, digits and blanks
// to full width, in UTF-8 for ASCII-only text and in Shift_JIS for Shift_JIS text.
std::string FullWidthUpper(const std::string& text, bool sjis) {
  std::string out;
  for (const char c : text) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\n') {
      out.push_back(c);
    } else if (upper == ' ') {
      out += sjis ? "\x81\x40" : "\xE3\x80\x80";
    } else if (upper >= 'A' && upper <= 'Z') {
      out += sjis ? std::string{'\x82', static_cast<char>(0x60 + (upper - 'A'))}
                  : std::string{'\xEF', '\xBC', static_cast<char>(0xA1 + (upper - 'A'))};
    } else if (upper >= '0' && upper <= '9') {
      out += sjis ? std::string{'\x82', static_cast<char>(0x4F + (upper - '0'))}
                  : std::string{'\xEF', '\xBC', static_cast<char>(0x90 + (upper - '0'))};
    }
  }
  return out;
}

// folders x files of ASCII-only and Shift_JIS text that the chain changes in both passes;
// the names stay (the chain runs on contents only).
std::vector<ExpectedFolder> PlanConversionTree(int folders, int filesPerFolder) {
  const std::string katakana = "\x83\x65\x83\x58\x83\x67";  // テスト, the same in both passes
  std::vector<ExpectedFolder> plan;
  int n = 0;
  for (int f = 0; f < folders; ++f) {
    ExpectedFolder folder;
    folder.oldName = folder.newName = "dir" + std::to_string(f);
    for (int i = 0; i < filesPerFolder; ++i, ++n) {
      ExpectedFile file;
      file.oldName = file.newName = "f" + std::to_string(i) + ".txt";
      const bool sjis = n % 2 == 1;
      for (int line = 0; line < 1 + (n * 37) % 150; ++line) {
        const std::string text = "abc def " + std::to_string(line) + " ";
        file.oldBytes += text + (sjis ? katakana : "") + "\n";
        file.newBytes += FullWidthUpper(text, sjis) + (sjis ? katakana : "") + "\n";
      }
      folder.files.push_back(std::move(file));
    }
    plan.push_back(std::move(folder));
  }
  return plan;
}

std::vector<std::string> ChainArgs(const std::string& list, const std::string& root) {
  return {"-q", "--no-names", "--list-file", list, root};
}

TEST(KilledRun, ConversionChainLeavesEveryFileWithItsOldOrItsNewBytesNeverAMiddlePass) {
  if (kSanitized) GTEST_SKIP() << "too slow under AddressSanitizer; runs in the normal build";
  const TreesInMemory inMemory;
  const std::vector<ExpectedFolder> plan = PlanConversionTree(kFolders, kFilesPerFolder);
  const int fileCount = kFolders * kFilesPerFolder;
  TempFolder lists;
  const std::string list = lists / "chain.txt";
  ASSERT_TRUE(WriteFile(list, "([:lu:]) ()\r\n([:hz:]) ()\r\n"));

  Clock::duration runTime;
  {
    TempFolder tmp;
    ASSERT_TRUE(BuildTree(tmp.Path(), plan));
    const auto start = Clock::now();
    const CliResult result = RunCli(ChainArgs(list, tmp.Path()));
    runTime = Clock::now() - start;
    ASSERT_EQ(result.status, 0) << result.err;
    const TreeState state = Inspect(tmp.Path(), plan);
    ASSERT_TRUE(state.problems.empty()) << Join(state.problems);
    ASSERT_EQ(state.leftoverTemps, 0);
    // Every file holds the chain's result (Inspect counts new bytes only under new names,
    // which are the old ones here).
    int whole = 0;
    for (const auto& folder : plan) {
      for (const auto& file : folder.files) {
        whole += ReadFile(tmp / (folder.oldName + "/" + file.oldName)) == file.newBytes;
      }
    }
    ASSERT_EQ(whole, fileCount);
  }
  // Kill moments come from the quickest whole run: one run slowed by the rest of a busy
  // machine would put most moments after the end of the runs killed.
  for (int round = 0; round < 2; ++round) {
    TempFolder tmp;
    ASSERT_TRUE(BuildTree(tmp.Path(), plan));
    const auto start = Clock::now();
    ASSERT_EQ(RunCli(ChainArgs(list, tmp.Path())).status, 0);
    runTime = std::min(runTime, Clock::now() - start);
  }

  std::mt19937 random(kSeed + 1);
  std::uniform_int_distribution<long long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count());
  int killedPartWay = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    TempFolder tmp;
    ASSERT_TRUE(BuildTree(tmp.Path(), plan));
    {
      CliSetup quiet;
      quiet.keepOutput = false;
      CliProcess run(ChainArgs(list, tmp.Path()), quiet);
      ASSERT_TRUE(run.Started());
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      run.Kill();
      if (run.Wait().signal == SIGKILL) ++killedPartWay;
    }
    // Old or new bytes, never the upper-case text of the first pass alone.
    const TreeState killed = Inspect(tmp.Path(), plan);
    ASSERT_TRUE(killed.problems.empty()) << Join(killed.problems);

    // Running the chain again converts what is left and leaves the converted files as they
    // are (their full-width letters have no lower case to raise and no half width to widen).
    const CliResult again = RunCli(ChainArgs(list, tmp.Path()));
    EXPECT_EQ(again.status, 0) << again.err;
    for (const auto& folder : plan) {
      for (const auto& file : folder.files) {
        const std::string path = tmp / (folder.oldName + "/" + file.oldName);
        ASSERT_TRUE(ReadFile(path) == file.newBytes) << path;
      }
    }
  }
  EXPECT_GE(killedPartWay, kKills / 2);
  std::printf("conversion chain killed before the end: %d of %d\n", killedPartWay, kKills);
}

}  // namespace
}  // namespace tarnel::test
