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
