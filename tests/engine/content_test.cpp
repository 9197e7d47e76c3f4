// File contents through whole runs: the encodings a match is read in, the replace form that
// goes out, the one encoding of a file, and what happens to files that do not change,
// cannot be written or are not text.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/content_sink.h"
#include "engine_fixture.h"

namespace tarnel::test {
namespace {

const std::string kSjisKensaku = Bytes({0x8C, 0x9F, 0x8D, 0xF5});  // 検索
const std::string kSjisChikan = Bytes({0x92, 0x75, 0x8A, 0xB7});   // 置換
const std::string kEucKensaku = Bytes({0xB8, 0xA1, 0xBA, 0xF7});
const std::string kEucChikan = Bytes({0xC3, 0xD6, 0xB4, 0xB9});
const std::string kUtf8Kensaku = Bytes({0xE6, 0xA4, 0x9C, 0xE7, 0xB4, 0xA2});
const std::string kUtf8Chikan = Bytes({0xE7, 0xBD, 0xAE, 0xE6, 0x8F, 0x9B});
const std::string kSjisNihon = Bytes({0x93, 0xFA, 0x96, 0x7B});  // 日本
const std::string kUtf8Nihon = Bytes({0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC});
const std::string kEucNihon = Bytes({0xC6, 0xFC, 0xCB, 0xDC});
// U+0E01, a character without a Shift_JIS code, then a line feed; with a byte FF after it
// the file is no encoding.
const std::string kNotUtf8 = Bytes({0xE0, 0xB8, 0x81, 0x0A});

// Runs one pair list over one file (contents only) and returns the file's new bytes.
std::string Rewrite(const std::vector<Pair>& pairs, const std::string& input, bool regex,
                    FakeHost* seen = nullptr) {
  TempTree tree;
  const std::string path = tree.File("f.txt", input);
  FakeHost host;
  host.options.bNames = false;
  host.options.bRegex = regex;
  host.targets = {path};
  RunWorker(host, pairs);
  if (seen) *seen = host;
  return ReadBytes(path);
}

struct ContentCase {
  const char* name;
  std::vector<Pair> pairs;
  bool regex;
  std::string input;
  std::string expected;
};

void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class ContentCases : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ContentCases, RewritesAsExpected) {
  const ContentCase& c = GetParam();
  const std::string output = Rewrite(c.pairs, c.input, c.regex);
  EXPECT_EQ(Hex(output), Hex(c.expected));
}

const std::string kAscii1024(1024, 'x');
const std::string kAscii1025(1025, 'x');

INSTANTIATE_TEST_SUITE_P(
    Engine, ContentCases,
    ::testing::Values(
        ContentCase{"SjisMatchGetsSjisForm", {{kSjisKensaku, kSjisChikan}}, false,
                    "<" + kSjisKensaku + ">\r\n" + kSjisKensaku, "<" + kSjisChikan + ">\r\n" + kSjisChikan},
        ContentCase{"Utf8FileGetsUtf8Form", {{kSjisKensaku, kSjisChikan}}, false,
                    "a " + kUtf8Kensaku + " b", "a " + kUtf8Chikan + " b"},
        ContentCase{"EucMatchGetsEucForm", {{kSjisKensaku, kSjisChikan}}, false,
                    kEucKensaku + "." + kEucKensaku, kEucChikan + "." + kEucChikan},
        // An ASCII-only file is UTF-8; a file of one legacy encoding gives every match,
        // single-byte ones included, that encoding's form.
        ContentCase{"AsciiFileIsUtf8", {{"abc", kSjisNihon}}, false, "1 abc 2", "1 " + kUtf8Nihon + " 2"},
        ContentCase{"SjisFileGetsSjisFormForAsciiMatch", {{"abc", kSjisNihon}}, false,
                    kSjisKensaku + "abc", kSjisKensaku + kSjisNihon},
        ContentCase{"EucFileGetsEucFormForAsciiMatch", {{"abc", kSjisNihon}}, false,
                    kEucKensaku + " abc", kEucKensaku + " " + kEucNihon},
        // Well-formed UTF-8 with characters that have no Shift_JIS code (U+0E01, an emoji,
        // Hangul, the yen sign) is UTF-8 all the same.
        ContentCase{"Utf8FileWithoutSjisCodesGetsUtf8Form", {{"abc", kSjisNihon}}, false,
                    kNotUtf8 + "\xC2\xA5 \xF0\x9F\x98\x80 \xED\x95\x9C abc",
                    kNotUtf8 + "\xC2\xA5 \xF0\x9F\x98\x80 \xED\x95\x9C " + kUtf8Nihon},
        // However long the ASCII head, the whole file decides.
        ContentCase{"SjisAfterLongAsciiIsMatched", {{kSjisKensaku, kSjisChikan}}, false,
                    kAscii1025 + kSjisKensaku, kAscii1025 + kSjisChikan},
        // Neither reading holds for the whole file: every position is tried in each
        // encoding, and an ASCII match gets the Shift_JIS form.
        ContentCase{"MixedFileIsReadAtEveryPosition", {{kSjisKensaku, kSjisChikan}, {"abc", kSjisNihon}}, false,
                    kUtf8Kensaku + "\n" + kSjisKensaku + "\n" + kEucKensaku + "\xFF abc",
                    kUtf8Chikan + "\n" + kSjisChikan + "\n" + kEucChikan + "\xFF " + kSjisNihon},
        // Read as Shift_JIS throughout, no match starts on a second byte: the E0 41 after
        // ｱ is one kanji, and every half-width katakana is found.
        ContentCase{"SjisSecondByteIsNeverMatched", {{"A", "Z"}, {"\xB2", "i"}}, false,
                    "\xB1\xE0\x41\xB2\xB2\xB2 A", "\xB1\xE0\x41iii Z"},
        ContentCase{"SjisKanaRunIsMatchedWhole", {{"A", "Z"}}, false, "\x83\x41\x83\x43 ABC", "\x83\x41\x83\x43 ZBC"},
        // In EUC-JP a three-byte code is one character: 8F B8 A1 holds the bytes of 検 (B8 A1).
        ContentCase{"EucThreeByteCodeIsOneCharacter", {{kSjisKensaku, kSjisChikan}}, false,
                    "\x8F\xB8\xA1\xBA\xF7 " + kEucKensaku + " \xA4\xA2", "\x8F\xB8\xA1\xBA\xF7 " + kEucChikan + " \xA4\xA2"},
        ContentCase{"CrLfInEucReplacementBecomesLf", {{kSjisKensaku, "1\r\n2"}}, false,
                    kEucKensaku, "1\n2"},
        ContentCase{"CrLfInSjisReplacementStays", {{kSjisKensaku, "1\r\n2"}}, false,
                    kSjisKensaku, "1\r\n2"},
        ContentCase{"FirstPatternOfBucketWins", {{"a", "1"}, {"ab", "2"}}, false, "ab ab", "1b 1b"},
        ContentCase{"EmptyReplaceDeletes", {{kSjisKensaku, ""}}, false,
                    "x" + kSjisKensaku + "y" + kSjisKensaku, "xy"},
        ContentCase{"EmptyFileStaysEmpty", {{"a", "b"}}, false, "", ""},
        ContentCase{"MatchCutByEndOfFileIsCopied", {{kSjisKensaku, "X"}}, false,
                    kSjisKensaku.substr(0, 3), kSjisKensaku.substr(0, 3)},
        ContentCase{"BracketTextsAreTriedEverywhere", {{"[0-9]x", "#"}}, true, "a1x b22x", "a# b2#"},
        // A pattern's first element can match other characters than its own first byte.
        ContentCase{"AnyCharFirstIsTriedEverywhere", {{"?b", "X"}}, true, "ab cb", "X X"},
        ContentCase{"AnyStringFirstIsTriedEverywhere", {{"*c", "Z"}}, true, "abc-d", "Z-d"},
        ContentCase{"EscapedFirstIsTriedEverywhere", {{"\\?", "Q"}}, true, "a?b", "aQb"},
        ContentCase{"LiteralModeKeepsQuestionMark", {{"?b", "X"}}, false, "ab ?b", "ab X"}),
    [](const ::testing::TestParamInfo<ContentCase>& param) { return std::string(param.param.name); });

struct FileState {
  std::string bytes;
  ino_t inode;
  mode_t mode;
  timespec mtime;
};

FileState StateOf(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return {ReadBytes(path), info.st_ino, info.st_mode, info.st_mtim};
}

void ExpectUntouched(const FileState& before, const std::string& path) {
  const FileState after = StateOf(path);
  EXPECT_EQ(Hex(after.bytes), Hex(before.bytes)) << path;
  EXPECT_EQ(after.inode, before.inode) << path;
  EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec) << path;
  EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec) << path;
}

TEST(Contents, FileWhoseBytesDoNotChangeIsLeftUntouched) {
  TempTree tree;
  const std::string noMatch = tree.File("none.txt", "nothing to see\n");
  const std::string sameBytes = tree.File("same.txt", "a-a-a\n");  // a -> a
  // An old time of last change, so that a rewrite could not keep it by chance.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, noMatch.c_str(), old, 0);
  ::utimensat(AT_FDCWD, sameBytes.c_str(), old, 0);
  const FileState noMatchBefore = StateOf(noMatch);
  const FileState sameBefore = StateOf(sameBytes);

  FakeHost host;
  host.options.bNames = false;
  host.targets = {tree.Root()};
  RunWorker(host, {{"a", "a"}, {"zzz", "y"}});

  ExpectUntouched(noMatchBefore, noMatch);
  ExpectUntouched(sameBefore, sameBytes);
  ASSERT_NE(host.FindRewrite(sameBytes), nullptr);
  EXPECT_FALSE(host.FindRewrite(sameBytes)->changed);
  EXPECT_EQ(host.FindRewrite(sameBytes)->replacements, 3u);
  ASSERT_NE(host.FindRewrite(noMatch), nullptr);
  EXPECT_FALSE(host.FindRewrite(noMatch)->changed);
  EXPECT_EQ(host.FindRewrite(noMatch)->replacements, 0u);
}

TEST(Contents, ChangedFileIsReportedWithItsReplacements) {
  FakeHost host;
  EXPECT_EQ(Rewrite({{"ab", "X"}}, "ab ab ab", false, &host), "X X X");
  ASSERT_EQ(host.rewritten.size(), 1u);
  EXPECT_TRUE(host.rewritten[0].changed);
  EXPECT_EQ(host.rewritten[0].replacements, 3u);
  EXPECT_TRUE(host.skipped.empty());
}

// A file met again in a run, under the same or another name (a target named twice, a
// symbolic link, a hard link), is replaced in once; reports keep the order of the walk.
TEST(Contents, FileMetAgainIsReplacedInOnce) {
  TempTree tree;
  const std::string path = tree.File("f.txt", "a");
  const std::string other = tree.File("g.txt", "a");
  const std::string link = tree.Root() + "/link.txt";
  const std::string hard = tree.Root() + "/hard.txt";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  ASSERT_EQ(::link(other.c_str(), hard.c_str()), 0);
  FakeHost host;
  host.options.bNames = false;
  host.targets = {path, path, link, other, hard};
  RunWorker(host, {{"a", "aa"}});
  EXPECT_EQ(ReadBytes(path), "aa");
  EXPECT_EQ(ReadBytes(other), "aa");
  EXPECT_EQ(host.events, (std::vector<std::string>{"contents " + path, "contents " + other}));
}

TEST(Contents, ReadOnlyFileIsRewrittenAndStaysReadOnly) {
  TempTree tree;
  const std::string path = tree.File("ro.txt", "abc");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  FakeHost host;
  host.options.bNames = false;
  host.targets = {path};
  RunWorker(host, {{"b", "X"}});
  EXPECT_EQ(ReadBytes(path), "aXc");
  EXPECT_EQ(StateOf(path).mode & 07777, 0444u);
}

TEST(Contents, BinaryFileIsSkippedUnlessTreatedAsText) {
  for (const bool asText : {false, true}) {
    TempTree tree;
    const std::string binary = std::string("ab\0ab", 5);
    // The NUL lies past the first 8,000 bytes: the file counts as text.
    const std::string lateNul = std::string(8000, 'a') + std::string("\0", 1);
    const std::string binaryPath = tree.File("img.bin", binary);
    const std::string latePath = tree.File("late.txt", lateNul);
    FakeHost host;
    host.options.bNames = false;
    host.options.bBinaryAsText = asText;
    host.targets = {binaryPath, latePath};
    RunWorker(host, {{"a", "b"}});
    if (asText) {
      EXPECT_EQ(ReadBytes(binaryPath), std::string("bb\0bb", 5));
      EXPECT_EQ(host.FindSkip(binaryPath), nullptr);
    } else {
      EXPECT_EQ(ReadBytes(binaryPath), binary);
      ASSERT_NE(host.FindSkip(binaryPath), nullptr);
      EXPECT_EQ(host.FindSkip(binaryPath)->reason, SkipReason::Binary);
    }
    EXPECT_EQ(ReadBytes(latePath), std::string(8000, 'b') + std::string("\0", 1));
  }
}

// Stands in for the shortcut handling: records what reaches it.
class ShortcutRecorder : public CTarnelThread {
 public:
  explicit ShortcutRecorder(std::vector<std::string>* seen) : m_seen(seen) {}
  void ReplaceShortcut(const std::string& path) override { m_seen->push_back(path); }

 private:
  std::vector<std::string>* m_seen;
};

TEST(Contents, ShortcutFilesAreNeverRewrittenAsText) {
  TempTree tree;
  const std::string upper = tree.File("x.LNK", "abc");
  const std::string mixed = tree.File("y.Lnk", "abc");
  const std::string text = tree.File("z.txt", "abc");
  FakeHost host;
  host.options.bNames = false;
  host.targets = {upper, mixed, text};
  std::vector<std::string> shortcuts;
  RunWorker(host, {{"b", "X"}}, [&] { return std::make_unique<ShortcutRecorder>(&shortcuts); });
  EXPECT_EQ(shortcuts, (std::vector<std::string>{upper, mixed}));
  EXPECT_EQ(ReadBytes(upper), "abc");
  EXPECT_EQ(ReadBytes(mixed), "abc");
  EXPECT_EQ(ReadBytes(text), "aXc");
}

TEST(Contents, FailedRewriteKeepsTheFileAndTheRunGoesOn) {
  TempTree tree;
  const std::string big = std::string(200000, 'a') + "end";
  const std::string bigPath = tree.File("big.txt", big);
  const std::string smallPath = tree.File("small.txt", "a small file");
  FakeHost host;
  host.options.bNames = false;
  host.targets = {bigPath, smallPath};
  {
    FileSizeLimit limit(100000);
    RunWorker(host, {{"a", "b"}});
  }
  EXPECT_EQ(ReadBytes(bigPath), big);
  const Skipped* skip = host.FindSkip(bigPath);
  ASSERT_NE(skip, nullptr);
  EXPECT_EQ(skip->reason, SkipReason::CannotWrite);
  EXPECT_NE(skip->error, 0);
  EXPECT_EQ(host.FindRewrite(bigPath), nullptr);
  EXPECT_EQ(ReadBytes(smallPath), "b smbll file");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.Root()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(Contents, ProgressFollowsTheFile) {
  TempTree tree;
  const std::string path = tree.File("f.txt", std::string(60000, 'a'));
  FakeHost host;
  host.options.bNames = false;
  host.targets = {path};
  RunWorker(host, {{"zz", "y"}});
  // 60,000 one-byte steps, a position every 200 of them.
  EXPECT_EQ(host.posUpdates, 300 + 3);  // plus the resets around the target and the file
  EXPECT_EQ(host.rangeUpper, 100);      // reset after the entry
  EXPECT_EQ(host.progressText, "");
}

TEST(ContentSink, WritesNothingUntilTheFirstChange) {
  TempTree tree;
  const std::string data = "abcdef";
  const std::string path = tree.File("f.txt", data);
  const char* d = data.data();
  CFileContentSink sink(path, d, true);
  sink.Put(d, d + 1, d, 1, false);
  sink.Put(d + 1, d + 2, "b", 1, true);  // same bytes
  EXPECT_FALSE(sink.Changed());
  sink.Put(d + 2, d + 4, "XYZ", 3, true);
  sink.Put(d + 4, d + 5, d + 4, 1, false);
  EXPECT_TRUE(sink.Changed());
  EXPECT_EQ(ReadBytes(path), data);  // nothing is in place before Finish
  ASSERT_TRUE(sink.Finish(d + data.size()));
  EXPECT_EQ(ReadBytes(path), "abXYZef");
  EXPECT_EQ(sink.Replacements(), 2u);
}

}  // namespace
}  // namespace tarnel::test
