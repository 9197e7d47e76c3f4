// Conversion runs through whole trees: contents pass by pass, names by what they are
// encoded in, and the files a conversion must not touch.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/conversion.h"
#include "engine_fixture.h"
#include "text/code_tables.h"

namespace tarnel::test {
namespace {

// Shift_JIS bytes of text written in UTF-8 in this file.
std::string Sjis(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(Utf8TextToSjis(utf8, out)) << utf8;
  return out;
}

// A request of operators as the main window makes it (the texts arrive in Shift_JIS), run
// to its end.
void RunConversion(FakeHost& host, const std::vector<std::string>& operators) {
  RunRequest request = RequestFor(host, {});
  for (const std::string& op : operators) EXPECT_EQ(request.AddConversionOperator(Sjis(op)), 1) << op;
  RunRequestOn(host, std::move(request));
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_ino;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct ContentCase {
  std::vector<std::string> operators;
  std::string input;
  std::string expected;
};

TEST(ConvertRun, ConvertsContentsPassByPass) {
  const ContentCase cases[] = {
      {{"[:sjis2utf:]"}, Bytes({0x82, 0xA0, 0x0D, 0x0A}), Bytes({0xE3, 0x81, 0x82, 0x0D, 0x0A})},
      {{"[:utf2sjis:]"}, Bytes({0xEF, 0xBB, 0xBF, 0xE3, 0x81, 0x82}), Bytes({0x82, 0xA0})},
      {{"[:sjis2euc:]"}, Bytes({0x61, 0x0D, 0x0A, 0xB1}), Bytes({0x61, 0x0A, 0x8E, 0xB1})},
      {{"[:euc2sjis:]"}, Bytes({0x61, 0x0A, 0x8E, 0xB1}), Bytes({0x61, 0x0D, 0x0A, 0xB1})},
      // A CR LF stays as it is: converting again adds no CR.
      {{"[:euc2sjis:]"}, Bytes({0x61, 0x0D, 0x0A}), Bytes({0x61, 0x0D, 0x0A})},
      {{"[:zh:]"}, Sjis("ＡＢＣ１２３　！"), "ABC123 !"},
      {{"[:hz:]"}, "a~\\", "ａ～￥"},  // ASCII-only text is UTF-8
      {{"[:hz:]"}, Sjis("テa~\\"), Sjis("テａ～￥")},
      {{"[:ul:]"}, Sjis("ABCＡＢＣΑ"), Sjis("abcａｂｃΑ")},
      {{"[:kz:]"}, Sjis("ｶﾞｷﾞｸﾞﾊﾟ ｶﾟ カ゛"), Sjis("ガギグパ ｶﾟ ガ")},
      {{"[:kh:]"}, Sjis("ガグヴ ヵ"), Sjis("ｶﾞｸﾞｳﾞ ヵ")},
      // Each pass reads what the one before wrote.
      {{"[:zh:]", "[:ul:]"}, Sjis("ＡＢＣ"), "abc"},
      {{"[:Kz:]", "[:ＳＵ:]"}, Sjis("テｶﾞ"), "テガ"},
      // Each pass guesses what the pass before wrote: after [:su:] the kana pass reads UTF-8.
      {{"[:ＳＵ:]", "[:Kz:]"}, Sjis("ｶ"), "カ"},
      // The passes are committed at once: a chain that ends where it began leaves the file.
      {{"[:sjis2utf:]", "[:utf2sjis:]"}, Sjis("日本語\r\n"), Sjis("日本語\r\n")},
      {{"[:sjis2utf:]"}, "", ""},
  };
  for (const auto& c : cases) {
    TempTree tree;
    const std::string path = tree.File("f.txt", c.input);
    FakeHost host;
    host.options.bNames = false;
    host.targets = {path};
    RunConversion(host, c.operators);
    EXPECT_EQ(Hex(ReadBytes(path)), Hex(c.expected)) << c.operators.front() << " on " << Hex(c.input);
    ASSERT_NE(host.FindRewrite(path), nullptr) << Hex(c.input);
    EXPECT_EQ(host.FindRewrite(path)->changed, c.input != c.expected) << Hex(c.input);
    EXPECT_TRUE(host.skipped.empty()) << Hex(c.input);
  }
}

struct NameCase {
  std::vector<std::string> operators;
  std::string name;
  std::string expected;  // the name afterwards
  bool skipped;          // reported as skipped
};

TEST(ConvertRun, ConvertsNamesByWhatTheyAreEncodedIn) {
  const NameCase cases[] = {
      {{"[:ul:]"}, "README.TXT", "readme.txt", false},
      {{"[:zh:]", "[:ul:]"}, "ＡＢＣ.txt", "abc.txt", false},
      {{"[:zh:]", "[:ul:]"}, Sjis("ＡＢＣ.txt"), "abc.txt", false},
      // Names do not join marks: ｶﾞ becomes カ゛, not ガ.
      {{"[:kz:]"}, "ｶﾞ.txt", "カ゛.txt", false},
      {{"[:sjis2utf:]"}, Sjis("日本.txt"), "日本.txt", false},
      {{"[:sjis2utf:]"}, "日本.txt", "日本.txt", true},  // in UTF-8 already: left alone, told
      {{"[:utf2sjis:]"}, Sjis("日本.txt"), Sjis("日本.txt"), true},
      {{"[:utf2sjis:]"}, "日本.txt", Sjis("日本.txt"), false},
      {{"[:ul:]"}, Sjis("ソフト.TXT"), Sjis("ソフト.txt"), false},  // 83 5C is no separator
      // A name that would leave its folder or vanish is kept and reported.
      {{"[:zh:]"}, "ＡＢ／Ｃ", "ＡＢ／Ｃ", true},
      {{"[:zh:]"}, "．．", "．．", true},
      // A UTF-8 name with a character outside the tables is kept and reported when the
      // conversion would have changed it.
      {{"[:ul:]"}, "README🍣.TXT", "README🍣.TXT", true},
      {{"[:ul:]"}, "readme🍣.txt", "readme🍣.txt", false},
  };
  for (const auto& c : cases) {
    TempTree tree;
    const std::string path = tree.File(c.name, "x");
    FakeHost host;
    host.options.bContents = false;
    host.targets = {path};
    RunConversion(host, c.operators);
    EXPECT_EQ(Names(tree.Root()), std::vector<std::string>{c.expected}) << Hex(c.name);
    EXPECT_EQ(host.FindSkip(path) != nullptr, c.skipped) << Hex(c.name);
    if (c.name != c.expected) {
      ASSERT_EQ(host.renamed.size(), 1u) << Hex(c.name);
      EXPECT_EQ(host.renamed[0].second, tree / c.expected);
    }
  }
}

TEST(ConvertRun, NameTakenByAnotherEntryIsNumbered) {
  TempTree tree;
  const std::string upper = tree.File("README.TXT", "upper");
  tree.File("readme.txt", "lower");
  FakeHost host;
  host.options.bContents = false;
  host.targets = {upper};
  RunConversion(host, {"[:ul:]"});
  EXPECT_EQ(ReadBytes(tree / "readme.txt"), "lower");
  EXPECT_EQ(ReadBytes(tree / "readme~1.txt"), "upper");
}

TEST(ConvertRun, FolderNameComesAfterItsEntries) {
  TempTree tree;
  const std::string folder = tree.Folder("ＤＩＲ");
  tree.File("ＤＩＲ/Ａ.txt", Sjis("ＡＢ"));
  FakeHost host;
  host.targets = {folder};
  RunConversion(host, {"[:zh:]"});
  EXPECT_EQ(Names(tree.Root()), std::vector<std::string>{"DIR"});
  EXPECT_EQ(Names(tree / "DIR"), std::vector<std::string>{"A.txt"});
  EXPECT_EQ(ReadBytes(tree / "DIR/A.txt"), "AB");
  ASSERT_EQ(host.renamed.size(), 2u);
  EXPECT_EQ(host.renamed[0].first, folder + "/Ａ.txt");
  EXPECT_EQ(host.renamed[1].first, folder);
}

TEST(ConvertRun, ShortcutKeepsItsContentsAndGetsItsName) {
  TempTree tree;
  const std::string path = tree.File("LINK.LNK", "ABC not a link");
  FakeHost host;
  host.targets = {path};
  RunConversion(host, {"[:ul:]"});
  EXPECT_EQ(ReadBytes(tree / "link.lnk"), "ABC not a link");
  EXPECT_TRUE(host.rewritten.empty());
}

TEST(ConvertRun, ReadOnlyFileIsConvertedAndStaysReadOnly) {
  TempTree tree;
  const std::string path = tree.File("f.txt", "ABC");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  FakeHost host;
  host.options.bNames = false;
  host.targets = {path};
  RunConversion(host, {"[:ul:]"});
  EXPECT_EQ(ReadBytes(path), "abc");
  EXPECT_EQ(ModeOf(path), 0444u);
}

TEST(ConvertRun, FileThatDoesNotChangeIsLeftUntouched) {
  TempTree tree;
  const std::string path = tree.File("f.txt", "plain ascii\r\n");
  const ino_t before = InodeOf(path);
  FakeHost host;
  host.options.bNames = false;
  host.targets = {path};
  RunConversion(host, {"[:sjis2utf:]", "[:zh:]"});
  EXPECT_EQ(InodeOf(path), before);  // a rewrite would have put a new file in its place
  ASSERT_NE(host.FindRewrite(path), nullptr);
  EXPECT_FALSE(host.FindRewrite(path)->changed);
}

TEST(ConvertRun, BinaryFileIsSkippedUnlessTreatedAsText) {
  const std::string binary = std::string("AB\0CD", 5);
  for (const bool asText : {false, true}) {
    TempTree tree;
    const std::string path = tree.File("f.bin", binary);
    FakeHost host;
    host.options.bNames = false;
    host.options.bBinaryAsText = asText;
    host.targets = {path};
    RunConversion(host, {"[:ul:]"});
    EXPECT_EQ(ReadBytes(path), asText ? std::string("ab\0cd", 5) : binary);
    const Skipped* skip = host.FindSkip(path);
    EXPECT_EQ(skip != nullptr, !asText);
    if (skip != nullptr) {
      EXPECT_EQ(skip->reason, SkipReason::Binary);
    }
  }
}

TEST(ConvertRun, DryRunChangesNothingAndTellsWhatWould) {
  TempTree tree;
  const std::string path = tree.File("ABC.TXT", Sjis("ＡＢＣ"));
  FakeHost host;
  host.options.bDryRun = true;
  host.targets = {path};
  RunConversion(host, {"[:zh:]", "[:ul:]"});
  EXPECT_EQ(Names(tree.Root()), std::vector<std::string>{"ABC.TXT"});
  EXPECT_EQ(ReadBytes(path), Sjis("ＡＢＣ"));
  ASSERT_NE(host.FindRewrite(path), nullptr);
  EXPECT_TRUE(host.FindRewrite(path)->changed);
  EXPECT_EQ(host.FindRewrite(path)->replacements, 3u + 3u);  // three characters in each pass
  ASSERT_EQ(host.renamed.size(), 1u);
  EXPECT_EQ(host.renamed[0].second, tree / "abc.txt");
}

TEST(ConvertRun, FailedWriteLeavesTheFileWithItsOldContents) {
  TempTree tree;
  const std::string input = std::string(60000, 'A');
  const std::string path = tree.File("f.txt", input);
  FakeHost host;
  host.options.bNames = false;
  host.targets = {path};
  {
    // [:ul:] keeps the size; [:hz:] triples it (UTF-8) past the limit. The passes are
    // written at once, so nothing of [:ul:] reaches the file either.
    FileSizeLimit limit(100000);
    RunConversion(host, {"[:ul:]", "[:hz:]", "[:lu:]"});
  }
  EXPECT_TRUE(ReadBytes(path) == input);
  const Skipped* skip = host.FindSkip(path);
  ASSERT_NE(skip, nullptr);
  EXPECT_EQ(skip->reason, SkipReason::CannotWrite);
  EXPECT_NE(skip->error, 0);
  EXPECT_EQ(Names(tree.Root()), std::vector<std::string>{"f.txt"});  // no temporary file left
}

TEST(ConvertRun, LinkInsideAFolderIsNotFollowed) {
  TempTree tree;
  const std::string outside = tree.File("outside.txt", "ABC");
  const std::string folder = tree.Folder("d");
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "/LINK").c_str()), 0);
  FakeHost host;
  host.options.bNames = false;
  host.targets = {folder};
  RunConversion(host, {"[:ul:]"});
  EXPECT_EQ(ReadBytes(outside), "ABC");
  ASSERT_NE(host.FindSkip(folder + "/LINK"), nullptr);
  EXPECT_EQ(host.FindSkip(folder + "/LINK")->reason, SkipReason::SymbolicLink);
}

}  // namespace
}  // namespace tarnel::test
