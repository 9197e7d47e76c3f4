/*
 * Checks the Shift_JIS and EUC readers, the byte classes and the null-tolerant string helpers
 * against tables of literal bytes. A two-byte character is expected with its first byte in the low
 * 8 bits, so the bytes 82 A0 read as 0xA082, and longer units go on in that order towards the high
 * bits. The tests share two small case types but no state, and none depends on another having run.
 */
#include "text/sjis.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnel {
namespace {

// Bytes as a text followed by its terminator and a spare zero, as walked buffers are.
std::string Bytes(std::initializer_list<unsigned> bytes) {
  std::string s;
  // The cast stores 0x82 as a negative number where char is signed. A reader that sign-extended it
  // would return 0xFFFFFF82 instead of 0x82, and the lone-byte cases would fail.
  for (unsigned b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

struct CodeCase {
  std::string bytes;
  unsigned code;
};

// Two bytes join only when the first is a lead byte and the second a trail byte; otherwise the
// first byte alone is the code. 80, A0 and FD to FF are no lead bytes, so they stand alone even
// before 40, a valid trail.
TEST(SjisCodeAt, ReadsOneCharacter) {
  const CodeCase cases[] = {
      {Bytes({0x61}), 0x61},
      {Bytes({0x82, 0xA0}), 0xA082},  // あ
      {Bytes({0x82}), 0x82},          // lead byte before the terminator
      {Bytes({0x82, 0x0A}), 0x82},    // lead byte before a non-trail byte
      {Bytes({0x0D, 0x0A}), 0x0D},
      {Bytes({0xA0, 0x40}), 0xA0},
      {Bytes({0x80, 0x40}), 0x80},
      {Bytes({0xFD, 0x40}), 0xFD},
      {Bytes({0xFE, 0x40}), 0xFE},
      {Bytes({0xFF, 0x40}), 0xFF},
      {Bytes({0x81, 0x7F}), 0x81},    // 7F is no trail byte
      {Bytes({0xFC, 0xFC}), 0xFCFC},
      {Bytes({0x95, 0x5C}), 0x5C95},  // 表: its trail byte is the backslash code
      {Bytes({}), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SjisCodeAt(c.bytes.c_str()), c.code) << std::hex << c.code;
  // Null reads as 0, the same as an empty text, so a loop that ends on 0 ends on both.
  EXPECT_EQ(SjisCodeAt(nullptr), 0u);
}

// The same rule with the EUC classes. 8F is not a lead byte here, so 8F A2 AF gives only 8F,
// whereas ReadEucJpChar takes such a character as three bytes.
TEST(EucCodeAt, ReadsOneCharacter) {
  const CodeCase cases[] = {
      {Bytes({0x8E, 0xB1}), 0xB18E},  // half-width ｱ
      {Bytes({0xA4, 0xA2}), 0xA2A4},  // あ
      {Bytes({0x8F, 0xA2, 0xAF}), 0x8F},
      {Bytes({0x90, 0xA1}), 0xA190},
      {Bytes({0xA0, 0xA1}), 0xA0},
      {Bytes({0xA4, 0x81}), 0x81A4},
      {Bytes({0xA4}), 0xA4},
      {Bytes({0x41, 0xA1}), 0x41},
  };
  for (const auto& c : cases) EXPECT_EQ(EucCodeAt(c.bytes.c_str()), c.code) << std::hex << c.code;
}

// unit holds up to four bytes, the first one lowest; advance is the number of bytes the unit takes
// up in the text.
struct UnitCase {
  std::string bytes;
  CharUnit unit;
  int advance;
};

// Base and mark may differ in width: 83 5E DE joins to 0xDE5E83. A base that takes no mark is
// returned alone, so C5 DE gives C5 with an advance of 1 and leaves DE to be read next.
TEST(SjisUnitAt, JoinsKatakanaWithMarks) {
  const UnitCase cases[] = {
      {Bytes({0xB6, 0xDE}), 0xDEB6, 2},                     // ｶﾞ
      {Bytes({0xB6, 0x81, 0x4A}), 0x4A81B6, 3},             // ｶ゛
      {Bytes({0xC5, 0xDE}), 0xC5, 1},                       // ﾅﾞ: ﾅ takes no mark
      {Bytes({0x83, 0x4A, 0x81, 0x4A}), 0x4A814A83, 4},     // カ゛
      {Bytes({0x83, 0x5E, 0xDE}), 0xDE5E83, 3},             // タﾞ
      {Bytes({0x83, 0x69, 0x81, 0x4A}), 0x4A816983, 4},     // ナ゛
      {Bytes({0x83, 0x41, 0x81, 0x4A}), 0x4183, 2},         // ア゛: ア takes no mark
      {Bytes({0xCA, 0xDF}), 0xDFCA, 2},                     // ﾊﾟ
      {Bytes({0xB3}), 0xB3, 1},                             // base at the end
      {Bytes({0x83, 0x45}), 0x4583, 2},                     // full-width base at the end
      {Bytes({0xDE}), 0xDE, 1},                             // a mark alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SjisUnitAt(c.bytes.c_str()), c.unit) << std::hex << c.unit;
    const char* p = c.bytes.c_str();
    // NextSjisUnit must return the same unit as SjisUnitAt and also move p, which it takes by
    // reference, past that unit.
    EXPECT_EQ(NextSjisUnit(p), c.unit);
    EXPECT_EQ(p - c.bytes.c_str(), c.advance) << std::hex << c.unit;
  }
}

TEST(CodePacking, SwapsSplitsAndClassifies) {
  EXPECT_EQ(SwapCode(0xA082), 0x82A0);
  // A single byte has no second half to swap, so 0x41 stays 0x41 and does not become 0x4100.
  EXPECT_EQ(SwapCode(0x41), 0x41);
  EXPECT_EQ(MakeCode(0x82, 0xA0), 0xA082);
  unsigned char first = 0, second = 0;
  SplitCode(0xA082, first, second);
  EXPECT_EQ(first, 0x82);
  EXPECT_EQ(second, 0xA0);
  EXPECT_TRUE(IsFullWidthUpper(0x6082));
  EXPECT_TRUE(IsFullWidthUpper(0x7982));
  // 82 7A is the first code after the capitals, which run from 82 60 to 82 79.
  EXPECT_FALSE(IsFullWidthUpper(0x7A82));
  EXPECT_FALSE(IsFullWidthUpper(0x4A6082));  // a wider unit is never a letter
  EXPECT_TRUE(IsFullWidthLower(0x8182));
  EXPECT_TRUE(IsFullWidthLower(0x9A82));
  EXPECT_FALSE(IsFullWidthLower(0x6082));
  EXPECT_FALSE(IsFullWidthLower(0x8183));
}

// The ranges are written out again here and tried on each of the 256 byte values, so a boundary
// moved by one fails at that very byte.
TEST(ByteClasses, FollowTheirRanges) {
  for (unsigned b = 0; b < 256; ++b) {
    EXPECT_EQ(IsSjisLead(b), (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) << b;
    EXPECT_EQ(IsSjisTrail(b), (b >= 0x40 && b <= 0xFC && b != 0x7F)) << b;
    EXPECT_EQ(IsEucLead(b), b == 0x8E || (b >= 0x90 && b <= 0x9F) || (b >= 0xA1 && b <= 0xFE)) << b;
    EXPECT_EQ(IsEucTrail(b), b == 0x81 || (b >= 0xA0 && b <= 0xFE)) << b;
  }
  EXPECT_TRUE(IsSjisLead(0x181));  // only the low 8 bits count
}

TEST(PointerTests, RefuseNullAndTheFirstPage) {
  const char text[] = "a";
  EXPECT_TRUE(IsInvalidPointer(nullptr));
  EXPECT_TRUE(IsInvalidPointer(reinterpret_cast<const void*>(4095)));
  EXPECT_FALSE(IsInvalidPointer(text));
  EXPECT_TRUE(IsValidString(text));
  // A valid string also needs at least one character; an empty one is refused although its pointer
  // is good.
  EXPECT_FALSE(IsValidString(""));
  EXPECT_FALSE(IsValidString(nullptr));
}

// The checks build on one buffer, so their order matters. A null source empties the target of a
// copy but leaves the target of an append as it was; each call returns its target, even a null
// one.
TEST(SafeText, ToleratesNullPointers) {
  char buffer[16] = "xyz";
  EXPECT_EQ(SafeStrCpy(buffer, nullptr), buffer);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(SafeStrCpy(nullptr, "a"), nullptr);
  EXPECT_EQ(SafeStrCpy(buffer, "ab"), buffer);
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(SafeStrCat(buffer, "cd"), buffer);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(SafeStrCat(buffer, nullptr), buffer);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(SafeStrCat(nullptr, "a"), nullptr);
  EXPECT_EQ(SafeStrLen(nullptr), 0u);
  EXPECT_EQ(SafeStrLen("abc"), 3u);
}

// Null counts as empty. Results are compared exactly, so they must be -1, 0 or 1. The last case
// needs 82 to rank above 61, which a signed char comparison would reverse.
TEST(CompareText, EmptySortsLast) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"", "a", 1}, {"a", "", -1}, {"", nullptr, 0}, {nullptr, nullptr, 0}, {"ab", "ab", 0},
      {"ab", "b", -1}, {"b", "ab", 1}, {"a", "ab", -1}, {"\x82\xA0", "a", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareText(c.a, c.b), c.expected) << (c.a ? c.a : "null");
}

TEST(SjisFindOneOf, NeverMatchesATrailByte) {
  EXPECT_EQ(SjisFindOneOf("C:\\\x95\x5C\\x", "\\"), 2u);
  // The 5C at index 1 is the second byte of 表, so the match is the real backslash at index 2.
  EXPECT_EQ(SjisFindOneOf("\x95\x5C\\", "\\"), 2u);
  EXPECT_EQ(SjisFindOneOf("\x95\x5C", "\\"), 2u);  // not found: the text's length
  EXPECT_EQ(SjisFindOneOf("abc", "xc"), 2u);
  EXPECT_EQ(SjisFindOneOf("abc", ""), 3u);
  EXPECT_EQ(SjisFindOneOf("\x95", "\\"), 1u);  // lone lead byte at the end
}

TEST(PathPrefixLength, FoldsSeparatorsAndCase) {
  // The first eight characters agree once case and slashes are folded; a and b then differ at
  // index 8.
  EXPECT_EQ(PathPrefixLength("C:\\Data\\a", "c:/data/b"), 8u);
  EXPECT_EQ(PathPrefixLength("", "abc"), 0u);
  EXPECT_EQ(PathPrefixLength("abc", "abc"), 3u);
  EXPECT_EQ(PathPrefixLength(nullptr, "abc"), 0u);
}

}  // namespace
}  // namespace tarnel
