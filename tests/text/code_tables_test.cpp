#include "text/code_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {
namespace {

std::string Bytes(std::initializer_list<unsigned> bytes) {
  std::string s;
  for (unsigned b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// ctest runs every test in a process of its own, where nothing has built the tables yet:
// the first lookups, made by several threads at once, build them once and all see them
// whole.
TEST(CodeTablesOnFirstUse, ThreadsThatConvertAtOnceAllSeeTheWholeTables) {
  constexpr int kThreads = 4;
  std::vector<std::string> outs(kThreads);
  std::vector<int> converted(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      converted[i] = Utf8TextToSjis("\u3042\u6F22\uFF71", outs[i]);  // あ, 漢, ｱ
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(converted[i]) << i;
    EXPECT_EQ(Hex(outs[i]), "82 A0 8A BF B1 ") << i;
  }
  EXPECT_TRUE(HasSjisCode(0x3042));
  EXPECT_FALSE(HasSjisCode(0x10FFFF));
}

class CodeTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildCodeTables(); }
};

TEST_F(CodeTables, SjisToUnicode) {
  const struct {
    unsigned code;
    std::uint32_t cp;
  } cases[] = {
      {0x41, 0x41},       {0x5C, 0x5C},       {0x7E, 0x7E},      {0x80, 0x80},
      {0x00, 0x00},       {0xA0, 0xF8F0},     {0xFD, 0xF8F1},    {0xFE, 0xF8F2},
      {0xFF, 0xF8F3},     {0xB1, 0xFF71},     {0xA082, 0x3042},  {0x5C81, 0x2015},
      {0x5F81, 0xFF3C},   {0x6081, 0xFF5E},   {0x9087, 0x2252},  {0xF582, 0x304B},
      {0xF4FC, 0x2A6B2},  {0x5AFC, 0x9B1D},   {0xFFFE, 0xFEFF},  {0xD481, 0xFF5F},
      {0x82, 0x30FB},     // lone lead byte
      {0x6886, 0x30FB},   // two code points in the standard
      {0x9F87, 0x30FB},   // added only in 2004
      {0xBBF3, 0x30FB},   // supplementary character left out
      {0x10041, 0x30FB},  // wider than a code
  };
  for (const auto& c : cases) EXPECT_EQ(SjisToUnicode(c.code), c.cp) << std::hex << c.code;
}

TEST_F(CodeTables, UnicodeToSjis) {
  const struct {
    std::uint32_t cp;
    unsigned code;
  } cases[] = {
      {0x5C, 0x5C},       {0xA5, 0x4581},     {0x203E, 0x4581},  {0xFF3C, 0x5F81},
      {0x301C, 0x6081},   {0xFF5E, 0x6081},   {0x2014, 0x5C81},  {0x2015, 0x5C81},
      {0x2016, 0x6181},   {0x2225, 0x6181},   {0x2212, 0x7C81},  {0xFF0D, 0x7C81},
      {0xFEFF, 0xFFFE},   {0x2A6B2, 0xF4FC},  {0x304B, 0xA982},  {0x30F7, 0x9284},
      {0x20000, 0x4581},  {0x2000B, 0xA087},  {0x2252, 0xE081},  {0x7E, 0x7E},
      {0xA2, 0x9181},     {0xFFE0, 0x9181},   {0x1FFFFF, 0x4581}, {0x200000, 0x4581},
      {0xFFFFFFFF, 0x4581},
  };
  for (const auto& c : cases) EXPECT_EQ(UnicodeToSjis(c.cp), c.code) << std::hex << c.cp;
  EXPECT_TRUE(HasSjisCode(0x3042));
  EXPECT_FALSE(HasSjisCode(0xA5));
  EXPECT_FALSE(HasSjisCode(0x200000));
}

// The list made from the pair list holds exactly what asking every code point gives, and
// the codes that several code points share are known as such.
TEST_F(CodeTables, CodePointsByCodeAndSharedCodes) {
  std::vector<std::pair<CharCode, std::uint32_t>> asked;
  for (std::uint32_t cp = 0; cp < CODE_POINT_LIMIT; ++cp) {
    if (HasSjisCode(cp)) asked.emplace_back(UnicodeToSjis(cp), cp);
  }
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(CodePointsByCode(), asked);

  const tarnel::CodeTables& tables = GetCodeTables();
  std::size_t shared = 0;
  for (std::size_t i = 0; i + 1 < asked.size(); ++i) {
    if (asked[i].first != asked[i + 1].first) continue;
    ++shared;
    EXPECT_TRUE(tables.IsShared(asked[i].first)) << std::hex << asked[i].first;
  }
  EXPECT_GT(shared, 0u);
  EXPECT_TRUE(tables.IsShared(0x6081));    // 〜: U+301C and U+FF5E
  EXPECT_FALSE(tables.IsShared(0xA082));   // あ
}

TEST(Utf8, EncodesAndDecodes) {
  const struct {
    std::uint32_t cp;
    CharUnit packed;
  } cases[] = {
      {0x41, 0x41},           {0xE9, 0xA9C3},         {0x7FF, 0xBFDF},
      {0x3042, 0x8281E3},     {0xFFFF, 0xBFBFEF},     {0x2A6B2, 0xB29AAAF0},
      {0x1FFFFF, 0xBFBFBFF7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeUtf8(c.cp), c.packed) << std::hex << c.cp;
    EXPECT_EQ(DecodeUtf8(c.packed), c.cp) << std::hex << c.cp;
  }
  EXPECT_EQ(EncodeUtf8(0x200000), 0xFFFFFFFFu);
  char buffer[8] = {};
  EXPECT_EQ(PutUtf8Unit(buffer, EncodeUtf8(0x200000)), 0);
  EXPECT_EQ(buffer[0], 0);
  // Lenient decoding: a stray continuation byte, a truncated sequence, an overlong form.
  EXPECT_EQ(DecodeUtf8(0xA3), 0x23u);
  EXPECT_EQ(DecodeUtf8(0xC3), 0xC0u);
  EXPECT_EQ(DecodeUtf8(0x80C0), 0x0u);
  EXPECT_EQ(DecodeUtf8(0xF8), 0xF8u);
}

TEST(Utf8, ReadsUnitsInText) {
  const struct {
    std::string bytes;
    CharUnit unit;
    int advance;
  } cases[] = {
      {Bytes({0xE3, 0x81, 0x82}), 0x8281E3, 3},
      {Bytes({0x41, 0x42}), 0x41, 1},
      {Bytes({0xA3, 0x41}), 0xA3, 1},        // stray continuation byte
      {Bytes({0xE3}), 0xE3, 3},              // truncated at the end: reads the zeros after it
      {Bytes({0xF8, 0x41}), 0, 0},           // no length: no advance
      {Bytes({0xFF}), 0, 0},
      {Bytes({0xF0, 0xAA, 0x9A, 0xB2}), 0xB29AAAF0, 4},
  };
  for (const auto& c : cases) {
    // Walked buffers carry zero bytes after their data.
    std::string buffer = c.bytes + std::string(4, '\0');
    EXPECT_EQ(Utf8UnitAt(buffer.c_str()), c.unit) << Hex(c.bytes);
    EXPECT_EQ(NextUtf8Unit(buffer.c_str()) - buffer.c_str(), c.advance) << Hex(c.bytes);
  }
  EXPECT_EQ(Utf8Length(0xF8), 0);
  char out[4] = {};
  EXPECT_EQ(PutUtf8Unit(out, 0x8281E3), 3);
  EXPECT_EQ(std::string(out, 3), Bytes({0xE3, 0x81, 0x82}));
}

TEST_F(CodeTables, SjisUtf8Units) {
  EXPECT_EQ(SjisToUtf8(0xA082), 0x8281E3u);
  EXPECT_EQ(SjisToUtf8(0x82), EncodeUtf8(0x30FB));
  EXPECT_EQ(Utf8ToSjis(0x8281E3), 0xA082);
  EXPECT_EQ(Utf8ToSjis(0xA5C2), 0x4581);  // ¥ has no code
}

TEST_F(CodeTables, SjisToUtf8String) {
  const struct {
    std::string sjis;
    std::string utf8;
  } cases[] = {
      {Bytes({0xB1}), Bytes({0xEF, 0xBD, 0xB1})},
      {"", ""},
      {"a\\~", "a\\~"},
      {Bytes({0x82, 0xA0, 0x41, 0xFC, 0xF4}), Bytes({0xE3, 0x81, 0x82, 0x41, 0xF0, 0xAA, 0x9A, 0xB2})},
      {Bytes({0x41, 0x82}), Bytes({0x41, 0xE3, 0x83, 0xBB})},        // lone lead byte at the end
      {Bytes({0x82, 0x0A}), Bytes({0xE3, 0x83, 0xBB, 0x0A})},        // lead byte before LF
      {Bytes({0xA0}), Bytes({0xEF, 0xA3, 0xB0})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SjisToUtf8String(nullptr, c.sjis.c_str()), c.utf8.size()) << Hex(c.sjis);
    std::vector<char> out(c.utf8.size() + 2, '\x7F');
    EXPECT_EQ(SjisToUtf8String(out.data(), c.sjis.c_str()), c.utf8.size());
    EXPECT_EQ(std::string(out.data(), c.utf8.size()), c.utf8) << Hex(c.sjis);
    EXPECT_EQ(out[c.utf8.size()], '\0');
    EXPECT_EQ(out[c.utf8.size() + 1], '\x7F');  // nothing past the terminator
  }
}

TEST_F(CodeTables, WideToMultiByteString) {
  const struct {
    std::u16string wide;
    std::string sjis;
  } cases[] = {
      {u"C:\\あ.txt", Bytes({0x43, 0x3A, 0x5C, 0x82, 0xA0, 0x2E, 0x74, 0x78, 0x74})},
      {u"", ""},
      {u"\U0002A6B2", Bytes({0x81, 0x45, 0x81, 0x45})},  // halves converted one at a time
      {u"\u00A5", Bytes({0x81, 0x45})},
      {u"ｱ", Bytes({0xB1})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToMultiByteString(nullptr, c.wide.c_str()), c.sjis.size()) << Hex(c.sjis);
    std::vector<char> out(c.sjis.size() + 2, '\x7F');
    EXPECT_EQ(WideToMultiByteString(out.data(), c.wide.c_str()), c.sjis.size());
    EXPECT_EQ(std::string(out.data()), c.sjis);
    EXPECT_EQ(out[c.sjis.size() + 1], '\x7F');
    EXPECT_EQ(WideStringBytes(c.wide.c_str()), 2 * c.wide.size());
  }
  EXPECT_EQ(WideCharToCode(u'あ'), 0xA082);
  EXPECT_EQ(WideCharToCode(0), 0);
  EXPECT_EQ(WideStringBytes(nullptr), 0u);
  EXPECT_EQ(WideToMultiByteString(nullptr, nullptr), 0u);
}

struct TextCase {
  std::string utf8;
  bool ok;
  std::string sjis;     // when ok
  std::size_t bad = 0;  // when not ok
};

TEST_F(CodeTables, Utf8TextToSjisRefusesInsteadOfSubstituting) {
  const TextCase cases[] = {
      {"abc", true, "abc"},
      {"", true, ""},
      {"検索", true, Bytes({0x8C, 0x9F, 0x8D, 0xF5})},
      {"\U0002A6B2x", true, Bytes({0xFC, 0xF4, 0x78})},
      {"\u2014\u2015\uFEFF", true, Bytes({0x81, 0x5C, 0x81, 0x5C, 0xFE, 0xFF})},
      {"a\u00A5b", false, "", 1},               // no code
      {"ab\U00020000", false, "", 2},           // supplementary character without a code
      {"a\xC0\x80", false, "", 1},              // overlong
      {"\xED\xA0\x80", false, "", 0},           // surrogate
      {"あ\xE3\x81", false, "", 3},             // truncated at the end
      {"\x80", false, "", 0},                   // stray continuation byte
      {"\xF4\x90\x80\x80", false, "", 0},       // above U+10FFFF
      {"x\xF8", false, "", 1},
  };
  for (const auto& c : cases) {
    std::string out = "junk";
    std::size_t bad = 99;
    EXPECT_EQ(Utf8TextToSjis(c.utf8, out, &bad), c.ok) << Hex(c.utf8);
    if (c.ok) {
      EXPECT_EQ(out, c.sjis) << Hex(c.utf8);
    } else {
      EXPECT_EQ(bad, c.bad) << Hex(c.utf8);
      EXPECT_EQ(out, "");
    }
  }
}

TEST_F(CodeTables, Utf16TextToSjisJoinsSurrogatePairs) {
  const struct {
    std::u16string utf16;
    bool ok;
    std::string sjis;
    std::size_t bad = 0;
  } cases[] = {
      {u"C:\\あ.txt", true, Bytes({0x43, 0x3A, 0x5C, 0x82, 0xA0, 0x2E, 0x74, 0x78, 0x74})},
      {u"\U0002A6B2", true, Bytes({0xFC, 0xF4})},
      {u"\U0002000B", true, Bytes({0x87, 0xA0})},
      {u"a\U00020000", false, "", 1},
      {std::u16string(u"a") + char16_t(0xD869), false, "", 1},           // high half at the end
      {std::u16string(1, char16_t(0xDEB2)) + u"a", false, "", 0},        // low half alone
      {std::u16string(1, char16_t(0xD869)) + u"a", false, "", 0},        // high half before a letter
      {u"x\u203E", false, "", 1},
  };
  for (const auto& c : cases) {
    std::string out = "junk";
    std::size_t bad = 99;
    EXPECT_EQ(Utf16TextToSjis(c.utf16, out, &bad), c.ok) << Hex(c.sjis);
    if (c.ok) {
      EXPECT_EQ(out, c.sjis);
    } else {
      EXPECT_EQ(bad, c.bad);
      EXPECT_EQ(out, "");
    }
  }
}

TEST_F(CodeTables, SjisTextToUtf8) {
  const struct {
    std::string sjis;
    std::string utf8;
  } cases[] = {
      {Bytes({0x8C, 0x9F, 0x8D, 0xF5}), "検索"},
      {Bytes({0x41, 0x82}), "A\u30FB"},            // lone lead byte at the end of the view
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // a zero byte is a character
      {Bytes({0x82, 0x00, 0xA0}), std::string("\u30FB\0\uF8F0", 7)},
      {Bytes({0xFC, 0xF4}), "\U0002A6B2"},
  };
  for (const auto& c : cases) EXPECT_EQ(SjisTextToUtf8(c.sjis), c.utf8) << Hex(c.sjis);
  // Only the view is read: a lead byte at its end does not pair with the byte after it.
  const std::string longer = Bytes({0x41, 0x82, 0xA0});
  EXPECT_EQ(SjisTextToUtf8(std::string_view(longer).substr(0, 2)), "A\u30FB");
}

TEST(Utf8, Validity) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"検索\U0002A6B2", true},
      {"\xEF\xBB\xBF", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC0\xAF", false},
      {"\xE0\x80\xAF", false},
      {"\xED\xB0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xE3\x81", false},
      {"\x82\xA0", false},  // Shift_JIS あ
      {"\xFE", false},
      {"a\xE3\x81" "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << Hex(c.bytes);
}

}  // namespace
}  // namespace tarnel
