// Conversion runs and list files through the built tarnel-cli on temporary trees: each
// file converted only from its own encoding, conversions run twice, chains, EUC-JP
// three-byte codes, characters without a counterpart, UTF-8 list files and list files that
// must not be read.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/run_process.h"
#include "tests/support/temp_folder.h"
#include "text/code_tables.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProcess;
using test::TempFolder;
using test::WriteFile;

const std::string kCli = TARNEL_CLI_PATH;

std::string Sjis(const std::string& utf8) {
  BuildCodeTables();
  std::string out;
  EXPECT_TRUE(Utf8TextToSjis(utf8, out)) << utf8;
  return out;
}

// EUC-JP bytes, written out by hand so that they do not come from the program.
const std::string kEucText = "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8\n";  // 日本語のテキスト
const std::string kUtf8Text = "日本語のテキスト ¥ 🍣 한국어\n";
const std::string kSjisCsv = "id,name,price\r\n\x83\x65\x83\x58\x83\x67,\x83\x54\x83\x93\x83\x76\x83\x8B,100\r\n";

class CliConversion : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.Ok()); }
  std::string P(const std::string& rel) const { return m_dir / rel; }
  test::ProcessResult Run(const std::vector<std::string>& args) {
    // A run that hangs (a pipe read as a list) ends with 124 instead of stopping the tests.
    std::vector<std::string> all = {"60", kCli};
    all.insert(all.end(), args.begin(), args.end());
    return RunProcess("/usr/bin/timeout", all, m_dir.Path());
  }
  void Write(const std::string& rel, const std::string& bytes) { ASSERT_TRUE(WriteFile(P(rel), bytes)); }

  TempFolder m_dir;
};

struct TreeCase {
  std::string op;
  std::string sjis, euc, utf8;  // what each file holds afterwards
};

TEST_F(CliConversion, EachConversionTouchesOnlyItsSourceEncodingAndASecondRunChangesNothing) {
  const TreeCase cases[] = {
      {"[:sjis2utf:]", "id,name,price\r\nテスト,サンプル,100\r\n", kEucText, kUtf8Text},
      {"[:sjis2euc:]",
       "id,name,price\n\xA5\xC6\xA5\xB9\xA5\xC8,\xA5\xB5\xA5\xF3\xA5\xD7\xA5\xEB,100\n", kEucText, kUtf8Text},
      {"[:euc2sjis:]", kSjisCsv, Sjis("日本語のテキスト\r\n"), kUtf8Text},
      {"[:utf2sjis:]", kSjisCsv, kEucText, ""},  // the UTF-8 file is checked below
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.op);
    fs::remove_all(P("tree"));
    fs::create_directory(P("tree"));
    Write("tree/sjis.csv", kSjisCsv);
    Write("tree/euc.txt", kEucText);
    Write("tree/utf8.txt", kUtf8Text);
    for (int round = 0; round < 2; ++round) {
      const auto r = Run({"--no-names", "-s", c.op, "tree"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(ReadFile(P("tree/sjis.csv")), c.sjis) << "round " << round;
      EXPECT_EQ(ReadFile(P("tree/euc.txt")), c.euc) << "round " << round;
      if (c.op != "[:utf2sjis:]") {
        EXPECT_EQ(ReadFile(P("tree/utf8.txt")), c.utf8) << "round " << round;
      } else {
        // ¥ (U+00A5; the tables give 5C to the backslash), the emoji and the three Hangul
        // syllables have no code: the middle dot, told. LF stays LF.
        EXPECT_EQ(ReadFile(P("tree/utf8.txt")), Sjis("日本語のテキスト ・ ・ ・・・\n"));
        if (round == 0) {
          EXPECT_NE(r.err.find("utf8.txt: 5 characters without a counterpart"), std::string::npos) << r.err;
        }
      }
      if (round == 1) {
        // The second run finds every file in another encoding and says so.
        EXPECT_NE(r.err.find("left alone by the conversion"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("0 changed"), std::string::npos) << r.err;
      }
    }
  }
}

TEST_F(CliConversion, LeftAloneFilesAreNamedWithTheirEncoding) {
  Write("euc.txt", kEucText);
  Write("utf8.txt", kUtf8Text);
  const auto r = Run({"--no-names", "-s", "[:sjis2utf:]", "euc.txt", "utf8.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("euc.txt: left alone by the conversion: EUC-JP text"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("utf8.txt: left alone by the conversion: UTF-8 text"), std::string::npos) << r.err;
}

TEST_F(CliConversion, WidthKanaAndCaseConvertEachFileInItsOwnEncoding) {
  Write("ascii.txt", "a~\\");
  Write("utf8.txt", "ｶﾞＡ〜\n");
  Write("euc.txt", "\xA5\xC6\xA5\xB9\xA5\xC8\x8E\xB6\x8E\xDE\xA3\xC1\n");  // テストｶﾞＡ
  Write("sjis.txt", Sjis("テストｶﾞＡ\r\n"));
  Write("mixed.txt", "日本\x80");
  auto r = Run({"--no-names", "-s", "[:hz:]", "ascii.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("ascii.txt")), "ａ～￥");  // ASCII-only text is UTF-8

  r = Run({"--no-names", "-s", "[:kz:]", "utf8.txt", "euc.txt", "sjis.txt", "mixed.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("utf8.txt")), "ガＡ〜\n");  // 〜 U+301C stays as it was typed
  EXPECT_EQ(ReadFile(P("euc.txt")), "\xA5\xC6\xA5\xB9\xA5\xC8\xA5\xAC\xA3\xC1\n");
  EXPECT_EQ(ReadFile(P("sjis.txt")), Sjis("テストガＡ\r\n"));
  EXPECT_EQ(ReadFile(P("mixed.txt")), "日本\x80");
  EXPECT_NE(r.err.find("mixed.txt: left alone by the conversion: mixed or unknown encoding"), std::string::npos)
      << r.err;
}

TEST_F(CliConversion, ChainsGuessWhatThePassBeforeWrote) {
  const struct {
    std::vector<std::string> ops;
    std::string in;
    std::string out;
  } cases[] = {
      // Shift_JIS to UTF-8, then half-width katakana to full width in UTF-8.
      {{"[:sjis2utf:]", "[:kz:]"}, Sjis("ｶﾞｱ\r\n"), "ガア\r\n"},
      // EUC-JP through Shift_JIS to UTF-8.
      {{"[:euc2sjis:]", "[:sjis2utf:]"}, kEucText, "日本語のテキスト\r\n"},
      // A UTF-8 file: the first pass leaves it alone, the second converts it.
      {{"[:sjis2utf:]", "[:zh:]"}, "ＡＢＣ日本\n", "ABC日本\n"},
      {{"[:zh:]", "[:ul:]", "[:hz:]"}, Sjis("ＡＢＣテスト"), Sjis("ａｂｃテスト")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ops.front());
    Write("f.txt", c.in);
    std::vector<std::string> args = {"--no-names", "--list-file", "ops.txt", "f.txt"};
    std::string list;
    for (const auto& op : c.ops) list += "(" + op + ") ()\r\n";
    Write("ops.txt", list);
    const auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(P("f.txt")), c.out);
  }
}

TEST_F(CliConversion, EucThreeByteCodesConvertBothWays) {
  // ō (JIS X 0212 8F AB D7) becomes its Shift_JIS X 0213 code 85 9E; 𠂉 (plane 2, 8F A1 A1)
  // becomes F0 40 and comes back; ˚ (8F A2 B6) has no code and becomes the middle dot.
  Write("e.txt", "\xC6\xFC\xCB\xDC \x8F\xAB\xD7 \x8F\xA1\xA1 \x8F\xA2\xB6\n");
  auto r = Run({"--no-names", "-s", "[:euc2sjis:]", "e.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("e.txt")), "\x93\xFA\x96\x7B \x85\x9E \xF0\x40 \x81\x45\r\n");
  EXPECT_NE(r.err.find("e.txt: 1 character without a counterpart in the target encoding written as ・"),
            std::string::npos)
      << r.err;

  // ⅰ... in cp932 FA 40 is ⅰ; in Shift_JIS X 0213 it is 豗 of plane 2, EUC-JP 8F F9 A1.
  Write("s.txt", Sjis("日本") + "\xFA\x40\xF0\x40\r\n");
  r = Run({"--no-names", "-s", "[:sjis2euc:]", "s.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("s.txt")), "\xC6\xFC\xCB\xDC\x8F\xF9\xA1\x8F\xA1\xA1\n");
  EXPECT_EQ(r.err.find("without a counterpart"), std::string::npos) << r.err;
}

TEST_F(CliConversion, Utf8ListFileIsReadAsUtf8) {
  Write("f.txt", "こんにちは (hello)\n");
  Write("g.txt", Sjis("こんにちは\r\n"));
  // A list saved as UTF-8 by a Linux editor, with and without a byte-order mark.
  for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(bom.empty() ? "no BOM" : "BOM");
    Write("f.txt", "こんにちは (hello)\n");
    Write("g.txt", Sjis("こんにちは\r\n"));
    Write("list.txt", bom + "(こんにちは) (さようなら)\n(\\(hello\\)) (\\(bye\\))\n");
    const auto r = Run({"--no-names", "--list-file", "list.txt", "f.txt", "g.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(P("f.txt")), "さようなら (bye)\n");
    EXPECT_EQ(ReadFile(P("g.txt")), Sjis("さようなら\r\n"));
  }
}

TEST_F(CliConversion, Utf8ListWithACharacterWithoutACodeRefusesTheStartNamingTheLine) {
  Write("f.txt", "abc\n");
  Write("list.txt", "(abc) (x)\n\n(🍣) (sushi)\n");
  const auto r = Run({"--list-file", "list.txt", "f.txt"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("3 行目の「🍣」"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(P("f.txt")), "abc\n");
}

TEST_F(CliConversion, ListFilesThatAreNoRegularFileOrTooLargeAreRefusedUnread) {
  Write("f.txt", "abc\n");
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(test::MakeSocket(P("socket")));
  // A sparse file above the limit: its size counts, not its blocks.
  {
    Write("big.txt", "");
    ASSERT_EQ(truncate(P("big.txt").c_str(), (64LL << 20) + 1), 0);
  }
  const struct {
    std::string list;
    std::string message;
  } cases[] = {
      {"fifo", "は通常のファイルではありません"},
      {"socket", "は通常のファイルではありません"},
      {"/dev/zero", "は通常のファイルではありません"},
      {"big.txt", "は大きすぎます（64 MB まで）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const auto r = Run({"--list-file", c.list, "f.txt"});
    EXPECT_EQ(r.status, 2) << r.err;  // refused at once: no hang (124), no abort
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(P("f.txt")), "abc\n");
  }
}

}  // namespace
}  // namespace tarnel
