// Names: the free path for a wanted name, and renames through whole runs, including the
// names a replacement must never give.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/unique_name.h"
#include "engine_fixture.h"

namespace tarnel::test {
namespace {

const std::string kSjisMi = Bytes({0x83, 0x7E});  // ミ: its trail byte is "~"

struct UniqueCase {
  const char* name;
  std::vector<std::string> existing;  // the first is the entry being renamed
  std::string wanted;
  std::string expected;
};

void PrintTo(const UniqueCase& c, std::ostream* os) { *os << c.name; }

class UniqueNameCases : public ::testing::TestWithParam<UniqueCase> {};

TEST_P(UniqueNameCases, GivesAFreePath) {
  const UniqueCase& c = GetParam();
  TempTree tree;
  for (const std::string& name : c.existing) tree.File(name, "x");
  EXPECT_EQ(MakeUniqueName(tree / c.existing[0], tree / c.wanted), tree / c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, UniqueNameCases,
    ::testing::Values(
        UniqueCase{"FreeName", {"a.txt"}, "b.txt", "b.txt"},
        UniqueCase{"TakenNameIsNumbered", {"a.txt", "b.txt"}, "b.txt", "b~1.txt"},
        UniqueCase{"LowestFreeNumber", {"a.txt", "b.txt", "b~1.txt"}, "b.txt", "b~2.txt"},
        UniqueCase{"OldNumberIsDropped", {"a.txt", "b~3.txt"}, "b~3.txt", "b.txt"},
        UniqueCase{"OldNumberDroppedThenNumbered", {"a.txt", "b~3.txt", "b.txt", "b~1.txt"}, "b~3.txt",
                   "b~2.txt"},
        UniqueCase{"EmptyNumberIsDropped", {"a.txt", "b~.txt"}, "b~.txt", "b.txt"},
        UniqueCase{"SuffixThatIsNoNumberStays", {"a.txt", "b~x.txt"}, "b~x.txt", "b~x~1.txt"},
        UniqueCase{"UnchangedName", {"x~1.txt"}, "x~1.txt", "x~1.txt"},
        UniqueCase{"LetterCaseOnly", {"a.txt"}, "A.txt", "A.txt"},
        // Where letter case matters, a name differing only in case can be another entry.
        UniqueCase{"LetterCaseOnlyButTaken", {"a.txt", "A.txt"}, "A.txt", "A~1.txt"},
        UniqueCase{"NumberedUtf8Name", {"a.txt", "\xE3\x81\x82~2.txt"}, "\xE3\x81\x82~2.txt",
                   "\xE3\x81\x82.txt"},
        // A Shift_JIS trail byte that reads as "~" is no suffix.
        UniqueCase{"SjisTrailByteIsNoTilde", {"a.txt", kSjisMi + ".txt"}, kSjisMi + ".txt",
                   kSjisMi + "~1.txt"}),
    [](const ::testing::TestParamInfo<UniqueCase>& param) { return std::string(param.param.name); });

// A file system that ignores letter case sees "A.txt" as the entry "a.txt" itself: the
// rename to it is no clash. Where case matters, "A.txt" is another entry and is kept.
TEST(UniqueName, LetterCaseVariantIsFreeOnlyWhenItIsTheEntryItself) {
  for (const bool sameEntry : {true, false}) {
    FolderNames names;
    names.taken = [](const std::string& name) { return name == "a.txt" || name == "A.txt"; };
    names.sameEntry = [sameEntry](const std::string&, const std::string&) { return sameEntry; };
    EXPECT_EQ(UniqueName("a.txt", "A.txt", names), sameEntry ? "A.txt" : "A~1.txt") << sameEntry;
  }
}

struct RenameCase {
  const char* name;
  std::string file;
  std::vector<Pair> pairs;
  std::string expected;  // the name afterwards
  bool skipped;          // reported as skipped
  SkipReason reason;
};

void PrintTo(const RenameCase& c, std::ostream* os) { *os << c.name; }

class RenameCases : public ::testing::TestWithParam<RenameCase> {};

TEST_P(RenameCases, RenamesAsExpected) {
  const RenameCase& c = GetParam();
  TempTree tree;
  const std::string path = tree.File("d/" + c.file, "content");
  FakeHost host;
  host.options.bContents = false;
  host.targets = {path, tree.File("d/next", "")};
  RunWorker(host, c.pairs);
  EXPECT_TRUE(Exists(tree / ("d/" + c.expected))) << Hex(c.expected);
  if (c.expected != c.file) {
    EXPECT_FALSE(Exists(path));
  }
  const Skipped* skip = host.FindSkip(path);
  ASSERT_EQ(skip != nullptr, c.skipped);
  if (skip) {
    EXPECT_EQ(skip->reason, c.reason);
  }
  // The run went on with the next entry.
  EXPECT_EQ(host.selected, (std::vector<int>{0, 1}));
}

const std::string kSjisKensaku = Bytes({0x8C, 0x9F, 0x8D, 0xF5});
const std::string kSjisChikan = Bytes({0x92, 0x75, 0x8A, 0xB7});
const std::string kUtf8Kensaku = Bytes({0xE6, 0xA4, 0x9C, 0xE7, 0xB4, 0xA2});
const std::string kUtf8Chikan = Bytes({0xE7, 0xBD, 0xAE, 0xE6, 0x8F, 0x9B});

INSTANTIATE_TEST_SUITE_P(
    Engine, RenameCases,
    ::testing::Values(
        RenameCase{"Word", "report.txt", {{"report", "summary"}}, "summary.txt", false, {}},
        RenameCase{"Extension", "a.txt", {{".txt", ".bak"}}, "a.bak", false, {}},
        RenameCase{"NoMatchKeepsNumberedName", "x~1.txt", {{"q", "r"}}, "x~1.txt", false, {}},
        RenameCase{"LetterCase", "a.txt", {{"a", "A"}}, "A.txt", false, {}},
        RenameCase{"Utf8NameGetsUtf8Form", kUtf8Kensaku + ".txt", {{kSjisKensaku, kSjisChikan}},
                   kUtf8Chikan + ".txt", false, {}},
        RenameCase{"SjisNameGetsSjisForm", kSjisKensaku + ".txt", {{kSjisKensaku, kSjisChikan}},
                   kSjisChikan + ".txt", false, {}},
        RenameCase{"EmptyNameIsNotUsed", "a.txt", {{"a.txt", ""}}, "a.txt", true, SkipReason::NameUnusable},
        RenameCase{"DotIsNotUsed", "x", {{"x", "."}}, "x", true, SkipReason::NameUnusable},
        RenameCase{"DotDotIsNotUsed", "x", {{"x", ".."}}, "x", true, SkipReason::NameUnusable},
        RenameCase{"SlashIsNotUsed", "a.txt", {{"a", "../e"}}, "a.txt", true, SkipReason::NameUnusable},
        // On this system "\\" is a byte of a name like any other, not a separator.
        RenameCase{"BackslashIsANameByte", "a.txt", {{"a", "d\\e"}}, "d\\e.txt", false, {}},
        RenameCase{"TooLongNameFails", "a.txt", {{"a", std::string(300, 'n')}}, "a.txt", true,
                   SkipReason::CannotRename}),
    [](const ::testing::TestParamInfo<RenameCase>& param) { return std::string(param.param.name); });

TEST(Rename, TakenNameThroughARun) {
  TempTree tree;
  const std::string a = tree.File("a.txt", "1");
  tree.File("b.txt", "2");
  tree.File("b~1.txt", "3");
  FakeHost host;
  host.options.bContents = false;
  host.targets = {a};
  RunWorker(host, {{"a", "b"}});
  EXPECT_EQ(ReadBytes(tree / "b~2.txt"), "1");
  EXPECT_EQ(ReadBytes(tree / "b.txt"), "2");
  EXPECT_EQ(ReadBytes(tree / "b~1.txt"), "3");
  ASSERT_EQ(host.renamed.size(), 1u);
  EXPECT_EQ(host.renamed[0].second, tree / "b~2.txt");
}

}  // namespace
}  // namespace tarnel::test
