/*
 * Checks DiffLines in two ways: Render turns its hunks into unified diff text for comparison with
 * exact expected output, and Apply patches the old text with them, which must give the new text.
 * The fixed cases use both; the large generated texts use Apply, since many different diffs of
 * them would be valid.
 */
#include "engine/line_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tarnel {
namespace {

std::string Render(const std::vector<DiffHunk>& hunks) {
  std::string out;
  for (const DiffHunk& hunk : hunks) {
    out += HunkHeader(hunk) + "\n";
    for (const DiffLine& line : hunk.lines) {
      out += line.kind;
      out += line.text;
      out += line.hasNewline ? "\n" : "\n\\ No newline at end of file\n";
    }
  }
  return out;
}

// Applies the hunks to before as patch does: context and removed lines must be there.
std::string Apply(std::string_view before, const std::vector<DiffHunk>& hunks) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < before.size();) {
    const std::size_t lf = before.find('\n', start);
    // The LF stays with its line, so joining the pieces gives the text back: "a\nb" splits into
    // "a\n" and "b".
    const std::size_t stop = lf == std::string_view::npos ? before.size() : lf + 1;
    lines.emplace_back(before.substr(start, stop - start));
    start = stop;
  }
  std::string out;
  std::size_t next = 0;  // first old line not yet copied
  for (const DiffHunk& hunk : hunks) {
    // Turns the header's 1-based start into an index. With oldCount 0 the header names the line
    // before the insertion, so the number already is the index: "-0,0" gives 0, while "-2,7" gives
    // 1 and one line is copied first.
    const std::size_t at = hunk.oldCount == 0 ? hunk.oldStart : hunk.oldStart - 1;
    // Hunks must come in order without overlap; otherwise old lines would be used twice.
    EXPECT_LE(next, at);
    while (next < at) out += lines.at(next++);
    for (const DiffLine& line : hunk.lines) {
      const std::string text = std::string(line.text) + (line.hasNewline ? "\n" : "");
      // Context and removed lines both use up an old line; added ones do not.
      if (line.kind != '+') {
        EXPECT_EQ(lines.at(next), text) << "at old line " << next + 1;
        ++next;
      }
      if (line.kind != '-') out += text;
    }
  }
  while (next < lines.size()) out += lines[next++];
  return out;
}

struct DiffCase {
  const char* name;
  std::string before;
  std::string after;
  std::string expected;
};

TEST(LineDiffTest, WritesHunksAsDiffDoes) {
  const DiffCase cases[] = {
      {"equal", "a\nb\n", "a\nb\n", ""},
      {"one line changed", "a\nb\nc\n", "a\nB\nc\n", "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
      {"context is three lines", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nV\n6\n7\n8\n9\n",
       "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+V\n 6\n 7\n 8\n"},
      {"changes seven lines apart get two hunks", "a\n1\n2\n3\n4\n5\n6\n7\nb\n", "A\n1\n2\n3\n4\n5\n6\n7\nB\n",
       "@@ -1,4 +1,4 @@\n-a\n+A\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n 7\n-b\n+B\n"},
      {"changes six lines apart share one", "a\n1\n2\n3\n4\n5\n6\nb\n", "A\n1\n2\n3\n4\n5\n6\nB\n",
       "@@ -1,8 +1,8 @@\n-a\n+A\n 1\n 2\n 3\n 4\n 5\n 6\n-b\n+B\n"},
      {"lines eaten by a match", "if (a*b) return;\nwhat? yes\nend\nmore\n", "if (ac\nmore\n",
       "@@ -1,4 +1,2 @@\n-if (a*b) return;\n-what? yes\n-end\n+if (ac\n more\n"},
      {"into an empty file", "", "x\n", "@@ -0,0 +1 @@\n+x\n"},
      {"to an empty file", "x\ny\n", "", "@@ -1,2 +0,0 @@\n-x\n-y\n"},
      {"last line without LF", "a\nb", "a\nc", "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
                                               "\\ No newline at end of file\n"},
      {"LF added at the end", "a", "a\n", "@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+a\n"},
      {"CR LF kept in the line", "a\r\nb\r\n", "a\r\nc\r\n", "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n"},
      {"a moved line is the shortest script", "a\nb\nc\n", "b\nc\na\n", "@@ -1,3 +1,3 @@\n-a\n b\n c\n+a\n"},
  };
  for (const DiffCase& c : cases) {
    const std::vector<DiffHunk> hunks = DiffLines(c.before, c.after);
    EXPECT_EQ(Render(hunks), c.expected) << c.name;
    EXPECT_EQ(Apply(c.before, hunks), c.after) << c.name;
  }
}

// Texts of a few thousand lines with scattered and clustered changes, including regions
// costly enough to be split in the middle: the hunks must still turn one into the other.
TEST(LineDiffTest, HunksAlwaysTurnTheOldTextIntoTheNew) {
  // The fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937 random(20);
  for (int round = 0; round < 12; ++round) {
    std::string before;
    std::string after;
    const int lines = 200 + static_cast<int>(random() % 3000);
    const int changeRate = 1 + round * 8;  // percent of lines touched
    for (int i = 0; i < lines; ++i) {
      // Only 50 different lines exist, so equal lines recur and the diff has many possible matches
      // to choose from.
      const std::string line = "line " + std::to_string(random() % 50) + "\n";
      before += line;
      const int roll = static_cast<int>(random() % 100);
      // Rolls below the rate touch the line, and roll % 3 picks how. In round 1 the rate is 9:
      // rolls 0, 3 and 6 turn one line into two, 1, 4 and 7 change it, and 2, 5 and 8 drop it.
      if (roll >= changeRate) {
        after += line;
      } else if (roll % 3 == 0) {
        after += "new " + line + "extra\n";
      } else if (roll % 3 == 1) {
        after += "changed " + line;
      }  // else the line is dropped
    }
    if (round % 2 == 1) before.pop_back();  // no LF at the end
    const std::vector<DiffHunk> hunks = DiffLines(before, after);
    EXPECT_EQ(Apply(before, hunks), after) << "round " << round;
  }
}

// Nothing in common over more lines than the search limit: split in the middle, still whole.
TEST(LineDiffTest, EveryLineChangedGivesOneHunkOfAllLines) {
  std::string before;
  std::string after;
  for (int i = 0; i < 2000; ++i) {
    before += "x" + std::to_string(i) + "\n";
    after += "y" + std::to_string(i) + "\n";
  }
  const std::vector<DiffHunk> hunks = DiffLines(before, after);
  EXPECT_EQ(Apply(before, hunks), after);
  // Must stop the test on failure, as hunks[0] is read next.
  ASSERT_EQ(hunks.size(), 1u);
  // 2000 removed and 2000 added lines; with nothing in common there is no context.
  EXPECT_EQ(hunks[0].lines.size(), 4000u);
}

}  // namespace
}  // namespace tarnel
