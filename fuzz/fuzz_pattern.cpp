// Pattern compilation and anchored matching over arbitrary bytes.
//
// Input: search text, a zero byte, replace text, a zero byte, then the data (missing parts
// are empty). The pattern is compiled literally and with patterns on, then matched at
// every position of the data with every encoding state. The data sits in a heap buffer of
// exactly its size, so AddressSanitizer reports any reading at or past its end.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "pattern/search_pattern.h"
#include "text/code_tables.h"

namespace {

using namespace tarnel;

constexpr int kStates[] = {ENC_NONE, ENC_SJIS, ENC_EUC, ENC_UTF8};

std::uint32_t BitOf(int state) {
  return state == ENC_SJIS ? MATCH_SJIS : state == ENC_EUC ? MATCH_EUC : state == ENC_UTF8 ? MATCH_UTF8 : 0;
}

// Takes bytes up to the next zero byte (or the end) and moves past that zero byte.
std::string TakeField(const std::uint8_t*& p, const std::uint8_t* end) {
  const std::uint8_t* start = p;
  while (p < end && *p != 0) ++p;
  std::string field(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
  if (p < end) ++p;
  return field;
}

void CheckResult(std::uint32_t result, int state, std::size_t left) {
  const std::uint32_t bits = result & ~MATCH_LENGTH;
  FUZZ_CHECK((result & MATCH_LENGTH) <= left);
  FUZZ_CHECK(bits == 0 || bits == MATCH_SJIS || bits == MATCH_EUC || bits == MATCH_UTF8);
  // A known encoding stays the encoding of the match.
  if (state != ENC_NONE && bits != 0) FUZZ_CHECK(bits == BitOf(state));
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
    for (std::size_t at = 0; at <= length; ++at) {
      for (const int state : kStates) {
        CheckResult(pattern.MatchAt(buffer.get() + at, bufferEnd, state), state, length - at);
      }
    }
  }
  return 0;
}
