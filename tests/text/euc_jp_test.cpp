// EUC-JP characters of three bytes (JIS X 0213 plane 2 and JIS X 0212) against what Python's
// codecs make of every such code (euc_three_byte_cases.inc, tools/gen_euc_test_cases.py).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/code_tables.h"
#include "text/conversions.h"

namespace tarnel {
namespace {

struct ThreeByteCase {
  std::uint16_t rowCell;  // the bytes after 8F
  std::uint16_t sjis;     // lead byte high; 0 where the character has no Shift_JIS X 0213 code
  std::uint32_t codePoint;
  int plane2;
};

constexpr ThreeByteCase kCases[] = {
#include "tests/text/euc_three_byte_cases.inc"
};

std::string EucBytes(const ThreeByteCase& c) {
  return std::string{'\x8F', static_cast<char>(c.rowCell >> 8), static_cast<char>(c.rowCell & 0xFF), '\0'};
}

// The program's packing of a code whose lead byte is high.
CharCode Packed(std::uint16_t leadHigh) { return SwapCode(leadHigh); }

TEST(EucJpThreeByteCodes, PlaneTwoConvertsBothWaysAsPythonsCodecs) {
  BuildCodeTables();
  int plane2 = 0;
  for (const ThreeByteCase& c : kCases) {
    if (c.plane2 == 0) continue;
    ++plane2;
    const std::string euc = EucBytes(c);
    const EucJpChar read = ReadEucJpChar(euc.data());
    ASSERT_TRUE(read.mapped) << std::hex << c.rowCell;
    EXPECT_EQ(read.length, 3u);
    EXPECT_EQ(read.sjis, Packed(c.sjis)) << std::hex << c.rowCell;
    const CharUnit back = SjisToEucJp(Packed(c.sjis));
    EXPECT_EQ(back, 0x8Fu | (static_cast<CharUnit>(c.rowCell >> 8) << 8) | (static_cast<CharUnit>(c.rowCell & 0xFF) << 16))
        << std::hex << c.sjis;
  }
  EXPECT_EQ(plane2, 2436);
}

TEST(EucJpThreeByteCodes, JisX0212GoesThroughItsCodePoint) {
  BuildCodeTables();
  int withCode = 0, without = 0;
  for (const ThreeByteCase& c : kCases) {
    if (c.plane2 != 0) continue;
    EXPECT_EQ(JisX0212ToUnicode(c.rowCell), c.codePoint) << std::hex << c.rowCell;
    const std::string euc = EucBytes(c);
    const EucJpChar read = ReadEucJpChar(euc.data());
    EXPECT_EQ(read.length, 3u);
    if (c.codePoint < 0x80) {
      // The program's single bytes are ASCII (the codec's 7E is the overline): ~ is 7E.
      ++withCode;
      EXPECT_EQ(read.sjis, c.codePoint) << std::hex << c.rowCell;
    } else if (c.sjis != 0) {
      ++withCode;
      EXPECT_TRUE(read.mapped) << std::hex << c.rowCell;
      EXPECT_EQ(read.sjis, Packed(c.sjis)) << std::hex << c.rowCell;
    } else {
      ++without;
      EXPECT_FALSE(read.mapped) << std::hex << c.rowCell;
      EXPECT_EQ(read.sjis, SUBSTITUTE_SJIS);
    }
  }
  EXPECT_EQ(withCode + without, 6067);
  EXPECT_EQ(without, 3161);
}

struct ReadCase {
  std::string bytes;  // followed by zeros
  unsigned length;
  CharCode sjis;
  bool mapped;
};

TEST(ReadEucJpChar, ReadsEachKindOfCharacter) {
  BuildCodeTables();
  const ReadCase cases[] = {
      {"A", 1, 'A', true},
      {"\n", 1, '\n', true},
      {"\xA4\xA2", 2, 0xA082, true},         // あ
      {"\x8E\xB1", 2, 0xB1, true},           // ｱ
      {"\x8F\xAB\xD7", 3, 0x9E85, true},     // ō, JIS X 0212, 85 9E in Shift_JIS X 0213
      {"\x8F\xA1\xA1", 3, 0x40F0, true},     // 𠂉, plane 2
      {"\x8F\xA2\xA1", 3, SUBSTITUTE_SJIS, false},  // a code JIS X 0212 leaves empty
      {"\x8F\xAB", 1, SUBSTITUTE_SJIS, false},      // cut off
      {"\x8E\xE0", 1, SUBSTITUTE_SJIS, false},      // 8E before no half-width katakana
      {"\xA4", 1, SUBSTITUTE_SJIS, false},          // lead byte alone
      {"\x80", 1, SUBSTITUTE_SJIS, false},
  };
  for (const ReadCase& c : cases) {
    const std::string padded = c.bytes + std::string(4, '\0');
    const EucJpChar read = ReadEucJpChar(padded.data());
    EXPECT_EQ(read.length, c.length) << c.bytes;
    EXPECT_EQ(read.sjis, c.sjis) << c.bytes;
    EXPECT_EQ(read.mapped, c.mapped) << c.bytes;
  }
}

TEST(SjisToEucJp, WritesPlaneTwoAsThreeBytesAndNoLineEndRule) {
  EXPECT_EQ(SjisToEucJp(0x40FA), 0xA1F98Fu);  // FA 40 (豗) is 8F F9 A1, not the ASCII "z@"
  EXPECT_EQ(SjisToEucJp(0xFCFC), 0xFEFE8Fu);  // the last code of plane 2, row 94 cell 94
  EXPECT_EQ(SjisToEucJp(0xA082), 0xA2A4u);
  EXPECT_EQ(SjisToEucJp(0x0D), 0x0Du);
  EXPECT_EQ(SjisToEucJp(0x0A), 0x0Au);
  std::string euc(16, '\x7F');
  const std::string sjis = "\xFA\x40\r\n";
  ASSERT_EQ(SjisToEucString(nullptr, sjis.c_str()), 4u);
  ASSERT_EQ(SjisToEucString(euc.data(), sjis.c_str()), 4u);
  EXPECT_EQ(euc.substr(0, 5), std::string("\x8F\xF9\xA1\n\0", 5));
}

}  // namespace
}  // namespace tarnel
