// Checks the built tables against their stated content: entry counts, every deliberate
// difference from the JIS X 0213:2000 Shift_JIS mapping, the lowest-code rule for code
// points with several codes, and the round trip of the forward table through the reverse.
#include "text/code_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace tarnel {
namespace {

// CodePointOf gives this for a code without an entry. The forward table's values are signed, so
// expected code points are cast to std::int32_t before they are compared with it.
constexpr std::int32_t kNone = -1;
// SjisCodeOf gives this for a code point without a code. UnicodeToSjis puts 0x4581 in its place
// instead, so absence can only be tested through SjisCodeOf.
constexpr std::uint16_t kNoCode = 0xFFFF;

// A code from its bytes, lead byte first as tables list them.
constexpr unsigned Code(unsigned lead, unsigned trail) { return MakeCode(lead, trail); }

// Byte order, lead byte first: every single byte before every double-byte code.
constexpr unsigned OrderKey(unsigned code) { return code < 0x100 ? code : 0x10000 + SwapCode(code); }

// Inverts the forward table once into codesOf_, which the tests then only read. Comparing that map
// with the reverse table shows where the two directions differ.
class CodeTableContent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildCodeTables();
    // Rising code values are not byte order, because the trail byte is the high one: 87 90 is
    // 0x9087 and comes before 81 E0, which is 0xE081.
    for (unsigned code = 0; code < 0x10000; ++code) {
      if (GetCodeTables().CodePointOf(code) != kNone) {
        codesOf_[static_cast<std::uint32_t>(GetCodeTables().CodePointOf(code))].push_back(code);
      }
    }
  }
  // Code point -> every code that produces it, in increasing code value.
  static std::map<std::uint32_t, std::vector<unsigned>> codesOf_;

  // Compares by OrderKey, since the first element need not be the lowest in byte order. For U+2252
  // the list is 0x9087, 0xE081 with keys 0x18790 and 0x181E0, so 0xE081 wins. The list must not be
  // empty; entries of codesOf_ never are, as each is created by a push_back.
  static unsigned LowestCode(const std::vector<unsigned>& codes) {
    unsigned best = codes.front();
    for (unsigned c : codes) {
      if (OrderKey(c) < OrderKey(best)) best = c;
    }
    return best;
  }
};
std::map<std::uint32_t, std::vector<unsigned>> CodeTableContent::codesOf_;

TEST_F(CodeTableContent, HoldsTheStatedNumberOfEntries) {
  std::size_t forward = 0, reverse = 0;
  for (unsigned code = 0; code < 0x10000; ++code) forward += GetCodeTables().CodePointOf(code) != kNone;
  for (std::uint32_t cp = 0; cp < CODE_POINT_LIMIT; ++cp) reverse += GetCodeTables().SjisCodeOf(cp) != kNoCode;
  EXPECT_EQ(forward, 11413u);
  // Follows from the other counts: 11413 codes, less one for each of the 32 code points that have
  // two, plus the 7 reverse-only entries, make 11388.
  EXPECT_EQ(reverse, 11388u);
}

TEST_F(CodeTableContent, SingleBytes) {
  for (unsigned b = 0; b <= 0x80; ++b) EXPECT_EQ(GetCodeTables().CodePointOf(b), static_cast<std::int32_t>(b)) << b;
  // The half-width katakana run in step with their bytes: 0xB1 gives 0xFF61 + 0x10 = 0xFF71.
  for (unsigned b = 0xA1; b <= 0xDF; ++b) EXPECT_EQ(GetCodeTables().CodePointOf(b), static_cast<std::int32_t>(0xFF61 + b - 0xA1)) << b;
  // The four single bytes outside the ranges above go to private-use code points, so they too
  // survive a round trip.
  EXPECT_EQ(GetCodeTables().CodePointOf(0xA0), 0xF8F0);
  EXPECT_EQ(GetCodeTables().CodePointOf(0xFD), 0xF8F1);
  EXPECT_EQ(GetCodeTables().CodePointOf(0xFE), 0xF8F2);
  EXPECT_EQ(GetCodeTables().CodePointOf(0xFF), 0xF8F3);
  for (unsigned b = 0x81; b <= 0xFC; ++b) {
    // The range also spans the single bytes 0xA0 to 0xDF, which do have entries and must be passed
    // over.
    if (IsSjisLead(b)) {
      EXPECT_EQ(GetCodeTables().CodePointOf(b), kNone) << "lead byte alone " << std::hex << b;
    }
  }
  // Bytes 0x5C and 0x7E stand for U+005C and U+007E, which leaves the yen sign and the overline
  // without a code.
  EXPECT_EQ(GetCodeTables().SjisCodeOf(0xA5), kNoCode);
  EXPECT_EQ(GetCodeTables().SjisCodeOf(0x203E), kNoCode);
}

// Checks the forward direction only. Several of these codes are not the lowest for their code
// point: 87 90 gives U+2252, but U+2252 converts back to 81 E0.
TEST_F(CodeTableContent, ListedDifferencesFromTheStandard) {
  const struct {
    unsigned code;
    std::uint32_t cp;
  } cases[] = {
      // code page 932 values instead of the standard's
      {Code(0x81, 0x5C), 0x2015}, {Code(0x81, 0x5F), 0xFF3C}, {Code(0x81, 0x60), 0xFF5E},
      {Code(0x81, 0x61), 0x2225}, {Code(0x81, 0x7C), 0xFF0D}, {Code(0x81, 0x91), 0xFFE0},
      {Code(0x81, 0x92), 0xFFE1}, {Code(0x81, 0xCA), 0xFFE2},
      // code page 932 values where the standard has none
      {Code(0x87, 0x90), 0x2252}, {Code(0x87, 0x91), 0x2261}, {Code(0x87, 0x92), 0x222B},
      {Code(0x87, 0x94), 0x2211}, {Code(0x87, 0x95), 0x221A}, {Code(0x87, 0x96), 0x22A5},
      {Code(0x87, 0x97), 0x2220}, {Code(0x87, 0x9A), 0x2235}, {Code(0x87, 0x9B), 0x2229},
      {Code(0x87, 0x9C), 0x222A},
      {Code(0x81, 0xD4), 0xFF5F}, {Code(0x81, 0xD5), 0xFF60},
      {Code(0xFE, 0xFF), 0xFEFF},
      // base character without its combining character
      {Code(0x82, 0xF5), 0x304B}, {Code(0x82, 0xF6), 0x304D}, {Code(0x82, 0xF7), 0x304F},
      {Code(0x82, 0xF8), 0x3051}, {Code(0x82, 0xF9), 0x3053}, {Code(0x83, 0x97), 0x30AB},
      {Code(0x83, 0x98), 0x30AD}, {Code(0x83, 0x99), 0x30AF}, {Code(0x83, 0x9A), 0x30B1},
      {Code(0x83, 0x9B), 0x30B3}, {Code(0x83, 0x9C), 0x30BB}, {Code(0x83, 0x9D), 0x30C4},
      {Code(0x83, 0x9E), 0x30C8}, {Code(0x83, 0xF6), 0x31F7}, {Code(0x86, 0x63), 0x00E6},
      {Code(0x86, 0x67), 0x0254}, {Code(0x86, 0x69), 0x028C}, {Code(0x86, 0x6B), 0x0259},
      {Code(0x86, 0x6D), 0x025A}, {Code(0x86, 0x86), 0x02E5},
      // the 2000 edition's glyph
      {Code(0xFC, 0x5A), 0x9B1D},
      // ordinary entries on both sides of the plane boundary
      {Code(0x82, 0xA0), 0x3042}, {Code(0x88, 0x9F), 0x4E9C}, {Code(0x95, 0x5C), 0x8868},
      {Code(0xFC, 0xF4), 0x2A6B2}, {Code(0x87, 0xA0), 0x2000B},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetCodeTables().CodePointOf(c.code), static_cast<std::int32_t>(c.cp)) << std::hex << SwapCode(c.code);
  }
}

TEST_F(CodeTableContent, CodesWithoutEntries) {
  const unsigned noEntry[] = {
      // two code points in the standard
      Code(0x86, 0x68), Code(0x86, 0x6A), Code(0x86, 0x6C), Code(0x86, 0x6E), Code(0x86, 0x85),
      // supplementary-plane characters left out
      Code(0xF3, 0xBB), Code(0xF4, 0x62), Code(0xF4, 0xDD), Code(0xF7, 0x5D), Code(0xF9, 0x40),
      Code(0xF9, 0x41), Code(0xF9, 0x85), Code(0xF9, 0xA8), Code(0xFA, 0x9F), Code(0xFA, 0xCE),
      Code(0xFA, 0xE4), Code(0xFA, 0xF0),
      // added only in the 2004 edition
      Code(0x87, 0x9F), Code(0x88, 0x9E), Code(0x98, 0x73), Code(0x98, 0x9E), Code(0xEA, 0xA5),
      Code(0xEF, 0xF8), Code(0xEF, 0xF9), Code(0xEF, 0xFA), Code(0xEF, 0xFB), Code(0xEF, 0xFC),
  };
  // CodePointOf is asked because SjisToUnicode answers U+30FB for a code without an entry, which
  // would hide the absence.
  for (unsigned code : noEntry) {
    EXPECT_EQ(GetCodeTables().CodePointOf(code), kNone) << std::hex << SwapCode(code);
  }
  // Nor are the 2004 edition's ten characters anywhere in either table.
  for (std::uint32_t cp : {0x4FF1u, 0x525Du, 0x20B9Fu, 0x541Eu, 0x5653u, 0x59F8u, 0x5C5Bu, 0x5E77u,
                           0x7626u, 0x7E6Bu}) {
    EXPECT_EQ(codesOf_.count(cp), 0u) << std::hex << cp;
    // Needed besides the check of codesOf_, because the reverse table also holds code points that
    // no code produces.
    EXPECT_EQ(GetCodeTables().SjisCodeOf(cp), kNoCode) << std::hex << cp;
  }
}

TEST_F(CodeTableContent, SharedCodePointsConvertBackToTheirLowestCode) {
  std::size_t shared = 0;
  for (const auto& [cp, codes] : codesOf_) {
    if (codes.size() < 2) continue;
    ++shared;
    EXPECT_EQ(codes.size(), 2u) << std::hex << cp;
    EXPECT_EQ(GetCodeTables().SjisCodeOf(cp), LowestCode(codes)) << std::hex << cp;
  }
  // Fixes how many pairs the loop saw, so it cannot pass by finding none.
  EXPECT_EQ(shared, 32u);
  const struct {
    std::uint32_t cp;
    unsigned lowest;
    unsigned other;
  } examples[] = {
      {0x2252, Code(0x81, 0xE0), Code(0x87, 0x90)},
      {0x304B, Code(0x82, 0xA9), Code(0x82, 0xF5)},
      {0x007E, 0x7E, Code(0x81, 0xB0)},
      {0xFF0D, Code(0x81, 0x7C), Code(0x81, 0xAF)},
  };
  for (const auto& e : examples) {
    // The higher code must still decode to the shared code point; it is only never chosen on the
    // way back.
    EXPECT_EQ(GetCodeTables().CodePointOf(e.other), static_cast<std::int32_t>(e.cp));
    EXPECT_EQ(GetCodeTables().SjisCodeOf(e.cp), e.lowest) << std::hex << e.cp;
  }
}

// These convert one way: U+2014 becomes 81 5C, but 81 5C reads back as U+2015.
TEST_F(CodeTableContent, ReverseOnlyEntriesAreExactlyTheStandardsValues) {
  const std::map<std::uint32_t, unsigned> expected = {
      {0x00A2, Code(0x81, 0x91)}, {0x00A3, Code(0x81, 0x92)}, {0x00AC, Code(0x81, 0xCA)},
      {0x2014, Code(0x81, 0x5C)}, {0x2016, Code(0x81, 0x61)}, {0x2212, Code(0x81, 0x7C)},
      {0x301C, Code(0x81, 0x60)},
  };
  std::map<std::uint32_t, unsigned> reverseOnly;
  for (std::uint32_t cp = 0; cp < CODE_POINT_LIMIT; ++cp) {
    // Uses count because operator[] would insert an empty list into the shared map, and LowestCode
    // would then read its missing first element.
    if (GetCodeTables().SjisCodeOf(cp) != kNoCode && codesOf_.count(cp) == 0) reverseOnly[cp] = GetCodeTables().SjisCodeOf(cp);
  }
  // Comparing whole maps catches an extra entry as well as a missing or changed one.
  EXPECT_EQ(reverseOnly, expected);
}

TEST_F(CodeTableContent, EveryForwardEntryComesBackThroughTheReverseTable) {
  for (const auto& [cp, codes] : codesOf_) {
    const unsigned lowest = LowestCode(codes);
    // Ends the test at a code point beyond the range the reverse table is walked over elsewhere,
    // before it is looked up.
    ASSERT_LT(cp, CODE_POINT_LIMIT);
    EXPECT_EQ(GetCodeTables().SjisCodeOf(cp), lowest) << std::hex << cp;
    EXPECT_EQ(UnicodeToSjis(cp), lowest) << std::hex << cp;
    // Holds for every code point because the trip starts from the lowest code; the other code of a
    // pair would come back as the lowest one.
    EXPECT_EQ(SjisToUnicode(lowest), cp) << std::hex << cp;
    // The same through UTF-8.
    EXPECT_EQ(Utf8ToSjis(SjisToUtf8(lowest)), lowest) << std::hex << cp;
  }
}

}  // namespace
}  // namespace tarnel
