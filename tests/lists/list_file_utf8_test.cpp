// List files saved as UTF-8, and list files a run must not read whole or at all.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "lists/list_file.h"
#include "tests/support/temp_folder.h"
#include "text/code_tables.h"

namespace tarnel {
namespace {

// The code tables are built before each conversion, so a test can call this without preparing
// them. A text with no Shift_JIS form fails the test but does not end it, and out is returned as
// it then stands.
std::string Sjis(const std::string& utf8) {
  BuildCodeTables();
  std::string out;
  EXPECT_TRUE(Utf8TextToSjis(utf8, out)) << utf8;
  return out;
}

TEST(IsUtf8ListFile, WantsNonAsciiUtf8OrAByteOrderMark) {
  const struct {
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"(こんにちは) (さようなら)\n", true},
      {"\xEF\xBB\xBF(a) (b)\r\n", true},
      {"(a) (b)\r\n", false},  // ASCII reads the same either way: Shift_JIS
      {Sjis("(こんにちは) (さようなら)\r\n"), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8ListFile(c.bytes), c.utf8) << c.bytes;
}

TEST(SplitUtf8ListLines, ConvertsTheFieldsAndKeepsTheReplaceFieldAsWritten) {
  ListFileRead read;
  // 表 ends in 5C in Shift_JIS, but here it is UTF-8: "\(" after it is still an escape.
  const auto lines = SplitUtf8ListLines("(こんにちは) (さようなら)\n\n(表\\() (〜)\r\n(lone)\n", ListLineEnds::Binary, read);
  EXPECT_EQ(read.problem, ListProblem::None);
  EXPECT_TRUE(read.bUtf8);
  // The empty second line gives no entry but is still counted, so four lines make three entries
  // and the one at index 1 has number 3.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].number, 1u);
  EXPECT_EQ(lines[0].fields, 2);
  EXPECT_EQ(lines[0].search, Sjis("こんにちは"));
  EXPECT_EQ(lines[0].replace, Sjis("さようなら"));
  EXPECT_EQ(lines[0].replaceUtf8, "さようなら");
  EXPECT_EQ(lines[1].number, 3u);
  EXPECT_EQ(lines[1].search, Sjis("表("));
  EXPECT_EQ(lines[1].replace, "\x81\x60");  // 〜 U+301C has the code of ～
  EXPECT_EQ(lines[1].replaceUtf8, "〜");    // as typed
  EXPECT_EQ(lines[2].fields, 1);
}

TEST(SplitUtf8ListLines, TellsTheFirstLineWithACharacterWithoutACode) {
  ListFileRead read;
  const auto lines = SplitUtf8ListLines("(a) (b)\n(x) (🍣)\n(한) (y)\n", ListLineEnds::Text, read);
  EXPECT_EQ(read.problem, ListProblem::NotRepresentable);
  EXPECT_EQ(read.line, 2u);
  EXPECT_EQ(read.character, "🍣");
  // Lines that fail keep their places in the result, so the entries still match the lines of the
  // text.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].HasPair());
  EXPECT_FALSE(lines[1].HasPair());  // a reader that shows what it can shows no pair here
  EXPECT_FALSE(lines[2].HasPair());
}

// Gives each test a folder of its own. A failed assertion in SetUp keeps the test body from
// running, so no test builds paths in a folder that was not made.
class ListReading : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.Ok()); }
  std::string P(const std::string& name) const { return m_dir / name; }
  test::TempFolder m_dir;
};

TEST_F(ListReading, RefusesWhatIsNoRegularFileOrTooLargeWithoutReadingIt) {
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);  // no writer: an open that waits would hang
  ASSERT_TRUE(test::WriteFile(P("big.txt"), ""));
  // truncate extends the empty file without the test writing that many bytes. This size is one
  // byte over the limit.
  ASSERT_EQ(truncate(P("big.txt").c_str(), static_cast<off_t>(MAX_LIST_FILE_BYTES) + 1), 0);
  ASSERT_TRUE(test::WriteFile(P("limit.txt"), ""));
  ASSERT_EQ(truncate(P("limit.txt").c_str(), static_cast<off_t>(MAX_LIST_FILE_BYTES)), 0);
  const struct {
    std::string path;
    ListProblem problem;
    int error;
  } cases[] = {
      {P("fifo"), ListProblem::NotRegularFile, EINVAL},
      {"/dev/zero", ListProblem::NotRegularFile, EINVAL},
      {m_dir.Path(), ListProblem::NotRegularFile, EISDIR},
      {P("big.txt"), ListProblem::TooLarge, EFBIG},
      {P("missing.txt"), ListProblem::CannotRead, ENOENT},
      {P("limit.txt"), ListProblem::None, 0},  // exactly the limit is read
  };
  for (const auto& c : cases) {
    std::vector<ListLine> lines;
    // Each path goes through both entry points: ReadListFileChecked names the problem, while
    // ReadListFile tells only success or failure and gives an errno value, which must be 0 after a
    // successful read.
    const ListFileRead read = ReadListFileChecked(c.path, ListLineEnds::Binary, lines);
    EXPECT_EQ(read.problem, c.problem) << c.path;
    int error = 0;
    EXPECT_EQ(ReadListFile(c.path, ListLineEnds::Binary, lines, &error), c.problem == ListProblem::None) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

TEST_F(ListReading, ReadsAUtf8ListAfterItsByteOrderMark) {
  ASSERT_TRUE(test::WriteFile(P("list.txt"), "\xEF\xBB\xBF(日本) (にほん)\r\n"));
  std::vector<ListLine> lines;
  const ListFileRead read = ReadListFileChecked(P("list.txt"), ListLineEnds::Text, lines);
  EXPECT_EQ(read.problem, ListProblem::None);
  EXPECT_TRUE(read.bUtf8);
  ASSERT_EQ(lines.size(), 1u);
  // The bytes EF BB BF must not have become part of the first field.
  EXPECT_EQ(lines[0].search, Sjis("日本"));
  EXPECT_EQ(lines[0].replaceUtf8, "にほん");
}

}  // namespace
}  // namespace tarnel
