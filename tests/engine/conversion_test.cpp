#include "engine/conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/sjis.h"

namespace tarnel {
namespace {

std::string Bytes(std::initializer_list<unsigned> bytes) {
  std::string s;
  for (unsigned b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Shift_JIS bytes of text written in UTF-8 in this file.
std::string Sjis(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(Utf8TextToSjis(utf8, out)) << utf8;
  return out;
}

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char b : bytes) {
    if (!s.empty()) s.push_back(' ');
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

// Converts from a heap block of exactly the data's size, so that a read past the data is
// caught by AddressSanitizer.
std::string Convert(int code, const std::string& data) {
  std::unique_ptr<char[]> exact(new char[data.size() + (data.empty() ? 1 : 0)]);
  std::copy(data.begin(), data.end(), exact.get());
  std::string out = "stale";
  ConvertContents(code, std::string_view(exact.get(), data.size()), out);
  return out;
}

std::string ConvertNameExact(int code, const std::string& name) {
  std::unique_ptr<char[]> exact(new char[name.size() + 1]);
  std::copy(name.begin(), name.end(), exact.get());
  std::string out;
  ConvertNameBytes(code, std::string_view(exact.get(), name.size()), out);
  return out;
}

// ---- Operators ----

TEST(ConversionOperatorCode, AcceptsEveryFormOfEveryCode) {
  const struct {
    int code;
    std::vector<const char*> forms;  // UTF-8 here; the worker receives Shift_JIS
  } cases[] = {
      {CONV_EUC2SJIS, {"[:euc2sjis:]", "[:es:]", "[:ＥＳ:]", "[:ｅｓ:]", "[:ｅＳ:]", "[:Ｅｓ:]"}},
      {CONV_SJIS2EUC, {"[:sjis2euc:]", "[:se:]", "[:ＳＥ:]", "[:ｓｅ:]", "[:ｓＥ:]", "[:Ｓｅ:]"}},
      {CONV_UTF2SJIS, {"[:utf2sjis:]", "[:us:]", "[:ＵＳ:]", "[:ｕｓ:]", "[:ｕＳ:]", "[:Ｕｓ:]"}},
      {CONV_SJIS2UTF, {"[:sjis2utf:]", "[:su:]", "[:ＳＵ:]", "[:ｓｕ:]", "[:ｓＵ:]", "[:Ｓｕ:]"}},
      {CONV_UPR2LOW, {"[:upr2low:]", "[:ul:]", "[:ＵＬ:]", "[:ｕｌ:]", "[:ｕＬ:]", "[:Ｕｌ:]"}},
      {CONV_LOW2UPR, {"[:low2upr:]", "[:lu:]", "[:ＬＵ:]", "[:ｌｕ:]", "[:ｌＵ:]", "[:Ｌｕ:]"}},
      {CONV_ZEN2HAN, {"[:zen2han:]", "[:zh:]", "[:ＺＨ:]", "[:ｚｈ:]", "[:ｚＨ:]", "[:Ｚｈ:]"}},
      {CONV_HAN2ZEN, {"[:han2zen:]", "[:hz:]", "[:ＨＺ:]", "[:ｈｚ:]", "[:ｈＺ:]", "[:Ｈｚ:]"}},
      {CONV_KANA2HAN, {"[:kana2han:]", "[:kh:]", "[:ＫＨ:]", "[:ｋｈ:]", "[:ｋＨ:]", "[:Ｋｈ:]"}},
      {CONV_KANA2ZEN, {"[:kana2zen:]", "[:kz:]", "[:ＫＺ:]", "[:ｋｚ:]", "[:ｋＺ:]", "[:Ｋｚ:]"}},
  };
  for (const auto& c : cases) {
    for (const char* form : c.forms) EXPECT_EQ(ConversionOperatorCode(Sjis(form)), c.code) << form;
  }
}

TEST(ConversionOperatorCode, FoldsAsciiLettersOnlyAndWantsTheWholeText) {
  const struct {
    std::string text;
    int code;
  } cases[] = {
      {"[:EUC2SJIS:]", CONV_EUC2SJIS},
      {"[:Es:]", CONV_EUC2SJIS},
      {"[:KZ:]", CONV_KANA2ZEN},
      {"[:Kz:]", CONV_KANA2ZEN},
      {"[:Sjis2Utf:]", CONV_SJIS2UTF},
      {Sjis("[:ｋz:]"), 0},  // full-width and ASCII letters mixed
      {Sjis("[:kｚ:]"), 0},
      {" [:kz:]", 0},
      {"[:kz:] ", 0},
      {"[:kz:]x", 0},
      {"[:kz]", 0},
      {"[kz:]", 0},
      {"[:kz", 0},
      {"", 0},
      {"[::]", 0},
      {"[:zk:]", 0},
      {"[:kana2zen :]", 0},
      {Sjis("[:ｋａｎａ２ｚｅｎ:]"), 0},  // the long form has no full-width spelling
      {Sjis("［:kz:］"), 0},              // brackets and colons are ASCII in every form
      {Sjis("[：kz：]"), 0},
      {Bytes({'[', ':', 0x82, 0x8B, 0x82, 0x9A, ':', ']', 0}), 0},
      // A trail byte that looks like a capital letter is not folded: 83 53 is a katakana.
      {Bytes({'[', ':', 0x83, 0x53, ':', ']'}), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ConversionOperatorCode(c.text), c.code) << Hex(c.text);
}

// ---- Contents ----

struct ContentCase {
  int code;
  std::string in;
  std::string out;
};

void ExpectContents(const std::vector<ContentCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(Convert(c.code, c.in)), Hex(c.out)) << "code " << c.code << " on " << Hex(c.in);
  }
}

TEST(ConvertContents, EncodingConversions) {
  ExpectContents({
      {CONV_SJIS2UTF, Bytes({0x82, 0xA0, 0x0D, 0x0A}), Bytes({0xE3, 0x81, 0x82, 0x0D, 0x0A})},
      {CONV_SJIS2UTF, Bytes({0xB1, 0x5C, 0x7E}), Bytes({0xEF, 0xBD, 0xB1, 0x5C, 0x7E})},
      {CONV_SJIS2UTF, Bytes({0xF3, 0xBB}), Bytes({0xE3, 0x83, 0xBB})},  // no code point: U+30FB
      {CONV_SJIS2UTF, Bytes({0x00, 0x41, 0x00}), Bytes({0x00, 0x41, 0x00})},
      {CONV_SJIS2UTF, "", ""},
      // The byte-order mark is dropped, and so is every other U+FEFF.
      {CONV_UTF2SJIS, Bytes({0xEF, 0xBB, 0xBF, 0xE3, 0x81, 0x82}), Bytes({0x82, 0xA0})},
      {CONV_UTF2SJIS, Bytes({0x41, 0xEF, 0xBB, 0xBF, 0x42}), "AB"},
      {CONV_UTF2SJIS, Bytes({0xF0, 0x9F, 0x8D, 0xA3}), Bytes({0x81, 0x45})},  // no code
      {CONV_UTF2SJIS, Bytes({0xF0, 0xA0, 0x80, 0x8B}), Bytes({0x87, 0xA0})},  // U+2000B
      // F8-FF begins no sequence: one byte, written as a character without a counterpart.
      {CONV_UTF2SJIS, Bytes({0x41, 0xF8, 0x42, 0xFF}), Bytes({0x41, 0x81, 0x45, 0x42, 0x81, 0x45})},
      {CONV_UTF2SJIS, Bytes({0xFE, 0xFF}), Bytes({0x81, 0x45, 0x81, 0x45})},
      {CONV_SJIS2EUC, Bytes({0x61, 0x0D, 0x0A, 0xB1}), Bytes({0x61, 0x0A, 0x8E, 0xB1})},
      {CONV_SJIS2EUC, Bytes({0x82, 0xA0}), Bytes({0xA4, 0xA2})},
      {CONV_EUC2SJIS, Bytes({0x61, 0x0A, 0x8E, 0xB1}), Bytes({0x61, 0x0D, 0x0A, 0xB1})},
      {CONV_EUC2SJIS, Bytes({0xA4, 0xA2}), Bytes({0x82, 0xA0})},
  });
}

TEST(ConvertContents, LineEndsOfTheEucConversions) {
  ExpectContents({
      {CONV_SJIS2EUC, "a\r\nb\r\n", "a\nb\n"},
      {CONV_SJIS2EUC, "a\rb\n", "a\rb\n"},          // a lone CR and a lone LF stay
      {CONV_SJIS2EUC, "\r\r\n", "\r\n"},            // only the CR right before LF joins it
      {CONV_SJIS2EUC, "a\r", "a\r"},                // CR at the end of the data
      {CONV_EUC2SJIS, "a\nb\n", "a\r\nb\r\n"},
      // A CR LF stays: converting text that already has CR LF line ends adds no CR.
      {CONV_EUC2SJIS, Bytes({0x61, 0x0D, 0x0A}), Bytes({0x61, 0x0D, 0x0A})},
      {CONV_EUC2SJIS, "\r\r\n", "\r\r\n"},
      {CONV_EUC2SJIS, "\r", "\r"},
  });
}

TEST(ConvertContents, WidthAndCaseConversions) {
  ExpectContents({
      {CONV_ZEN2HAN, Sjis("ＡＢＣ１２３　！"), "ABC123 !"},
      {CONV_ZEN2HAN, Sjis("あＡ"), Sjis("あ") + "A"},
      {CONV_HAN2ZEN, "a~\\", Sjis("ａ～￥")},
      {CONV_HAN2ZEN, Sjis("あ") + "1", Sjis("あ１")},
      {CONV_UPR2LOW, Sjis("ABCＡＢＣ"), Sjis("abcａｂｃ")},
      {CONV_UPR2LOW, Sjis("ΑΒΓ"), Sjis("ΑΒΓ")},  // Greek capitals are no Latin letters
      {CONV_UPR2LOW, Sjis("ア") + "Z", Sjis("ア") + "z"},  // ア is 83 41: its trail byte stays
      {CONV_LOW2UPR, Sjis("abcａｂｃαβ"), Sjis("ABCＡＢＣαβ")},
  });
}

TEST(ConvertContents, KanaConversionsJoinMarks) {
  ExpectContents({
      {CONV_KANA2ZEN, Sjis("ｶﾞｷﾞｸﾞﾊﾟ"), Sjis("ガギグパ")},
      {CONV_KANA2ZEN, Sjis("ｶﾟ"), Sjis("ｶﾟ")},
      {CONV_KANA2ZEN, Sjis("カ゛"), Sjis("ガ")},
      {CONV_KANA2ZEN, Sjis("ｱｲｳ"), Sjis("アイウ")},
      {CONV_KANA2ZEN, Sjis("ｶ"), Sjis("カ")},  // a base at the very end of the data
      {CONV_KANA2HAN, Sjis("ガグヴ"), Sjis("ｶﾞｸﾞｳﾞ")},
      {CONV_KANA2HAN, Sjis("ヵ"), Sjis("ヵ")},
      {CONV_KANA2HAN, Sjis("ハ゜"), Sjis("ﾊﾟ")},
  });
}

TEST(ConvertContents, CharactersCutOffAtTheEndAreReadAsIfZerosFollowed) {
  ExpectContents({
      {CONV_SJIS2UTF, Bytes({0x41, 0x82}), Bytes({0x41, 0xE3, 0x83, 0xBB})},  // lone lead byte
      {CONV_SJIS2EUC, Bytes({0x82}), Bytes({0xA3, 0x61})},
      // A UTF-8 sequence cut off is a character without a counterpart, not what the
      // missing bytes read as zeros would make of it (U+00C0 from C3, U+0000 from F0).
      {CONV_UTF2SJIS, Bytes({0x41, 0xE3, 0x81}), Bytes({0x41, 0x81, 0x45})},
      {CONV_UTF2SJIS, Bytes({0x41, 0xC3}), Bytes({0x41, 0x81, 0x45})},
      {CONV_UTF2SJIS, Bytes({0xF0}), Bytes({0x81, 0x45})},
      {CONV_UTF2SJIS, Bytes({0xF0, 0xA0, 0x80}), Bytes({0x81, 0x45})},
      {CONV_EUC2SJIS, Bytes({0xA4}), Bytes({0x81, 0x45})},  // no EUC-JP character
      {CONV_KANA2ZEN, Bytes({0x83}), Bytes({0x83})},
  });
}

TEST(ConvertContents, UnknownCodeCopies) { ExpectContents({{0, "abc", "abc"}, {11, "abc", "abc"}}); }

// A plain reading of the rules over a copy followed by zeros: the converter must give the
// same bytes however its input is split into blocks and a tail.
std::string ReferenceConvert(int code, const std::string& data) {
  std::string padded = data + std::string(8, '\0');
  const char* p = padded.data();
  const char* const end = p + data.size();
  std::string out;
  char piece[8];
  while (p < end) {
    CharUnit c = 0;
    switch (code) {
      case CONV_EUC2SJIS:
        if (p[0] == '\r' && p[1] == '\n') {
          out += "\r\n";
          p += 2;
        } else if (p[0] == '\n') {
          out += "\r\n";
          ++p;
        } else {
          const EucJpChar e = ReadEucJpChar(p);
          out.append(piece, PutUnit(piece, e.sjis));
          p += e.length;
        }
        break;
      case CONV_SJIS2EUC:
        c = SjisCodeAt(p);
        if (c == '\r' && p[1] == '\n') {
          out += "\n";
          p += 2;
        } else {
          out.append(piece, PutUnit(piece, SjisToEucJp(static_cast<CharCode>(c))));
          p += SjisCodeLength(static_cast<CharCode>(c));
        }
        break;
      case CONV_UTF2SJIS:
        if (Utf8Length(static_cast<unsigned char>(*p)) == 0) {
          out += "\x81\x45";
          ++p;
        } else if (Utf8Length(static_cast<unsigned char>(*p)) > end - p) {
          out += "\x81\x45";
          p = end;
        } else {
          const CharCode r = Utf8ToSjis(Utf8UnitAt(p));
          if (r != 0xFFFE) out.append(piece, PutUnit(piece, r));
          p = NextUtf8Unit(p);
        }
        break;
      case CONV_SJIS2UTF:
        c = SjisCodeAt(p);
        out.append(piece, PutUtf8Unit(piece, SjisToUtf8(c)));
        p += SjisCodeLength(c);
        break;
      case CONV_KANA2ZEN:
        out.append(piece, PutUnit(piece, ReadKanaToZen(p)));
        break;
      case CONV_KANA2HAN:
        out.append(piece, PutUnit(piece, ReadKanaToHan(p)));
        break;
    }
  }
  return out;
}

TEST(ConvertContents, LargeInputsMatchAPlainReading) {
  std::uint32_t state = 2024;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  };
  // Byte soups biased towards each conversion's interesting bytes, long enough to cross
  // the converter's block boundaries at many different character alignments.
  for (const std::size_t size : {std::size_t{1}, std::size_t{5}, std::size_t{200'003}}) {
    std::string data(size, '\0');
    for (char& ch : data) {
      const unsigned r = next();
      ch = static_cast<char>(r < 64 ? 0x82 + (r & 1) : r < 80 ? 0x8F : r < 96 ? 0xDE : r < 128 ? '\n' : r);
    }
    for (const int code : {CONV_EUC2SJIS, CONV_SJIS2EUC, CONV_UTF2SJIS, CONV_SJIS2UTF,
                           CONV_KANA2HAN, CONV_KANA2ZEN}) {
      EXPECT_TRUE(Convert(code, data) == ReferenceConvert(code, data))
          << "code " << code << ", size " << size;
    }
  }
}

TEST(ConvertContents, CountsTheCharactersItChanged) {
  const struct {
    int code;
    std::string in;
    std::size_t changed;
  } cases[] = {
      {CONV_SJIS2UTF, "", 0},
      {CONV_SJIS2UTF, "abc\r\n", 0},
      {CONV_SJIS2UTF, Sjis("あa") + Bytes({0x82}), 2},  // あ and the lone lead byte at the end
      {CONV_SJIS2EUC, "a\r\nb\r", 1},
      {CONV_UPR2LOW, Sjis("ABcＤ"), 3},
      {CONV_KANA2ZEN, Sjis("ｶﾞｱア"), 2},
      {CONV_UTF2SJIS, Bytes({0xEF, 0xBB, 0xBF, 0xE3, 0x81, 0x82, 0x41}), 2},  // BOM dropped, あ
      {CONV_UTF2SJIS, Bytes({0x41, 0xF8, 0xE3}), 2},
  };
  for (const auto& c : cases) {
    std::string counted;
    std::size_t changed = 99;
    EXPECT_TRUE(ConvertContents(c.code, c.in, counted, &changed));
    EXPECT_EQ(changed, c.changed) << "code " << c.code << " on " << Hex(c.in);
    EXPECT_EQ(Hex(counted), Hex(Convert(c.code, c.in))) << "code " << c.code << " on " << Hex(c.in);
  }
}

// Keeps every block; can stop the conversion after a number of blocks.
class CRecordingSink : public CConversionSink {
 public:
  explicit CRecordingSink(std::size_t stopAfter = SIZE_MAX) : m_stopAfter(stopAfter) {}
  bool Put(const char* from, const char* to, const char* piece, std::size_t size) override {
    blocks.push_back({from, to});
    output.append(piece, size);
    return blocks.size() < m_stopAfter;
  }
  std::vector<std::pair<const char*, const char*>> blocks;
  std::string output;

 private:
  std::size_t m_stopAfter;
};

TEST(ConvertContents, HandsTheSinkBlocksThatCoverTheData) {
  std::string data;
  for (int i = 0; i < 40'000; ++i) data += Sjis("ｶﾞあa\r\n");  // no block ends on a character boundary by luck
  std::string whole;
  ASSERT_TRUE(ConvertContents(CONV_KANA2ZEN, data, whole));

  CRecordingSink sink;
  ASSERT_TRUE(ConvertContents(CONV_KANA2ZEN, data, sink));
  ASSERT_FALSE(sink.blocks.empty());
  EXPECT_EQ(sink.blocks.front().first, data.data());
  EXPECT_EQ(sink.blocks.back().second, data.data() + data.size());
  for (std::size_t i = 1; i < sink.blocks.size(); ++i) {
    EXPECT_EQ(sink.blocks[i].first, sink.blocks[i - 1].second) << "block " << i;
  }
  EXPECT_TRUE(sink.output == whole);

  CRecordingSink stopping(1);
  EXPECT_FALSE(ConvertContents(CONV_KANA2ZEN, data, stopping));
  EXPECT_EQ(stopping.blocks.size(), 1u);
}

// ---- Names ----

TEST(ConvertNameBytes, DiffersFromContentsWhereNamesAreReadDifferently) {
  const struct {
    int code;
    std::string in;
    std::string contents;
    std::string name;
  } cases[] = {
      // Names do not join a katakana with its mark.
      {CONV_KANA2ZEN, Sjis("ｶﾞ"), Sjis("ガ"), Sjis("カ゛")},
      {CONV_KANA2HAN, Sjis("カ゛"), Sjis("ｶﾞ"), Sjis("ｶﾞ")},
      {CONV_KANA2HAN, Sjis("ガ"), Sjis("ｶﾞ"), Sjis("ｶﾞ")},
      // A name keeps the code of a byte-order mark (FE FF).
      {CONV_UTF2SJIS, Bytes({0xEF, 0xBB, 0xBF, 0x41}), "A", Bytes({0xFE, 0xFF, 0x41})},
      {CONV_UPR2LOW, "A\r\nB", "a\r\nb", "a\r\nb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(Convert(c.code, c.in)), Hex(c.contents)) << Hex(c.in);
    EXPECT_EQ(Hex(ConvertNameExact(c.code, c.in)), Hex(c.name)) << Hex(c.in);
  }
}

TEST(ConvertName, FollowsWhatTheNameIsEncodedIn) {
  const std::string legacyA = Sjis("あ.txt");  // 82 A0: not valid UTF-8
  const struct {
    std::vector<int> codes;
    std::string in;
    std::string out;
    bool blocked;
  } cases[] = {
      {{CONV_UPR2LOW}, "README.TXT", "readme.txt", false},
      {{CONV_ZEN2HAN, CONV_UPR2LOW}, "ＡＢＣ.txt", "abc.txt", false},
      {{CONV_ZEN2HAN, CONV_UPR2LOW}, Sjis("ＡＢＣ.txt"), "abc.txt", false},
      {{CONV_LOW2UPR}, Sjis("ア.txt"), Sjis("ア.TXT"), false},  // trail byte 41 of a legacy name
      {{CONV_HAN2ZEN}, "a.txt", "ａ．ｔｘｔ", false},
      // UTF-8 names are converted as characters, and written back in UTF-8.
      {{CONV_KANA2ZEN}, "ｶﾞ.txt", "カ゛.txt", false},
      {{CONV_KANA2HAN}, "ガ.txt", "ｶﾞ.txt", false},
      // A legacy name in Shift_JIS (83 65 is no EUC-JP character).
      {{CONV_KANA2ZEN}, Sjis("テｶﾞ.txt"), Sjis("テカ゛.txt"), false},
      // A short legacy name that reads validly in both is taken as the guess reads it:
      // B6 DE is more likely the EUC-JP kanji 誤 than the two half-width katakana ｶﾞ.
      {{CONV_KANA2ZEN}, Sjis("ｶﾞ.txt"), Sjis("ｶﾞ.txt"), false},
      // Encoding conversions touch only names in the encoding they read.
      {{CONV_SJIS2UTF}, legacyA, "あ.txt", false},
      {{CONV_SJIS2UTF}, "あ.txt", "あ.txt", false},
      {{CONV_SJIS2UTF}, "plain.txt", "plain.txt", false},
      {{CONV_UTF2SJIS}, "あ.txt", legacyA, false},
      {{CONV_UTF2SJIS}, legacyA, legacyA, false},
      {{CONV_SJIS2EUC}, legacyA, Bytes({0xA4, 0xA2}) + ".txt", false},
      {{CONV_SJIS2EUC}, "あ.txt", "あ.txt", false},
      {{CONV_EUC2SJIS}, Bytes({0xA4, 0xA2}) + ".txt", legacyA, false},
      {{CONV_EUC2SJIS}, "あ.txt", "あ.txt", false},
      // Each code works on what the one before made of the name.
      {{CONV_SJIS2UTF, CONV_ZEN2HAN}, Sjis("ＡＢ.txt"), "AB.txt", false},
      {{CONV_UTF2SJIS, CONV_SJIS2UTF}, "テｶﾞ.txt", "テｶﾞ.txt", false},
      // A UTF-8 name with a character outside the tables is left alone; blocked tells
      // whether the conversion would have changed something.
      {{CONV_UPR2LOW}, "README🍣.TXT", "README🍣.TXT", true},
      {{CONV_UPR2LOW}, "readme🍣.txt", "readme🍣.txt", false},
      {{CONV_UPR2LOW}, "A\u2014B", "A\u2014B", true},  // — comes back from 81 5C as U+2015
      {{CONV_UPR2LOW, CONV_SJIS2UTF}, "X🍣", "X🍣", true},
  };
  for (const auto& c : cases) {
    const NameConversion result = ConvertName(c.codes, c.in);
    EXPECT_EQ(Hex(result.name), Hex(c.out)) << c.in;
    EXPECT_EQ(result.bBlocked, c.blocked) << c.in;
  }
}

TEST(IsUsableConvertedName, RefusesNamesThatAreNoPlainName) {
  const struct {
    std::string name;
    bool usable;
  } cases[] = {
      {"a.txt", true},
      {"...", true},
      {"", false},
      {".", false},
      {"..", false},
      {ConvertName(CONV_ZEN2HAN, "ＡＢ／Ｃ").name, false},  // AB/C would move the entry
      {ConvertName(CONV_ZEN2HAN, "．．").name, false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {Sjis("ソフト.txt"), true},  // 83 5C: a trail byte, not a separator
      {Sjis("ソ") + "\\", false},
      {"ソ\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUsableConvertedName(c.name), c.usable) << Hex(c.name);
}

// ---- Each text in its own encoding ----

std::string Euc(std::string_view utf8) {
  std::string sjis = Sjis(utf8);
  std::string out(SjisToEucString(nullptr, sjis.c_str()), '\0');
  SjisToEucString(out.data(), sjis.c_str());
  return out;
}

TEST(PlanPass, LeavesAloneWhatIsPlainlyInAnotherEncoding) {
  const std::string sjis = Sjis("テスト,サンプル,見本");
  const std::string euc = Euc("日本語のテキストです");
  const std::string utf8 = "日本語のテキスト";
  const std::string mixed = "\x80" + utf8;  // a byte no encoding allows there
  const std::string notEuc = Bytes({0xA4, 0xA2, 0x8E, 0xE0});  // 8E before no katakana
  const struct {
    int code;
    std::string text;
    bool convert;
    TextEncoding found;
    TextForm form;
  } cases[] = {
      {CONV_SJIS2UTF, sjis, true, TextEncoding::ShiftJis, TextForm::ShiftJis},
      {CONV_SJIS2UTF, "ascii\r\n", true, TextEncoding::Ascii, TextForm::ShiftJis},
      {CONV_SJIS2UTF, utf8, false, TextEncoding::Utf8, TextForm::ShiftJis},
      {CONV_SJIS2UTF, euc, false, TextEncoding::EucJp, TextForm::ShiftJis},
      {CONV_SJIS2UTF, mixed, true, TextEncoding::Unknown, TextForm::ShiftJis},  // the operator decides
      {CONV_SJIS2EUC, utf8, false, TextEncoding::Utf8, TextForm::ShiftJis},
      {CONV_SJIS2EUC, euc, false, TextEncoding::EucJp, TextForm::ShiftJis},
      {CONV_SJIS2EUC, sjis, true, TextEncoding::ShiftJis, TextForm::ShiftJis},
      {CONV_EUC2SJIS, euc, true, TextEncoding::EucJp, TextForm::ShiftJis},
      {CONV_EUC2SJIS, sjis, false, TextEncoding::ShiftJis, TextForm::ShiftJis},
      {CONV_EUC2SJIS, utf8, false, TextEncoding::Utf8, TextForm::ShiftJis},
      {CONV_EUC2SJIS, notEuc, false, GuessEncoding(notEuc), TextForm::ShiftJis},
      {CONV_EUC2SJIS, "a\n", true, TextEncoding::Ascii, TextForm::ShiftJis},
      {CONV_UTF2SJIS, utf8, true, TextEncoding::Utf8, TextForm::ShiftJis},
      {CONV_UTF2SJIS, "a", true, TextEncoding::Ascii, TextForm::ShiftJis},
      {CONV_UTF2SJIS, sjis, false, TextEncoding::ShiftJis, TextForm::ShiftJis},
      {CONV_UTF2SJIS, euc, false, TextEncoding::EucJp, TextForm::ShiftJis},
      {CONV_HAN2ZEN, "a~\\", true, TextEncoding::Ascii, TextForm::Utf8},
      {CONV_ZEN2HAN, utf8, true, TextEncoding::Utf8, TextForm::Utf8},
      {CONV_ZEN2HAN, euc, true, TextEncoding::EucJp, TextForm::EucJp},
      {CONV_ZEN2HAN, sjis, true, TextEncoding::ShiftJis, TextForm::ShiftJis},
      {CONV_UPR2LOW, mixed, false, TextEncoding::Unknown, TextForm::ShiftJis},
  };
  for (const auto& c : cases) {
    const PassPlan plan = PlanPass(c.code, c.text);
    EXPECT_EQ(plan.bConvert, c.convert) << "code " << c.code << " on " << Hex(c.text);
    EXPECT_EQ(plan.found, c.found) << "code " << c.code << " on " << Hex(c.text);
    if (c.convert) {
   EXPECT_EQ(plan.form, c.form) << "code " << c.code << " on " << Hex(c.text);
    }
  }
}

// One pass as the worker makes it: planned, then converted.
std::string Pass(int code, const std::string& text, ConversionCounts* counts = nullptr) {
  ConversionCounts own;
  std::string out = "stale";
  const PassPlan plan = PlanPass(code, text);
  EXPECT_TRUE(ConvertPass(code, plan, text, out, counts != nullptr ? *counts : own));
  return out;
}

TEST(ConvertPass, WidthKanaAndCaseConvertUtf8AndEucJpAsCharacters) {
  const struct {
    int code;
    std::string in;
    std::string out;
  } cases[] = {
      // ASCII-only text is UTF-8.
      {CONV_HAN2ZEN, "a~\\", "ａ～￥"},
      {CONV_ZEN2HAN, "ＡＢＣ１２３　！", "ABC123 !"},
      {CONV_UPR2LOW, "ABCＡＢＣΑ日本", "abcａｂｃΑ日本"},
      {CONV_KANA2ZEN, "ｶﾞｷﾞｸﾞﾊﾟ ｶﾟ カ゛", "ガギグパ ｶﾟ ガ"},
      {CONV_KANA2HAN, "ガグヴ ヵ", "ｶﾞｸﾞｳﾞ ヵ"},
      // A character that does not come back unchanged through Shift_JIS is left as it is,
      // and the characters around it are converted: 〜 U+301C (81 60 reads back as ～), an
      // emoji, Hangul.
      {CONV_ZEN2HAN, "Ａ〜Ｂ🍣Ｃ한Ｄ", "A〜B🍣C한D"},
      {CONV_KANA2ZEN, "ｶ🍣ﾞ", "カ🍣゛"},  // a mark is not joined across such a character
      {CONV_HAN2ZEN, "", ""},
      // EUC-JP text stays EUC-JP.
      {CONV_ZEN2HAN, Euc("日本語ＡＢＣ"), Euc("日本語ABC")},
      {CONV_KANA2ZEN, Euc("日本語ｶﾞｷﾞ"), Euc("日本語ガギ")},
      {CONV_KANA2HAN, Euc("日本語ガ"), Euc("日本語") + Bytes({0x8E, 0xB6, 0x8E, 0xDE})},
      {CONV_UPR2LOW, Euc("日本語ABC\n"), Euc("日本語abc\n")},
      // A JIS X 0212 character (ō) converts to a plane-1 code and would not come back: kept.
      {CONV_UPR2LOW, Euc("日本語A") + Bytes({0x8F, 0xAB, 0xD7}), Euc("日本語a") + Bytes({0x8F, 0xAB, 0xD7})},
      // Shift_JIS text as described.
      {CONV_ZEN2HAN, Sjis("テストＡＢＣ"), Sjis("テストABC")},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(Pass(c.code, c.in)), Hex(c.out)) << "code " << c.code << " on " << c.in;
}

TEST(ConvertPass, CountsCharactersWithoutACounterpart) {
  const struct {
    int code;
    std::string in;
    std::string out;
    std::size_t substituted;
  } cases[] = {
      {CONV_UTF2SJIS, "あ🍣한", Sjis("あ・・"), 2},
      {CONV_UTF2SJIS, "あ・", Sjis("あ・"), 0},  // a middle dot of its own is no loss
      {CONV_SJIS2UTF, Sjis("あ") + Bytes({0xF3, 0xBB}), "あ・", 1},
      // ō (8F AB D7) has a Shift_JIS X 0213 code; ˚ (8F A2 B6) has none.
      {CONV_EUC2SJIS, Euc("日本") + Bytes({0x8F, 0xAB, 0xD7, 0x8F, 0xA2, 0xB6}), Sjis("日本ō・"), 1},
      {CONV_EUC2SJIS, Euc("日本") + Bytes({0x8F, 0xA1, 0xA1}), Sjis("日本") + Bytes({0xF0, 0x40}), 0},
      {CONV_SJIS2EUC, Sjis("日本") + Bytes({0xF0, 0x40, 0xFA, 0x40}), Euc("日本") + Bytes({0x8F, 0xA1, 0xA1, 0x8F, 0xF9, 0xA1}), 0},
  };
  for (const auto& c : cases) {
    ConversionCounts counts;
    EXPECT_EQ(Hex(Pass(c.code, c.in, &counts)), Hex(c.out)) << "code " << c.code << " on " << Hex(c.in);
    EXPECT_EQ(counts.substituted, c.substituted) << "code " << c.code << " on " << Hex(c.in);
  }
}

TEST(ConvertPass, RunTwiceChangesNothingTheSecondTime) {
  const std::vector<std::string> texts = {
      Sjis("id,name,price\r\nテスト,サンプル,100\r\n"), Euc("日本語のテキスト\n"), "日本語 ¥ 🍣 한국어\n",
      "plain ascii\n", Bytes({0x61, 0x0D, 0x0A}),
  };
  for (const int code : {CONV_EUC2SJIS, CONV_SJIS2EUC, CONV_UTF2SJIS, CONV_SJIS2UTF, CONV_HAN2ZEN, CONV_KANA2HAN}) {
    for (const std::string& text : texts) {
      const std::string once = Pass(code, text);
      EXPECT_EQ(Hex(Pass(code, once)), Hex(once)) << "code " << code << " on " << Hex(text);
    }
  }
}

TEST(ConvertName, ReportsTheEncodingOfANameItLeavesAlone) {
  const struct {
    int code;
    std::string name;
    bool otherEncoding;
    TextEncoding found;
    bool blocked;
  } cases[] = {
      {CONV_SJIS2UTF, "日本.txt", true, TextEncoding::Utf8, false},
      {CONV_SJIS2UTF, Euc("日本語の名前") + ".txt", true, TextEncoding::EucJp, false},
      {CONV_SJIS2UTF, Sjis("日本語の名前.txt"), false, TextEncoding::ShiftJis, false},
      {CONV_UTF2SJIS, Sjis("日本語の名前.txt"), true, TextEncoding::ShiftJis, false},
      {CONV_EUC2SJIS, "日本.txt", true, TextEncoding::Utf8, false},
      // A name that would hold a middle dot for one of its characters keeps its name.
      {CONV_UTF2SJIS, "🍣.txt", false, TextEncoding::Utf8, true},
  };
  for (const auto& c : cases) {
    const NameConversion result = ConvertName(c.code, c.name);
    EXPECT_EQ(result.bOtherEncoding, c.otherEncoding) << Hex(c.name);
    if (c.otherEncoding) {
   EXPECT_EQ(result.found, c.found) << Hex(c.name);
    }
    EXPECT_EQ(result.bBlocked, c.blocked) << Hex(c.name);
    if (c.otherEncoding || c.blocked) {
   EXPECT_EQ(result.name, c.name);
    }
  }
}

TEST(ConvertName, ConvertsAnEucJpNameAsEucJpCharacters) {
  // Names do not join marks, and a JIS X 0212 character (ō) stays as it is.
  const NameConversion zen = ConvertName(std::vector<int>{CONV_ZEN2HAN}, Euc("日本語ＡＢＣ.txt") + Bytes({0x8F, 0xAB, 0xD7}));
  EXPECT_EQ(Hex(zen.name), Hex(Euc("日本語ABC.txt") + Bytes({0x8F, 0xAB, 0xD7})));
  const NameConversion kana = ConvertName(std::vector<int>{CONV_KANA2ZEN}, Euc("日本語ｶﾞ"));
  EXPECT_EQ(Hex(kana.name), Hex(Euc("日本語カ゛")));
  EXPECT_FALSE(zen.bBlocked || zen.bOtherEncoding || kana.bBlocked || kana.bOtherEncoding);
}

}  // namespace
}  // namespace tarnel
