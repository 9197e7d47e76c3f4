#include "text/encoding_guess.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnel {
namespace {

std::string Bytes(std::initializer_list<unsigned> bytes) {
  std::string s;
  for (unsigned b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

struct GuessCase {
  const char* what;
  std::string bytes;
  TextEncoding expected;
};

TEST(GuessEncoding, TellsEachEncodingFromShortTexts) {
  const GuessCase cases[] = {
      {"empty", "", TextEncoding::Ascii},
      {"ASCII with controls", "id,name\r\n\t\x01\x7f", TextEncoding::Ascii},
      {"UTF-8 kana", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", TextEncoding::Utf8},
      {"UTF-8 yen, emoji, Hangul", "\xC2\xA5 \xF0\x9F\x98\x80 \xED\x95\x9C", TextEncoding::Utf8},
      // テスト,サンプル: 83 65 is not valid EUC-JP.
      {"Shift_JIS kana", Bytes({0x83, 0x65, 0x83, 0x58, 0x83, 0x67, 0x2C, 0x83, 0x54}), TextEncoding::ShiftJis},
      {"Shift_JIS half-width then kanji", Bytes({0xB1, 0xB2, 0xE0, 0x41}), TextEncoding::ShiftJis},
      // あいう in EUC-JP also reads as six half-width katakana in Shift_JIS.
      {"EUC-JP hiragana", Bytes({0xA4, 0xA2, 0xA4, 0xA4, 0xA4, 0xA6}), TextEncoding::EucJp},
      // 日本語 in EUC-JP: C6 FC is also a Shift_JIS half-width katakana and a kanji lead.
      {"EUC-JP kanji", Bytes({0xC6, 0xFC, 0xCB, 0xDC, 0xB8, 0xEC}), TextEncoding::EucJp},
      {"EUC-JP three-byte code", Bytes({0x8F, 0xAB, 0xD7, 0xA4, 0xA2}), TextEncoding::EucJp},
      {"EUC-JP half-width katakana", Bytes({0x8E, 0xB1, 0xA4, 0xA2}), TextEncoding::EucJp},
      {"overlong UTF-8", Bytes({0xC0, 0x80}), TextEncoding::Unknown},
      {"UTF-8 surrogate", Bytes({0xED, 0xA0, 0x80}), TextEncoding::Unknown},
      {"lead byte cut off at the end", Bytes({0x41, 0x82}), TextEncoding::Unknown},
      {"bytes no encoding allows", Bytes({0x80, 0xFF}), TextEncoding::Unknown},
      // 日本 in UTF-8 then テ in Shift_JIS: neither whole reading is valid.
      {"UTF-8 and Shift_JIS mixed", Bytes({0xE6, 0x97, 0xA5, 0x83, 0x65, 0xFD}), TextEncoding::Unknown},
  };
  for (const auto& c : cases) EXPECT_STREQ(EncodingName(GuessEncoding(c.bytes)), EncodingName(c.expected)) << c.what;
}

TEST(GuessEncoding, FindsTheFirstHighByteAfterALongAsciiPrefix) {
  // The first non-ASCII byte at every offset within and across the vector blocks.
  for (std::size_t offset = 0; offset < 200; ++offset) {
    std::string text(offset, 'a');
    text += Bytes({0x83, 0x65});  // テ in Shift_JIS
    text += std::string(offset % 37, 'b');
    EXPECT_EQ(GuessEncoding(text), TextEncoding::ShiftJis) << offset;
    text.back() = '\xFF';
    EXPECT_EQ(GuessEncoding(text), TextEncoding::Unknown) << offset;
  }
}

// Long texts go through the block checks: every byte of a valid text, spoilt in turn, must
// spoil the reading at whatever block position it falls.
TEST(GuessEncoding, BlocksFindAnErrorAtEveryPosition) {
  struct Spoil {
    std::string piece;  // repeated to fill the text
    TextEncoding encoding;
    unsigned bad;  // a byte no character of the encoding may hold where it is put
  };
  const Spoil spoils[] = {
      {"a\xE6\x97\xA5\xC3\xA9\xF0\x9F\x98\x80\xED\x9F\xBF", TextEncoding::Utf8, 0xFF},
      {"a\xE6\x97\xA5\xC3\xA9\xF0\x9F\x98\x80\xED\x9F\xBF", TextEncoding::Utf8, 0xC0},
      {"a\x83\x65\xB1\xE0\x41\x82\xA0", TextEncoding::ShiftJis, 0xFD},
      {"a\xA4\xA2\x8E\xB1\xB0\xA1 \xC6\xFC\xA4\xA4", TextEncoding::EucJp, 0x80},
      {"a\xA4\xA2\x8E\xB1\xB0\xA1 \x8F\xAB\xD7\xA4\xA4", TextEncoding::EucJp, 0xFF},
  };
  for (const Spoil& s : spoils) {
    std::string text;
    while (text.size() < 300) text += s.piece;
    ASSERT_STREQ(EncodingName(GuessEncoding(text)), EncodingName(s.encoding));
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::string spoilt = text;
      spoilt[i] = static_cast<char>(s.bad);
      EXPECT_STRNE(EncodingName(GuessEncoding(spoilt)), EncodingName(s.encoding)) << i;
    }
  }
  // An overlong form, a surrogate and a code above U+10FFFF at every offset of a block.
  for (const std::string bad : {"\xE0\x80\xAF", "\xED\xA0\x80", "\xF0\x80\x80\xAF", "\xF4\x90\x80\x80"}) {
    for (std::size_t offset = 0; offset < 130; ++offset) {
      std::string text(offset, 'a');
      text += "\xE6\x97\xA5" + bad;
      while (text.size() < 200) text += "\xE6\x97\xA5";
      EXPECT_STRNE(EncodingName(GuessEncoding(text)), "UTF-8") << offset;
    }
  }
}

TEST(EncodingName, NamesEveryGuess) {
  EXPECT_STREQ(EncodingName(TextEncoding::Ascii), "ASCII");
  EXPECT_STREQ(EncodingName(TextEncoding::Utf8), "UTF-8");
  EXPECT_STREQ(EncodingName(TextEncoding::ShiftJis), "Shift_JIS");
  EXPECT_STREQ(EncodingName(TextEncoding::EucJp), "EUC-JP");
  EXPECT_STREQ(EncodingName(TextEncoding::Unknown), "mixed/unknown");
}

}  // namespace
}  // namespace tarnel
