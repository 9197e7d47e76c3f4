// A long list costs memory in proportion to its pairs with a small constant, and is still
// applied correctly: tarnel-cli's peak resident size with 200,000 pairs, against its peak
// with one pair of the same kind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/reliability/cli_runner.h"
#include "tests/support/temp_folder.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARNEL_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TARNEL_UNDER_SANITIZER 1
#endif
#endif

namespace tarnel::test {
namespace {

struct Outcome {
  int status = -1;
  long peakKilobytes = 0;  // the child's peak resident size
};

// VmHWM of a running process (0 once it has ended).
long PeakKilobytes(const std::string& statusPath) {
  std::ifstream in(statusPath);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Runs tarnel-cli with its output to /dev/null and its journal in stateHome.
Outcome RunMeasured(const std::vector<std::string>& args, const std::string& stateHome) {
  Outcome outcome;
  const pid_t child = fork();
  if (child < 0) return outcome;
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(126);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(CliPath())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(CliPath(), argv.data());
    _exit(127);
  }
  // The peak of the program's own memory, read while it runs: the resource usage a wait
  // reports would also count what the child shared with this process before the exec.
  const std::string statusPath = "/proc/" + std::to_string(child) + "/status";
  int status = 0;
  for (;;) {
    outcome.peakKilobytes = std::max(outcome.peakKilobytes, PeakKilobytes(statusPath));
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (ended < 0) return outcome;
    usleep(2000);
  }
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  return outcome;
}

// Hiragana k (0-82) in Shift_JIS or UTF-8: both codes run on in one block.
std::string Kana(unsigned k, bool utf8) {
  if (!utf8) {
    const unsigned code = 0x829F + k;
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  }
  const unsigned cp = 0x3041 + k;
  return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
          static_cast<char>(0x80 | (cp & 0x3F))};
}

// Search text i: two kana (the first spreads the pairs over 83 buckets) and three letters;
// no two are alike.
std::string SearchText(unsigned i, bool utf8) {
  std::string text = Kana(i % 83, utf8) + Kana(i / 83 % 83, utf8);
  for (unsigned rest = i / (83 * 83), n = 0; n < 3; ++n, rest /= 26) text += static_cast<char>('a' + rest % 26);
  return text;
}

std::string ListOf(unsigned pairs) {
  std::string list;
  for (unsigned i = 0; i < pairs; ++i) list += "(" + SearchText(i, false) + ") (r" + std::to_string(i) + ")\r\n";
  return list;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Replaces in a Shift_JIS and a UTF-8 file with the list of pairs pairs; the run's peak.
long RunList(unsigned pairs) {
  TempFolder folder, tree, state;
  WriteFile(folder / "list.txt", ListOf(pairs));
  const unsigned probes[] = {0, pairs / 2, pairs - 1};
  for (const bool utf8 : {false, true}) {
    std::string text = "head";
    for (const unsigned i : probes) text += " " + SearchText(i, utf8);
    WriteFile(tree / (utf8 ? "utf8.txt" : "sjis.txt"), text + "\n");
  }
  const Outcome outcome = RunMeasured({"-q", "--list-file", folder / "list.txt", tree.Path()}, state.Path());
  EXPECT_EQ(outcome.status, 0) << pairs << " pairs";
  std::string expected = "head";
  for (const unsigned i : probes) expected += " r" + std::to_string(i);
  expected += "\n";
  EXPECT_EQ(ReadFile(tree / "sjis.txt"), expected) << pairs << " pairs";
  EXPECT_EQ(ReadFile(tree / "utf8.txt"), expected) << pairs << " pairs";
  return outcome.peakKilobytes;
}

TEST(LongList, TakesMemoryInProportionWithASmallConstant) {
  constexpr unsigned PAIRS = 200000;
  const long one = RunList(1);
  const long many = RunList(PAIRS);
#if defined(TARNEL_UNDER_SANITIZER)
  GTEST_SKIP() << "the sanitizer's own memory hides the program's; peak " << many << " KB with " << PAIRS
               << " pairs, " << one << " KB with one";
#else
  ASSERT_GT(one, 0);
  // The list file is 4.6 MB (23 bytes a pair). Each pair may cost up to 250 bytes at the
  // peak: the request's texts, the compiled store and the journal's copy of the pairs. A
  // pattern object per pair cost 650 bytes.
  const long perPairBytes = (many - one) * 1024 / PAIRS;
  EXPECT_LT(perPairBytes, 250) << "peak " << many << " KB with " << PAIRS << " pairs, " << one << " KB with one";
  std::printf("peak %ld KB with %u pairs, %ld KB with one: %ld bytes a pair\n", many, PAIRS, one, perPairBytes);
#endif
}

}  // namespace
}  // namespace tarnel::test
