// Matching with the memo of a buffer gives exactly the results of the plain walk, whatever
// the order of the calls, and forgets a buffer when told or when the calls show another.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pattern/match_memo.h"
#include "pattern/search_pattern.h"
#include "pattern_test_support.h"
#include "reference_matcher.h"

namespace tarnel {
namespace {

using namespace testing_support;  // NOLINT: test helpers only

class Random {
 public:
  explicit Random(std::uint32_t seed) : m_seed(seed) {}
  std::uint32_t Next(std::uint32_t bound) {
    m_seed = m_seed * 1664525u + 1013904223u;
    return (m_seed >> 8) % bound;
  }
  template <std::size_t N>
  std::string Text(const char (&alphabet)[N], std::size_t maxLength) {
    std::string s(Next(static_cast<std::uint32_t>(maxLength) + 1), ' ');
    for (char& c : s) c = alphabet[Next(N - 1)];
    return s;
  }

 private:
  std::uint32_t m_seed;
};

// Pattern pieces rich in any-strings and repeats, and characters of all three encodings
// (あ, ア, 表, 年 and の in Shift_JIS, EUC-JP and UTF-8 bytes, half-width ｱ, stray bytes):
// classes, ranges and repeats before and after a literal, as in [0-9*]年 and [:alpha:]*の.
const char* const kPieces[] = {"*", "*", "[x*]", "[xy*]", "[x-z*]", "[:alpha:*]", "x", "y", "z", "?",
                               "\x82\xA0", "[\x82\xA0*]", "[\x82\xA0-\x83\x41*]", "\x95\x5C", "\xB1", "\\*",
                               "[0-9*]", "[:alpha:]", "[:digit:*]", "\x94\x4E", "\x82\xCC", "[\x94\x4E\x82\xCC]"};
const char kData[] =
    "xxxyzz*?19\x82\xA0\xA4\xA2\xE3\x81\x82\x83\x41\x95\x5C\xB1\x8E\xF8\x80\x94\x4E\xC7\xAF\xE5\xB9\xB4"
    "\x82\xCC\xA4\xCE\xE3\x81\xAE";

std::string RandomSearch(Random& random) {
  std::string search;
  const std::uint32_t count = 1 + random.Next(5);
  for (std::uint32_t i = 0; i < count; ++i) search += kPieces[random.Next(std::size(kPieces))];
  return search;
}

struct Call {
  std::size_t at;
  EncodingState state;
};

void ExpectSameAsReference(const CSearchPattern& pattern, const ExactBuffer& data, const std::vector<Call>& calls,
                           CMatchMemo& memo, const std::string& search) {
  for (const Call& call : calls) {
    const char* p = data.begin() + call.at;
    const MatchResult expected = ReferenceMatchAt(pattern, p, data.end(), call.state);
    const MatchResult got = pattern.MatchAt(p, data.end(), call.state, &memo);
    ASSERT_EQ(got, expected) << "search \"" << search << "\" at " << call.at << " state "
                             << static_cast<int>(call.state) << ": got " << got.length << "/"
                             << static_cast<int>(got.encoding) << ", plain walk " << expected.length << "/"
                             << static_cast<int>(expected.encoding);
  }
}

// Every position in every state in turn (as the fuzz target calls), and the engine's
// order (a step past each match, the state kept), both with one memo for the buffer.
void CheckEveryPositionAndTheEnginesOrder(const std::string& search, const std::string& bytes) {
  const CSearchPattern pattern = Compiled(search);
  const ExactBuffer data(bytes);
  const std::size_t size = bytes.size();

  std::vector<Call> every;
  for (std::size_t at = 0; at < size; ++at) {
    for (EncodingState state : {ENC_NONE, ENC_SJIS, ENC_EUC, ENC_UTF8}) every.push_back({at, state});
  }
  CMatchMemo memo;
  ExpectSameAsReference(pattern, data, every, memo, search);

  for (EncodingState state : {ENC_NONE, ENC_SJIS, ENC_EUC, ENC_UTF8}) {
    memo.Reset();
    for (std::size_t at = 0; at < size;) {
      const MatchResult expected = ReferenceMatchAt(pattern, data.begin() + at, data.end(), state);
      ExpectSameAsReference(pattern, data, {{at, state}}, memo, search);
      at += expected ? expected.length : 1;
    }
  }
}

// On bytes drawn one by one: characters cut, joined and misread in every way.
TEST(MatchMemo, GivesThePlainWalksResultsOnRandomInput) {
  Random random(20261216);
  for (int round = 0; round < 4000; ++round) {
    const std::string search = RandomSearch(random);
    CheckEveryPositionAndTheEnginesOrder(search, random.Text(kData, 40));
  }
}

// On whole characters: those other readings of a character that a byte soup seldom
// spells, ～ for 〜 in UTF-8 and ˘ by its JIS X 0212 code in EUC-JP, after any-strings.
TEST(MatchMemo, GivesThePlainWalksResultsOnWholeCharacters) {
  const char* const kCharacters[] = {"x", "y", "\x82\xCC", "\xA4\xCE", "\xE3\x81\xAE",  // の
                                     "\x81\x60", "\xA1\xC1", "\xE3\x80\x9C", "\xEF\xBD\x9E",  // 〜 ～
                                     "\xF0\x8F\xBD\x9E",  // ～ overlong: no character
                                     "\x85\xA0", "\xAA\xA2", "\x8F\xA2\xAF", "\xCB\x98"};  // ˘
  const char* const kSearches[] = {"*\x82\xCC", "x*\x81\x60", "[:alpha:]*\x85\xA0", "?*\x82\xCC", "*\x85\xA0x"};
  Random random(20261217);
  for (int round = 0; round < 1500; ++round) {
    std::string bytes;
    for (std::uint32_t n = random.Next(24); n > 0; --n) bytes += kCharacters[random.Next(std::size(kCharacters))];
    CheckEveryPositionAndTheEnginesOrder(kSearches[random.Next(std::size(kSearches))], bytes);
  }
}

// The worst cases of a plain walk, where each call would scan to the end again: the memo
// stops later calls where the first one failed, and the results stay those of the walk.
TEST(MatchMemo, LongFailingScansAndRepeats) {
  struct Case {
    std::string search;
    std::string data;
  };
  std::string foos;
  for (int i = 0; i < 300; ++i) foos += "foo ";
  std::string kana;
  for (int i = 0; i < 300; ++i) kana += "\x82\xA0";
  const Case cases[] = {
      {"foo*bar", foos},
      {"foo*bar", foos + "bar"},
      {"a*z", std::string(1000, 'a')},
      {"a*z", std::string(1000, 'a') + "z"},
      {"[a*]z", std::string(1000, 'a')},
      {"[a*]z", std::string(999, 'a') + "z" + std::string(500, 'a')},
      {"[\x82\xA0*]z", kana + "y" + kana},
      {"\x82\xA0*z", kana + "z"},
  };
  for (const Case& c : cases) {
    const CSearchPattern pattern = Compiled(c.search);
    const ExactBuffer data(c.data);
    for (EncodingState state : {ENC_NONE, ENC_SJIS, ENC_UTF8}) {
      std::vector<Call> calls;
      for (std::size_t at = 0; at < c.data.size(); ++at) calls.push_back({at, state});
      CMatchMemo memo;
      ExpectSameAsReference(pattern, data, calls, memo, c.search);
    }
  }
}

// Plain texts that repeat themselves ("xxxx", "xyxyx", あああ) over data made of their own
// characters: a call inside the last attempt skips what that attempt matched, and every
// result stays the plain walk's. Each state walks every position, and the engine's order,
// with a memo of its own; a tail after an any-string is matched as before.
TEST(MatchMemo, RepeatingPlainTextsGiveThePlainWalksResults) {
  Random random(20261217);
  const char* const kUnits[] = {"x", "y", "\x82\xA0", "\x82\xA0", "\xB1"};
  const char* const kTails[] = {"", "", "*z", "[x*]y", "?"};
  for (int round = 0; round < 1500; ++round) {
    std::string period;
    for (std::uint32_t i = 0, n = 1 + random.Next(3); i < n; ++i) period += kUnits[random.Next(std::size(kUnits))];
    std::string search;
    for (std::uint32_t i = 0, n = 1 + random.Next(8); i < n; ++i) search += period;
    if (random.Next(2) == 0) search += kUnits[random.Next(std::size(kUnits))];
    search += kTails[random.Next(std::size(kTails))];
    std::string text;
    while (text.size() < 200) {
      for (std::uint32_t i = 0, n = random.Next(12); i < n; ++i) text += period;
      text += kUnits[random.Next(std::size(kUnits))];
    }
    const CSearchPattern pattern = Compiled(search);
    const ExactBuffer data(text);
    for (EncodingState state : {ENC_NONE, ENC_SJIS, ENC_EUC, ENC_UTF8}) {
      std::vector<Call> every;
      for (std::size_t at = 0; at < text.size(); ++at) every.push_back({at, state});
      CMatchMemo memo;
      ExpectSameAsReference(pattern, data, every, memo, search);
      memo.Reset();
      for (std::size_t at = 0; at < text.size();) {
        const MatchResult expected = ReferenceMatchAt(pattern, data.begin() + at, data.end(), state);
        ExpectSameAsReference(pattern, data, {{at, state}}, memo, search);
        at += expected ? expected.length : 1;
      }
    }
  }
}

// A buffer reused at the same address with other bytes: after Reset nothing of the old
// bytes is remembered. Calls that go back, or end elsewhere, reset the memo by themselves.
TEST(MatchMemo, ForgetsTheBufferItWasKeptFor) {
  const CSearchPattern pattern = Compiled("x*z");
  std::string bytes = "xxxxxxxxxy";
  CMatchMemo memo;
  for (std::size_t at = 0; at < bytes.size(); ++at) EXPECT_FALSE(pattern.MatchAt(bytes.data() + at, bytes.data() + bytes.size(), ENC_NONE, &memo));
  EXPECT_GT(memo.PageCount(), 0u);

  bytes.back() = 'z';
  memo.Reset();
  EXPECT_EQ(memo.PageCount(), 0u);
  EXPECT_EQ(pattern.MatchAt(bytes.data() + 1, bytes.data() + bytes.size(), ENC_NONE, &memo).length, 9u);

  bytes.back() = 'y';
  for (std::size_t at = 1; at < bytes.size(); ++at) pattern.MatchAt(bytes.data() + at, bytes.data() + bytes.size(), ENC_NONE, &memo);
  bytes.back() = 'z';
  // Back to the start of the buffer: another buffer as far as the memo can tell.
  EXPECT_EQ(pattern.MatchAt(bytes.data(), bytes.data() + bytes.size(), ENC_NONE, &memo).length, 10u);
  // Another end: another buffer.
  EXPECT_EQ(pattern.MatchAt(bytes.data() + 2, bytes.data() + bytes.size() - 1, ENC_NONE, &memo).length, 0u);
  EXPECT_EQ(pattern.MatchAt(bytes.data() + 2, bytes.data() + bytes.size(), ENC_NONE, &memo).length, 8u);
}

}  // namespace
}  // namespace tarnel
