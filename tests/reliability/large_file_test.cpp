// Files read a window at a time: tarnel-cli with a small window for tests must give the
// same bytes as when it holds the whole file, and a file too large for its memory is
// replaced, not skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/reliability/cli_runner.h"
#include "tests/support/temp_folder.h"

#if defined(__SANITIZE_ADDRESS__)
#define TARNEL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNEL_UNDER_ASAN 1
#endif
#endif

namespace tarnel::test {
namespace {

// The test window: many windows in a file of some tens of kilobytes.
constexpr const char* SMALL_WINDOW = "8192";

// Runs tarnel-cli with output to /dev/null; its exit status, or -1. window: the value of
// TARNEL_TEST_CONTENT_WINDOW (empty: unset); addressLimit: RLIMIT_AS in bytes (-1: none).
// Its journal goes to a state folder of the tests' own: under a memory limit, runs kept
// in the user's store (read when old ones are pruned) would count against it.
int RunCli(const std::vector<std::string>& args, const std::string& window = "", long long addressLimit = -1) {
  static const TempFolder state;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(126);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
    if (window.empty()) unsetenv("TARNEL_TEST_CONTENT_WINDOW");
    else setenv("TARNEL_TEST_CONTENT_WINDOW", window.c_str(), 1);
    if (addressLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(addressLimit), static_cast<rlim_t>(addressLimit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    std::vector<char*> argv{const_cast<char*>(CliPath())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(CliPath(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Words in each encoding; the first is what the patterns look for.
struct Encoding {
  const char* name;
  std::vector<std::string> words;  // テスト, あ, 日, a, newline
};

const Encoding SJIS{"Shift_JIS", {"\x83\x65\x83\x58\x83\x67", "\x82\xA0", "\x93\xFA", "a", "\n"}};
const Encoding EUC{"EUC-JP", {"\xA5\xC6\xA5\xB9\xA5\xC8", "\xA4\xA2", "\xC6\xFC", "a", "\n"}};
const Encoding UTF8{"UTF-8",
                    {"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "\xE3\x81\x82", "\xE6\x97\xA5", "a", "\n"}};

// About size bytes of words, a match every few bytes so that one lies across (or at)
// every place where a window ends, wherever that falls.
std::string Text(const std::vector<const Encoding*>& encodings, std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    const Encoding& e = *encodings[random() % encodings.size()];
    text += e.words[random() % e.words.size()];
  }
  return text;
}

TEST(WindowedContents, GiveTheSameBytesAsTheWholeFile) {
  struct Case {
    const char* what;
    std::vector<const Encoding*> encodings;
  };
  const Case files[] = {
      {"Shift_JIS", {&SJIS}},
      {"EUC-JP", {&EUC}},
      {"UTF-8", {&UTF8}},
      {"mixed", {&SJIS, &EUC, &UTF8}},
  };
  // Literal, bracket, a pattern that ends in ASCII, and an any-string (its matches short,
  // but many lie across a window's end).
  const char* const patterns[] = {"テスト", "[あ日]", "日a", "a\\n", "テ*ト", "ス[ト]"};
  std::vector<std::string> originals;
  unsigned seed = 1;
  for (const Case& file : files) originals.push_back(Text(file.encodings, 70000, seed++));
  for (const char* pattern : patterns) {
    TempFolder whole, windowed;
    for (std::size_t i = 0; i < originals.size(); ++i) {
      WriteFile(whole / files[i].what, originals[i]);
      WriteFile(windowed / files[i].what, originals[i]);
    }
    ASSERT_EQ(RunCli({"-s", pattern, "-r", "[置換]", "--no-names", whole.Path()}), 0);
    ASSERT_EQ(RunCli({"-s", pattern, "-r", "[置換]", "--no-names", windowed.Path()}, SMALL_WINDOW), 0);
    for (std::size_t i = 0; i < originals.size(); ++i) {
      const std::string expected = ReadFile(whole / files[i].what);
      EXPECT_NE(expected, originals[i]) << files[i].what << " " << pattern;
      EXPECT_TRUE(ReadFile(windowed / files[i].what) == expected) << files[i].what << " " << pattern;
    }
  }
}

// Matches longer than a window (any-strings and repeats that run over several windows, one
// that runs to the end of the file, one still open when the file ends) grow it, and the
// bytes are those of the whole file read at once; in each encoding.
TEST(WindowedContents, GrowForMatchesLongerThanTheWindow) {
  struct Case {
    const char* what;
    const char* pattern;
  };
  const Case cases[] = {
      {"an any-string over several windows", "<<*>>"},
      {"an any-string from a Japanese character", "テ*>>"},
      {"a trailing any-string, to the end of the file", "@@*"},
      {"an any-string never closed", "<<*%%"},
      {"a repeat over several windows", "b[a*]c"},
  };
  for (const Encoding* encoding : {&SJIS, &EUC, &UTF8}) {
    const Encoding& e = *encoding;
    // Short matches all along; long ones from 1,000 to 40,000 and from 45,000 to the end.
    const std::string text = Text({&e}, 1000, 3) + "<<" + Text({&e}, 39000, 4) + ">>" +
                       Text({&e}, 4000, 5) + "b" + std::string(20000, 'a') + "c" + "<<" + Text({&e}, 3000, 6) +
                       "@@" + Text({&e}, 30000, 7) + "<<" + Text({&e}, 100, 8);
    for (const Case& c : cases) {
      TempFolder whole, windowed;
      WriteFile(whole / "f.txt", text);
      WriteFile(windowed / "f.txt", text);
      ASSERT_EQ(RunCli({"-s", c.pattern, "-r", "[置換]", "--no-names", whole.Path()}), 0);
      ASSERT_EQ(RunCli({"-s", c.pattern, "-r", "[置換]", "--no-names", windowed.Path()}, SMALL_WINDOW), 0);
      const std::string expected = ReadFile(whole / "f.txt");
      if (std::string(c.pattern) != "<<*%%") {
        EXPECT_TRUE(expected != text) << e.name << ", " << c.what;
      }
      EXPECT_TRUE(ReadFile(windowed / "f.txt") == expected) << e.name << ", " << c.what;
    }
  }
}

// The unchanged part before the first change has left the window by then: it comes from the
// file. The part after the last one is copied as the windows pass.
TEST(WindowedContents, KeepWhatComesBeforeAndAfterTheOnlyChange) {
  const std::string before = Text({&SJIS}, 50000, 7) + "\x82\xA0";  // ends in あ, not テスト
  std::string plain = before;
  for (char& c : plain) {
    if (c == '\x83') c = 'x';  // no テスト anywhere else
  }
  const std::string after = Text({&EUC}, 30000, 8);
  struct Case {
    const char* what;
    std::string head, tail;
  };
  const Case cases[] = {
      {"a change near the end", plain, "a"},
      {"a change at the very end", plain, ""},
      {"a change at the start", "", plain},
      {"a change in the middle", plain, plain},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    WriteFile(folder / "f.txt", c.head + "TARGET" + c.tail);
    ASSERT_EQ(RunCli({"-s", "TARGET", "-r", "done", "--no-names", folder / "f.txt"}, SMALL_WINDOW), 0) << c.what;
    EXPECT_TRUE(ReadFile(folder / "f.txt") == c.head + "done" + c.tail) << c.what;
  }
  // A dry run changes nothing.
  TempFolder folder;
  WriteFile(folder / "f.txt", plain + "TARGET" + after);
  ASSERT_EQ(RunCli({"-n", "-s", "TARGET", "-r", "done", "--no-names", folder / "f.txt"}, SMALL_WINDOW), 0);
  EXPECT_TRUE(ReadFile(folder / "f.txt") == plain + "TARGET" + after);
}

#if !defined(TARNEL_UNDER_ASAN)
// A plain line with one TARGET, over and over to at least size bytes: a file larger than
// the memory limits below.
const std::string kTargetLine = "line of plain text with one TARGET in it\n";
std::string TargetLines(std::size_t size) {
  std::string text;
  text.reserve(size + kTargetLine.size());
  while (text.size() < size) text += kTargetLine;
  return text;
}
#endif

// RLIMIT_AS cannot be used under AddressSanitizer (its shadow memory needs terabytes of
// address space), so this check is skipped there.
TEST(WindowedContents, ReplaceAFileLargerThanTheMemoryAllowed) {
#if defined(TARNEL_UNDER_ASAN)
  GTEST_SKIP() << "address-space limit does not work under AddressSanitizer";
#else
  constexpr long long LIMIT = 64ll << 20;
  const std::string& line = kTargetLine;
  const std::string text = TargetLines(80u << 20);
  TempFolder folder;
  WriteFile(folder / "f.txt", text);
  // A match that runs to the end of the file needs the whole file: under the limit it is
  // reported as not read (status 1), which shows that the limit bites.
  EXPECT_EQ(RunCli({"-s", "TAR*", "-r", "x", "--no-names", folder / "f.txt"}, "", LIMIT), 1);
  EXPECT_TRUE(ReadFile(folder / "f.txt") == text);
  // An any-string whose matches are short keeps to the window.
  ASSERT_EQ(RunCli({"-s", "TAR*ET", "-r", "TARGET", "--no-names", folder / "f.txt"}, "", LIMIT), 0);
  EXPECT_TRUE(ReadFile(folder / "f.txt") == text);
  ASSERT_EQ(RunCli({"-s", "TARGET", "-r", "done", "--no-names", folder / "f.txt"}, "", LIMIT), 0);
  std::string expected;
  expected.reserve(text.size());
  const std::string newLine = "line of plain text with one done in it\n";
  for (std::size_t at = 0; at < text.size(); at += line.size()) expected += newLine;
  EXPECT_TRUE(ReadFile(folder / "f.txt") == expected);
#endif
}

// A preview (--diff) holds the whole file, its new contents and their line diff. Where
// memory runs out, at whichever of them, the file is reported (status 1) and nothing is
// changed; it used to end the program on an uncaught std::bad_alloc.
TEST(WindowedContents, PreviewLargerThanTheMemoryAllowedFailsCleanly) {
#if defined(TARNEL_UNDER_ASAN)
  GTEST_SKIP() << "address-space limit does not work under AddressSanitizer";
#else
  const std::string text = TargetLines(80u << 20);
  TempFolder folder;
  WriteFile(folder / "f.txt", text);
  for (const long long limitMb : {128, 256, 640}) {
    EXPECT_EQ(RunCli({"--diff", "-n", "-s", "TARGET", "-r", "done", "--no-names", folder / "f.txt"}, "", limitMb << 20), 1)
        << limitMb << " MB";
  }
  EXPECT_TRUE(ReadFile(folder / "f.txt") == text);
#endif
}

}  // namespace
}  // namespace tarnel::test
