/*
 * Checks the Shift_JIS and EUC-JP converters together with the width, kana and letter-case
 * mappings that work on Shift_JIS codes. Characters are passed as integers whose lowest byte comes
 * first in the text, so expected values are spelled as byte lists and compared as numbers. Table
 * tests pin chosen codes and the inputs that must pass through unchanged, while loops over whole
 * ranges send codes there and back to expose lost or merged ones. String tests also check the
 * returned length, the terminator and where the read pointer stops.
 */
#include "text/conversions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tarnel {
namespace {

// A code or unit from its bytes in text order.
constexpr CharUnit U(std::initializer_list<unsigned> bytes) {
  // The first byte lands in the lowest eight bits: {0x82, 0xA0} gives 0xA082. Four bytes, as in a
  // full-width base plus a full-width mark, fill 32 bits, so a longer list would not fit a 32-bit
  // unit.
  CharUnit u = 0;
  int shift = 0;
  for (unsigned b : bytes) {
    u |= (b & 0xFF) << shift;
    shift += 8;
  }
  return u;
}

// A zero in the list would be kept in the string, but readers given c_str() would stop at it.
std::string Bytes(std::initializer_list<unsigned> bytes) {
  std::string s;
  for (unsigned b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

struct MapCase {
  CharUnit in;
  CharUnit out;
};

// For 82 A0 the lead gives row (82 - 81) * 2 + A1 = A3, a trail of 9F or more moves it to A4, and
// the trail gains 2, giving A2. A lone 82 acts as if its trail were 0: row A3, then 0 + 61. In the
// F0 and FC cases the first byte only loses its top bit and the trail stays.
TEST(SjisToEuc, ConvertsByArithmetic) {
  const MapCase cases[] = {
      {U({0x82, 0xA0}), U({0xA4, 0xA2})},  // あ
      {U({0x81, 0x40}), U({0xA1, 0xA1})},
      {U({0x88, 0x9F}), U({0xB0, 0xA1})},  // 亜
      {U({0xE0, 0x40}), U({0xDF, 0xA1})},
      {U({0xEF, 0xFC}), U({0xFE, 0xFE})},
      {U({0x81, 0x80}), U({0xA1, 0xE0})},  // trail bytes above 7F skip one
      {0xB1, U({0x8E, 0xB1})},             // ｱ
      {CODE_CRLF, 0x0A},
      {0x0D, 0x0D},
      {0x41, 0x41},
      {0x80, 0x80},
      {0xA0, 0xA0},
      {0xFD, 0xFD},
      {0x82, U({0xA3, 0x61})},             // lead byte alone
      {U({0x82, 0x0A}), U({0xA3, 0x61})},  // lead byte before a non-trail byte: first byte alone
      {U({0xF0, 0x40}), U({0x70, 0x40})},
      {U({0xFC, 0xFC}), U({0x7C, 0xFC})},
      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SjisToEuc(c.in), c.out) << std::hex << c.in;
}

// In reverse, A4 A2 is (A4 - A1) / 2 = 1 above 81, and the odd remainder selects the upper trail
// half, A2 - 2 = A0. For 90 the difference is -17, which divides to -8 and gives 79; rounding down
// would give 78.
TEST(EucToSjis, ConvertsByArithmetic) {
  const MapCase cases[] = {
      {U({0xA4, 0xA2}), U({0x82, 0xA0})},
      {U({0xA1, 0xA1}), U({0x81, 0x40})},
      {U({0xFE, 0xFE}), U({0xEF, 0xFC})},
      {U({0x8E, 0xB1}), 0xB1},
      {0x0A, CODE_CRLF},
      {0x0D, 0x0D},
      {0x8E, 0x8E},
      {0xA1, 0xA1},
      {U({0x90, 0xA1}), U({0x79, 0x9F})},  // rows 90-9F divide toward zero
      {U({0xA4, 0x41}), 0xA4},             // not a trail byte: first byte alone
      {U({0x8F, 0xA2}), 0x8F},             // 8F is not a lead byte
      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(EucToSjis(c.in), c.out) << std::hex << c.in;
}

TEST(SjisToEuc, EucToSjisUndoesItForEveryPlaneOneCode) {
  for (unsigned lead = 0x81; lead <= 0xEF; ++lead) {
    // A0 to DF never lead a pair, so the loop jumps over them; E0 itself is still tested in this
    // same pass.
    if (lead == 0xA0) lead = 0xE0;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      // 7F is no trail byte, so such a pair would be converted as its first byte alone and could
      // not come back.
      if (trail == 0x7F) continue;
      const CharCode code = MakeCode(lead, trail);
      // An assertion stops at the first mismatch instead of reporting up to 47 * 188 = 8836 codes.
      ASSERT_EQ(EucToSjis(SjisToEuc(code)), code) << std::hex << code;
    }
  }
  for (unsigned b = 0x01; b <= 0xDF; ++b) {
    if (b == 0x0A || IsSjisLead(b)) continue;  // LF turns into CR LF; lead bytes alone map on
    // Half-width katakana grow to two bytes on the way out, B1 to 8E B1, and must shrink to one
    // again.
    EXPECT_EQ(EucToSjis(SjisToEuc(b)), b) << std::hex << b;
  }
}

// Only a CR directly before an LF is dropped, so 0D 0D 0A keeps its first CR. The string form also
// differs from the single-code one: F0 40 becomes 8F A1 A1 here but 70 40 in SjisToEuc.
TEST(SjisToEucString, JoinsCrLfAndCounts) {
  const struct {
    std::string sjis;
    std::string euc;
  } cases[] = {
      {Bytes({0x61, 0x0D, 0x0A, 0x82, 0xA0}), Bytes({0x61, 0x0A, 0xA4, 0xA2})},
      {"", ""},
      {Bytes({0x0D}), Bytes({0x0D})},                       // CR at the end
      {Bytes({0x0D, 0x0D, 0x0A}), Bytes({0x0D, 0x0A})},
      {Bytes({0x41, 0x82}), Bytes({0x41, 0xA3, 0x61})},     // lone lead byte at the end
      {Bytes({0xB1, 0xF0, 0x40}), Bytes({0x8E, 0xB1, 0x8F, 0xA1, 0xA1})},  // plane 2 in three bytes
  };
  for (const auto& c : cases) {
    // With no destination the call only counts; the length leaves out the terminator.
    EXPECT_EQ(SjisToEucString(nullptr, c.sjis.c_str()), c.euc.size());
    // Room for the text, its terminator and one guard byte. No expected text contains 7F, so a
    // guard that still holds it shows that nothing was written past the terminator.
    std::vector<char> out(c.euc.size() + 2, '\x7F');
    EXPECT_EQ(SjisToEucString(out.data(), c.sjis.c_str()), c.euc.size());
    EXPECT_EQ(std::string(out.data()), c.euc);
    EXPECT_EQ(out[c.euc.size() + 1], '\x7F');
  }
  // A null source counts as an empty text.
  EXPECT_EQ(SjisToEucString(nullptr, nullptr), 0u);
}

TEST(WidthAscii, ListedPairs) {
  const MapCase cases[] = {
      {' ', U({0x81, 0x40})},  {'"', U({0x81, 0x68})}, {'\'', U({0x81, 0x66})},
      {'\\', U({0x81, 0x8F})}, {'~', U({0x81, 0x60})}, {'-', U({0x81, 0x7C})},
      {'`', U({0x81, 0x65})},  {'@', U({0x81, 0x97})}, {'|', U({0x81, 0x62})},
      {'0', U({0x82, 0x4F})},  {'9', U({0x82, 0x58})}, {'A', U({0x82, 0x60})},
      {'Z', U({0x82, 0x79})},  {'a', U({0x82, 0x81})}, {'z', U({0x82, 0x9A})},
      {'}', U({0x81, 0x70})},  {'/', U({0x81, 0x5E})}, {'_', U({0x81, 0x51})},
  };
  // One table serves both directions, so each listed pair must be exact inverses.
  for (const auto& c : cases) {
    EXPECT_EQ(HanToZenAscii(c.in), c.out) << char(c.in);
    EXPECT_EQ(ZenToHanAscii(c.out), c.in) << char(c.in);
  }
}

TEST(WidthAscii, IsOneToOneAndLeavesTheRestAlone) {
  std::set<CharUnit> zen;
  for (CharUnit a = 0x20; a <= 0x7E; ++a) {
    const CharUnit z = HanToZenAscii(a);
    // A value above FF has a second byte, which tells a full-width code from an ASCII one left as
    // it was.
    EXPECT_GT(z, 0xFFu) << a;
    zen.insert(z);
    EXPECT_EQ(ZenToHanAscii(z), a) << a;
  }
  // 20 to 7E is 95 characters; a smaller set would mean that two of them share a full-width code.
  EXPECT_EQ(zen.size(), 95u);
  // The backslash byte pairs with 81 8F, so 81 5F has no partner and stays. 82 60 DE begins with
  // the bytes of a full-width A, and would change if only the low two bytes were looked at.
  const CharUnit untouched[] = {
      0x1F, 0x7F, 0x0D, U({0x81, 0x5F}) /* ＼ */, U({0x82, 0xA0}), U({0x82, 0x60, 0xDE}), 0xB1,
      CODE_CRLF, U({0x83, 0x60})};
  for (CharUnit c : untouched) {
    EXPECT_EQ(ZenToHanAscii(c), c) << std::hex << c;
    EXPECT_EQ(HanToZenAscii(c), c) << std::hex << c;
  }
}

// A unit may hold a base and its sound mark, each half- or full-width, and the two join into one
// code when a composed form exists. Otherwise the whole unit comes back untouched, as B6 DF does,
// rather than being converted in halves.
TEST(KanaToZen, MapsHalfWidthKatakana) {
  const MapCase cases[] = {
      {U({0xB6, 0xDE}), U({0x83, 0x4B})},              // ｶﾞ → ガ
      {U({0xCA, 0xDF}), U({0x83, 0x70})},              // ﾊﾟ → パ
      {U({0xCE, 0xDF}), U({0x83, 0x7C})},              // ﾎﾟ → ポ
      {U({0xB3, 0xDE}), U({0x83, 0x94})},              // ｳﾞ → ヴ
      {U({0xC2, 0xDE}), U({0x83, 0x64})},              // ﾂﾞ → ヅ
      {U({0xB6, 0x81, 0x4A}), U({0x83, 0x4B})},        // ｶ゛ → ガ
      {U({0xCB, 0x81, 0x4B}), U({0x83, 0x73})},        // ﾋ゜ → ピ
      {U({0x83, 0x45, 0x81, 0x4A}), U({0x83, 0x94})},  // ウ゛ → ヴ
      {U({0x83, 0x4A, 0xDE}), U({0x83, 0x4B})},        // カﾞ → ガ
      {U({0x83, 0x7A, 0x81, 0x4B}), U({0x83, 0x7C})},  // ホ゜ → ポ
      {U({0xB6, 0xDF}), U({0xB6, 0xDF})},              // ｶﾟ unchanged
      {U({0x83, 0x4A, 0x81, 0x4B}), U({0x83, 0x4A, 0x81, 0x4B})},  // カ゜ unchanged
      {U({0x83, 0x69, 0x81, 0x4A}), U({0x83, 0x69, 0x81, 0x4A})},  // ナ゛ unchanged
      {0xDE, U({0x81, 0x4A})},                          // ﾞ alone
      {0xDF, U({0x81, 0x4B})},
      {0xA0, U({0x81, 0x40})},
      {0xA1, U({0x81, 0x42})},
      {0xA6, U({0x83, 0x92})},                          // ｦ
      {0xAF, U({0x83, 0x62})},                          // ｯ
      {0xB0, U({0x81, 0x5B})},                          // ｰ
      {0xC5, U({0x83, 0x69})},                          // ﾅ
      {0xDD, U({0x83, 0x93})},                          // ﾝ
      {U({0x83, 0x41}), U({0x83, 0x41})},               // ア unchanged
      {0x20, 0x20},
      {0x41, 0x41},
      {CODE_CRLF, CODE_CRLF},
  };
  for (const auto& c : cases) EXPECT_EQ(KanaToZen(c.in), c.out) << std::hex << c.in;
}

// Composed kana split into base and mark, so 83 4B becomes the two-byte unit B6 DE. Mixed-width
// pairs reach the same form, and kana with no half-width shape, such as 83 95, stay.
TEST(KanaToHan, MapsFullWidthKatakana) {
  const MapCase cases[] = {
      {U({0x83, 0x4B}), U({0xB6, 0xDE})},              // ガ
      {U({0x83, 0x4F}), U({0xB8, 0xDE})},              // グ
      {U({0x83, 0x53}), U({0xBA, 0xDE})},              // ゴ
      {U({0x83, 0x63}), 0xC2},                         // ツ
      {U({0x83, 0x64}), U({0xC2, 0xDE})},              // ヅ
      {U({0x83, 0x68}), U({0xC4, 0xDE})},              // ド
      {U({0x83, 0x94}), U({0xB3, 0xDE})},              // ヴ
      {U({0x83, 0x70}), U({0xCA, 0xDF})},              // パ
      {U({0x83, 0x7B}), U({0xCE, 0xDE})},              // ボ
      {U({0x83, 0x62}), 0xAF},                         // ッ
      {U({0x83, 0x95}), U({0x83, 0x95})},              // ヵ unchanged
      {U({0x83, 0x8E}), U({0x83, 0x8E})},              // ヮ unchanged
      {U({0x81, 0x41}), 0xA4},                         // 、
      {U({0x81, 0x5B}), 0xB0},                         // ー
      {U({0x81, 0x4A}), 0xDE},                         // ゛
      {U({0x81, 0x40}), 0x20},                         // ideographic space
      {U({0x83, 0x4A, 0x81, 0x4A}), U({0xB6, 0xDE})},  // カ゛ (one unit)
      {U({0x83, 0x45, 0x81, 0x4A}), U({0xB3, 0xDE})},  // ウ゛
      {U({0x83, 0x6E, 0xDF}), U({0xCA, 0xDF})},        // ハﾟ
      {U({0xB6, 0x81, 0x4A}), U({0xB6, 0xDE})},        // ｶ゛
      {U({0xCA, 0x81, 0x4B}), U({0xCA, 0xDF})},        // ﾊ゜
      {U({0x83, 0x69, 0x81, 0x4A}), U({0x83, 0x69, 0x81, 0x4A})},  // ナ゛ unchanged
      {U({0x83, 0x4A, 0xDF}), U({0x83, 0x4A, 0xDF})},  // カﾟ unchanged
      {U({0xB8, 0xDE}), U({0xB8, 0xDE})},              // ｸﾞ unchanged
      {0xB1, 0xB1},
      {0xA0, 0xA0},
      {U({0x82, 0xA0}), U({0x82, 0xA0})},              // あ
      {U({0x82, 0x60}), U({0x82, 0x60})},              // Ａ
  };
  for (const auto& c : cases) EXPECT_EQ(KanaToHan(c.in), c.out) << std::hex << c.in;
}

TEST(Kana, EveryHalfWidthKatakanaComesBack) {
  // The range starts at A1 because A0 does not survive: it widens to 81 40, which narrows to 20.
  for (CharUnit b = 0xA1; b <= 0xDF; ++b) {
    const CharUnit zen = KanaToZen(b);
    EXPECT_GT(zen, 0xFFu) << std::hex << b;
    EXPECT_EQ(KanaToHan(zen), b) << std::hex << b;
  }
  // B3 stands apart; the others include both ends of the runs B6 to C4 and CA to CE.
  for (CharUnit base : {0xB3u, 0xB6u, 0xBFu, 0xC4u, 0xCAu, 0xCEu}) {
    // The mark follows the base in the text, so it goes in the second byte: B6 gives 0xDEB6.
    const CharUnit voiced = base | (0xDE << 8);
    EXPECT_EQ(KanaToHan(KanaToZen(voiced)), voiced) << std::hex << base;
  }
}

// Each read returns one unit and moves the pointer past all the bytes it took, which may be four
// for a full-width base and mark. C5 takes no mark, so C5 DE must come out as two units.
TEST(ReadKana, WalksUnitsToTheEnd) {
  const struct {
    std::string text;
    std::vector<CharUnit> han;
    std::vector<CharUnit> zen;
  } cases[] = {
      {Bytes({0xB6, 0xDE, 0x83, 0x4B}), {U({0xB6, 0xDE}), U({0xB6, 0xDE})},
       {U({0x83, 0x4B}), U({0x83, 0x4B})}},
      {Bytes({0x83, 0x4A, 0x81, 0x4A, 0x41}), {U({0xB6, 0xDE}), 0x41}, {U({0x83, 0x4B}), 0x41}},
      {Bytes({0xB6}), {0xB6}, {U({0x83, 0x4A})}},                      // base at the end
      {Bytes({0x83, 0x4A}), {0xB6}, {U({0x83, 0x4A})}},            // full-width base at the end
      {Bytes({0x41, 0x82}), {0x41, 0x82}, {0x41, 0x82}},               // lone lead byte at the end
      {Bytes({0xC5, 0xDE}), {0xC5, 0xDE}, {U({0x83, 0x69}), U({0x81, 0x4A})}},  // ﾅ takes no mark
  };
  for (const auto& c : cases) {
    for (bool toHan : {true, false}) {
      const std::vector<CharUnit>& expected = toHan ? c.han : c.zen;
      std::vector<CharUnit> got;
      // The loop below allows one unit more than expected, so a reader that fails to advance or
      // splits too much ends in a failed comparison and not in an endless loop.
      const char* p = c.text.c_str();
      while (*p != 0 && got.size() <= expected.size()) got.push_back(toHan ? ReadKanaToHan(p) : ReadKanaToZen(p));
      EXPECT_EQ(got, expected) << (toHan ? "han " : "zen ") << c.text.size();
      // Equal units are not enough: a lone lead byte at the end must not carry the pointer over
      // the terminator.
      EXPECT_EQ(p, c.text.c_str() + c.text.size());
    }
  }
}

// The cases differ by 21 in the trail byte, 82 60 to 82 81 and 82 79 to 82 9A. 82 7A lies just
// past the capitals and must stay, as must Greek 83 9F and plain ASCII letters.
TEST(FullWidthCase, OnlyLatinLetters) {
  const struct {
    CharUnit in;
    CharUnit lower;
    CharUnit upper;
  } cases[] = {
      {U({0x82, 0x70}), U({0x82, 0x91}), U({0x82, 0x70})},  // Ｑ
      {U({0x82, 0x60}), U({0x82, 0x81}), U({0x82, 0x60})},  // Ａ
      {U({0x82, 0x79}), U({0x82, 0x9A}), U({0x82, 0x79})},  // Ｚ
      {U({0x82, 0x81}), U({0x82, 0x81}), U({0x82, 0x60})},  // ａ
      {U({0x82, 0x9A}), U({0x82, 0x9A}), U({0x82, 0x79})},  // ｚ
      {U({0x83, 0x9F}), U({0x83, 0x9F}), U({0x83, 0x9F})},  // Α
      {U({0x82, 0x7A}), U({0x82, 0x7A}), U({0x82, 0x7A})},
      {U({0x82, 0x60, 0xDE}), U({0x82, 0x60, 0xDE}), U({0x82, 0x60, 0xDE})},  // wider unit
      {'A', 'A', 'A'},
      {'a', 'a', 'a'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToLowerFullWidth(c.in), c.lower) << std::hex << c.in;
    EXPECT_EQ(ToUpperFullWidth(c.in), c.upper) << std::hex << c.in;
  }
}

}  // namespace
}  // namespace tarnel
