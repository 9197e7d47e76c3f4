#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <string>

#include "pattern/search_pattern.h"
#include "pattern_test_support.h"

namespace tarnel {
namespace {

using namespace testing_support;  // NOLINT: test helpers only

constexpr std::uint32_t S(std::uint32_t n) { return n | MATCH_SJIS; }
constexpr std::uint32_t E(std::uint32_t n) { return n | MATCH_EUC; }
constexpr std::uint32_t U(std::uint32_t n) { return n | MATCH_UTF8; }

const EncodingState kEncodings[] = {ENC_SJIS, ENC_EUC, ENC_UTF8};

// A pattern against the same text in each encoding: the result with no encoding known yet,
// and the length when the data's own encoding is already the state (the result then
// carries that encoding's bit).
struct MatchCase {
  std::string search;
  Text3 data;
  std::uint32_t none[3];   // Shift_JIS, EUC-JP, UTF-8 data with ENC_NONE
  std::uint32_t known[3];  // lengths with the state of the data's encoding
};

void CheckMatches(const MatchCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const MatchCase& c = cases[i];
    const CSearchPattern pattern = Compiled(c.search);
    for (int k = 0; k < 3; ++k) {
      const EncodingState encoding = kEncodings[k];
      const std::string& bytes = c.data.In(encoding);
      EXPECT_EQ(MatchBytes(pattern, bytes, ENC_NONE), c.none[k])
          << "search \"" << c.search << "\" on " << static_cast<char>(encoding) << " data, no state";
      const std::uint32_t known = c.known[k] == 0 ? 0 : c.known[k] | BitOf(encoding);
      EXPECT_EQ(MatchBytes(pattern, bytes, encoding), known)
          << "search \"" << c.search << "\" on " << static_cast<char>(encoding) << " data, own state";
    }
  }
}

TEST(MatchAt, Literals) {
  const MatchCase cases[] = {
      {"abc", Ascii("abc"), {3, 3, 3}, {3, 3, 3}},
      {"abc", Ascii("abcd"), {3, 3, 3}, {3, 3, 3}},
      {"abc", Ascii("abd"), {0, 0, 0}, {0, 0, 0}},
      {"abc", Ascii("ab"), {0, 0, 0}, {0, 0, 0}},
      {"a", Ascii("A"), {0, 0, 0}, {0, 0, 0}},  // letter case differs
      {"a", Ascii("a"), {1, 1, 1}, {1, 1, 1}},  // the letter a is no wildcard
      {"\\*", Ascii("*"), {1, 1, 1}, {1, 1, 1}},
      {"\\*", Ascii("x"), {0, 0, 0}, {0, 0, 0}},
      {kJi.sjis, kJi, {S(2), E(2), U(3)}, {2, 2, 3}},
      {kJi.sjis, kJi + "x", {S(2), E(2), U(3)}, {2, 2, 3}},
      {"x" + kJi.sjis, "x" + kJi, {S(3), E(3), U(4)}, {3, 3, 4}},
      {kJi.sjis, kA, {0, 0, 0}, {0, 0, 0}},
      {kHanA.sjis, kHanA, {1, E(2), U(3)}, {1, 2, 3}},
      {kHyo.sjis, kHyo, {S(2), E(2), U(3)}, {2, 2, 3}},
      {"\\\\", kHyo, {0, 0, 0}, {0, 0, 0}},  // never the trail byte of 表
      {"A", kZenA, {0, 0, 0}, {0, 0, 0}},    // half width is not full width
      {kZenA.sjis, Ascii("A"), {0, 0, 0}, {0, 0, 0}},
  };
  CheckMatches(cases, std::size(cases));
}

// In UTF-8 data a character matches when it has the search character's Shift_JIS code,
// whichever of the code points that share the code it is; a code point without a code
// matches nothing (not even the middle dot the tables would make of it).
TEST(MatchAt, Utf8CodePointsSharingACodeAreOneCharacter) {
  const std::string waveDash = "\xE3\x80\x9C", fullWidthTilde = "\xEF\xBD\x9E";  // U+301C, U+FF5E
  struct Case {
    std::string search;
    std::string data;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"\x81\x60", waveDash, U(3)},
      {"\x81\x60", fullWidthTilde, U(3)},
      {"[\x81\x60x]", waveDash + "a", U(3)},
      {"[\x81\x60x]", fullWidthTilde, U(3)},
      {"a\x81\x60", "a" + waveDash, U(4)},
      {"\x81\x45", "\xE0\xB8\x81", 0},   // U+0E01 is no middle dot
      {"[\x81\x45]", "\xE0\xB8\x81", 0},
      {"\x81\x60", "\xE3\x80\x9D", 0},   // U+301D is another character
      // Only well-formed sequences are characters: overlong forms of ～ and の, and の with
      // a second byte that is no continuation byte, read as them only to a lenient decoder.
      {"\x81\x60", "\xF0\x8F\xBD\x9E", 0},
      {"[\x81\x60x]", "\xF0\x8F\xBD\x9E", 0},
      {"\x82\xCC", "\xF0\x83\x81\xAE", 0},
      {"\x82\xCC", "\xE3\xC1\xAE", 0},
      {"\x82\xCC", "\xE3\x81\xAE", U(3)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(MatchBytes(Compiled(cases[i].search), cases[i].data, ENC_UTF8), cases[i].expected) << "case " << i;
  }
}

TEST(MatchAt, SetsRangesAndClasses) {
  const std::string aToKataA = "[" + kA.sjis + "-" + kKataA.sjis + "]";
  const MatchCase cases[] = {
      {"[xyz]", Ascii("y"), {1, 1, 1}, {1, 1, 1}},
      {"[xyz]", Ascii("w"), {0, 0, 0}, {0, 0, 0}},
      {"[" + kA.sjis + kI.sjis + "]", kI, {S(2), E(2), U(3)}, {2, 2, 3}},
      {"[" + kZo.sjis + "]", kZo, {S(2), E(2), U(3)}, {2, 2, 3}},
      {"[]", Ascii("a"), {0, 0, 0}, {0, 0, 0}},
      {"[0-9]", Ascii("5"), {1, 1, 1}, {1, 1, 1}},
      {"[0-9]", Ascii("a"), {0, 0, 0}, {0, 0, 0}},
      {"[z-a]", Ascii("m"), {1, 1, 1}, {1, 1, 1}},
      {"[a-z0-9]", Ascii("5"), {0, 0, 0}, {0, 0, 0}},  // the range a to z alone
      // ん lies between あ and ア in lead-byte-first order; ヴ after ア.
      {aToKataA, kN, {S(2), E(2), U(3)}, {2, 2, 3}},
      {"[" + kKataA.sjis + "-" + kA.sjis + "]", kN, {S(2), E(2), U(3)}, {2, 2, 3}},
      {aToKataA, kVu, {0, 0, 0}, {0, 0, 0}},
      {aToKataA, Ascii("a"), {0, 0, 0}, {0, 0, 0}},
      // Half-width katakana: one byte in Shift_JIS, two in EUC-JP also in a range.
      {"[" + kHanA.sjis + "-" + kHanTe.sjis + "]", kHanTe, {1, E(2), U(3)}, {1, 2, 3}},
      {"[:alpha:]", Ascii("a"), {1, 1, 1}, {1, 1, 1}},
      {"[:alpha:]", Ascii("5"), {0, 0, 0}, {0, 0, 0}},
      {"[:alpha:]", kZenA, {0, 0, 0}, {0, 0, 0}},  // classes hold ASCII only
      {"[:alpha:]", kHanA, {0, 0, 0}, {0, 0, 0}},
      {"[:digit:]", Ascii("7"), {1, 1, 1}, {1, 1, 1}},
      {"[:space:]", Ascii("\n"), {1, 1, 1}, {1, 1, 1}},  // LF, also read as EUC-JP
      {"[\t-\r]", Ascii("\n"), {1, 1, 1}, {1, 1, 1}},
      {"[:foo:]", Ascii("a"), {0, 0, 0}, {0, 0, 0}},
  };
  CheckMatches(cases, std::size(cases));
}

TEST(MatchAt, Repeats) {
  const MatchCase cases[] = {
      {"x[0-9*]y", Ascii("x123y"), {5, 5, 5}, {5, 5, 5}},
      {"x[0-9*]y", Ascii("x1y"), {3, 3, 3}, {3, 3, 3}},
      {"x[0-9*]y", Ascii("xy"), {0, 0, 0}, {0, 0, 0}},  // one or more
      {"[0-9*]9", Ascii("999"), {0, 0, 0}, {0, 0, 0}},  // greedy, never given back
      {"[:space:*]", Ascii(" \t\nx"), {3, 3, 3}, {3, 3, 3}},
      {"[" + kA.sjis + "-" + kN.sjis + "*]", kA + kI + kU + "x", {S(6), E(6), U(9)}, {6, 6, 9}},
  };
  CheckMatches(cases, std::size(cases));
}

TEST(MatchAt, AnyString) {
  const MatchCase cases[] = {
      {"x*y", Ascii("x12y34y"), {4, 4, 4}, {4, 4, 4}},  // the shortest run
      {"x*y", Ascii("xy"), {2, 2, 2}, {2, 2, 2}},
      {"x*yz", Ascii("xyyz"), {0, 0, 0}, {0, 0, 0}},  // stops at the first y, never later
      {"x*", Ascii("x123456789"), {10, 10, 10}, {10, 10, 10}},
      {"x*", Ascii("x"), {1, 1, 1}, {1, 1, 1}},
      {"*", Ascii("abc"), {3, 3, 3}, {3, 3, 3}},
      {"x*y", Ascii("x123"), {0, 0, 0}, {0, 0, 0}},
      {"x**", Ascii("x"), {1, 1, 1}, {1, 1, 1}},
      {"x**y", Ascii("xaby"), {4, 4, 4}, {4, 4, 4}},
      {"x*" + kJi.sjis, "xab" + kJi + "c", {S(5), E(5), U(6)}, {5, 5, 6}},
      {"x*y", "x" + kJi + "y", {4, 4, 5}, {4, 4, 5}},
      // Half-width ﾃ is C3 in Shift_JIS: the y after it must not be taken for the second
      // byte of a UTF-8 sequence.
      {"x*y", "x" + kHanTe + "y", {3, 4, 5}, {3, 4, 5}},
      {"x*[0-9]", "x" + kA + "7", {4, 4, 5}, {4, 4, 5}},
  };
  CheckMatches(cases, std::size(cases));
}

TEST(MatchAt, AnyCharCoversOneWholeCharacter) {
  const MatchCase cases[] = {
      {"?", Ascii("a"), {1, 1, 1}, {1, 1, 1}},
      // With no state, the first multi-byte reading: Shift_JIS before EUC-JP before UTF-8.
      // The UTF-8 bytes of 字 (E5 AD 97) begin with a Shift_JIS character.
      {"?", kJi, {S(2), E(2), S(2)}, {2, 2, 3}},
      {"x?z", "x" + kJi + "z", {S(4), E(4), 0}, {4, 4, 5}},
      // In the UTF-8 bytes, 字 begins with the Shift_JIS pair E5 AD, and then 97 E3 is one too.
      {"??", kJi + kA, {S(4), E(4), S(4)}, {4, 4, 6}},
      {"?", kHanA, {1, S(2), S(2)}, {1, 2, 3}},
      {"?" + kA.sjis, kJi + kA, {S(4), E(4), 0}, {4, 4, 6}},
  };
  CheckMatches(cases, std::size(cases));
}

// Cases in one encoding only, with the state given.
struct ByteCase {
  std::string search;
  std::string data;
  EncodingState state;
  std::uint32_t expected;
};

void CheckByteCases(const ByteCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const ByteCase& c = cases[i];
    EXPECT_EQ(MatchBytes(Compiled(c.search), c.data, c.state), c.expected)
        << "case " << i << ": search \"" << c.search << "\" state " << static_cast<int>(c.state);
  }
}

TEST(MatchAt, AnyCharAtOddBytes) {
  const ByteCase cases[] = {
      {"?", "\xC3\xA9", ENC_NONE, E(2)},  // é in UTF-8 is also an EUC-JP pair
      {"?", "\xC3\xA9", ENC_UTF8, U(2)},
      {"?", "\xF8", ENC_UTF8, U(1)},       // no UTF-8 sequence begins with F8
      {"?", "\xF8", ENC_NONE, 1},
      {"?", "\xFD\x41", ENC_NONE, 1},    // no reading takes two bytes here
      {"?", "\xF0\x9F\x98\x80", ENC_UTF8, U(4)},
      {"?", "\xC3\x79", ENC_NONE, 1},      // ﾃy in Shift_JIS: no UTF-8 sequence
      {"?y", "\xC3\x79", ENC_NONE, 2},
      {"?", "\x80", ENC_UTF8, U(1)},       // a stray continuation byte is stepped over alone
  };
  CheckByteCases(cases, std::size(cases));
}

// In EUC-JP data a three-byte code (8F row cell) is one character with the Shift_JIS X 0213
// code of its character: JIS X 0213 plane 2 (丂 F0 41 is 8F A1 A2, 𪚲 FC F4 is 8F FE F6),
// or a JIS X 0212 code of the same character (丂 at 8F B0 A1, ˘ 85 A0 at 8F A2 AF). Its two
// last bytes are never read as a character of their own (A1 A2 is 、, 81 41).
TEST(MatchAt, EucJpThreeByteCodesAreOneCharacter) {
  const ByteCase cases[] = {
      {"\xF0\x41", "\x8F\xA1\xA2", ENC_EUC, E(3)},
      {"\xF0\x41", "\x8F\xA1\xA2", ENC_NONE, E(3)},
      {"\xFC\xF4", "\x8F\xFE\xF6", ENC_EUC, E(3)},
      {"x\xF0\x41y", "x\x8F\xA1\xA2y", ENC_EUC, E(5)},
      {"\xF0\x41", "\x8F\xB0\xA1", ENC_EUC, E(3)},
      {"\x85\xA0", "\x8F\xA2\xAF", ENC_EUC, E(3)},
      {"\x85\xA0", "\xAA\xA2", ENC_EUC, E(2)},
      {"\xF0\x40", "\x8F\xA1\xA2", ENC_EUC, 0},
      {"\xF0\x41", "\x8F\xA1", ENC_EUC, 0},  // cut off by the end
      {"?", "\x8F\xA1\xA2", ENC_EUC, E(3)},
      {"?", "\x8F\xA2\xB6", ENC_EUC, E(3)},  // JIS X 0212 ˚, no Shift_JIS X 0213 code
      {"\x81\x45", "\x8F\xA2\xB6", ENC_EUC, 0},  // ... and so not the middle dot
      {"??", "\x8F\xA1\xA2" "a", ENC_EUC, E(4)},
      {"?\x81\x41", "\x8F\xA1\xA2", ENC_EUC, 0},
      {"\x81\x41", "\x8F\xA1\xA2", ENC_EUC, 0},
      {"x*\x81\x41y", "x\x8F\xA1\xA2y", ENC_EUC, 0},
      {"x*y", "x\x8F\xA1\xA2y", ENC_EUC, E(5)},
      {"[\xF0\x40-\xF0\x9E]", "\x8F\xA1\xA2", ENC_EUC, E(3)},
      {"[x\xF0\x41]", "\x8F\xA1\xA2", ENC_EUC, E(3)},
      {"[x\xF0\x41]", "\x8F\xB0\xA1", ENC_EUC, E(3)},
      {"[\x81\x41]", "\x8F\xA1\xA2", ENC_EUC, 0},
      {"[:punct:]", "\x8F\xA1\xA2", ENC_EUC, 0},
  };
  CheckByteCases(cases, std::size(cases));
}

TEST(MatchAt, KnownStateStepsByItsOwnCharacters) {
  const ByteCase cases[] = {
      // E8 8A is one Shift_JIS character: the any-string moves over it and finds y.
      {"x*y", "x\xE8\x8Ay", ENC_SJIS, S(4)},
      {"x*y", "x\xE8\x8Ay", ENC_NONE, 4},
      {"x*y", "x\xC3y", ENC_SJIS, S(3)},
      // Once an element read a multi-byte character, later ones read that encoding only.
      {kJi.sjis + "?", kJi.sjis + kJi.sjis, ENC_NONE, S(4)},
      {kJi.sjis + "?", kJi.euc + kJi.euc, ENC_NONE, E(4)},
      {kJi.sjis + "?", kJi.utf8 + kJi.utf8, ENC_NONE, U(6)},
      {kJi.sjis + "[" + kA.sjis + "-" + kN.sjis + "]", kJi.utf8 + kI.sjis, ENC_NONE, 0},
      {"[0-9]", "5", ENC_UTF8, U(1)},
  };
  CheckByteCases(cases, std::size(cases));
}

TEST(MatchAt, RangesAndClassesReadOnlyRealUtf8Characters) {
  const ByteCase cases[] = {
      // Shift_JIS ﾀｲ (C0 B2) is an overlong UTF-8 form of "2"; ｱ (B1) a stray byte.
      {"[0-9]", "\xC0\xB2", ENC_NONE, 0},
      {"[0-9]", "\xC0\xB2", ENC_UTF8, 0},
      {"[0-9]", "\xB1", ENC_NONE, 0},
      {"[0-9]", "\xB1", ENC_UTF8, 0},
      {"[:punct:]", "\xA3", ENC_UTF8, 0},
      {"[:alpha:]", "\xC1\x81", ENC_NONE, 0},
      // U+1F600 has no Shift_JIS code; it is not the middle dot 81 45.
      {"[\x81\x40-\x81\x96]", "\xF0\x9F\x98\x80", ENC_UTF8, 0},
      {"[\x81\x40-\x81\x96]", "\xE3\x83\xBB", ENC_UTF8, U(3)},  // the real middle dot
  };
  CheckByteCases(cases, std::size(cases));
}

TEST(MatchAt, StopsAtTheEndOfTheData) {
  const std::string noY(2000, 'a');
  const ByteCase cases[] = {
      {kJi.sjis, "\x8E", ENC_NONE, 0},            // a lead byte cut off
      {kJi.sjis, "\x8E", ENC_SJIS, 0},
      {kJi.sjis, "\xE5\xAD", ENC_UTF8, 0},        // a UTF-8 sequence cut off
      {kJi.sjis, "\xE5\xAD", ENC_NONE, 0},
      {"?", "\x8E", ENC_SJIS, S(1)},
      {"?", "\x8E", ENC_NONE, 1},
      {"?", "\xE5\xAD", ENC_UTF8, 0},
      {"?", "\xE5\xAD", ENC_NONE, S(2)},
      {"x?", "x", ENC_NONE, 0},
      {"x*y", "x" + noY, ENC_NONE, 0},            // the any-string never reads at end
      {"x*y", "x" + noY, ENC_UTF8, 0},
      {"x*y", "x\xE3\x81", ENC_UTF8, 0},
      {"x*y", "x\xE3\x81", ENC_NONE, 0},
      {"x*", "x\xE3\x81", ENC_UTF8, U(3)},        // the rest of the data, whatever it is
      {"x[0-9*]", "x123", ENC_NONE, 4},           // a repeat stops at end
      {"[" + kA.sjis + "-" + kN.sjis + "]", "\xE3\x81", ENC_UTF8, 0},
      {"[:alpha:]", "", ENC_NONE, 0},
      {"*", "", ENC_NONE, 0},
  };
  CheckByteCases(cases, std::size(cases));
}

TEST(MatchAt, EmptyPatternNeverMatches) {
  for (bool regex : {true, false}) {
    const CSearchPattern pattern = Compiled("", "", regex);
    for (EncodingState state : {ENC_NONE, ENC_SJIS, ENC_EUC, ENC_UTF8}) {
      EXPECT_EQ(MatchBytes(pattern, "abc", state), 0u);
      EXPECT_EQ(MatchBytes(pattern, "", state), 0u);
    }
  }
  const CSearchPattern pattern = Compiled("a");
  EXPECT_FALSE(pattern.MatchAt(nullptr, nullptr, ENC_NONE));
}

TEST(MatchAt, PatternsOffTakeEveryCharacterLiterally) {
  const ByteCase plain[] = {
      {"x*y", "x*y", ENC_NONE, 3},
      {"x*y", "xay", ENC_NONE, 0},
      {"?", "a", ENC_NONE, 0},
  };
  for (const ByteCase& c : plain) {
    EXPECT_EQ(MatchBytes(Compiled(c.search, "", false), c.data, c.state), c.expected) << c.search;
  }
}

// A match may be longer than an element's result word could carry (28 bits): the length is
// a size_t. A trailing any-string takes the rest without reading it, so only the first
// bytes of the mapping are touched and it costs no memory.
TEST(MatchAt, MatchLongerThanTheElementWordIsAMatch) {
  const std::size_t size = std::size_t{MATCH_LENGTH} + 3;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  char* data = static_cast<char*>(memory);
  data[0] = 'x';
  data[1] = 'x';
  const CSearchPattern pattern = Compiled("x*");
  EXPECT_EQ(pattern.MatchAt(data, data + size, ENC_NONE), (MatchResult{size, ENC_NONE}));
  EXPECT_EQ(pattern.MatchAt(data + 1, data + size, ENC_UTF8), (MatchResult{size - 1, ENC_UTF8}));
  munmap(memory, size);
}

TEST(Match, OneElementWithoutAnEncoding) {
  const CSearchPattern pattern = Compiled("a?*[ab][a-b][:alpha:]");
  const ExactBuffer buffer("a");
  const std::uint32_t expected[] = {0, 1, 1, 0, 0, 0};
  ASSERT_EQ(pattern.m_elements.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(pattern.m_elements[i].Match(buffer.begin(), buffer.end(), ENC_NONE), expected[i]) << i;
    EXPECT_EQ(pattern.m_elements[i].Match(buffer.end(), buffer.end(), ENC_NONE), 0u) << i;
    EXPECT_EQ(pattern.m_elements[i].Match(buffer.begin(), buffer.end(), ENC_SJIS), 1u) << i;
  }
}

}  // namespace
}  // namespace tarnel

namespace tarnel {
namespace {

using namespace testing_support;  // NOLINT: test helpers only

// Random search texts and data from bytes that matter (constructs, lead and trail bytes of
// all three encodings, F8-FF): whatever they are, a result never reaches past end, carries
// at most one encoding bit, and keeps the encoding that was passed in. Run under
// AddressSanitizer this also shows that nothing is read at or past end.
TEST(MatchAt, RandomInputKeepsTheResultWordSound) {
  const char alphabet[] = {'a', 'x', 'y', '0', '9', ':', '-', '?', '*', '[', ']', '\\', ' ', '\n',
                           '\x81', '\x82', '\x8E', '\x95', '\xA0', '\xA4', '\xB1', '\xC3', '\xE3', '\xEF',
                           '\x40', '\x5C', '\x5D', '\x7F', '\x80', '\x9F', '\xBF', '\xF0', '\xF8', '\xFF'};
  std::uint32_t seed = 2024;
  auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  };
  auto randomText = [&](std::size_t maxLength) {
    std::string s(next(static_cast<std::uint32_t>(maxLength) + 1), ' ');
    for (char& c : s) c = alphabet[next(sizeof alphabet)];
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    const CSearchPattern pattern = Compiled(randomText(4));
    const ExactBuffer data(randomText(12));
    for (EncodingState state : {ENC_NONE, ENC_SJIS, ENC_EUC, ENC_UTF8}) {
      for (const char* p = data.begin(); p < data.end(); ++p) {
        const MatchResult match = pattern.MatchAt(p, data.end(), state);
        ASSERT_LE(match.length, static_cast<std::size_t>(data.end() - p));
        const std::uint32_t result = Word(match);
        const std::uint32_t length = result & MATCH_LENGTH;
        const std::uint32_t bits = result & ~MATCH_LENGTH;
        ASSERT_TRUE(bits == 0 || bits == MATCH_SJIS || bits == MATCH_EUC || bits == MATCH_UTF8) << std::hex << result;
        if (length != 0 && state != ENC_NONE) {
          ASSERT_EQ(bits, BitOf(state)) << std::hex << result;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarnel
