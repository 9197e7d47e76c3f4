// Runs the built tarnel-cli on temporary trees and checks its output, exit status and what
// it did to the files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <locale.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/run_process.h"
#include "tests/support/temp_folder.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProcess;
using test::TempFolder;
using test::WriteFile;

const std::string kCli = TARNEL_CLI_PATH;

// 検索 and 置換 in the three encodings.
const std::string kSearchSjis = "\x8C\x9F\x8D\xF5";
const std::string kReplaceSjis = "\x92\x75\x8A\xB7";
const std::string kSearchUtf8 = "\xE6\xA4\x9C\xE7\xB4\xA2";
const std::string kReplaceUtf8 = "\xE7\xBD\xAE\xE6\x8F\x9B";
const std::string kSearchEuc = "\xB8\xA1\xBA\xF7";
const std::string kReplaceEuc = "\xC3\xD6\xB4\xB9";

// Every entry below root with its bytes ("<dir>" for a folder), by relative path.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    entries[rel] = e.is_directory() ? "<dir>" : ReadFile(e.path().string());
  }
  return entries;
}

// The lines of a program's output, in any order.
std::set<std::string> LineSet(const std::string& output) {
  std::set<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

class CliProcess : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.Ok()); }
  std::string P(const std::string& rel) const { return m_dir / rel; }
  // Runs tarnel-cli in the C locale (English messages) unless a locale is given.
  test::ProcessResult Run(const std::vector<std::string>& args, const std::string& locale = "C",
                          const std::string& stdinPath = {}) {
    test::ProcessSetup setup;
    setup.env = {{"LC_ALL", locale}, {"LANG", locale}, {"LANGUAGE", ""}};
    setup.stdinPath = stdinPath;
    return RunProcess(kCli, args, m_dir.Path(), -1, setup);
  }

  TempFolder m_dir;
};

TEST_F(CliProcess, ReplacesInContentsAndNamesInEveryEncoding) {
  fs::create_directory(P("tree"));
  ASSERT_TRUE(WriteFile(P("tree/sjis.txt"), "a " + kSearchSjis + " b\r\n"));
  ASSERT_TRUE(WriteFile(P("tree/utf8.txt"), "a " + kSearchUtf8 + " b\n"));
  ASSERT_TRUE(WriteFile(P("tree/euc.txt"), "\xA4\xA2 " + kSearchEuc + "\n"));
  ASSERT_TRUE(WriteFile(P("tree/" + kSearchUtf8 + ".txt"), "none"));

  const auto r = Run({"-s", kSearchUtf8, "-r", kReplaceUtf8, "tree"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("tree/sjis.txt")), "a " + kReplaceSjis + " b\r\n");
  EXPECT_EQ(ReadFile(P("tree/utf8.txt")), "a " + kReplaceUtf8 + " b\n");
  EXPECT_EQ(ReadFile(P("tree/euc.txt")), "\xA4\xA2 " + kReplaceEuc + "\n");
  EXPECT_EQ(ReadFile(P("tree/" + kReplaceUtf8 + ".txt")), "none");
  EXPECT_FALSE(fs::exists(P("tree/" + kSearchUtf8 + ".txt")));
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_EQ(r.err,
            "tarnel-cli: 4 files looked at: 3 changed (3 replacements), 1 unchanged, 0 skipped, 0 failed; "
            "1 name changed\n");
}

TEST_F(CliProcess, TargetWithTrailingSeparatorIsItsFolder) {
  fs::create_directory(P("docs"));
  ASSERT_TRUE(WriteFile(P("docs/a.txt"), "abc"));
  const auto r = Run({"-s", "b", "-r", "X", "docs/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("docs/a.txt")), "aXc");
}

// True when the system has the Japanese locale the message tests need.
bool HasJapaneseLocale() {
  const locale_t ja = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
  if (ja == nullptr) return false;
  freelocale(ja);
  return true;
}

constexpr const char* kHint = "tarnel-cli: Try 'tarnel-cli --help' for more information.\n";
constexpr const char* kHintJa = "tarnel-cli: 詳しくは 'tarnel-cli --help' を実行してください。\n";

struct RefusalCase {
  std::vector<std::string> args;
  std::string english;   // what follows "tarnel-cli: cannot start: "
  std::string japanese;  // the main window's message, after "tarnel-cli: 開始不可: "
  bool hint;             // a line pointing to --help follows
};

TEST_F(CliProcess, RefusesToStartWithTheMainWindowsMessagesInTheUsersLanguage) {
  fs::create_directory(P("lists"));
  fs::create_directory(P("lists/dir.txt"));
  ASSERT_TRUE(WriteFile(P("t.txt"), "x"));
  const RefusalCase cases[] = {
      {{"t.txt"}, "No search text was given.", "検索文字が指定されていません。", true},
      {{"-s", "", "t.txt"}, "No search text was given.", "検索文字が指定されていません。", true},
      {{"-s", "a"}, "No targets were given.", "対象の指定が有りません。", true},
      {{"--list", "", "t.txt"}, "No list name was given.", "置換リスト名が指定されていません。", true},
      // The target check comes first.
      {{"--list", "abc"}, "No targets were given.", "対象の指定が有りません。", true},
      {{"--list-folder", "lists", "--list", "none", "t.txt"}, "The list none does not exist.",
       "置換リストnoneは、ありません。", false},
      {{"--list-folder", "lists", "--list", "dir", "t.txt"}, "The list dir does not exist.",  // a folder
       "置換リストdirは、ありません。", false},
      {{"--list-file", "missing.txt", "t.txt"}, "The list missing.txt does not exist.",
       "置換リストmissing.txtは、ありません。", false},
      // A name is put in as it is, never read as a format.
      {{"--list-file", "x%s%n.txt", "t.txt"}, "The list x%s%n.txt does not exist.",
       "置換リストx%s%n.txtは、ありません。", false},
      {{"-s", "a\xF0\x9F\x98\x80", "t.txt"},
       "The search text holds \"\xF0\x9F\x98\x80\", a character without a Shift_JIS (JIS X 0213) code.",
       "検索文字の「\xF0\x9F\x98\x80」は Shift_JIS (JIS X 0213) で表せない文字です。", false},
  };
  const bool japanese = HasJapaneseLocale();
  for (const auto& c : cases) {
    const auto r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.english;
    EXPECT_EQ(r.err, "tarnel-cli: cannot start: " + c.english + "\n" + (c.hint ? kHint : ""));
    if (!japanese) continue;
    const auto ja = Run(c.args, "ja_JP.UTF-8");
    EXPECT_EQ(ja.status, 2) << c.japanese;
    EXPECT_EQ(ja.err, "tarnel-cli: 開始不可: " + c.japanese + "\n" + (c.hint ? kHintJa : ""));
  }
  EXPECT_EQ(ReadFile(P("t.txt")), "x");
  if (!japanese) GTEST_SKIP() << "the locale ja_JP.UTF-8 is missing (scripts/install-deps.sh makes it)";
}

TEST_F(CliProcess, RefusesListNamesThatLeaveTheListFolder) {
  ASSERT_TRUE(WriteFile(P("t.txt"), "x"));
  for (const std::string name : {"../t", "a/b", "a\\b", ".", ".."}) {
    const auto r = Run({"--list-folder", P("lists"), "--list", name, "t.txt"});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.err.rfind("tarnel-cli: cannot start: ", 0), 0u) << r.err;
  }
}

TEST_F(CliProcess, RefusesTextsWithoutShiftJisCodes) {
  ASSERT_TRUE(WriteFile(P("t.txt"), "x"));
  const std::vector<std::vector<std::string>> cases = {
      {"-s", "a\xF0\x9F\x98\x80", "t.txt"},      // an emoji: no JIS X 0213 code
      {"-s", "a", "-r", "\xF0\x9F\x98\x80", "t.txt"},
      {"-s", "a\xFF", "t.txt"},                   // not UTF-8
  };
  for (const auto& args : cases) {
    const auto r = Run(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("tarnel-cli: cannot start: ", 0), 0u) << r.err;
  }
  EXPECT_EQ(ReadFile(P("t.txt")), "x");
}

TEST_F(CliProcess, BadArgumentsGiveStatusTwo) {
  const std::vector<std::vector<std::string>> bad = {{"--bogus"}, {"-s"}, {"-s", "a", "-l", "b", "t"}};
  for (const auto& args : bad) {
    const auto r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  }
  const auto help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
  const auto version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("1.09"), std::string::npos);
}

TEST_F(CliProcess, ListFileGivesPairsInOrder) {
  // Binary lines: the CR stays behind the second field and is never looked at; a line
  // without both fields adds no pair.
  ASSERT_TRUE(WriteFile(P("l.txt"), "(abc)\t(xyz)\r\n\r\n(xyz) (q)\r\n(only)\r\n(f\\(x\\)) (g)\r\n"));
  ASSERT_TRUE(WriteFile(P("a.txt"), "abc only f(x)"));
  const auto r = Run({"--list-file", "l.txt", "--no-names", "a.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  // abc becomes xyz, and the first pair that matches at a position wins, so xyz is not
  // rewritten again at the same step.
  EXPECT_EQ(ReadFile(P("a.txt")), "xyz only g");
}

TEST_F(CliProcess, DryRunChangesNothingAndPrintsWhatARunDoes) {
  fs::create_directory(P("tree"));
  fs::create_directory(P("tree/sub_ab"));
  ASSERT_TRUE(WriteFile(P("tree/one.txt"), "ab ab"));
  ASSERT_TRUE(WriteFile(P("tree/sub_ab/ab.txt"), "no match"));
  ASSERT_TRUE(WriteFile(P("tree/none.txt"), "zzz"));
  const auto before = Snapshot(P("tree"));

  const auto dry = Run({"-n", "-s", "ab", "-r", "CD", "tree"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(Snapshot(P("tree")), before);
  const std::set<std::string> expected = {
      "tree/one.txt: 2 replacements",
      "tree/sub_ab/ab.txt -> tree/sub_ab/CD.txt",
      "tree/sub_ab -> tree/sub_CD",
  };
  EXPECT_EQ(LineSet(dry.out), expected) << dry.out;

  const auto real = Run({"-s", "ab", "-r", "CD", "tree"});
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_TRUE(real.out.empty());
  EXPECT_EQ(ReadFile(P("tree/one.txt")), "CD CD");
  EXPECT_EQ(ReadFile(P("tree/sub_CD/CD.txt")), "no match");
  EXPECT_EQ(ReadFile(P("tree/none.txt")), "zzz");
}

// A name may hold a line end or a terminal's escape sequence: each line of output still
// names one entry, and nothing reaches the terminal as a control character.
TEST_F(CliProcess, NamesWithControlCharactersArePrintedQuoted) {
  fs::create_directory(P("tree"));
  ASSERT_TRUE(WriteFile(P("tree/ab\nx\033[2J.txt"), "ab"));
  fs::create_symlink("nowhere", P("tree/link\033]0;title\a"));

  const auto dry = Run({"-n", "-s", "ab", "-r", "CD", "tree"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  const std::set<std::string> expected = {
      "\"tree/ab\\nx\\033[2J.txt\": 1 replacement",
      "\"tree/ab\\nx\\033[2J.txt\" -> \"tree/CD\\nx\\033[2J.txt\"",
  };
  EXPECT_EQ(LineSet(dry.out), expected) << dry.out;
  EXPECT_NE(dry.err.find("\"tree/link\\033]0;title\\007\": symbolic link, not followed"), std::string::npos)
      << dry.err;
  EXPECT_EQ(dry.err.find('\033'), std::string::npos) << dry.err;
}

// A pipe or a socket among the files is no file to read: passed over, not a failure.
TEST_F(CliProcess, PipesAndSocketsAreSkippedAsNoRegularFile) {
  fs::create_directory(P("tree"));
  ASSERT_TRUE(WriteFile(P("tree/a.txt"), "ab"));
  ASSERT_EQ(mkfifo(P("tree/pipe").c_str(), 0600), 0);
  ASSERT_TRUE(test::MakeSocket(P("tree/socket")));
  for (const bool dry : {true, false}) {
    std::vector<std::string> args = {"--no-names", "-s", "ab", "-r", "CD", "tree"};
    if (dry) args.insert(args.begin(), "-n");
    const auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tree/pipe: not a regular file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tree/socket: not a regular file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 skipped, 0 failed"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(P("tree/a.txt")), "CD");
}

// Below a path longer than the kernel will name, a file cannot be recorded for undo: it
// is left as it is, and the reason given is the path's length, not a file gone missing.
TEST_F(CliProcess, FileBelowAnOverlongPathIsKeptAndToldWhy) {
  fs::create_directory(P("tree"));
  ASSERT_TRUE(WriteFile(P("tree/near.txt"), "ab"));
  const std::string level(200, 'd');
  int folder = open(P("tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int depth = 0; depth < 25 && folder >= 0; ++depth) {  // 25 x 201 bytes: past PATH_MAX
    ASSERT_EQ(mkdirat(folder, level.c_str(), 0755), 0);
    const int child = openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    folder = child;
  }
  ASSERT_GE(folder, 0);
  const int file = openat(folder, "far.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(write(file, "ab", 2), 2);
  close(file);

  const auto r = Run({"--no-names", "-s", "ab", "-r", "CD", "tree"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("/far.txt: the original could not be kept for undo"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(File name too long)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("No such file or directory"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(P("tree/near.txt")), "CD");
  char bytes[3] = {};
  const int kept = openat(folder, "far.txt", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(read(kept, bytes, 2), 2);
  close(kept);
  close(folder);
  EXPECT_STREQ(bytes, "ab");
}

TEST_F(CliProcess, UnreadableFileGivesStatusOneWithItsReason) {
  fs::create_directory(P("tree"));
  ASSERT_TRUE(WriteFile(P("tree/open.txt"), "ab"));
  ASSERT_TRUE(WriteFile(P("tree/secret.txt"), "ab"));
  chmod(P("tree/secret.txt").c_str(), 0);
  ASSERT_TRUE(test::GiveToUnprivileged(P("tree")));
  ASSERT_TRUE(test::GiveToUnprivileged(P("tree/open.txt")));
  const int user = geteuid() == 0 ? static_cast<int>(test::kUnprivilegedId) : -1;
  const auto r = RunProcess(kCli, {"-s", "ab", "-r", "x", "--no-names", "tree"}, m_dir.Path(), user);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("tree/secret.txt"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(P("tree/open.txt")), "x");
  chmod(P("tree/secret.txt").c_str(), 0644);
  EXPECT_EQ(ReadFile(P("tree/secret.txt")), "ab");
}

}  // namespace
}  // namespace tarnel

namespace tarnel {
namespace {

TEST_F(CliProcess, ConvertsContentsAndLegacyNames) {
  fs::create_directory(P("old"));
  // あ CR LF in Shift_JIS, in a file whose name is the Shift_JIS bytes of 検索.
  ASSERT_TRUE(WriteFile(P("old/" + kSearchSjis + ".txt"), "\x82\xA0\r\n"));
  const auto r = Run({"-s", "[:sjis2utf:]", "old"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("old/" + kSearchUtf8 + ".txt")), "\xE3\x81\x82\r\n");
  EXPECT_FALSE(fs::exists(P("old/" + kSearchSjis + ".txt")));
}

TEST_F(CliProcess, ListOperatorsConvertInSequence) {
  // ＡＢＣ (full width) becomes ABC, then abc; the file's name goes the same way.
  const std::string fullAbc = "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3";  // UTF-8
  ASSERT_TRUE(WriteFile(P("ops.txt"), "([:zh:]) ()\r\n([:ul:]) ()\r\n"));
  fs::create_directory(P("t"));
  ASSERT_TRUE(WriteFile(P("t/" + fullAbc + ".txt"), "\x82\x60\x82\x61\x82\x62"));  // ＡＢＣ in Shift_JIS
  const auto r = Run({"--list-file", "ops.txt", "t"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("t/abc.txt")), "abc");
}

}  // namespace
}  // namespace tarnel

namespace tarnel {
namespace {

struct LiteralCase {
  std::vector<std::string> options;
  std::string before;
  std::string after;
};

TEST_F(CliProcess, LiteralTakesWindowsPathsByteForByte) {
  const LiteralCase cases[] = {
      {{"-F", "-s", "C:\\temp", "-r", "D:\\new"}, "cd C:\\temp\\x", "cd D:\\new\\x"},
      {{"-F", "-s", "\\\\server\\share", "-r", "\\\\nas\\b"}, "\\\\server\\share\\f", "\\\\nas\\b\\f"},
      // No pattern either: * and ? are themselves.
      {{"--literal", "-s", "a*?", "-r", "[x]"}, "a*? abc", "[x] abc"},
      // Without -F the escapes are decoded as the main window decodes them: \t is a tab,
      // \n a line feed, and "\\" is no escape.
      {{"--no-regex", "-s", "C:\\temp", "-r", "\\n"}, "C:\temp C:\\temp", "\n C:\\temp"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFile(P("f.txt"), c.before));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-q", "--no-names", "f.txt"});
    const auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(P("f.txt")), c.after) << c.options[2];
  }
}

TEST_F(CliProcess, CombinedShortOptionsAndListFileWithEquals) {
  ASSERT_TRUE(WriteFile(P("l.txt"), "(abc)\t(xyz)\r\n"));
  ASSERT_TRUE(WriteFile(P("a.txt"), "abc"));
  const auto dry = Run({"-nq", "--list-file=l.txt", "a.txt"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.err, "");  // -q: no summary
  EXPECT_NE(dry.out.find("a.txt"), std::string::npos);
  EXPECT_EQ(ReadFile(P("a.txt")), "abc");  // -n: nothing written
  const auto real = Run({"-q", "--list-file=l.txt", "a.txt"});
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(ReadFile(P("a.txt")), "xyz");
}

}  // namespace
}  // namespace tarnel

namespace tarnel {
namespace {

// Every line of standard error starts with the program's name.
void ExpectPrefixedLines(const std::string& err) {
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("tarnel-cli: ", 0), 0u) << line;
  }
}

struct SummaryCase {
  std::vector<std::string> files;  // contents of f0.txt, f1.txt, ...
  std::vector<std::string> args;
  std::string english;
  std::string japanese;
};

TEST_F(CliProcess, SummaryAddsUpWithSingularAndPluralInBothLanguages) {
  const SummaryCase cases[] = {
      {{"ab"}, {"-s", "ab"}, "1 file looked at: 1 changed (1 replacement), 0 unchanged, 0 skipped, 0 failed; 0 names changed",
       "1 個のファイルを確認: 変更 1 (置換 1 箇所), 変更なし 0, 対象外 0, 失敗 0; 名前の変更 0"},
      // Three files: one changed twice, one unchanged, one binary (skipped).
      {{"ab ab", "zz", std::string("ab\0", 3)}, {"-s", "ab", "-r", "x"},
       "3 files looked at: 1 changed (2 replacements), 1 unchanged, 1 skipped, 0 failed; 0 names changed",
       "3 個のファイルを確認: 変更 1 (置換 2 箇所), 変更なし 1, 対象外 1, 失敗 0; 名前の変更 0"},
      {{"zz", "zz"}, {"-s", "f", "-r", "g", "-n"},
       "2 files looked at: 0 would change (0 replacements), 2 unchanged, 0 skipped, 0 failed; 2 names would change",
       "2 個のファイルを確認: 変更予定 0 (置換 0 箇所), 変更なし 2, 対象外 0, 失敗 0; 名前の変更予定 2"},
      // No contents: no files looked at, and the summary does not pretend there were.
      {{"ab"}, {"--no-contents", "-s", "f0", "-r", "g"}, "1 name changed", "名前の変更 1"},
  };
  const bool japanese = HasJapaneseLocale();
  for (const auto& c : cases) {
    for (const std::string& locale : {std::string("C"), std::string("ja_JP.UTF-8")}) {
      if (locale != "C" && !japanese) continue;
      fs::remove_all(P("t"));
      fs::create_directory(P("t"));
      for (std::size_t i = 0; i < c.files.size(); ++i) {
        ASSERT_TRUE(WriteFile(P("t/f" + std::to_string(i) + ".txt"), c.files[i]));
      }
      std::vector<std::string> args = c.args;
      args.push_back("t");
      const auto r = Run(args, locale);
      EXPECT_EQ(r.status, 0) << r.err;
      ExpectPrefixedLines(r.err);
      const std::string summary = "tarnel-cli: " + (locale == "C" ? c.english : c.japanese) + "\n";
      ASSERT_GE(r.err.size(), summary.size()) << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - summary.size()), summary);
    }
  }
  if (!japanese) GTEST_SKIP() << "the locale ja_JP.UTF-8 is missing (scripts/install-deps.sh makes it)";
}

TEST_F(CliProcess, FailuresAreCountedAndNamedInTheUsersLanguage) {
  const bool japanese = HasJapaneseLocale();
  const auto r = Run({"-s", "ab", "missing"});
  EXPECT_EQ(r.status, 1);
  ExpectPrefixedLines(r.err);
  EXPECT_NE(r.err.find("tarnel-cli: missing: cannot read (No such file or directory)\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; 1 folder or target could not be read\n"), std::string::npos) << r.err;
  if (!japanese) GTEST_SKIP() << "the locale ja_JP.UTF-8 is missing";
  const auto ja = Run({"-s", "ab", "missing"}, "ja_JP.UTF-8");
  EXPECT_NE(ja.err.find("tarnel-cli: missing: 読めません ("), std::string::npos) << ja.err;
}

TEST_F(CliProcess, ArgumentErrorsArePrefixedAndTranslated) {
  const auto r = Run({"-nx"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, std::string("tarnel-cli: unknown option: -x\n") + kHint);
  if (!HasJapaneseLocale()) GTEST_SKIP() << "the locale ja_JP.UTF-8 is missing";
  const auto ja = Run({"--search"}, "ja_JP.UTF-8");
  EXPECT_EQ(ja.err, std::string("tarnel-cli: オプション --search には値が必要です\n") + kHintJa);
}

struct FilterCase {
  std::vector<std::string> args;
  std::string in;
  std::string out;
};

TEST_F(CliProcess, DashFiltersStandardInputInItsOwnEncoding) {
  const FilterCase cases[] = {
      // Shift_JIS in, Shift_JIS out (検索 -> 置換), line ends kept.
      {{"-s", "検索", "-r", "置換"}, "a " + kSearchSjis + " b\r\n", "a " + kReplaceSjis + " b\r\n"},
      {{"-s", "検索", "-r", "置換"}, "x " + kSearchEuc + "\n", "x " + kReplaceEuc + "\n"},
      {{"-s", "検索", "-r", "置換"}, kSearchUtf8 + "\n", kReplaceUtf8 + "\n"},
      {{"-s", "[:sjis2utf:]"}, kSearchSjis, kSearchUtf8},
      {{"-s", "nothing"}, "unchanged", "unchanged"},
      {{"-s", "a"}, "", ""},
      {{"-s", "a", "-r", "b"}, std::string("a\0a", 3), std::string("a\0a", 3)},  // binary: passed on as it was
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFile(P("in"), c.in));
    std::vector<std::string> args = c.args;
    args.push_back("-");
    const auto r = Run(args, "C", P("in"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[1];
    ExpectPrefixedLines(r.err);
    EXPECT_EQ(r.err.find("stdin"), std::string::npos) << r.err;  // no temporary names
  }
  EXPECT_EQ(Snapshot(m_dir.Path()), (std::map<std::string, std::string>{{"in", std::string("a\0a", 3)}}));
}

TEST_F(CliProcess, DashMustBeTheOnlyTargetAndDryRunWritesNoText) {
  ASSERT_TRUE(WriteFile(P("in"), "ab"));
  const auto both = Run({"-s", "a", "-", "in"});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err.rfind("tarnel-cli: - (standard input) must be the only target", 0), 0u) << both.err;
  const auto dry = Run({"-n", "-s", "a", "-"}, "C", P("in"));
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "-: 1 replacement\n");
}

}  // namespace
}  // namespace tarnel
