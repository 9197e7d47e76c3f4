// The one encoding of a file or a name, through the built tarnel-cli on real trees: each
// case writes one file, runs one replacement and compares the name and bytes it leaves.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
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

// Shift_JIS, EUC-JP and UTF-8 bytes of the texts the cases use.
const std::string kSjisCsv = "id,name,price\r\n\x83\x65\x83\x58\x83\x67,\x83\x54\x83\x93\x83\x76\x83\x8B,100\r\n";
const std::string kSjisSample = "\x83\x54\x83\x93\x83\x76\x83\x8B";  // サンプル
const std::string kSjisMihon = "\x8C\xA9\x96\x7B";                     // 見本
const std::string kSjisKakaku = "\x89\xBF\x8A\x69";                    // 価格
const std::string kUtf8Hangul = "\xC2\xA5 \xF0\x9F\x98\x80 \xED\x95\x9C";  // ¥, an emoji, Hangul
const std::string kUtf8Nedan = "\xE5\x80\xA4\xE6\xAE\xB5";                 // 値段
const std::string kEucAi = "\xA4\xA2\xA4\xA4";                              // あい
const std::string kEucNihon = "\xC6\xFC\xCB\xDC";                           // 日本
const std::string kSjisAiueo = "\x83\x41\x83\x43\x83\x45\x83\x47\x83\x49";  // アイウエオ
const std::string kUtf8Houkoku = "\xE5\xA0\xB1\xE5\x91\x8A";                // 報告
const std::string kUtf8Nihon = "\xE6\x97\xA5\xE6\x9C\xAC";                  // 日本

struct EncodingCase {
  const char* what;
  std::string name;   // the file's name
  std::string bytes;  // its contents
  std::vector<std::string> args;
  std::string expectedName;
  std::string expectedBytes;
  std::string list{};  // a list file's bytes, taken by --list-file when not empty
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.what; }

class EncodingCases : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingCases, LeavesOneEncoding) {
  const EncodingCase& c = GetParam();
  TempFolder dir;
  ASSERT_TRUE(dir.Ok());
  fs::create_directory(dir / "t");
  ASSERT_TRUE(WriteFile(dir / ("t/" + c.name), c.bytes));
  std::vector<std::string> args = c.args;
  if (!c.list.empty()) {
    ASSERT_TRUE(WriteFile(dir / "list.txt", c.list));
    args.push_back("--list-file=list.txt");
  }
  args.push_back("t");
  const auto r = RunProcess(kCli, args, dir.Path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "t")) names.push_back(e.path().filename().string());
  ASSERT_EQ(names, std::vector<std::string>{c.expectedName});
  EXPECT_EQ(ReadFile(dir / ("t/" + c.expectedName)), c.expectedBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, EncodingCases,
    ::testing::Values(
        // Names: well-formed UTF-8 (ASCII included) is UTF-8 from its first byte.
        EncodingCase{"AsciiNameGetsUtf8", "report.txt", "x", {"--no-contents", "-s", "report", "-r", "報告"},
                     kUtf8Houkoku + ".txt", "x"},
        EncodingCase{"LetterAfterTwoByteCharacter", "Größe.txt", "x", {"--no-contents", "-s", "e", "-r", "E"},
                     "GrößE.txt", "x"},
        EncodingCase{"EveryMatchInUtf8Name", "Ärger.txt", "x", {"--no-contents", "-s", "r", "-r", "R"},
                     "ÄRgeR.txt", "x"},
        EncodingCase{"AnyCharCoversUtf8Character", "x日y.txt", "x", {"--no-contents", "-s", "x?y", "-r", "Q"},
                     "Q.txt", "x"},
        // 譌 is E0 41 in Shift_JIS, not a character of the UTF-8 bytes of 日本.
        EncodingCase{"NoShiftJisReadingInsideUtf8Name", "日本.txt", "x", {"--no-contents", "-s", "譌", "-r", "X"},
                     "日本.txt", "x"},
        // Contents: a short Shift_JIS file is Shift_JIS, whatever its bytes read as UTF-8.
        EncodingCase{"ShortSjisFileIsMatched", "a.csv", kSjisCsv, {"--no-names", "-s", "サンプル", "-r", "見本"},
                     "a.csv", "id,name,price\r\n\x83\x65\x83\x58\x83\x67," + kSjisMihon + ",100\r\n"},
        EncodingCase{"AsciiMatchInSjisFileGetsSjis", "a.csv", kSjisCsv, {"--no-names", "-s", "price", "-r", "価格"},
                     "a.csv", "id,name," + kSjisKakaku + kSjisCsv.substr(13)},
        EncodingCase{"SjisAfterLongAsciiHead", "a.txt", std::string(1025, '#') + "\n" + kSjisSample,
                     {"--no-names", "-s", "サンプル", "-r", "見本"}, "a.txt",
                     std::string(1025, '#') + "\n" + kSjisMihon},
        EncodingCase{"Utf8WithoutSjisCodesGetsUtf8", "a.txt", kUtf8Hangul + " price",
                     {"--no-names", "-s", "price", "-r", "値段"}, "a.txt", kUtf8Hangul + " " + kUtf8Nedan},
        EncodingCase{"AsciiMatchInEucFileGetsEuc", "a.txt", kEucAi + " abc\n", {"--no-names", "-s", "abc", "-r", "日本"},
                     "a.txt", kEucAi + " " + kEucNihon + "\n"},
        EncodingCase{"AsciiOnlyFileGetsUtf8", "a.txt", "abc\n", {"--no-names", "-s", "abc", "-r", "日本"}, "a.txt",
                     kUtf8Nihon + "\n"},
        // Read as Shift_JIS throughout (E0 41 is no EUC-JP): every half-width katakana is
        // found, and the trail byte 41 of the kanji E0 41 is never an A.
        EncodingCase{"EveryHalfWidthKatakanaMatched", "a.txt", "\xB1\xB2\xB2\xB2\xE0\x41 A\n",
                     {"--no-names", "-s", "ｲ", "-r", "i"}, "a.txt", "\xB1iii\xE0\x41 A\n"},
        EncodingCase{"TrailByteIsNotMatched", "a.txt", "\xB1\xB2\xB3\xB4\xE0\x41 A\n",
                     {"--no-names", "-s", "A", "-r", "Z"}, "a.txt", "\xB1\xB2\xB3\xB4\xE0\x41 Z\n"},
        // A typed 〜 (U+301C) finds both code points of its Shift_JIS code in UTF-8 text.
        EncodingCase{"WaveDashFindsWaveDash", "a.txt", "東京〜大阪\n", {"--no-names", "-s", "〜", "-r", "-"}, "a.txt",
                     "東京-大阪\n"},
        EncodingCase{"WaveDashFindsFullWidthTilde", "a.txt", "東京～大阪\n", {"--no-names", "-s", "〜", "-r", "-"},
                     "a.txt", "東京-大阪\n"},
        EncodingCase{"KanaKeepsItsTrailByte", "a.txt", kSjisAiueo + " ABC\r\n", {"--no-names", "-s", "A", "-r", "Z"},
                     "a.txt", kSjisAiueo + " ZBC\r\n"},
        // A typed 〜 is written as typed into UTF-8 (ASCII included), not as ～ (U+FF5E) that
        // its Shift_JIS code 81 60 reads back as; the other encodings get that code.
        EncodingCase{"TypedWaveDashIntoUtf8", "a.txt", "東京-大阪\n", {"--no-names", "-s", "-", "-r", "〜"}, "a.txt",
                     "東京〜大阪\n"},
        EncodingCase{"TypedWaveDashIntoAscii", "a.txt", "1-2\n", {"--no-names", "-s", "-", "-r", "〜"}, "a.txt",
                     "1〜2\n"},
        EncodingCase{"TypedWaveDashIntoUtf8Name", "1-2.txt", "x", {"--no-contents", "-s", "-", "-r", "〜"},
                     "1〜2.txt", "x"},
        EncodingCase{"LiteralWaveDashIntoUtf8", "a.txt", "東京-大阪\n", {"--no-names", "-F", "-s", "-", "-r", "〜\\t"},
                     "a.txt", "東京〜\\t大阪\n"},
        EncodingCase{"TypedWaveDashIntoSjis", "a.txt", kSjisAiueo + "-\r\n", {"--no-names", "-s", "-", "-r", "〜"},
                     "a.txt", kSjisAiueo + "\x81\x60\r\n"},
        EncodingCase{"TypedWaveDashIntoEuc", "a.txt", kEucAi + "-\n", {"--no-names", "-s", "-", "-r", "〜"}, "a.txt",
                     kEucAi + "\xA1\xC1\n"},
        // EUC-JP three-byte codes (丂 8F A1 A2, 𪚲 8F FE F6: JIS X 0213 plane 2) are whole
        // characters: found by their typed character, covered by "?", never split (A1 A2
        // alone is 、), and written for a typed replace text.
        EncodingCase{"EucPlane2Found", "a.txt", kEucAi + "\x8F\xA1\xA2" + kEucAi + "\n",
                     {"--no-names", "-s", "丂", "-r", "X"}, "a.txt", kEucAi + "X" + kEucAi + "\n"},
        EncodingCase{"EucPlane2SupplementaryFound", "a.txt", kEucAi + "\x8F\xFE\xF6\n",
                     {"--no-names", "-s", "𪚲", "-r", "X"}, "a.txt", kEucAi + "X\n"},
        EncodingCase{"EucAnyCharCoversThreeBytes", "a.txt", kEucAi + "x\x8F\xFE\xF6y\n",
                     {"--no-names", "-s", "x?y", "-r", "Z"}, "a.txt", kEucAi + "Z\n"},
        EncodingCase{"EucThreeByteNotSplit", "a.txt", kEucAi + "\x8F\xA1\xA2\n", {"--no-names", "-s", "、", "-r", ","},
                     "a.txt", kEucAi + "\x8F\xA1\xA2\n"},
        EncodingCase{"EucPlane2Written", "a.txt", kEucAi + "x\n", {"--no-names", "-s", "x", "-r", "丂"}, "a.txt",
                     kEucAi + "\x8F\xA1\xA2\n"},
        // A UTF-8 list is typed text too; a Shift_JIS list holds only the code.
        EncodingCase{"Utf8ListWaveDashIntoUtf8", "a.txt", "東京-大阪\n", {"--no-names"}, "a.txt", "東京〜大阪\n",
                     "(-) (〜)\r\n"},
        EncodingCase{"Utf8ListWaveDashIntoSjis", "a.txt", kSjisAiueo + "-\r\n", {"--no-names"}, "a.txt",
                     kSjisAiueo + "\x81\x60\r\n", "(-) (〜)\r\n"},
        EncodingCase{"SjisListWaveDashIntoUtf8", "a.txt", "東京-大阪\n", {"--no-names"}, "a.txt", "東京～大阪\n",
                     "(-) (\x81\x60)\r\n"}),
    [](const ::testing::TestParamInfo<EncodingCase>& param) { return std::string(param.param.what); });

// A file met through two hard links is replaced in once; both of its
// names are still renamed.
TEST(EncodingRuns, FileWithTwoHardLinksIsReplacedInOnce) {
  TempFolder dir;
  ASSERT_TRUE(dir.Ok());
  fs::create_directory(dir / "t");
  ASSERT_TRUE(WriteFile(dir / "t/v1-a.txt", "version v1\n"));
  ASSERT_EQ(::link((dir / "t/v1-a.txt").c_str(), (dir / "t/v1-b.txt").c_str()), 0);
  const auto r = RunProcess(kCli, {"-s", "v1", "-r", "v1.1", "t"}, dir.Path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "t/v1.1-a.txt"), "version v1.1\n");
  EXPECT_EQ(ReadFile(dir / "t/v1.1-b.txt"), "version v1.1\n");
  struct stat a {}, b {};
  ASSERT_EQ(::stat((dir / "t/v1.1-a.txt").c_str(), &a), 0);
  ASSERT_EQ(::stat((dir / "t/v1.1-b.txt").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
}

}  // namespace
}  // namespace tarnel
