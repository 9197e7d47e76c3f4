#include "text/encoding_guess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "text/code_tables.h"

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

std::string HexOf(const std::string& s) {
  std::string out;
  char buffer[4];
  for (const char c : s) {
    std::snprintf(buffer, sizeof buffer, "%02X ", static_cast<unsigned char>(c));
    out += buffer;
  }
  return out;
}

// The readings byte by byte, as the header states them.
bool PlainShiftJis(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) {
      ++i;
      continue;
    }
    const unsigned t = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    if (!lead || !((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC))) return false;
    i += 2;
  }
  return true;
}

bool PlainEucJp(const std::string& s) {
  const auto at = [&s](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const auto euc = [](unsigned b) { return b >= 0xA1 && b <= 0xFE; };
  for (std::size_t i = 0; i < s.size();) {
    const unsigned b = at(i);
    if (b < 0x80) {
      ++i;
    } else if (b == 0x8E && at(i + 1) >= 0xA1 && at(i + 1) <= 0xDF) {
      i += 2;
    } else if (b == 0x8F && euc(at(i + 1)) && euc(at(i + 2))) {
      i += 3;
    } else if (euc(b) && euc(at(i + 1))) {
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

// Texts of one encoding's characters (ASCII runs long enough to pass whole blocks, the
// edge sequences of each reading), a byte of any value put in now and then. Families 3
// and 4 are long runs of bytes that can each begin a Shift_JIS or EUC-JP character, so
// that characters straddle every block boundary (16, 32 and 64 bytes) in both phases.
std::string RandomText(std::mt19937& rng, int family) {
  const auto pick = [&rng](unsigned low, unsigned high) {
    return static_cast<char>(std::uniform_int_distribution<unsigned>(low, high)(rng));
  };
  std::string s;
  const std::size_t length = std::uniform_int_distribution<std::size_t>(0, family >= 3 ? 700 : 300)(rng);
  while (s.size() < length) {
    const unsigned kind = std::uniform_int_distribution<unsigned>(0, 99)(rng);
    if (kind < 2) {
      s += pick(0x00, 0xFF);
    } else if (kind < 12 && family < 3) {
      s += std::string(std::uniform_int_distribution<std::size_t>(1, 80)(rng), pick(0x20, 0x7E));
    } else if (family == 0) {  // UTF-8, every length and the bounds of table 3-7
      const char* edges[] = {"\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
                             "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xE3\x81\x82"};
      s += edges[std::uniform_int_distribution<std::size_t>(0, std::size(edges) - 1)(rng)];
    } else if (family == 1) {  // Shift_JIS
      if (kind < 30) {
        s += pick(0xA1, 0xDF);
      } else {
        s += kind < 80 ? pick(0x81, 0x9F) : pick(0xE0, 0xFC);
        s += kind % 2 == 0 ? pick(0x40, 0x7E) : pick(0x80, 0xFC);
      }
    } else if (family == 2) {  // EUC-JP
      if (kind < 25) {
        s += "\x8E";
        s += pick(0xA1, 0xDF);
      } else if (kind < 35) {
        s += "\x8F";
        s += pick(0xA1, 0xFE);
        s += pick(0xA1, 0xFE);
      } else {
        s += pick(0xA1, 0xFE);
        s += pick(0xA1, 0xFE);
      }
    } else if (family == 3) {  // Shift_JIS pairs whose trail is also a lead, a rare one-byte character
      if (kind < 6) {
        s += kind < 4 ? pick(0x20, 0x7E) : pick(0xA1, 0xDF);
      } else {
        s += kind < 50 ? pick(0x81, 0x9F) : pick(0xE0, 0xFC);
        s += kind % 2 == 0 ? pick(0x81, 0x9F) : pick(0xE0, 0xFC);
      }
    } else {  // EUC-JP pairs, a rare ASCII byte or half-width katakana
      if (kind < 5) {
        s += pick(0x20, 0x7E);
      } else if (kind < 8) {
        s += "\x8E";
        s += kind == 5 ? pick(0xE0, 0xFE) : pick(0xA1, 0xDF);  // the first one wrong
      } else {
        s += pick(0xA1, 0xFE);
        s += pick(0xA1, 0xFE);
      }
    }
  }
  return s;
}

// What the whole guess must be, from the byte-by-byte readings: null where both legacy
// readings are valid and the likelihood (the same code at every vector width) decides.
const TextEncoding* PlainGuess(const std::string& text, TextEncoding& out) {
  const bool high = std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
  const bool sjis = PlainShiftJis(text), euc = PlainEucJp(text);
  if (!high) {
    out = TextEncoding::Ascii;
  } else if (IsValidUtf8(text)) {
    out = TextEncoding::Utf8;
  } else if (sjis && euc) {
    return nullptr;
  } else {
    out = sjis ? TextEncoding::ShiftJis : euc ? TextEncoding::EucJp : TextEncoding::Unknown;
  }
  return &out;
}

// The vector checks (64-, 32- and 16-byte vectors, as far as the processor has them) say
// what the byte-by-byte readings say, of valid texts and of texts spoilt anywhere, and the
// whole guess is the same at every width.
TEST(GuessEncoding, VectorChecksAgreeWithPlainReadings) {
  std::vector<TextEncoding> widest;
  for (const int bits : {512, 256, 128}) {
    if (!detail::LimitGuessVectors(bits)) continue;  // a processor without them
    std::mt19937 rng(20261217);
    for (int round = 0; round < 10000; ++round) {
      const std::string text = RandomText(rng, round % 5);
      const TextEncoding guess = GuessEncoding(text);
      TextEncoding plain;
      if (const TextEncoding* expected = PlainGuess(text, plain)) {
        ASSERT_STREQ(EncodingName(guess), EncodingName(*expected)) << bits << " bits, round " << round << " " << HexOf(text);
      } else {
        ASSERT_TRUE(guess == TextEncoding::ShiftJis || guess == TextEncoding::EucJp) << bits << " bits, round " << round;
      }
      ASSERT_EQ(IsValidShiftJis(text), PlainShiftJis(text)) << bits << " bits, round " << round << " " << HexOf(text);
      ASSERT_EQ(IsValidEucJp(text), PlainEucJp(text)) << bits << " bits, round " << round << " " << HexOf(text);
      if (widest.size() < 10000) {
        widest.push_back(guess);
      } else {
        ASSERT_EQ(guess, widest[static_cast<std::size_t>(round)]) << bits << " bits, round " << round;
      }
    }
  }
  detail::LimitGuessVectors(512);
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
