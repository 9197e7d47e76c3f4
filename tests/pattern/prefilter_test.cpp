// The first bytes and the required literal of a pattern may only ever rule out positions
// where the plain walk finds no match: checked on seeded random patterns and data in every
// encoding state, and on the edges (the literal at the very end, in the middle of a match,
// a reach that ends just before it).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pattern/literal_prefilter.h"
#include "pattern/required_literal.h"
#include "pattern/search_pattern.h"
#include "pattern_test_support.h"
#include "reference_matcher.h"

namespace tarnel {
namespace {

using namespace testing_support;  // NOLINT: test helpers only

constexpr EncodingState kStates[] = {ENC_NONE, ENC_SJIS, ENC_EUC, ENC_UTF8};

class Random {
 public:
  explicit Random(std::uint32_t seed) : m_seed(seed) {}
  std::uint32_t Next(std::uint32_t bound) {
    m_seed = m_seed * 1664525u + 1013904223u;
    return (m_seed >> 8) % bound;
  }

 private:
  std::uint32_t m_seed;
};

// Pattern pieces: literals of every width (ASCII, あ, 表 with its trail byte "\", half-width
// ｱ, 〜 which two code points share, ˘ which JIS X 0212 holds too), sets, ranges, classes,
// repeats and any-strings.
const char* const kPieces[] = {"*", "?", "[x*]", "[xy]", "[x-z*]", "[:alpha:]", "[:digit:*]", "[0-9*]",
                               "x", "y", "z", "ab", "\x82\xA0", "\x95\x5C", "\xB1", "\x81\x60", "\x85\xA0",
                               "[\x82\xA0-\x83\x41*]", "[\x82\xA0\x95\x5C]", "\\*", "\\["};
// Data pieces: the same characters in all three encodings, the other code point of 〜,
// overlong and cut-off UTF-8, stray lead bytes.
const char* const kData[] = {"x", "y", "z", "a", "b", "ab", "0", "7", "*", "\n",
                             "\x82\xA0", "\xA4\xA2", "\xE3\x81\x82",  // あ
                             "\x95\x5C", "\xC9\xBD", "\xE8\xA1\xA8",  // 表
                             "\xB1", "\x8E\xB1", "\xEF\xBD\xB1",      // ｱ
                             "\x81\x60", "\xA1\xC1", "\xE3\x80\x9C", "\xEF\xBD\x9E",  // 〜 and ～
                             "\x85\xA0", "\xAA\xA2", "\x8F\xA2\xAF", "\xCB\x98",    // ˘, EUC-JP twice
                             "\xC1\xB8", "\xE0\x81\xB8", "\xE3\x81", "\x82", "\xE8", "\x83\x41"};

std::string RandomFrom(Random& random, const char* const* pieces, std::size_t count, std::uint32_t most) {
  std::string out;
  const std::uint32_t n = random.Next(most + 1);
  for (std::uint32_t i = 0; i < n; ++i) out += pieces[random.Next(static_cast<std::uint32_t>(count))];
  return out;
}

// Neither the first bytes nor the prefilter ever rule out a position where the plain walk
// matches; and where the prefilter says that nothing matches from a position on, nothing
// does. The calls run in the engine's order (forward through one buffer) and, for the
// same buffer, after it was reset.
TEST(Prefilter, NeverRulesOutAMatchOnRandomInput) {
  Random random(20261217);
  for (int round = 0; round < 3000; ++round) {
    const std::string search = RandomFrom(random, kPieces, std::size(kPieces), 4) + kPieces[random.Next(std::size(kPieces))];
    const CSearchPattern pattern = Compiled(search);
    const std::array<bool, 256> first = MatchFirstBytes(pattern);
    CLiteralPrefilter prefilter;
    CLiteralPrefilter::Finds finds;
    const bool added = prefilter.Add(&pattern);
    const ExactBuffer data(RandomFrom(random, kData, std::size(kData), 24));
    const std::size_t size = static_cast<std::size_t>(data.end() - data.begin());
    for (const EncodingState state : kStates) {
      finds.Reset();
      bool noneAfter = false;
      for (std::size_t at = 0; at < size; ++at) {
        const char* p = data.begin() + at;
        const MatchResult expected = ReferenceMatchAt(pattern, p, data.end(), state);
        if (added && !noneAfter) noneAfter = prefilter.NoneMatchesFrom(finds, p, data.end(), state);
        if (!expected) continue;
        const std::string where = "search \"" + search + "\" at " + std::to_string(at) + " state " +
                                  std::to_string(static_cast<int>(state));
        EXPECT_TRUE(first[static_cast<unsigned char>(*p)]) << where;
        EXPECT_TRUE(prefilter.MayMatchAt(finds, &pattern, p, data.end(), state)) << where;
        EXPECT_FALSE(noneAfter) << where;
      }
    }
  }
}

// Cases at the edges of the literal's search: the verdict at each position must agree with
// the plain walk wherever the walk matches, and rule out the positions listed.
TEST(Prefilter, EdgesOfTheLiteralsReach) {
  struct Case {
    const char* name;
    std::string search;
    std::string data;
    EncodingState state;
    std::vector<std::size_t> ruledOut;  // positions the prefilter must pass over
  };
  const Case cases[] = {
      // The literal is the buffer's last byte: every "a" before it matches up to it.
      {"LiteralAtBufferEnd", "a*z", "aaaz", ENC_NONE, {}},
      // Two bytes of a three-byte literal at the end: no room for it.
      {"LiteralCutByEnd", "a*bar", "aaaba", ENC_NONE, {0, 1, 2}},
      // The literal sits in the middle of the match, the match goes on after it.
      {"LiteralInTheMiddle", "x*bar*y", "xxbarzzy", ENC_NONE, {}},
      // After the last "bar" nothing can match any more.
      {"AfterTheLastLiteral", "x*bar", "xbarxx", ENC_NONE, {4, 5}},
      // A bounded reach: "?" is one character of at most four bytes, so "bc" must begin
      // within five bytes of the start.
      {"BoundedReach", "a?bc", "a" "\xE3\x81\x82" "bc" "aaaaaaabc", ENC_UTF8, {5, 6, 7}},
      // Shift_JIS 表 is found by its bytes only in a Shift_JIS reading, not in UTF-8's.
      {"SjisLiteralInUtf8Reading", "[0-9*]\x95\x5C", "12\x95\x5C", ENC_UTF8, {0, 1}},
      {"SjisLiteralInSjisReading", "[0-9*]\x95\x5C", "12\x95\x5C", ENC_SJIS, {}},
      // The other code point of 〜 (U+FF5E) is the same character in UTF-8.
      {"SharedCodePoint", "[0-9*]\x81\x60", "1\xEF\xBD\x9E", ENC_UTF8, {}},
      {"SharedCodePointUnknownState", "[0-9*]\x81\x60", "1\xEF\xBD\x9E", ENC_NONE, {}},
      // The EUC-JP form read with no state known.
      {"EucFormUnknownState", "[0-9*]\x82\xA0", "12\xA4\xA2", ENC_NONE, {}},
      // A JIS X 0213 plane 2 character (Shift_JIS F0 40) is a three-byte code in EUC-JP.
      {"EucThreeByteCode", "[0-9*]\xF0\x40", "12\x8F\xA1\xA1", ENC_EUC, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CSearchPattern pattern = Compiled(c.search);
    CLiteralPrefilter prefilter;
    CLiteralPrefilter::Finds finds;
    ASSERT_TRUE(prefilter.Add(&pattern));
    const ExactBuffer data(c.data);
    for (std::size_t at = 0; at < c.data.size(); ++at) {
      const char* p = data.begin() + at;
      const bool may = prefilter.MayMatchAt(finds, &pattern, p, data.end(), c.state);
      if (ReferenceMatchAt(pattern, p, data.end(), c.state)) {
        EXPECT_TRUE(may) << "at " << at;
      }
      const bool listed = std::find(c.ruledOut.begin(), c.ruledOut.end(), at) != c.ruledOut.end();
      if (listed) {
        EXPECT_FALSE(may) << "at " << at;
      }
    }
  }
}

// What a pattern requires: only a literal other than its first character counts, and a
// plain text needs none.
TEST(Prefilter, RequiredLiteralOfAPattern) {
  struct Case {
    const char* search;
    RequiredLiteral::Kind kind;
    std::string text;
    std::size_t minOffset;
    std::size_t maxOffset;
  };
  constexpr std::size_t kAny = RequiredLiteral::UNBOUNDED;
  const Case cases[] = {
      {"foo*bar", RequiredLiteral::Kind::Ascii, "bar", 3, kAny},
      {"a*z", RequiredLiteral::Kind::Ascii, "z", 1, kAny},
      {"[a*]z", RequiredLiteral::Kind::Ascii, "z", 1, kAny},
      {"a?bc", RequiredLiteral::Kind::Ascii, "bc", 2, 5},
      {"[0-9*]\x94\x4E", RequiredLiteral::Kind::Element, "", 1, kAny},  // 年
      {"x*\x82\xA0y*abc", RequiredLiteral::Kind::Ascii, "abc", 3, kAny},
      {"[0-9*]x", RequiredLiteral::Kind::Ascii, "x", 1, kAny},
      {"foo*", RequiredLiteral::Kind::None, "", 0, 0},
      {"[0-9*]", RequiredLiteral::Kind::None, "", 0, 0},
  };
  for (const Case& c : cases) {
    const RequiredLiteral literal = FindRequiredLiteral(Compiled(c.search));
    EXPECT_EQ(literal.kind, c.kind) << c.search;
    if (literal.kind == RequiredLiteral::Kind::None) continue;
    EXPECT_EQ(literal.text, c.text) << c.search;
    EXPECT_EQ(literal.minOffset, c.minOffset) << c.search;
    EXPECT_EQ(literal.maxOffset, c.maxOffset) << c.search;
  }
}

// The first bytes leave out what cannot begin a match, so that a search can pass over it.
TEST(Prefilter, FirstBytesLeaveOutWhatCannotBegin) {
  struct Case {
    const char* search;
    std::vector<unsigned> in;
    std::vector<unsigned> out;
  };
  const Case cases[] = {
      {"[0-9*]\x94\x4E", {'0', '9'}, {'a', 0x82, 0xE3, 0xA4, 0x94}},
      {"[:alpha:]*\x82\xCC", {'a', 'Z'}, {'0', 0x82, 0xE3, 0xC3}},
      // あ in Shift_JIS, EUC-JP and UTF-8, and nothing ASCII.
      {"[\x82\xA0*]z", {0x82, 0xA4, 0xE3}, {'a', 'z', 0x83}},
      // Shift_JIS F0 40, EUC-JP 8F A1 A1.
      {"[\xF0\x40*]z", {0xF0, 0x8F}, {'a', 'z'}},
      {"?x", {'a', 0x82, 0xFF}, {}},
      {"*x", {'a', 0x00}, {}},
  };
  for (const Case& c : cases) {
    const std::array<bool, 256> first = MatchFirstBytes(Compiled(c.search));
    for (unsigned b : c.in) EXPECT_TRUE(first[b]) << c.search << " byte " << b;
    for (unsigned b : c.out) EXPECT_FALSE(first[b]) << c.search << " byte " << b;
  }
}

}  // namespace
}  // namespace tarnel
