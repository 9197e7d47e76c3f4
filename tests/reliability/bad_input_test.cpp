// Bad command lines: a clear message on standard error, nothing on standard output, status
// 2, and no file touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "run_tree.h"

namespace tarnel::test {
namespace {

// Runs the program once for each bad command line against the same small tree, and checks only at
// the end that the tree is unchanged, so damage done by any one case still shows.
TEST(BadInput, IsRefusedWithAMessageAndStatusTwo) {
  TempFolder tmp;
  const std::string t = tmp / "t";
  ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
  // The search text is in the file's name as well, so a run that wrongly went ahead could betray
  // itself by a rename as well as by changed contents.
  const std::string file = t + "/" + kSearch.utf8 + ".txt";
  const std::string text = TextOf(2, 3, true);
  ASSERT_TRUE(WriteFile(file, text));
  const std::string& s = kSearch.utf8;
  const std::string thai = "\xE0\xB8\x81";  // no Shift_JIS code

  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  // The target t exists wherever it is given, so it can't be the reason for a refusal. In the
  // truncated case, E6 announces a three-byte character but only two bytes are there.
  const Case cases[] = {
      {"no arguments", {}},
      {"unknown long option", {"--bogus", "-s", s, t}},
      {"unknown short option", {"-x", "-s", s, t}},
      {"option without its value", {t, "-s"}},
      {"long option without its value", {t, "--replace"}},
      {"value given to a flag", {"--dry-run=yes", "-s", s, t}},
      {"option given twice", {"-s", s, "-s", s, t}},
      {"no target", {"-s", s}},
      {"empty search text", {"-s", "", t}},
      {"search text not UTF-8", {"-s", "\xFF\xFE", t}},
      {"search text with a truncated character", {"-s", "\xE6\xA4", t}},
      {"overlong encoding in the replace text", {"-s", s, "-r", "\xC0\xAF", t}},
      {"surrogate in the search text", {"-s", "\xED\xA0\x80", t}},
      {"character without a Shift_JIS code", {"-s", s + thai, t}},
      {"replace text without a Shift_JIS code", {"-s", s, "-r", thai, t}},
      {"list name with a separator", {"-l", "../x", t}},
      {"list name dot-dot", {"-l", "..", "--list-folder", tmp.Path(), t}},
      {"missing list", {"-l", "none", "--list-folder", tmp.Path(), t}},
      {"missing list file", {"--list-file", tmp / "none.txt", t}},
      {"list file that is a folder", {"--list-file", t, t}},
  };
  for (const auto& c : cases) {
    const CliResult result = RunCli(c.args);
    // A crash must not pass for a refusal, so the signal is checked apart from the status.
    EXPECT_EQ(result.signal, 0) << c.what;
    EXPECT_EQ(result.status, 2) << c.what << "\n" << result.err;
    EXPECT_TRUE(result.out.empty()) << c.what << ": " << result.out;
    // One line at least, that says something beyond a program name.
    EXPECT_GT(result.err.size(), 12u) << c.what << ": " << result.err;
    EXPECT_EQ(result.err.back(), '\n') << c.what;
  }
  // Comparing the whole set of names catches a stray temporary file as well as a rename.
  EXPECT_EQ(NamesIn(t), (std::set<std::string>{kSearch.utf8 + ".txt"}));
  EXPECT_EQ(ReadFile(file), text);
}

TEST(BadInput, MissingTargetsAreReportedAndTheRunGoesOn) {
  TempFolder tmp;
  const std::string file = tmp / "a.txt";
  ASSERT_TRUE(WriteFile(file, TextOf(0, 2, true)));
  const std::string missing = tmp / "missing";
  // One missing target comes before the real file and one after it, so the run has to get past the
  // first and still report the second. Status 1 sets this apart from a refused command line, which
  // gives 2.
  const CliResult result = RunCli(ReplaceArgs({missing, file, tmp / "gone/deeper"}));
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find(missing), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(tmp / "gone/deeper"), std::string::npos) << result.err;
  // The file between the two missing targets must be fully rewritten, with the replacement
  // standing where the search text was.
  EXPECT_EQ(ReadFile(file), TextOf(0, 2, true, kReplace));
}

}  // namespace
}  // namespace tarnel::test
