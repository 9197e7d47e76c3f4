// The compact store of plain texts must match and replace exactly as the same texts
// compiled into patterns: compared on seeded random texts and buffers in every state.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pattern/literal_store.h"
#include "tests/pattern/pattern_test_support.h"

namespace tarnel {
namespace {

using testing_support::Compiled;
using testing_support::ExactBuffer;
using testing_support::Text3;

// Characters whose readings differ between the encodings, or meet a special rule: ASCII
// (a backslash and line ends among them), kana and kanji, a trail byte 5C, half-width
// katakana (one byte in Shift_JIS, two in EUC-JP, three in UTF-8), the wave dash whose
// Shift_JIS code U+FF5E shares, JIS X 0213 plane 2 and JIS X 0212 (EUC-JP three-byte codes).
const std::vector<Text3>& Characters() {
  static const std::vector<Text3> characters = {
      testing_support::Ascii("a"),
      testing_support::Ascii("b"),
      testing_support::Ascii("\\"),
      testing_support::Ascii("\r"),
      testing_support::Ascii("\n"),
      testing_support::kA,
      testing_support::kKataA,
      testing_support::kJi,
      testing_support::kHyo,
      testing_support::kZo,
      testing_support::kHanA,
      testing_support::kHanTe,
      testing_support::kZenA,
      {"\x81\x60", "\xA1\xC1", "\xE3\x80\x9C"},  // 〜
      {"\x81\x60", "\xA1\xC1", "\xEF\xBD\x9E"},  // ～ in UTF-8 data
      {"\xF0\x41", "\x8F\xA1\xA2", "\xF0\xA0\x82\x89"},
      {"\x85\xA0", "\x8F\xA2\xAF", "\x8F\xA2\xAF"},  // a JIS X 0212 code of the same character
  };
  return characters;
}

// Bytes that begin or break characters in some reading, and sequences that only a lenient
// UTF-8 decoder reads as a character (an overlong ～, 〜 with a second byte C0).
const char* const kStrayBytes[] = {"\x82", "\x8F", "\xE3", "\xA4", "\xFF", "\x80", "\xF0\x8F\xBD\x9E", "\xE3\xC0\x9C"};

TEST(LiteralStore, MatchesAndReplacesAsTheCompiledPattern) {
  BuildCodeTables();
  std::mt19937 random(20261217);
  const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto& characters = Characters();
  const EncodingState states[] = {ENC_NONE, ENC_SJIS, ENC_EUC, ENC_UTF8};
  std::size_t matches = 0;
  for (int round = 0; round < 400; ++round) {
    Text3 text;
    bool backslash = false;  // with patterns on, an escape: no plain text
    for (std::size_t n = 1 + pick(4); n > 0; --n) {
      const Text3& c = characters[pick(characters.size())];
      backslash = backslash || c.sjis == "\\";
      text = text + c;
    }
    const std::string replace = round % 3 == 0 ? "" : characters[pick(characters.size())].sjis + "x\r\n";
    const bool typedUtf8 = round % 4 == 1;
    const std::string replaceUtf8 = "\xE3\x80\x9C" "typed";
    const bool regex = round % 2 == 0 && !backslash;
    ASSERT_TRUE(CLiteralStore::IsPlainText(text.sjis.c_str(), regex)) << round;

    CLiteralStore store;
    const std::size_t index = store.Add(text.sjis.c_str(), replace.c_str(), typedUtf8 ? replaceUtf8.c_str() : nullptr);
    ASSERT_EQ(index, 0u);
    CSearchPattern pattern = Compiled(text.sjis, replace, regex);
    if (typedUtf8) pattern.Compile(text.sjis.c_str(), replace.c_str(), replaceUtf8.c_str());
    EXPECT_EQ(store.ReplaceForm(index, ENC_SJIS), pattern.m_szReplaceSjis) << round;
    EXPECT_EQ(store.ReplaceForm(index, ENC_NONE), pattern.m_szReplaceSjis) << round;
    EXPECT_EQ(store.ReplaceForm(index, ENC_EUC), pattern.m_szReplaceEuc) << round;
    EXPECT_EQ(store.ReplaceForm(index, ENC_UTF8), pattern.m_szReplaceUtf8) << round;

    // Buffers of characters in mixed encodings, stray bytes, and the text itself in one
    // encoding (so that matches are common), tried at every position and in every state.
    for (int b = 0; b < 4; ++b) {
      std::string bytes;
      for (std::size_t n = pick(10); n > 0; --n) {
        const std::size_t what = pick(10);
        if (what < 3) bytes += text.In(states[1 + pick(3)]);
        else if (what < 4) bytes += kStrayBytes[pick(std::size(kStrayBytes))];
        else bytes += characters[pick(characters.size())].In(states[1 + pick(3)]);
      }
      const ExactBuffer buffer(bytes);
      for (const char* p = buffer.begin(); p <= buffer.end(); ++p) {
        for (const EncodingState state : states) {
          const MatchResult expected = pattern.MatchAt(p, buffer.end(), state);
          const MatchResult got = store.MatchAt(index, p, buffer.end(), state);
          ASSERT_EQ(got, expected) << "round " << round << " offset " << (p - buffer.begin()) << " state "
                                   << static_cast<char>(state);
          matches += expected ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(matches, 1000u);  // the comparison saw matches, not only failures
}

// Texts that repeat their own beginning ("aaaa...", "あｱあｱ...", 〜 against ～) over data
// made of their own characters in the three encodings: with a memo a call inside the last
// attempt skips what that attempt matched, and every result stays the one without it.
// Each state walks every position, and the engine's order, with a memo of its own.
TEST(LiteralStore, RepeatingTextsMatchWithAMemoAsWithout) {
  BuildCodeTables();
  std::mt19937 random(20261218);
  const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto& characters = Characters();
  for (int round = 0; round < 300; ++round) {
    std::vector<const Text3*> period;
    for (std::size_t n = 1 + pick(3); n > 0; --n) period.push_back(&characters[pick(characters.size())]);
    Text3 text;
    // Long enough that the beginning comes back for a skip's worth of characters.
    const std::size_t repeats = 9 + pick(12);
    for (std::size_t i = 0; i < repeats; ++i) text = text + *period[i % period.size()];
    if (pick(2) == 0) text = text + characters[pick(characters.size())];
    CLiteralStore store;
    const std::size_t index = store.Add(text.sjis.c_str(), "r", nullptr);
    ASSERT_EQ(index, 0u);

    const EncodingState encodings[] = {ENC_SJIS, ENC_EUC, ENC_UTF8};
    const EncodingState encoding = encodings[pick(3)];
    std::string bytes;
    while (bytes.size() < 300) {
      for (std::size_t n = pick(30); n > 0; --n) bytes += period[n % period.size()]->In(encoding);
      bytes += pick(4) == 0 ? std::string(kStrayBytes[pick(std::size(kStrayBytes))])
                            : characters[pick(characters.size())].In(encoding);
    }
    const ExactBuffer buffer(bytes);
    for (const EncodingState state : {ENC_NONE, ENC_SJIS, ENC_EUC, ENC_UTF8}) {
      CMatchMemo memo;
      for (const char* p = buffer.begin(); p < buffer.end(); ++p) {
        ASSERT_EQ(store.MatchAt(index, p, buffer.end(), state, &memo), store.MatchAt(index, p, buffer.end(), state))
            << "round " << round << " offset " << (p - buffer.begin()) << " state " << static_cast<char>(state);
      }
      memo.Reset();
      for (const char* p = buffer.begin(); p < buffer.end();) {
        const MatchResult expected = store.MatchAt(index, p, buffer.end(), state);
        ASSERT_EQ(store.MatchAt(index, p, buffer.end(), state, &memo), expected)
            << "round " << round << " offset " << (p - buffer.begin()) << " state " << static_cast<char>(state);
        p += expected ? expected.length : 1;
      }
    }
  }
}

TEST(LiteralStore, TakesOnlyTextsThatCompileToLiterals) {
  struct Case {
    const char* search;
    bool regex;
    bool plain;
  };
  const Case cases[] = {
      {"abc", true, true},
      {"", true, false},
      {"a?c", true, false},
      {"a*c", true, false},
      {"a[bc]", true, false},
      {"a\\tc", true, false},
      {"a?c*[\\", false, true},      // patterns off: every character is itself
      {"\x95\x5C" "a", true, true},  // 表 ends in 5C: no escape
  };
  for (const Case& c : cases) EXPECT_EQ(CLiteralStore::IsPlainText(c.search, c.regex), c.plain) << c.search;
}

TEST(LiteralStore, KeepsEachTextApartInOneStore) {
  BuildCodeTables();
  CLiteralStore store;
  std::size_t chars = 0, replaceBytes = 0;
  const char* const pairs[][2] = {{"ab", "1"}, {"\x82\xA0", "\x82\xA2"}, {"b", ""}};
  for (const auto& pair : pairs) CLiteralStore::Measure(pair[0], pair[1], nullptr, chars, replaceBytes);
  store.Reserve(3, chars, replaceBytes);
  for (const auto& pair : pairs) store.Add(pair[0], pair[1], nullptr);
  ASSERT_EQ(store.Size(), 3u);
  EXPECT_EQ(chars, 4u);
  EXPECT_EQ(store.CharCount(0), 2u);
  EXPECT_EQ(store.CharCount(1), 1u);
  const std::string data = "xab\x82\xA0" "b";
  const char* end = data.data() + data.size();
  EXPECT_EQ(store.MatchAt(0, data.data() + 1, end, ENC_NONE).length, 2u);
  EXPECT_FALSE(store.MatchAt(1, data.data() + 1, end, ENC_NONE));
  EXPECT_EQ(store.MatchAt(1, data.data() + 3, end, ENC_NONE), (MatchResult{2, ENC_SJIS}));
  EXPECT_EQ(store.ReplaceForm(1, ENC_UTF8), "\xE3\x81\x84");
  EXPECT_EQ(store.ReplaceForm(2, ENC_EUC), "");
  EXPECT_EQ(store.ReplaceForm(0, ENC_UTF8), "1");
}

}  // namespace
}  // namespace tarnel
