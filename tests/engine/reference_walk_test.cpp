// A file's rewrite passes runs of characters where no pattern can start without stepping
// through them. Here every rewrite of seeded random mixed data is compared with a plain
// walk that takes the worker's core's ReplaceAt step by step over the same bytes, with the
// same patterns and every pattern of a bucket tried.
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/encoding_guess.h"
#include "text/sjis.h"

namespace tarnel::test {
namespace {

// Before each file is rewritten, walks its bytes one ReplaceAt step at a time and keeps
// what that gives.
class ReferenceWorker : public CTarnelThread {
 public:
  explicit ReferenceWorker(std::vector<std::pair<std::string, std::string>>* expected)
      : m_expected(expected) {}

  void ReplaceFileContents(const std::string& path, EncodingState& state) override {
    m_expected->emplace_back(path, Walk(ReadBytes(path), state));
    CTarnelThread::ReplaceFileContents(path, state);
  }

 private:
  std::string Walk(const std::string& bytes, EncodingState state) {
    std::string padded = bytes + std::string(READ_PADDING, '\0');
    const char* p = padded.data();
    const char* const end = p + bytes.size();
    const TextEncoding guess = GuessEncoding(bytes);
    const EncodingState fixed = guess == TextEncoding::Ascii || guess == TextEncoding::Utf8 ? ENC_UTF8
                                : guess == TextEncoding::ShiftJis                          ? ENC_SJIS
                                : guess == TextEncoding::EucJp                             ? ENC_EUC
                                                                                           : ENC_NONE;
    if (fixed != ENC_NONE) state = fixed;
    std::string out;
    // A cursor of its own, on which every pattern of a bucket is tried, as without the
    // second-character filter, and each call scans from scratch, as without the memo of
    // the buffer and the required literals found in it.
    CReplaceCore::Cursor cursor;
    cursor.m_bSecondCharacterFilter = false;
    cursor.m_bMatchMemo = false;
    while (p < end) {
      std::size_t length = 0;
      p = Core().ReplaceAt(cursor, length, p, end, state);
      out.append(cursor.m_pScratch, length);
      if (fixed == ENC_NONE) state = ENC_NONE;
    }
    return out;
  }

  std::vector<std::pair<std::string, std::string>>* m_expected;
};

// A UTF-8 text as it is (for file contents).
std::string Sjis8(const char* utf8) { return utf8; }

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Pieces the random files are made of: characters of every encoding, the search texts in
// each, bytes that begin sequences they do not finish, plain noise, and runs of hundreds of
// bytes that hold none of the first rows' search texts (passed a block at a time, which
// then ends wherever the run's characters put it).
const std::vector<std::string> kPieces = {
    "abc ", "\n", "\r\n", "x", "0123",
    Bytes({0x8C, 0x9F, 0x8D, 0xF5}),              // 検索, Shift_JIS
    Bytes({0xB8, 0xA1, 0xBA, 0xF7}),              // EUC-JP
    Bytes({0xE6, 0xA4, 0x9C, 0xE7, 0xB4, 0xA2}),  // UTF-8
    Bytes({0x82, 0xA0, 0x83, 0x41}),              // あア, Shift_JIS
    Bytes({0xA4, 0xA2, 0xA5, 0xA2}),              // あア, EUC-JP
    Bytes({0xE3, 0x81, 0x82, 0xE3, 0x82, 0xA2}),  // あア, UTF-8
    Bytes({0xB1, 0xB2}),                          // ｱｲ, Shift_JIS half width
    Bytes({0x8E, 0xB1}),                          // ｱ, EUC-JP
    Bytes({0xEF, 0xBD, 0xB1}),                    // ｱ, UTF-8
    Bytes({0xF0, 0xA0, 0x80, 0x8B}),              // U+2000B, UTF-8 four bytes
    Bytes({0xE0, 0xB8, 0x81}),                    // U+0E01, no Shift_JIS code
    Sjis8("ア〜"), Sjis8("ア～"),                  // 〜 U+301C and ～ U+FF5E share 81 60
    Bytes({0xE6, 0xA4}), Bytes({0x8C}), Bytes({0xF0, 0x9F}), Bytes({0x00}), Bytes({0xFF, 0xFE}),
    Bytes({0xE8, 0x00, 0x81}),  // a lead byte then a NUL inside its sequence
    Bytes({0x88, 0x9F, 0xE0, 0x40, 0xFC, 0xFC}),
    "data ",
    Repeat(Bytes({0x82, 0xA0, 0x82, 0xA2, 0x83, 0x41, 0x88, 0x9F, 0x93, 0xFA}), 40),  // Shift_JIS
    Repeat(Bytes({0xA4, 0xA2, 0xA5, 0xA2, 0xB0, 0xA1, 0xC6, 0xFC}), 50),              // EUC-JP
    Repeat(Sjis8("あいうアイウ日本"), 20),                                           // UTF-8
    // Second bytes that are the first byte of 検 (8C in Shift_JIS, B8 in EUC-JP); read one
    // byte off, the run is full of 検.
    Repeat(Bytes({0x88, 0x8C}), 150), Repeat(Bytes({0x88, 0x8C, 0x9F}), 100),
    Repeat(Bytes({0xB0, 0xB8}), 150), Repeat(Bytes({0xB0, 0xB8, 0xA1}), 100),
    // Shift_JIS and EUC-JP characters with E0-EF first bytes, which may also begin UTF-8
    // sequences of three bytes.
    Repeat(Bytes({0xE0, 0x40, 0xEA, 0xA4, 0x82, 0xA0, 0xE8, 0x9F}), 40),
    Repeat(Bytes({0xE5, 0xBD, 0xEC, 0xA1, 0xB0, 0xA1, 0xE3, 0xA4}), 40),
};

// Pieces of files in one encoding: its characters (the search texts among them), runs
// without them, and ASCII. The EUC-JP ones hold three-byte codes whose last two bytes are
// 検 and 索 when read one byte off.
const std::vector<std::string> kSjisPieces = {
    "abc ", "\r\n", "x", "data ", Bytes({0x8C, 0x9F, 0x8D, 0xF5}), Bytes({0x82, 0xA0, 0x83, 0x41}),
    Bytes({0xB1, 0xB2}), Bytes({0x88, 0x8C, 0x9F, 0x40}), Bytes({0xE0, 0x41, 0xB1}), Bytes({0xF0, 0x40}),
    Repeat(Bytes({0x82, 0xA0, 0x82, 0xA2, 0x83, 0x41, 0x88, 0x9F, 0x93, 0xFA}), 40),
    Repeat(Bytes({0x88, 0x8C}), 150)};
const std::vector<std::string> kEucPieces = {
    "abc ", "\n", "x", "data ", Bytes({0xB8, 0xA1, 0xBA, 0xF7}), Bytes({0xA4, 0xA2, 0xA5, 0xA2}),
    Bytes({0x8E, 0xB1}), Bytes({0x8F, 0xB8, 0xA1}), Bytes({0x8F, 0xAB, 0xD7, 0xBA, 0xF7}),
    Bytes({0xB0, 0xB8, 0xA1, 0xA1}), Repeat(Bytes({0xA4, 0xA2, 0xA5, 0xA2, 0xB0, 0xA1, 0xC6, 0xFC}), 50),
    Repeat(Bytes({0xB0, 0xB8}), 150)};

std::string OneEncodingText(std::mt19937& rng, const std::vector<std::string>& pieces, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += pieces[rng() % pieces.size()];
  return out;
}

std::string RandomText(std::mt19937& rng, std::size_t pieces, bool asciiHead) {
  std::string out;
  // 1,100 bytes of ASCII first make a legacy file pass the UTF-8 test.
  if (asciiHead) out.assign(1100, 'a');
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> noise(0, 255);
  for (std::size_t i = 0; i < pieces; ++i) {
    if (rng() % 10 == 0) {
      out.push_back(static_cast<char>(noise(rng)));
    } else {
      out += kPieces[pick(rng)];
    }
  }
  return out;
}

// The Shift_JIS bytes of a text typed in UTF-8, as a run gets them.
std::string Sjis(const char* utf8) {
  std::string out;
  if (!Utf8TextToSjis(utf8, out)) out.clear();  // the test refuses an empty search text
  return out;
}

// A thousand two-kanji search texts, with the first bytes of nearly every level-1 kanji.
std::vector<Pair> ThousandPairs() {
  std::vector<Pair> pairs;
  for (int i = 0; i < 1000; ++i) {
    const int lead = 0x89 + i % 15;
    const int trail = 0x40 + (i * 37) % 0xBC;
    const int trail2 = 0x80 + (i * 11) % 0x7C;
    pairs.push_back({Bytes({lead, trail == 0x7F ? 0x80 : trail, 0x90 + i % 8, trail2}), "R"});
  }
  pairs.push_back({Sjis("検索"), Sjis("置換")});
  return pairs;
}

struct PairSet {
  const char* name;
  std::vector<Pair> pairs;
  bool regex;
};

void PrintTo(const PairSet& c, std::ostream* os) { *os << c.name; }

class ReferenceWalk : public ::testing::TestWithParam<PairSet> {};

TEST_P(ReferenceWalk, RewriteEqualsStepByStepWalk) {
  const PairSet& c = GetParam();
  for (const Pair& pair : c.pairs) ASSERT_FALSE(pair.search.empty());
  TempTree tree;
  std::mt19937 rng(12345);
  for (int i = 0; i < 24; ++i) {
    // Short files end inside characters; long ones cross many progress updates.
    const std::size_t pieces = i % 3 == 0 ? 3 : i % 3 == 1 ? 200 : 3000;
    tree.File("d/f" + std::to_string(i), RandomText(rng, pieces, i % 4 == 3));
  }
  // Only UTF-8 characters, so that the file is read as UTF-8 throughout.
  const std::string utf8Pieces[] = {Sjis8("検索"), Sjis8("あア"), Sjis8("𠀋"), "xy", Sjis8("ア〜"), Sjis8("あ－")};
  std::string utf8;
  for (int i = 0; i < 800; ++i) utf8 += utf8Pieces[rng() % std::size(utf8Pieces)];
  tree.File("d/utf8", utf8);
  // Read as UTF-8 for its ASCII head; later come stray continuation bytes, sequences cut
  // short (a lead byte takes the search texts after it into its character) and bytes that
  // begin none, between long runs of whole characters.
  const std::string strayPieces[] = {Repeat(Sjis8("あいう漢字"), 30), Sjis8("検索"), Bytes({0x80}),
                                     Bytes({0xBF, 0xBF}), Bytes({0xE3, 0x81}), Bytes({0xC3}),
                                     Bytes({0xF8}), Bytes({0xF0, 0xA0, 0x80}), "xyz",
                                     Bytes({0xE3}) + "abc", Bytes({0xE6, 0xA4}) + "data",
                                     Bytes({0xC3}) + "a\n"};
  std::string stray(1100, 'a');
  for (int i = 0; i < 600; ++i) stray += strayPieces[rng() % 12];
  tree.File("d/utf8-stray", stray);
  // Files read in one legacy encoding throughout, one of them after a long ASCII head.
  const std::string sjisFile = OneEncodingText(rng, kSjisPieces, 400);
  const std::string eucFile = OneEncodingText(rng, kEucPieces, 400);
  ASSERT_EQ(GuessEncoding(sjisFile), TextEncoding::ShiftJis);
  ASSERT_EQ(GuessEncoding(eucFile), TextEncoding::EucJp);
  tree.File("d/sjis", sjisFile);
  tree.File("d/euc", eucFile);
  tree.File("d/sjis-head", std::string(1100, 'a') + OneEncodingText(rng, kSjisPieces, 50));

  std::vector<std::pair<std::string, std::string>> expected;
  FakeHost host;
  host.options.bNames = false;
  host.options.bRegex = c.regex;
  host.options.bBinaryAsText = true;
  host.targets = {tree / "d"};
  RunWorker(host, c.pairs, [&] { return std::make_unique<ReferenceWorker>(&expected); });

  ASSERT_EQ(expected.size(), 29u);
  for (const auto& [path, bytes] : expected) {
    EXPECT_EQ(Hex(ReadBytes(path)), Hex(bytes)) << path;
  }
}

// A Shift_JIS text in EUC-JP, character by character.
std::string EucOf(const std::string& sjis) {
  std::string out;
  for (const char* p = sjis.c_str(); *p != '\0';) {
    const CharCode code = SjisCodeAt(p);
    p += SjisCodeLength(code);
    CharUnit unit = SjisToEucJp(code);
    do {
      out.push_back(static_cast<char>(unit & 0xFF));
      unit >>= 8;
    } while (unit != 0);
  }
  return out;
}

// Files of each encoding made of the search texts themselves, of their first characters
// followed by other ones and of others again: nearly every stop of the step tables is a
// first character, and a good share of them begin a match. A stop the start filters
// wrongly passed would leave a match there unreplaced.
TEST(ReferenceWalkFilters, FilesFullOfTheSearchTextsInEachEncoding) {
  std::vector<Pair> pairs = ThousandPairs();
  for (const char* text : {"ア～", "～あ", "あ−", "ｱｲ", "a検", "検x"}) pairs.push_back({Sjis(text), "R"});
  std::mt19937 rng(777);
  std::vector<std::string> pieces;  // Shift_JIS
  for (const Pair& pair : pairs) {
    pieces.push_back(pair.search);
    pieces.push_back(pair.search.substr(0, pair.search.size() / 2) + Sjis("あ"));
  }
  for (const char* text : {"、", "漢字", "ア〜", "ｱ", "\n", "x"}) pieces.push_back(Sjis(text));
  std::string sjis = Sjis("日本語の");
  for (int i = 0; i < 6000; ++i) sjis += pieces[rng() % pieces.size()];

  TempTree tree;
  std::string utf8 = SjisTextToUtf8(sjis);
  // The other code point of 81 60 (〜 U+301C besides ～ U+FF5E), which is the same character.
  for (std::size_t at = 0; (at = utf8.find("\xEF\xBD\x9E", at)) != std::string::npos; at += 6) {
    if (rng() % 2 == 0) utf8.replace(at, 3, "\xE3\x80\x9C");
  }
  tree.File("d/sjis", sjis);
  tree.File("d/euc", EucOf(sjis));
  tree.File("d/utf8", utf8);
  ASSERT_EQ(GuessEncoding(ReadBytes(tree / "d/utf8")), TextEncoding::Utf8);

  std::vector<std::pair<std::string, std::string>> expected;
  FakeHost host;
  host.options.bNames = false;
  host.targets = {tree / "d"};
  RunWorker(host, pairs, [&] { return std::make_unique<ReferenceWorker>(&expected); });

  ASSERT_EQ(expected.size(), 3u);
  for (const auto& [path, bytes] : expected) {
    EXPECT_NE(bytes.find('R'), std::string::npos) << path << ": nothing to replace";
    EXPECT_EQ(Hex(ReadBytes(path)), Hex(bytes)) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    PairSets, ReferenceWalk,
    ::testing::Values(
        PairSet{"OnePair", {{Sjis("検索"), Sjis("置換")}}, false},
        PairSet{"OnePairPatterns", {{Sjis("検索"), Sjis("置換")}}, true},
        PairSet{"ManyFirstCharacters",
                {{Sjis("検索"), "K"}, {Sjis("あx"), ""}, {"abc", Sjis("置換")}, {Sjis("ｱ"), "h"},
                 {"\n", "\r\n"}, {"x", "yy"}, {Sjis("𠀋"), "S"}},
                false},
        PairSet{"AsciiAndKana", {{"a", "b"}, {Sjis("あ"), Sjis("検索")}}, true},
        PairSet{"GeneralBucketToo", {{"[0-9]", "#"}, {Sjis("検索"), Sjis("置換")}}, true},
        PairSet{"ReplacesWithNothing", {{Sjis("検索"), ""}, {Sjis("ア"), ""}}, false},
        PairSet{"AsciiWord", {{"data", "DATA"}}, false},
        PairSet{"ThousandPairs", ThousandPairs(), false},
        // A second character that one Shift_JIS code gives two code points: in UTF-8 text
        // the other one is the same character, and the second-character filter must let it
        // through.
        PairSet{"SecondCharacterOfTwoCodePoints", {{Sjis("ア～"), "1"}, {Sjis("あ−"), "2"}}, false},
        // One first character, several second ones: the second-character filter must let
        // through every one that can follow, in every encoding and width.
        PairSet{"SharedFirstCharacters",
                {{Sjis("あア"), "1"}, {Sjis("あい"), "2"}, {Sjis("検索"), "3"}, {Sjis("検") + "c", "4"},
                 {Sjis("ｱｲ"), "5"}, {"x\n", "6"}, {Sjis("𠀋x"), "7"}},
                true},
        // Any-strings and repeats that run far and mostly fail: the memo of the buffer
        // stops later positions where an earlier one failed, with the same results.
        PairSet{"AnyStringsAndRepeats",
                {{"x*" + Sjis("索"), "1"}, {"[0-9*]x", "2"}, {"d*z", "3"}, {"[a*]z", "4"},
                 {Sjis("あ") + "*" + Sjis("ア"), "5"}, {"[:alpha:*]" + Sjis("検"), "6"},
                 {"0*\n", "7"}, {Sjis("ア") + "[" + Sjis("あ") + "-" + Sjis("ん") + "*]?", "8"}},
                true},
        // Patterns tried only where the literal each requires lies within reach, with a
        // plain pair and a pattern that requires none in the same buckets: "d" holds one of
        // each kind, "x" one with a literal after a repeat and one without.
        PairSet{"RequiredLiterals",
                {{"d*ta", "1"}, {"da", "2"}, {"d[0-9*]", "3"}, {"[0-9*]" + Sjis("索"), "4"},
                 {"[:alpha:]*" + Sjis("検"), "5"}, {"x[a-c*]?" + Bytes({0xFF, 0xFE}), "6"}, {"x[0-9*]", "7"}},
                true},
        // Every pattern requires a literal that most files lack (the noise bytes FF FE and
        // "zq"): where none lies ahead the rest of the file is copied at once.
        PairSet{"RequiredLiteralsMostlyAbsent",
                {{"a*" + Bytes({0xFF, 0xFE}), "1"}, {"[0-9*]zq", "2"}, {"?" + Sjis("索") + "*zq", "3"}},
                true}),
    [](const ::testing::TestParamInfo<PairSet>& param) { return param.param.name; });

}  // namespace
}  // namespace tarnel::test
