/*
 * Checks the text format of replacement lists, in which each line holds a search and a replace
 * text in parentheses, and the files that store them. The tests follow the data upwards: single
 * fields, formatted lines, whole file contents cut into numbered lines, and the pairs taken from
 * those lines. Random texts then go through writing and reading in both line-end modes and must
 * come back unchanged. The fixture tests repeat this on real files in a temporary folder and look
 * at modes, links, failures and leftovers. The last test covers turning a list name into a file
 * path.
 */
#include "lists/list_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace tarnel {
namespace {

namespace fs = std::filesystem;

// 表 (95 5C) and ソ (83 5C): their second byte is the backslash code.
const std::string kHyo = "\x95\x5C";
const std::string kSo = "\x83\x5C";

struct FieldCase {
  const char* name;
  std::string line;
  std::string first;
  std::string second;
  std::string rest;  // what the cursor points at after the second read
};

TEST(ReadListField, SplitsLinesIntoFields) {
  // A field runs from the first "(" to the ")" that balances it, and text before it is skipped.
  // Inside it a backslash vanishes only before a parenthesis, which then no longer counts for
  // nesting. In the doubled backslash row, the first backslash is kept because another one
  // follows, the second turns "(" into plain text, and the next ")" closes the field. The second
  // read then skips the spare ")" and finds "b".
  const FieldCase cases[] = {
      {"plain pair", "(abc) (xyz)", "abc", "xyz", ""},
      {"escaped parentheses", "(f\\(x\\)) (g)", "f(x)", "g", ""},
      {"backslash kept", "(a\\b) ()", "a\\b", "", ""},
      {"nested parentheses", "((a)b) (c)", "(a)b", "c", ""},
      {"text outside the fields", "a(b)c(d)e", "b", "d", "e"},
      {"tab between, CR after", "(abc)\t(xyz)\r", "abc", "xyz", "\r"},
      {"first field not closed", "(abc", "abc", "", ""},
      {"nested field not closed", "(a(b) (c)", "a(b) (c)", "", ""},
      // The escaped ")" leaves the field open; the nested "(b)" is kept whole.
      {"text ending in a backslash", "(a\\) (b)", "a) (b)", "", ""},
      {"backslash at the line's end", "(a\\", "a\\", "", ""},
      {"escape before the field is no escape", "\\(a) (b)", "a", "b", ""},
      {"doubled backslash, then escape", "(\\\\(a)) (b)", "\\(a", "b", ""},
      {"no field at all", "plain text", "", "", ""},
      {"only a CR", "\r", "", "", ""},
      {"empty line", "", "", "", ""},
      {"third field ignored", "(a) (b) (c)", "a", "b", " (c)"},
      {"second byte 5C is no escape", "(" + kHyo + ") (" + kSo + ")", kHyo, kSo, ""},
      {"second byte 5C before a parenthesis", "(x" + kHyo + "(y)) (z)", "x" + kHyo + "(y)", "z", ""},
      {"two-byte characters kept whole", "(\x82\xA0\x82\xA2) (\xB1\xB2)", "\x82\xA0\x82\xA2",
       "\xB1\xB2", ""},
      {"lone lead byte before the terminator", "(a\x82", "a\x82", "", ""},
      // 0x28 is no second byte, so the lead byte stands alone and "(" opens the field.
      {"lone lead byte before a parenthesis", "\x82(ab) (c)", "ab", "c", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cursor points into the string of the case itself, which stays alive and unchanged
    // through both reads, so the pointer comparison below is valid.
    const char* cursor = c.line.c_str();
    EXPECT_EQ(ReadListField(cursor), c.first);
    // When the first read ran to the end of the line, the cursor rests on the terminator and this
    // read has to give an empty field.
    EXPECT_EQ(ReadListField(cursor), c.second);
    EXPECT_EQ(std::string(cursor), c.rest);
    // The upper bound allows the terminator itself but nothing after it. The row "(a\x82" tests
    // this: a lead byte must not take the NUL as its second byte and step over it.
    EXPECT_TRUE(cursor >= c.line.c_str() && cursor <= c.line.c_str() + c.line.size());
  }
}

TEST(ReadListField, NullCursorGivesEmptyField) {
  const char* cursor = nullptr;
  EXPECT_EQ(ReadListField(cursor), "");
  EXPECT_EQ(cursor, nullptr);
}

struct LineCase {
  const char* name;
  std::vector<ReplacePair> pairs;
  std::string bytes;
};

// Only parentheses get a backslash in front. Backslashes in the text are written as they are, and
// every pair ends in CR LF, the last one included.
TEST(FormatListFile, WritesTheLineFormat) {
  const LineCase cases[] = {
      {"no pairs", {}, ""},
      {"plain", {{"abc", "xyz"}}, "(abc) (xyz)\r\n"},
      {"parentheses escaped", {{"f(x)", "g"}}, "(f\\(x\\)) (g)\r\n"},
      {"backslash unchanged, empty text", {{"a\\b", ""}}, "(a\\b) ()\r\n"},
      {"empty search text kept", {{"", "x"}}, "() (x)\r\n"},
      {"Shift_JIS bytes as held", {{kHyo, "\x82\xA0"}}, "(" + kHyo + ") (\x82\xA0)\r\n"},
      {"order kept", {{"b", "1"}, {"a", "2"}}, "(b) (1)\r\n(a) (2)\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatListFile(c.pairs), c.bytes);
  }
}

struct SplitCase {
  const char* name;
  std::string bytes;
  ListLineEnds ends;
  std::vector<ListLine> lines;
};

// The size check comes first and is fatal, so the loop never indexes past a shorter list. ASSERT
// leaves only this helper, and the caller goes on with its next case.
void ExpectLines(const std::vector<ListLine>& actual, const std::vector<ListLine>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].number, expected[i].number);
    EXPECT_EQ(actual[i].fields, expected[i].fields);
    EXPECT_EQ(actual[i].search, expected[i].search);
    EXPECT_EQ(actual[i].replace, expected[i].replace);
  }
}

TEST(SplitListLines, BinaryAndTextLineEnds) {
  const std::string mixed = "(abc)\t(xyz)\r\n\r\n\n(a) (b)";
  const std::string unclosed = "(abc\r\n(d) (e\r\n";
  // The row with the NUL passes its length, 17, because a plain literal would end at that byte.
  // The NUL cuts off only the rest of its own line, and the next one still starts after the LF.
  const SplitCase cases[] = {
      {"empty file", "", ListLineEnds::Binary, {}},
      // A blank line read in binary mode keeps its CR and yields a line without fields.
      {"binary keeps the CR", mixed, ListLineEnds::Binary,
       {{1, 2, "abc", "xyz"}, {2, 0, "", ""}, {4, 2, "a", "b"}}},
      {"text drops CR LF", mixed, ListLineEnds::Text, {{1, 2, "abc", "xyz"}, {4, 2, "a", "b"}}},
      {"binary: unclosed fields take the CR", unclosed, ListLineEnds::Binary,
       {{1, 1, "abc\r", ""}, {2, 2, "d", "e\r"}}},
      {"text: unclosed fields end at the line end", unclosed, ListLineEnds::Text,
       {{1, 1, "abc", ""}, {2, 2, "d", "e"}}},
      {"text: only the CR before LF goes", "(a) (b)\r\r\n(c\r) (d)\n", ListLineEnds::Text,
       {{1, 2, "a", "b"}, {2, 2, "c\r", "d"}}},
      {"one field is no pair", "(abc)\r\n", ListLineEnds::Binary, {{1, 1, "abc", ""}}},
      {"NUL ends the line's text", std::string("(a\0b) (c)\n(d) (e)", 17), ListLineEnds::Binary,
       {{1, 1, "a", ""}, {2, 2, "d", "e"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLines(SplitListLines(c.bytes, c.ends), c.lines);
  }
}

// The number of fields decides, not their contents: "() (x)" and "(c) ()" count as pairs, but
// "(abc)" with its single field does not.
TEST(ListPairs, TakesOnlyLinesWithBothFields) {
  const auto lines = SplitListLines("(a) (b)\r\n(abc)\r\nplain\r\n() (x)\r\n(c) ()\r\n", ListLineEnds::Text);
  const std::vector<ReplacePair> expected = {{"a", "b"}, {"", "x"}, {"c", ""}};
  EXPECT_EQ(ListPairs(lines), expected);
}

// Random Shift_JIS texts biased towards the bytes the format treats specially.
class TextGenerator {
 public:
  // With a fixed seed and the same standard library the texts repeat, so a failing seed can be run
  // again.
  explicit TextGenerator(unsigned seed) : m_random(seed) {}

  // The length counts characters, not bytes, so a text has 0 to 24 bytes. Empty texts are wanted,
  // as the format must keep them.
  std::string Text() {
    std::string text;
    const int length = Pick(0, 12);
    for (int i = 0; i < length; ++i) AppendCharacter(text);
    return text;
  }

 private:
  // Both bounds are inclusive.
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

  void AppendCharacter(std::string& text) {
    // The draw below uses Pick(0, 5) for these six entries, so its upper bound has to change along
    // with the array.
    static const char kSpecial[] = {'(', ')', '\\', ' ', '\r', '\t'};
    switch (Pick(0, 5)) {
      case 0:
        text.push_back(kSpecial[Pick(0, 5)]);
        break;
      case 1:  // ASCII other than NUL and LF
        // LF would end the line and NUL its text, so neither can survive a round trip. Starting at
        // 0x0B leaves out tab as well, which kSpecial supplies.
        text.push_back(static_cast<char>(Pick(0x0B, 0x7F)));
        break;
      case 2:  // half-width katakana and the bytes that never lead
        // The second branch gives 0x80 or 0xA0, the two values that 0x80 plus 0 or 1 times 0x20
        // can take.
        text.push_back(static_cast<char>(Pick(0, 1) ? Pick(0xA1, 0xDF) : 0x80 + Pick(0, 1) * 0x20));
        break;
      case 3:  // two-byte characters whose second byte is 0x5C
        text += Pick(0, 1) ? kHyo : kSo;
        break;
      default: {
        const int lead = Pick(0, 1) ? Pick(0x81, 0x9F) : Pick(0xE0, 0xFC);
        int trail = Pick(0x40, 0xFB);
        // 0x7F is not a valid second byte. Moving the upper values up by one closes the gap: 0x7E
        // stays, 0x7F becomes 0x80 and 0xFB becomes 0xFC, so all 188 second bytes are equally
        // likely.
        if (trail >= 0x7F) ++trail;
        text.push_back(static_cast<char>(lead));
        text.push_back(static_cast<char>(trail));
      }
    }
  }

  std::mt19937 m_random;
};

bool EndsWithBackslashCharacter(const std::string& text) {
  // The last character is a one-byte "\" unless the byte before it is the lead byte of a
  // two-byte character that the 0x5C completes.
  if (text.empty() || text.back() != '\\') return false;
  // The scan has to start at the front, since the byte before the 5C does not settle the question.
  // In 95 95 5C the first two bytes form one character, so last ends at 2 and the backslash stands
  // alone; in 95 5C last stays 0 and the result is false.
  std::size_t i = 0;
  std::size_t last = 0;
  while (i < text.size()) {
    last = i;
    const auto b = static_cast<unsigned char>(text[i]);
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    // Any byte after a lead byte is taken as its second. That fits the texts from TextGenerator,
    // which adds a lead byte only together with a valid second byte.
    i += (lead && i + 1 < text.size()) ? 2 : 1;
  }
  return last == text.size() - 1;
}

std::vector<ReplacePair> RandomPairs(unsigned seed, int count) {
  TextGenerator generator(seed);
  std::vector<ReplacePair> pairs;
  // Rejected pairs are drawn again, so the result holds exactly count pairs however many are
  // thrown away.
  while (static_cast<int>(pairs.size()) < count) {
    // Braces fix the order of evaluation, so the search text is drawn before the replace text and
    // a seed gives the same pairs each time.
    ReplacePair pair{generator.Text(), generator.Text()};
    if (EndsWithBackslashCharacter(pair.search) || EndsWithBackslashCharacter(pair.replace))
      continue;
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

TEST(ListFileRoundTrip, EveryTextNotEndingInBackslashComesBack) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    const auto pairs = RandomPairs(seed, 2000);
    const std::string bytes = FormatListFile(pairs);
    // Texts may contain or end in CR and still pass in text mode, which drops only a CR directly
    // before LF. The writer always puts ")" between the text and its own CR LF.
    for (auto ends : {ListLineEnds::Binary, ListLineEnds::Text}) {
      const auto lines = SplitListLines(bytes, ends);
      EXPECT_EQ(ListPairs(lines), pairs);
      // Saving what was read writes the same bytes again.
      EXPECT_EQ(FormatListFile(ListPairs(lines)), bytes);
    }
  }
}

TEST(ListFileRoundTrip, TextEndingInBackslashDoesNotSurvive) {
  const std::vector<ReplacePair> pairs = {{"a\\", "b"}, {"c", "d\\"}};
  // The first pair is written as "(a\) (b)" and read back as one open field that runs to the
  // line's end, CR included. The second becomes "(c) (d\)", which still counts as a pair but with
  // a changed replace text.
  const auto lines = SplitListLines(FormatListFile(pairs), ListLineEnds::Binary);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].search, "a) (b)\r");
  EXPECT_FALSE(lines[0].HasPair());
  EXPECT_EQ(lines[1].search, "c");
  EXPECT_EQ(lines[1].replace, "d)\r");
}

// A fresh folder under the system's temporary folder, removed at the end.
class ListFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarnel-lists-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs the string's own writable buffer. If
    // it fails, the test body is skipped and m_folder stays empty instead of holding the raw
    // pattern.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw on file system errors, so trouble while
    // cleaning up does not fail the test.
    fs::remove_all(m_folder, ignored);
  }
  std::string Path(const std::string& name) const { return m_folder + "/" + name; }
  // A file that cannot be opened also gives an empty string, so a test that expects an empty file
  // has to check separately that it exists.
  std::string Contents(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The order of a directory listing is unspecified. The callers each expect a single name, so
  // order does not matter to them; a test that expects more would have to sort first.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder)) names.push_back(entry.path().filename());
    return names;
  }

  std::string m_folder;
};

TEST_F(ListFolderTest, WritesAndReadsWholeFiles) {
  const auto pairs = RandomPairs(7, 300);
  const std::string path = Path("list.txt");
  ASSERT_TRUE(WriteListFile(path, pairs));
  EXPECT_EQ(Contents(path), FormatListFile(pairs));
  for (auto ends : {ListLineEnds::Binary, ListLineEnds::Text}) {
    std::vector<ListLine> lines;
    ASSERT_TRUE(ReadListFile(path, ends, lines));
    EXPECT_EQ(ListPairs(lines), pairs);
  }
  // A helper file left over from saving would show up here as a second name.
  EXPECT_EQ(Entries(), std::vector<std::string>{"list.txt"});
}

TEST_F(ListFolderTest, EmptyListIsAnEmptyFile) {
  const std::string path = Path("empty.txt");
  // Writing a pair first makes the next call shrink an existing file rather than just create an
  // empty one.
  ASSERT_TRUE(WriteListFile(path, {{"a", "b"}}));
  ASSERT_TRUE(WriteListFile(path, {}));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  // The stale entry shows that reading replaces the contents of the vector instead of appending to
  // them.
  std::vector<ListLine> lines{{1, 2, "stale", "stale"}};
  ASSERT_TRUE(ReadListFile(path, ListLineEnds::Binary, lines));
  EXPECT_TRUE(lines.empty());
}

TEST_F(ListFolderTest, SaveKeepsTheFileModeAndNewFilesFollowTheUmask) {
  const std::string old = Path("old.txt");
  ASSERT_TRUE(WriteListFile(old, {{"a", "b"}}));
  // chmod ignores the umask, so the mode is exactly 0640 before the second save, which has to
  // carry it over.
  ASSERT_EQ(chmod(old.c_str(), 0640), 0);
  ASSERT_TRUE(WriteListFile(old, {{"c", "d"}}));
  struct stat info {};
  ASSERT_EQ(stat(old.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // A file created with 0666 under umask 027 gets 0640, since the mask removes group write and all
  // rights of others.
  const mode_t saved = umask(027);
  const bool written = WriteListFile(Path("new.txt"), {{"a", "b"}});
  // The umask belongs to the whole process, so it is put back before an ASSERT can leave the test
  // and pass it on to later ones.
  umask(saved);
  ASSERT_TRUE(written);
  ASSERT_EQ(stat(Path("new.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(ListFolderTest, ListThatIsASymbolicLinkStaysOne) {
  const std::string target = Path("target.txt");
  const std::string link = Path("link.txt");
  ASSERT_TRUE(WriteListFile(target, {{"a", "b"}}));
  // A relative link target is resolved from the folder of the link, not from the working
  // directory, so the bare name is enough.
  fs::create_symlink("target.txt", link);
  // Renaming a new file onto the link's own path would replace the link, so the save has to reach
  // the target instead.
  ASSERT_TRUE(WriteListFile(link, {{"c", "d"}}));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Contents(target), "(c) (d)\r\n");
}

TEST_F(ListFolderTest, FailedSaveLeavesNothingBehind) {
  // A folder in the list file's place cannot be replaced by the rename.
  const std::string blocked = Path("blocked.txt");
  ASSERT_TRUE(fs::create_directory(blocked));
  ASSERT_TRUE(WriteListFile(blocked + "/inner.txt", {{"keep", "me"}}));
  int error = 0;
  EXPECT_FALSE(WriteListFile(blocked, {{"a", "b"}}, &error));
  EXPECT_NE(error, 0);
  // Only the folder itself may remain, which shows that a save failing this late also removes
  // whatever it had written beside it.
  EXPECT_EQ(Entries(), std::vector<std::string>{"blocked.txt"});
  EXPECT_EQ(Contents(blocked + "/inner.txt"), "(keep) (me)\r\n");

  // Resetting the value keeps the code of the first failure from passing as the result of the
  // second.
  error = 0;
  EXPECT_FALSE(WriteListFile(Path("missing/list.txt"), {{"a", "b"}}, &error));
  EXPECT_EQ(error, ENOENT);
}

TEST_F(ListFolderTest, ReadFailuresAreReported) {
  std::vector<ListLine> lines;
  int error = 0;
  EXPECT_FALSE(ReadListFile(Path("missing.txt"), ListLineEnds::Text, lines, &error));
  EXPECT_EQ(error, ENOENT);
  error = 0;
  // On Linux a folder can be opened for reading and fails only when it is read, so errors after a
  // successful open have to be reported too.
  EXPECT_FALSE(ReadListFile(m_folder, ListLineEnds::Binary, lines, &error));
  EXPECT_EQ(error, EISDIR);
}

TEST(ListNames, OnlyNamesInsideTheFolderAreValid) {
  struct Case {
    std::string name;
    // An empty path marks a name that must be refused, and the loop derives the expected validity
    // from it, so both functions have to agree on each row.
    std::string path;  // for the folder /lists
  };
  // Only the exact names "." and ".." are refused for their dots; "..." and ".hidden" are ordinary
  // names. A slash, backslash or NUL anywhere refuses the name. A NUL would otherwise end the path
  // early in C calls, turning "a\0b" into "/lists/a".
  const Case cases[] = {
      {"abc", "/lists/abc.txt"},
      {"a.b", "/lists/a.b.txt"},
      {"...", "/lists/....txt"},
      {".hidden", "/lists/.hidden.txt"},
      {"\xE7\xBD\xAE\xE6\x8F\x9B", "/lists/\xE7\xBD\xAE\xE6\x8F\x9B.txt"},  // 置換 in UTF-8
      {"", ""},
      {".", ""},
      {"..", ""},
      {"../x", ""},
      {"a/b", ""},
      {"/etc/passwd", ""},
      {"a\\b", ""},
      {std::string("a\0b", 3), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidListName(c.name), !c.path.empty());
    EXPECT_EQ(GetListFilePath("/lists", c.name), c.path);
  }
  // A folder that already ends in a slash gets no second one, and an empty folder gives no path
  // even for a valid name.
  EXPECT_EQ(GetListFilePath("/lists/", "a"), "/lists/a.txt");
  EXPECT_EQ(GetListFilePath("", "a"), "");
}

}  // namespace
}  // namespace tarnel
