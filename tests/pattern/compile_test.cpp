#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern/search_pattern.h"
#include "pattern_test_support.h"
#include "text/code_tables.h"

namespace tarnel {
namespace {

using testing_support::Compiled;
using testing_support::kA;
using testing_support::kHanA;
using testing_support::kHyo;
using testing_support::kJi;
using testing_support::kKataA;
using testing_support::kZo;
using testing_support::Text3;

// An element as the tests expect it: its kind, repeat flag and Shift_JIS codes.
struct Element {
  char kind;
  bool repeat;
  std::vector<std::uint16_t> codes;

  bool operator==(const Element&) const = default;
};

Element Lit(unsigned code) { return {PE_LITERAL, false, {static_cast<std::uint16_t>(code)}}; }
Element Range(unsigned low, unsigned high, bool repeat = false) {
  return {PE_RANGE, repeat, {static_cast<std::uint16_t>(low), static_cast<std::uint16_t>(high)}};
}
Element Set(std::vector<std::uint16_t> codes, bool repeat = false) { return {PE_SET, repeat, std::move(codes)}; }
Element Class(unsigned bits, bool repeat = false) {
  return {PE_CLASS, repeat, {static_cast<std::uint16_t>(bits)}};
}
const Element kAnyChar{PE_ANYCHAR, false, {}};
const Element kAnyString{PE_ANYSTRING, false, {}};

std::vector<Element> ElementsOf(const CSearchPattern& pattern) {
  std::vector<Element> out;
  for (const CPatternElement& e : pattern.m_elements) out.push_back({e.m_nKind, e.m_bRepeat, {e.m_sjisCodes.begin(), e.m_sjisCodes.end()}});
  return out;
}

std::string PrintElements(const std::vector<Element>& elements) {
  std::string s;
  char buffer[16];
  for (const Element& e : elements) {
    s += "{kind " + std::to_string(static_cast<int>(e.kind)) + (e.repeat ? " repeat" : "");
    for (unsigned code : e.codes) {
      std::snprintf(buffer, sizeof buffer, " %X", code);
      s += buffer;
    }
    s += "} ";
  }
  return s;
}

struct CompileCase {
  std::string search;
  bool regex;
  std::vector<Element> expected;
};

TEST(Compile, BuildsElements) {
  const CompileCase cases[] = {
      // Patterns off: every character is literal.
      {"a?[b]\\c", false, {Lit('a'), Lit('?'), Lit('['), Lit('b'), Lit(']'), Lit('\\'), Lit('c')}},
      {"*", false, {Lit('*')}},
      {"\x8A\xBF\x8E\x9A", false, {Lit(0xBF8A), Lit(0x9A8E)}},  // 漢字: two characters
      {"", false, {}},
      {"", true, {}},
      // Constructs.
      {"x[0-9*]y", true, {Lit('x'), Range('0', '9', true), Lit('y')}},
      {"?", true, {kAnyChar}},
      {"x*y", true, {Lit('x'), kAnyString, Lit('y')}},
      {"a", true, {Lit('a')}},    // the letter a is an ordinary character
      {"\\*", true, {Lit('*')}},  // an escaped asterisk is literal
      {"\\?\\[\\\\", true, {Lit('?'), Lit('['), Lit('\\')}},
      {"\\", true, {Lit(0)}},     // a trailing backslash: the code 0, and the end
      {"x\\", true, {Lit('x'), Lit(0)}},
      // A double-byte character is never a special character, whatever its trail byte.
      {kHyo.sjis, true, {Lit(0x5C95)}},
      {"\\" + kHyo.sjis + "?", true, {Lit(0x5C95), kAnyChar}},
      {"]-:", true, {Lit(']'), Lit('-'), Lit(':')}},
      // Sets.
      {"[abc]", true, {Set({'a', 'b', 'c'})}},
      {"[aab]", true, {Set({'a', 'a', 'b'})}},  // duplicates kept
      {"[abc", true, {Set({'a', 'b', 'c'})}},   // unterminated: the rest of the text
      {"[a]b", true, {Set({'a'}), Lit('b')}},
      {"[[\\]", true, {Set({'[', '\\'})}},      // no escapes inside brackets
      {"[" + kZo.sjis + "]x", true, {Set({0x5D83}), Lit('x')}},  // trail byte "]" does not close
      {"[" + kA.sjis + kJi.sjis + "]", true, {Set({0xA082, 0x9A8E})}},
      {"[a*b]", true, {Set({'a', 'b'}, true)}},
      {"[a**]", true, {Set({'a', '*'}, true)}},  // only the first asterisk is the marker
      {"[]", true, {Set({})}},
      {"[*]", true, {Set({}, true)}},
      // Ranges: bounds in lead-byte-first order; characters besides the bounds ignored.
      {"[a-z]", true, {Range('a', 'z')}},
      {"[z-a]", true, {Range('a', 'z')}},
      {"[a-z0-9]", true, {Range('a', 'z')}},
      {"[abc-x]", true, {Range('a', 'x')}},
      {"[-z]", true, {Range(0, 'z')}},
      {"[a-]", true, {Range(0, 'a')}},
      {"[a-*z]", true, {Range('a', 'z', true)}},
      {"[" + kA.sjis + "-" + kKataA.sjis + "]", true, {Range(0xA082, 0x4183)}},  // あ-ア
      {"[" + kKataA.sjis + "-" + kA.sjis + "]", true, {Range(0xA082, 0x4183)}},  // ア-あ
      {"[" + kA.sjis + "-a]", true, {Range('a', 0xA082)}},
      {"[:a-z:]", true, {Range(':', 'z')}},  // a dash makes a range before any class
      // Classes.
      {"[:alpha:]", true, {Class(0x00F)}},
      {"[:space:*]", true, {Class(0x180, true)}},
      {"[:digit:]x", true, {Class(0x010), Lit('x')}},
  };
  for (const CompileCase& c : cases) {
    const std::vector<Element> actual = ElementsOf(Compiled(c.search, "", c.regex));
    EXPECT_EQ(actual, c.expected) << "search \"" << c.search << "\" regex " << c.regex << ": got "
                                  << PrintElements(actual);
  }
}

TEST(Compile, KeepsEachCharacterInTheThreeEncodings) {
  struct Case {
    std::string search;
    std::vector<std::uint32_t> euc;
    std::vector<std::uint32_t> utf8;
  };
  const Case cases[] = {
      {kA.sjis, {0xA2A4}, {0x8281E3}},
      {"\xF0\x41", {0xA2A18F}, {0x82B8E4}},  // 丂 (plane 2): three EUC-JP bytes
      {kHanA.sjis, {0xB18E}, {0xB1BDEF}},
      {"a", {'a'}, {'a'}},
      {"[" + kA.sjis + "x]", {0xA2A4, 'x'}, {0x8281E3, 'x'}},
      {"[x-" + kA.sjis + "]", {'x', 0xA2A4}, {'x', 0x8281E3}},
      {"[:alpha:]", {0x00F}, {0x00F}},  // class bits are not characters: never converted
  };
  for (const Case& c : cases) {
    const CSearchPattern pattern = Compiled(c.search);
    ASSERT_EQ(pattern.m_elements.size(), 1u) << c.search;
    EXPECT_EQ(pattern.m_elements[0].m_eucCodes, c.euc) << c.search;
    EXPECT_EQ(pattern.m_elements[0].m_utf8Codes, c.utf8) << c.search;
  }
}

TEST(Compile, StoresTheReplaceTextInThreeEncodings) {
  const std::string longSjis = [] {
    std::string s;
    for (int i = 0; i < 3000; ++i) s += kA.sjis;
    return s;
  }();
  struct Case {
    std::string replace;
    std::string euc;
    std::string utf8;
  };
  const Case cases[] = {
      {"", "", ""},
      {"abc", "abc", "abc"},
      {"a\r\nb", "a\nb", "a\r\nb"},  // the EUC-JP form has LF alone
      {"\r", "\r", "\r"},
      {kHanA.sjis, kHanA.euc, kHanA.utf8},  // one, two and three bytes
      {kJi.sjis + kA.sjis, kJi.euc + kA.euc, kJi.utf8 + kA.utf8},
  };
  for (const Case& c : cases) {
    const CSearchPattern pattern = Compiled("x", c.replace);
    EXPECT_EQ(pattern.m_szReplaceSjis, c.replace);
    EXPECT_EQ(pattern.m_szReplaceEuc, c.euc) << c.replace;
    EXPECT_EQ(pattern.m_szReplaceUtf8, c.utf8) << c.replace;
  }

  // Far beyond the 999 and 3999 bytes of fixed fields: nothing is cut.
  const CSearchPattern pattern = Compiled("x", longSjis);
  EXPECT_EQ(pattern.m_szReplaceSjis, longSjis);
  EXPECT_EQ(pattern.m_szReplaceEuc.size(), 6000u);
  EXPECT_EQ(pattern.m_szReplaceUtf8.size(), 9000u);
  EXPECT_EQ(pattern.m_szReplaceUtf8.substr(8997), kA.utf8);
}

// A UTF-8 form given with the pair is the UTF-8 replace text as it is; the other two forms
// still come from the Shift_JIS text.
TEST(Compile, KeepsAGivenUtf8ReplaceForm) {
  BuildCodeTables();
  CSearchPattern pattern;
  pattern.Compile("x", "\x81\x60", "\xE3\x80\x9C");  // 〜 U+301C, whose code 81 60 reads back as ～
  EXPECT_EQ(pattern.m_szReplaceSjis, "\x81\x60");
  EXPECT_EQ(pattern.m_szReplaceEuc, "\xA1\xC1");
  EXPECT_EQ(pattern.m_szReplaceUtf8, "\xE3\x80\x9C");
  pattern.Compile("x", "\x81\x60");
  EXPECT_EQ(pattern.m_szReplaceUtf8, "\xEF\xBD\x9E");
}

TEST(Compile, NullTextsAreEmpty) {
  BuildCodeTables();
  CSearchPattern pattern;
  pattern.m_bRegex = true;
  pattern.Compile(nullptr, nullptr);
  EXPECT_TRUE(pattern.m_elements.empty());
  EXPECT_TRUE(pattern.m_szReplaceSjis.empty());
  EXPECT_TRUE(pattern.m_szReplaceUtf8.empty());
}

TEST(Compile, LongBracketTextIsKeptWhole) {
  std::string set(1500, 'a');
  set += 'q';
  const CSearchPattern pattern = Compiled("[" + set + "]");
  ASSERT_EQ(pattern.m_elements.size(), 1u);
  ASSERT_EQ(pattern.m_elements[0].m_sjisCodes.size(), 1501u);
  EXPECT_EQ(pattern.m_elements[0].m_sjisCodes.back(), 'q');
}

// Class names written here in UTF-8 and converted, so that the Shift_JIS bytes of the
// one-character names are checked against an independent source.
std::string Sjis(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(Utf8TextToSjis(utf8, out)) << utf8;
  return out;
}

TEST(ParseClassName, SelectsClassBits) {
  BuildCodeTables();
  struct Case {
    std::string text;  // after the first colon
    unsigned bits;
  };
  const Case cases[] = {
      {"alpha:", 0x00F}, {"alnum:", 0x01F}, {"ascii:", 0x3FF}, {"cntrl:", 0x300},
      {"csymf:", 0x02F}, {"csym:", 0x03F},  {"digit:", 0x010}, {"falpha:", 0x005},
      {"graph:", 0x07F}, {"lower:", 0x003}, {"print:", 0x0FF}, {"punct:", 0x060},
      {"space:", 0x180}, {"upper:", 0x00C}, {"xdigit:", 0x015}, {"zalpha:", 0x00A},
      {Sjis("Ｚ:"), 0x00A}, {Sjis("Ｘ:"), 0x015}, {Sjis("大:"), 0x00C}, {Sjis("空:"), 0x180},
      {Sjis("区:"), 0x060}, {Sjis("現:"), 0x0FF}, {Sjis("小:"), 0x003}, {Sjis("実:"), 0x07F},
      {Sjis("Ｆ:"), 0x005}, {Sjis("数:"), 0x010}, {Sjis("＿:"), 0x020}, {Sjis("制:"), 0x300},
      {Sjis("ア:"), 0x3FF}, {Sjis("英:"), 0x00F},
      // Letter case of ASCII names does not matter; double-byte characters are not folded.
      {"Alpha:", 0x00F}, {"ALNUM:", 0x01F}, {Sjis("ヂ:"), 0},
      // Several names in a row; unknown characters skipped one by one.
      {"alphadigit:", 0x01F}, {"xalpha:", 0x00F}, {"foo:", 0}, {Sjis("漢digit"), 0x010},
      {"digit:alpha", 0x010},  // the closing colon ends the names
      {":alpha", 0}, {"", 0}, {"alpha", 0x00F},
  };
  const CPatternElement element;
  for (const Case& c : cases) EXPECT_EQ(element.ParseClassName(c.text.c_str()), c.bits) << c.text;

  // The same through a whole pattern.
  EXPECT_EQ(Compiled("[:" + Sjis("Ｆ") + ":]").m_elements.at(0).m_sjisCodes, std::vector<std::uint16_t>{5});
  EXPECT_EQ(Compiled("[:]").m_elements.at(0).m_sjisCodes, std::vector<std::uint16_t>{0});
}

TEST(IsInClass, CoversSingleByteCodesOnly) {
  struct Case {
    unsigned code;
    unsigned bits;
    bool in;
  };
  const Case cases[] = {
      {'a', CC_LOWER_AF, true},   {'f', CC_LOWER_AF, true},     {'g', CC_LOWER_AF, false},
      {'g', CC_LOWER_GZ, true},   {'z', CC_LOWER_GZ, true},     {'F', CC_UPPER_AF, true},
      {'G', CC_UPPER_GZ, true},   {'Z', CC_UPPER_AF, false},    {'0', CC_DIGIT, true},
      {'9', CC_DIGIT, true},      {'_', CC_UNDERSCORE, true},   {'_', CC_PUNCT, false},
      {0x21, CC_PUNCT, true},     {0x2F, CC_PUNCT, true},       {0x30, CC_PUNCT, false},
      {0x40, CC_PUNCT, true},     {0x5B, CC_PUNCT, true},       {0x60, CC_PUNCT, true},
      {0x7E, CC_PUNCT, true},     {0x20, CC_BLANK, true},       {0x20, CC_WHITESPACE, false},
      {0x09, CC_WHITESPACE, true}, {0x0D, CC_WHITESPACE, true}, {0x0E, CC_CONTROL, true},
      {0x00, CC_CONTROL, true},   {0x7F, CC_CONTROL, true},     {0x0A, CC_CONTROL, false},
      {0x80, 0x3FF, false},       {0xB1, 0x3FF, false},         {0x6082, 0x3FF, false},
      {'a', 0, false},
  };
  const CPatternElement element;
  for (const Case& c : cases) {
    EXPECT_EQ(element.IsInClass(c.code, c.bits), c.in) << std::hex << c.code << " " << c.bits;
  }
}

TEST(ReadChar, StepsOverWholeCharacters) {
  const CPatternElement element;
  const std::string text = kHyo.sjis + "a";
  const char* next = nullptr;
  EXPECT_EQ(element.ReadChar(text.c_str(), &next), 0x5C95);
  EXPECT_EQ(next, text.c_str() + 2);
  EXPECT_EQ(element.ReadChar(next, &next), 'a');
  EXPECT_EQ(element.ReadChar(next, &next), 0);
  EXPECT_EQ(next, text.c_str() + 3);  // the terminator is not passed
}

}  // namespace
}  // namespace tarnel

namespace tarnel {
namespace {

// Elements are copied and moved when the vector of a pattern grows and when patterns are
// copied: short code lists live inside the element, long ones on the heap, and either kind
// must come through whole and leave the source usable.
TEST(Compile, ElementsCopyAndMoveTheirCodes) {
  std::string longSet = "[";
  for (char c = 'a'; c <= 'z'; ++c) longSet += c;
  longSet += "]";
  for (const std::string& search : {std::string("x"), std::string("[a-z]"), longSet}) {
    const CSearchPattern compiled = testing_support::Compiled(search);
    ASSERT_EQ(compiled.m_elements.size(), 1u);
    const CPatternElement& original = compiled.m_elements[0];

    CPatternElement copy(original);
    EXPECT_TRUE(copy.m_sjisCodes == original.m_sjisCodes && copy.m_eucCodes == original.m_eucCodes &&
                copy.m_utf8Codes == original.m_utf8Codes)
        << search;
    CPatternElement moved(std::move(copy));
    EXPECT_TRUE(moved.m_utf8Codes == original.m_utf8Codes) << search;
    EXPECT_TRUE(copy.m_utf8Codes.empty()) << search;  // NOLINT: a moved-from list is empty
    copy = moved;
    moved = std::move(copy);
    copy.Assign(moved);
    EXPECT_TRUE(copy.m_sjisCodes == original.m_sjisCodes && moved.m_sjisCodes == original.m_sjisCodes) << search;
    copy.m_sjisCodes.push_back('!');
    EXPECT_EQ(copy.m_sjisCodes.size(), original.m_sjisCodes.size() + 1) << search;
    EXPECT_EQ(copy.m_sjisCodes.back(), '!') << search;
    EXPECT_TRUE(moved.m_sjisCodes == original.m_sjisCodes) << search;
  }
}

}  // namespace
}  // namespace tarnel
