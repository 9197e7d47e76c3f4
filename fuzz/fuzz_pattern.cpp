// Pattern compilation and anchored matching over arbitrary bytes.
//
// Input: search text, a zero byte, replace text, a zero byte, then the data (missing parts
// are empty). The pattern is compiled literally and with patterns on, then matched at
// every position of the data with every encoding state, through one memo for the buffer as
// the engine matches. The data sits in a heap buffer of exactly its size, so
// AddressSanitizer reports any reading at or past its end.
//
// fuzz/run.sh first runs long inputs (64 KB) once each, with a time limit per input that a
// matcher which scans again from every position (quadratic in the data) exceeds on
// any-strings and repeats, then fuzzes with inputs up to 4 KB. On small data every result
// is also compared with a call without the memo.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "pattern/literal_prefilter.h"
#include "pattern/match_memo.h"
#include "pattern/search_pattern.h"
#include "text/code_tables.h"

namespace {

using namespace tarnel;

constexpr EncodingState kStates[] = {ENC_NONE, ENC_SJIS, ENC_EUC, ENC_UTF8};
// Up to this size every call is compared with one without the memo (which costs the
// quadratic time the memo saves).
constexpr std::size_t kCompareUpTo = 512;

// Takes bytes up to the next zero byte (or the end) and moves past that zero byte.
std::string TakeField(const std::uint8_t*& p, const std::uint8_t* end) {
  const std::uint8_t* start = p;
  while (p < end && *p != 0) ++p;
  std::string field(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
  if (p < end) ++p;
  return field;
}

void CheckResult(const MatchResult& result, EncodingState state, std::size_t left) {
  FUZZ_CHECK(result.length <= left);
  FUZZ_CHECK(result.encoding == ENC_NONE || result.encoding == ENC_SJIS || result.encoding == ENC_EUC ||
             result.encoding == ENC_UTF8);
  // A known encoding stays the encoding of the match.
  if (state != ENC_NONE && result) FUZZ_CHECK(result.encoding == state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool built = (BuildCodeTables(), true);
  (void)built;

  const std::uint8_t* p = data;
  const std::uint8_t* end = data + size;
  const std::string search = TakeField(p, end);
  const std::string replace = TakeField(p, end);
  const std::size_t length = static_cast<std::size_t>(end - p);
  const std::unique_ptr<char[]> buffer(new char[length]);
  if (length != 0) std::memcpy(buffer.get(), p, length);
  const char* bufferEnd = buffer.get() + length;

  for (const bool regex : {false, true}) {
    CSearchPattern pattern;
    pattern.m_bRegex = regex;
    pattern.Compile(search.c_str(), replace.c_str());
    if (length <= kCompareUpTo) {
      // Every position and state, each answer compared with the matcher without a memo;
      // the first bytes and the required literal never rule out a position that matches.
      CMatchMemo memo;
      CLiteralPrefilter prefilter;
      CLiteralPrefilter::Finds finds;
      prefilter.Add(&pattern);
      const std::array<bool, 256> first = MatchFirstBytes(pattern);
      for (std::size_t at = 0; at <= length; ++at) {
        for (const EncodingState state : kStates) {
          const char* position = buffer.get() + at;
          const MatchResult result = pattern.MatchAt(position, bufferEnd, state, &memo);
          CheckResult(result, state, length - at);
          FUZZ_CHECK(result == pattern.MatchAt(position, bufferEnd, state));
          if (result) {
            FUZZ_CHECK(first[static_cast<unsigned char>(*position)]);
            FUZZ_CHECK(prefilter.MayMatchAt(finds, &pattern, position, bufferEnd, state));
          }
        }
      }
      continue;
    }
    // Long inputs are walked as the engine walks a buffer: a match is stepped over, anything
    // else one byte on. That walk is what must stay linear: asked again at every position
    // inside a long match, any matcher rescans the match (a*z over 30 KB of "a" then "z").
    for (const EncodingState state : kStates) {
      CMatchMemo memo;
      for (std::size_t at = 0; at <= length;) {
        const MatchResult result = pattern.MatchAt(buffer.get() + at, bufferEnd, state, &memo);
        CheckResult(result, state, length - at);
        at += result.length != 0 ? result.length : 1;
      }
    }
  }
  return 0;
}
