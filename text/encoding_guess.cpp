#include "text/encoding_guess.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/sjis.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tarnel {

namespace {

using Byte = unsigned char;

// Likelihood is judged on this much of the text at most: by then ordinary text has shown
// which reading it is, and the rest of a large file only costs time.
constexpr std::size_t SCORE_SPAN = CEncodingGuesser::SCORE_SPAN;

// The first byte at or after p that is above 7F, or end.
const Byte* SkipAscii(const Byte* p, const Byte* end) {
#if defined(__SSE2__)
  while (end - p >= 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
    p += 64;
  }
  while (end - p >= 16) {
    const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#else
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ULL) break;
    p += 8;
  }
#endif
  while (p < end && *p < 0x80) ++p;
  return p;
}

#if defined(__SSE2__)
namespace sse2 {

using Vec = __m128i;
constexpr int LANES = 16;

inline Vec Load(const Byte* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline Vec Splat(unsigned b) { return _mm_set1_epi8(static_cast<char>(b)); }
inline std::uint64_t Bits(Vec v) { return static_cast<std::uint16_t>(_mm_movemask_epi8(v)); }
inline std::uint64_t RangeBits(Vec v, Vec low, Vec span) {
  const Vec t = _mm_sub_epi8(v, low);
  return Bits(_mm_cmpeq_epi8(_mm_min_epu8(t, span), t));
}
inline Vec Gt(Vec a, Vec b) { return _mm_cmpgt_epi8(a, b); }
inline Vec Eq(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
inline Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
inline Vec AndNot(Vec a, Vec b) { return _mm_andnot_si128(b, a); }

#include "text/guess_blocks.inc"

// Whole blocks of well-formed UTF-8 from the character start p; stops at a block that
// holds an error (the bytewise check then finds it) or near end. Returns a character start.
const Byte* Utf8Blocks(const Byte* p, const Byte* end) {
  while (end - p >= 64) {
    const Block b(p);
    const std::uint64_t high = b.High();
    if (high == 0) {
      p += 64;
      continue;
    }
    const std::uint64_t cont = b.In(0x80, 0xBF);
    const std::uint64_t lead2 = b.In(0xC2, 0xDF), lead3 = b.In(0xE0, 0xEF), lead4 = b.In(0xF0, 0xF4);
    // A sequence that runs past the block is left to the next one, which starts at its lead.
    constexpr std::uint64_t last1 = std::uint64_t{1} << 63, last2 = 3ULL << 62, last3 = 7ULL << 61;
    const std::uint64_t runsPast = (lead2 & last1) | (lead3 & last2) | (lead4 & last3);
    // keep: the bytes before the first lead whose sequence the block does not hold. Every
    // byte of the block is judged all the same: a sequence that begins before keep may end
    // at or after it.
    const int keep = runsPast == 0 ? 64 : __builtin_ctzll(runsPast);
    const std::uint64_t leads = lead2 | lead3 | lead4;
    const std::uint64_t expected = leads << 1 | (lead3 | lead4) << 2 | lead4 << 3;
    std::uint64_t bad = (expected ^ cont) | (high & ~cont & ~leads);
    const std::uint64_t low9F = b.In(0x80, 0x9F), low8F = b.In(0x80, 0x8F);
    bad |= (b.In(0xE0, 0xE0) << 1) & low9F;           // overlong
    bad |= (b.In(0xED, 0xED) << 1) & cont & ~low9F;   // surrogate
    bad |= (b.In(0xF0, 0xF0) << 1) & low8F;           // overlong
    bad |= (b.In(0xF4, 0xF4) << 1) & cont & ~low8F;   // above U+10FFFF
    if (bad != 0) return p;
    p += keep;
  }
  return p;
}

}  // namespace sse2
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define TARNEL_GUESS_AVX2 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace avx2 {

using Vec = __m256i;
constexpr int LANES = 32;

inline Vec Load(const Byte* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline Vec Splat(unsigned b) { return _mm256_set1_epi8(static_cast<char>(b)); }
inline std::uint64_t Bits(Vec v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
inline std::uint64_t RangeBits(Vec v, Vec low, Vec span) {
  const Vec t = _mm256_sub_epi8(v, low);
  return Bits(_mm256_cmpeq_epi8(_mm256_min_epu8(t, span), t));
}
inline Vec Gt(Vec a, Vec b) { return _mm256_cmpgt_epi8(a, b); }
inline Vec Eq(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
inline Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
inline Vec AndNot(Vec a, Vec b) { return _mm256_andnot_si256(b, a); }

#include "text/guess_blocks.inc"

// Well-formed UTF-8 by Keiser and Lemire's lookups ("Validating UTF-8 in less than one
// instruction per byte", 2021), as simdjson and simdutf check it. Each byte is judged with
// the one before it through three 16-entry tables (its high nibble, the earlier byte's
// high and low nibble); each bit of the tables names one error, and a pair is wrong when
// all three agree on a bit. Whether a byte must continue a three- or four-byte sequence is
// read from the bytes two and three before it, and must agree with the tables' TWO_CONTS.
namespace utf8 {

constexpr char TOO_SHORT = 1 << 0;       // a lead, then no continuation
constexpr char TOO_LONG = 1 << 1;        // ASCII, then a continuation
constexpr char OVERLONG_3 = 1 << 2;      // E0 80-9F
constexpr char TOO_LARGE = 1 << 3;       // F4 90-BF, F5-FF and a continuation
constexpr char SURROGATE = 1 << 4;       // ED A0-BF
constexpr char OVERLONG_2 = 1 << 5;      // C0 or C1, then a continuation
constexpr char TOO_LARGE_1000 = 1 << 6;  // F5-FF 80-8F
constexpr char OVERLONG_4 = 1 << 6;      // F0 80-8F
constexpr char TWO_CONTS = static_cast<char>(1 << 7);  // two continuations in a row
constexpr char CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

// The 16 entries twice, one copy per 128-bit lane (the shuffle looks up within a lane).
#define TARNEL_TABLE16(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, q) \
  _mm256_setr_epi8(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, q, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, q)

inline Vec FirstHigh() {  // by the high nibble of the earlier byte
  return TARNEL_TABLE16(TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
                        TWO_CONTS, TWO_CONTS, TWO_CONTS, TWO_CONTS, TOO_SHORT | OVERLONG_2, TOO_SHORT,
                        TOO_SHORT | OVERLONG_3 | SURROGATE, TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4);
}

inline Vec FirstLow() {  // by the low nibble of the earlier byte
  constexpr char large = CARRY | TOO_LARGE | TOO_LARGE_1000;
  return TARNEL_TABLE16(CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY,
                        CARRY | TOO_LARGE, large, large, large, large, large, large, large, large,
                        large | SURROGATE, large, large);
}

inline Vec SecondHigh() {  // by the high nibble of the byte judged
  constexpr char cont = TOO_LONG | OVERLONG_2 | TWO_CONTS;
  return TARNEL_TABLE16(TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
                        cont | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4, cont | OVERLONG_3 | TOO_LARGE,
                        cont | SURROGATE | TOO_LARGE, cont | SURROGATE | TOO_LARGE, TOO_SHORT, TOO_SHORT, TOO_SHORT,
                        TOO_SHORT);
}

#undef TARNEL_TABLE16

// The 32 bytes that end n bytes before the end of input, prev holding the 32 before input.
template <int n>
inline Vec Earlier(Vec input, Vec prev) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - n);
}

inline Vec HighNibbles(Vec v) { return _mm256_and_si256(_mm256_srli_epi16(v, 4), Splat(0x0F)); }

class CChecker {
 public:
  CChecker()
      : m_firstHigh(FirstHigh()),
        m_firstLow(FirstLow()),
        m_secondHigh(SecondHigh()),
        m_lastMax(_mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                   static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1))),
        m_error(_mm256_setzero_si256()),
        m_prev(_mm256_setzero_si256()),
        m_incomplete(_mm256_setzero_si256()) {}

  // Judges 32 bytes after all those given before.
  void Add(Vec input) {
    if (_mm256_movemask_epi8(input) == 0) {
      m_error = _mm256_or_si256(m_error, m_incomplete);  // a sequence cut off by ASCII
    } else {
      const Vec prev1 = Earlier<1>(input, m_prev);
      const Vec special = _mm256_and_si256(
          _mm256_and_si256(_mm256_shuffle_epi8(m_firstHigh, HighNibbles(prev1)),
                           _mm256_shuffle_epi8(m_firstLow, _mm256_and_si256(prev1, Splat(0x0F)))),
          _mm256_shuffle_epi8(m_secondHigh, HighNibbles(input)));
      // Bytes two after E0-FF and three after F0-FF must continue a sequence: the top bit.
      const Vec third = _mm256_subs_epu8(Earlier<2>(input, m_prev), Splat(0xE0 - 0x80));
      const Vec fourth = _mm256_subs_epu8(Earlier<3>(input, m_prev), Splat(0xF0 - 0x80));
      const Vec must = _mm256_and_si256(_mm256_or_si256(third, fourth), Splat(0x80));
      m_error = _mm256_or_si256(m_error, _mm256_xor_si256(must, special));
      // A lead among the last three bytes whose sequence needs more than is left.
      m_incomplete = _mm256_subs_epu8(input, m_lastMax);
    }
    m_prev = input;
  }
  bool Failed() const { return !_mm256_testz_si256(m_error, m_error); }
  // After the last bytes: no sequence may be left open.
  bool Finish() {
    m_error = _mm256_or_si256(m_error, m_incomplete);
    return !Failed();
  }

 private:
  const Vec m_firstHigh;
  const Vec m_firstLow;
  const Vec m_secondHigh;
  const Vec m_lastMax;  // the largest byte that may stand in each place of the last 32
  Vec m_error;
  Vec m_prev;
  Vec m_incomplete;
};

}  // namespace utf8

// Well-formed UTF-8 from the character start p to end.
bool WellFormedUtf8(const Byte* p, const Byte* end) {
  utf8::CChecker checker;
  while (end - p >= 64) {
    checker.Add(Load(p));
    checker.Add(Load(p + 32));
    if (checker.Failed()) return false;  // mixed text is told early, not after the whole file
    p += 64;
  }
  while (end - p >= 32) {
    checker.Add(Load(p));
    p += 32;
  }
  if (p < end) {
    Byte last[32] = {};  // zeros are ASCII: a sequence cut off by the end is an error
    std::memcpy(last, p, static_cast<std::size_t>(end - p));
    checker.Add(Load(last));
  }
  return checker.Finish();
}

}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif

// The UTF-8 check on 64-byte vectors. (The Shift_JIS and EUC-JP block checks stay with
// AVX2: their byte classes need more compares into masks than one a cycle, and measured
// slower in 64 bytes than in two times 32.)
namespace avx512 {

using Vec = __m512i;

inline Vec Load(const Byte* p) { return _mm512_loadu_si512(p); }
inline Vec Splat(unsigned b) { return _mm512_set1_epi8(static_cast<char>(b)); }

// Keiser and Lemire's check as in avx2::utf8, 64 bytes at a time.
namespace utf8 {

using avx2::utf8::CARRY;
using avx2::utf8::OVERLONG_2;
using avx2::utf8::OVERLONG_3;
using avx2::utf8::OVERLONG_4;
using avx2::utf8::SURROGATE;
using avx2::utf8::TOO_LARGE;
using avx2::utf8::TOO_LARGE_1000;
using avx2::utf8::TOO_LONG;
using avx2::utf8::TOO_SHORT;
using avx2::utf8::TWO_CONTS;

// The 16 entries in each 128-bit lane (the shuffle looks up within a lane).
#define TARNEL_TABLE16(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, q) \
  _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, q))

inline Vec FirstHigh() {
  return TARNEL_TABLE16(TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
                        TWO_CONTS, TWO_CONTS, TWO_CONTS, TWO_CONTS, TOO_SHORT | OVERLONG_2, TOO_SHORT,
                        TOO_SHORT | OVERLONG_3 | SURROGATE, TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4);
}

inline Vec FirstLow() {
  constexpr char large = CARRY | TOO_LARGE | TOO_LARGE_1000;
  return TARNEL_TABLE16(CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY,
                        CARRY | TOO_LARGE, large, large, large, large, large, large, large, large,
                        large | SURROGATE, large, large);
}

inline Vec SecondHigh() {
  constexpr char cont = TOO_LONG | OVERLONG_2 | TWO_CONTS;
  return TARNEL_TABLE16(TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
                        cont | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4, cont | OVERLONG_3 | TOO_LARGE,
                        cont | SURROGATE | TOO_LARGE, cont | SURROGATE | TOO_LARGE, TOO_SHORT, TOO_SHORT, TOO_SHORT,
                        TOO_SHORT);
}

#undef TARNEL_TABLE16

// The 64 bytes that end n bytes before the end of input, prev holding the 64 before input.
template <int n>
inline Vec Earlier(Vec input, Vec prev) {
  // Each 128-bit lane of input next to the lane before it (prev's last for the first).
  const Vec before = _mm512_maskz_alignr_epi64(0xFF, input, prev, 6);
  return _mm512_alignr_epi8(input, before, 16 - n);
}

inline Vec HighNibbles(Vec v) { return _mm512_and_si512(_mm512_srli_epi16(v, 4), Splat(0x0F)); }

// The largest byte that may stand in each place of the last 64: a lead in the last three
// needs more bytes than are left.
alignas(64) constexpr unsigned char kLastMax[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};

class CChecker {
 public:
  CChecker()
      : m_firstHigh(FirstHigh()),
        m_firstLow(FirstLow()),
        m_secondHigh(SecondHigh()),
        m_lastMax(_mm512_load_si512(kLastMax)),
        m_error(_mm512_setzero_si512()),
        m_prev(_mm512_setzero_si512()),
        m_incomplete(_mm512_setzero_si512()) {}

  // Judges 64 bytes after all those given before.
  void Add(Vec input) {
    if (_mm512_movepi8_mask(input) == 0) {
      m_error = _mm512_or_si512(m_error, m_incomplete);  // a sequence cut off by ASCII
    } else {
      const Vec prev1 = Earlier<1>(input, m_prev);
      const Vec special = _mm512_and_si512(
          _mm512_and_si512(_mm512_shuffle_epi8(m_firstHigh, HighNibbles(prev1)),
                           _mm512_shuffle_epi8(m_firstLow, _mm512_and_si512(prev1, Splat(0x0F)))),
          _mm512_shuffle_epi8(m_secondHigh, HighNibbles(input)));
      const Vec third = _mm512_subs_epu8(Earlier<2>(input, m_prev), Splat(0xE0 - 0x80));
      const Vec fourth = _mm512_subs_epu8(Earlier<3>(input, m_prev), Splat(0xF0 - 0x80));
      const Vec must = _mm512_and_si512(_mm512_or_si512(third, fourth), Splat(0x80));
      m_error = _mm512_or_si512(m_error, _mm512_xor_si512(must, special));
      m_incomplete = _mm512_subs_epu8(input, m_lastMax);
    }
    m_prev = input;
  }
  bool Failed() const { return _mm512_test_epi8_mask(m_error, m_error) != 0; }
  bool Finish() {
    m_error = _mm512_or_si512(m_error, m_incomplete);
    return !Failed();
  }

 private:
  const Vec m_firstHigh;
  const Vec m_firstLow;
  const Vec m_secondHigh;
  const Vec m_lastMax;
  Vec m_error;
  Vec m_prev;
  Vec m_incomplete;
};

}  // namespace utf8

bool WellFormedUtf8(const Byte* p, const Byte* end) {
  utf8::CChecker checker;
  while (end - p >= 128) {
    checker.Add(Load(p));
    checker.Add(Load(p + 64));
    if (checker.Failed()) return false;
    p += 128;
  }
  while (end - p >= 64) {
    checker.Add(Load(p));
    p += 64;
  }
  if (p < end) {
    Byte last[64] = {};
    std::memcpy(last, p, static_cast<std::size_t>(end - p));
    checker.Add(Load(last));
  }
  return checker.Finish();
}

}  // namespace avx512

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The widest vectors the checks use: the processor's widest, or narrower for tests.
std::atomic<int> g_widestBits{512};

int ProcessorBits() {
  static const int bits = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? 512
                          : __builtin_cpu_supports("avx2")                                       ? 256
                                                                                                 : 128;
  return bits;
}

int VectorBits() { return std::min(ProcessorBits(), g_widestBits.load(std::memory_order_relaxed)); }
#endif

using BlocksFunction = const Byte* (*)(const Byte*, const Byte*);

const Byte* NoBlocks(const Byte* p, const Byte*) { return p; }

// The widest block checks the processor has.
BlocksFunction SjisBlocksFor() {
#if defined(TARNEL_GUESS_AVX2)
  if (VectorBits() >= 256) return avx2::SjisBlocks;
#endif
#if defined(__SSE2__)
  return sse2::SjisBlocks;
#else
  return NoBlocks;
#endif
}

BlocksFunction EucBlocksFor() {
#if defined(TARNEL_GUESS_AVX2)
  if (VectorBits() >= 256) return avx2::EucBlocks;
#endif
#if defined(__SSE2__)
  return sse2::EucBlocks;
#else
  return NoBlocks;
#endif
}

// Past the ASCII byte at p: past the whole run when a vector's worth follows, else one
// byte (text that mixes ASCII into other characters is not worth a vector test per byte).
inline const Byte* AsciiStep(const Byte* p, const Byte* end) {
  if (end - p >= 16 && (p[1] | p[2] | p[3] | p[4] | p[5] | p[6] | p[7]) < 0x80) return SkipAscii(p, end);
  return p + 1;
}

// Well-formed UTF-8 (Unicode's table 3-7: no overlong forms, no surrogates, nothing above
// U+10FFFF), from p on.
bool WellFormedUtf8(const Byte* p, const Byte* end) {
#if defined(TARNEL_GUESS_AVX2)
  const int bits = VectorBits();
  if (bits >= 512) return avx512::WellFormedUtf8(p, end);
  if (bits >= 256) return avx2::WellFormedUtf8(p, end);
#endif
#if defined(__SSE2__)
  p = sse2::Utf8Blocks(p, end);
#endif
  while (p < end) {
    const Byte b0 = *p;
    if (b0 < 0x80) {
      p = AsciiStep(p, end);
      continue;
    }
    int length;
    Byte low = 0x80, high = 0xBF;  // bounds of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end - p < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i < length; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += length;
  }
  return true;
}

// ---- Legacy readings ----
// Each reader takes one character at p (p is above 7F and before end): its byte count, or
// 0 when the bytes there are not a character of the encoding; *weight, when asked for,
// says how ordinary the character is in Japanese text.

constexpr bool InRange(unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; }

int ReadSjis(const Byte* p, const Byte* end, int* weight) {
  const unsigned b0 = p[0];
  if (InRange(b0, 0xA1, 0xDF)) {  // half-width katakana
    if (weight) *weight = -1;
    return 1;
  }
  if (!IsSjisLead(b0) || end - p < 2 || !IsSjisTrail(p[1])) return 0;
  if (!weight) return 2;
  const unsigned b1 = p[1];
  const unsigned key = b0 << 8 | b1;
  int w;
  if (b0 == 0x81) {
    w = key <= 0x81AC ? 2 : 0;  // punctuation and common symbols
  } else if (b0 == 0x82) {
    w = b1 >= 0x9F ? 4 : 1;  // hiragana; digits and Latin letters
  } else if (b0 == 0x83) {
    w = b1 <= 0x96 ? 4 : 0;  // katakana; Greek
  } else if (b0 == 0x84 || b0 == 0x87) {
    w = 0;  // Cyrillic, box drawing; circled numbers and units
  } else if (b0 == 0x85 || b0 == 0x86) {
    w = -1;  // rows 9-12: JIS X 0213 additions
  } else if (InRange(key, 0x889F, 0x9872)) {
    w = 3;  // level-1 kanji
  } else if (InRange(key, 0x989F, 0xEAA4)) {
    w = 1;  // level-2 kanji
  } else {
    w = -2;  // vendor, user-defined and plane-2 codes
  }
  if (SjisToUnicode(b0 | b1 << 8) == SUBSTITUTE_CODE_POINT && key != 0x8145) w = -4;
  *weight = w;
  return 2;
}

int ReadEuc(const Byte* p, const Byte* end, int* weight) {
  const unsigned b0 = p[0];
  if (b0 == 0x8E) {  // half-width katakana
    if (end - p < 2 || !InRange(p[1], 0xA1, 0xDF)) return 0;
    if (weight) *weight = -1;
    return 2;
  }
  if (b0 == 0x8F) {  // JIS X 0212 or plane 2 of JIS X 0213
    if (end - p < 3 || !InRange(p[1], 0xA1, 0xFE) || !InRange(p[2], 0xA1, 0xFE)) return 0;
    if (weight) *weight = -2;
    return 3;
  }
  if (!InRange(b0, 0xA1, 0xFE) || end - p < 2 || !InRange(p[1], 0xA1, 0xFE)) return 0;
  if (!weight) return 2;
  const unsigned b1 = p[1];
  int w;
  if (b0 == 0xA1) {
    w = 2;
  } else if (b0 == 0xA2 || b0 == 0xA3) {
    w = 1;
  } else if (b0 == 0xA4) {
    w = b1 <= 0xF3 ? 4 : -1;  // hiragana
  } else if (b0 == 0xA5) {
    w = b1 <= 0xF6 ? 4 : -1;  // katakana
  } else if (b0 <= 0xA8 || b0 == 0xAD) {
    w = 0;  // Greek, Cyrillic, box drawing; circled numbers and units
  } else if (b0 <= 0xAF) {
    w = -1;  // rows 9-15: JIS X 0213 additions
  } else if (b0 <= 0xCF) {
    w = 3;  // level-1 kanji
  } else if (b0 <= 0xF4) {
    w = 1;  // level-2 kanji
  } else {
    w = -2;  // rows 85-94
  }
  *weight = w;
  return 2;
}

struct Reading {
  bool valid = true;
  long score = 0;
};

// Reads the whole text from p in one legacy encoding. With score, only the characters that
// begin in the first SCORE_SPAN bytes are read, and scored: the text is then known to be
// valid.
template <int (*Read)(const Byte*, const Byte*, int*)>
Reading ReadLegacy(const Byte* p, const Byte* end, bool score, BlocksFunction blocks = NoBlocks) {
  Reading reading;
  const Byte* stop = score && end - p > static_cast<std::ptrdiff_t>(SCORE_SPAN) ? p + SCORE_SPAN : end;
  // Where the block check is tried again after a block it left to the bytewise one.
  const Byte* retry = p;
  while (p < stop) {
    if (!score && p >= retry) {
      p = blocks(p, end);
      retry = p + 64;
      if (p >= end) break;
    }
    if (*p < 0x80) {
      p = AsciiStep(p, end);
      continue;
    }
    int weight = 0;
    const int length = Read(p, end, score ? &weight : nullptr);
    if (length == 0) {
      reading.valid = false;
      return reading;
    }
    reading.score += weight;
    p += length;
  }
  return reading;
}

}  // namespace

bool IsValidShiftJis(std::string_view bytes) {
  const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
  return ReadLegacy<ReadSjis>(p, p + bytes.size(), false, SjisBlocksFor()).valid;
}

bool IsValidEucJp(std::string_view bytes) {
  const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
  return ReadLegacy<ReadEuc>(p, p + bytes.size(), false, EucBlocksFor()).valid;
}

TextEncoding GuessEncoding(std::string_view bytes) {
  const Byte* begin = reinterpret_cast<const Byte*>(bytes.data());
  const Byte* end = begin + bytes.size();
  // Every reading agrees on an ASCII prefix.
  const Byte* p = SkipAscii(begin, end);
  if (p == end) return TextEncoding::Ascii;
  if (WellFormedUtf8(p, end)) return TextEncoding::Utf8;
  BuildCodeTables();
  const Reading sjis = ReadLegacy<ReadSjis>(p, end, false, SjisBlocksFor());
  const Reading euc = ReadLegacy<ReadEuc>(p, end, false, EucBlocksFor());
  if (sjis.valid && !euc.valid) return TextEncoding::ShiftJis;
  if (euc.valid && !sjis.valid) return TextEncoding::EucJp;
  if (!sjis.valid) return TextEncoding::Unknown;
  const long sjisScore = ReadLegacy<ReadSjis>(p, end, true).score;
  const long eucScore = ReadLegacy<ReadEuc>(p, end, true).score;
  return eucScore > sjisScore ? TextEncoding::EucJp : TextEncoding::ShiftJis;
}

namespace detail {

bool LimitGuessVectors(int bits) {
#if defined(TARNEL_GUESS_AVX2)
  g_widestBits = bits;
  return ProcessorBits() >= bits;
#else
  return bits <= 128;
#endif
}

}  // namespace detail

const char* EncodingName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Ascii: return "ASCII";
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::ShiftJis: return "Shift_JIS";
    case TextEncoding::EucJp: return "EUC-JP";
    case TextEncoding::Unknown: break;
  }
  return "mixed/unknown";
}

namespace {

// One piece's share of a streaming reading's validity: bytes [base, end) are the text from
// offset; characters are read from reading.next while they start before stop (where none
// can be cut by the piece's end). As ReadLegacy's validity.
template <int (*Read)(const Byte*, const Byte*, int*)>
void FeedLegacy(CEncodingGuesser::Reading& reading, const Byte* base, const Byte* stop, const Byte* end,
                std::uint64_t offset, BlocksFunction blocks) {
  if (!reading.valid) return;
  const Byte* p = base + (reading.next - offset);
  while (p < stop) {
    const std::uint64_t at = offset + static_cast<std::uint64_t>(p - base);
    if (at >= reading.retry) {
      p = blocks(p, end);
      reading.retry = offset + static_cast<std::uint64_t>(p - base) + 64;
      if (p >= stop) break;
    }
    if (*p < 0x80) {
      p = AsciiStep(p, end);
      continue;
    }
    const int length = Read(p, end, nullptr);
    if (length == 0) {
      reading.valid = false;
      return;
    }
    p += length;
  }
  reading.next = offset + static_cast<std::uint64_t>(p - base);
}

// WellFormedUtf8 over one piece. UTF-8 starts afresh at every byte that is not a
// continuation byte (80-BF): text up to such a byte is well formed exactly when both the
// part before and the part from it are. So the piece is checked, as a whole text, up to the
// last such byte at or before stop (all of it when it is the last), and the reading goes on
// from there. Well-formed text has no more than three continuation bytes in a row.
void FeedUtf8(CEncodingGuesser::Reading& reading, const Byte* base, const Byte* stop, const Byte* end,
              std::uint64_t offset) {
  if (!reading.valid) return;
  const Byte* const p = base + (reading.next - offset);
  const Byte* cut = stop;
  if (stop != end) {
    for (int back = 0; (*cut & 0xC0) == 0x80 && cut > p; ++back, --cut) {
      if (back == 3) {
        reading.valid = false;
        return;
      }
    }
  }
  if (cut > p && !WellFormedUtf8(p, cut)) {
    reading.valid = false;
    return;
  }
  reading.next = offset + static_cast<std::uint64_t>(cut - base);
}

std::string EucToUtf8(std::string_view euc) {
  // Read from a zero-terminated copy: a reader looking one byte past the end sees the
  // terminator.
  const std::string text(euc);
  std::string out;
  out.reserve(text.size() * 3 / 2);
  char unit[4];
  const char* p = text.c_str();
  const char* const end = p + text.size();
  while (p < end) {
    const CharCode code = EucCodeAt(p);
    if (code < 0x80) {
      out.push_back(*p);
      ++p;
      continue;
    }
    const int length = PutUtf8Unit(unit, SjisToUtf8(EucToSjis(code)));
    out.append(unit, static_cast<std::size_t>(length));
    p += code > 0xFF ? 2 : 1;
  }
  return out;
}

}  // namespace

std::size_t CEncodingGuesser::Feed(std::string_view bytes, bool last) {
  const Byte* const base = reinterpret_cast<const Byte*>(bytes.data());
  const Byte* const end = base + bytes.size();
  if (!m_bStarted) {
    const Byte* p = SkipAscii(base, end);
    if (p == end) {  // still ASCII throughout
      m_offset += bytes.size();
      return bytes.size();
    }
    m_bStarted = true;
    m_firstHigh = m_offset + static_cast<std::uint64_t>(p - base);
    m_utf8.next = m_sjis.next = m_euc.next = m_firstHigh;
    m_sjis.retry = m_euc.retry = m_firstHigh;
    BuildCodeTables();
  }
  // The bytes the likelihood may look at, each once (a piece begins with what the last one
  // did not take, already kept).
  const std::uint64_t kept = m_firstHigh + m_scoreLength;
  if (m_scoreLength < sizeof m_scoreText && kept >= m_offset && kept < m_offset + bytes.size()) {
    const std::size_t from = static_cast<std::size_t>(kept - m_offset);
    const std::size_t count = std::min(bytes.size() - from, sizeof m_scoreText - m_scoreLength);
    std::memcpy(m_scoreText + m_scoreLength, base + from, count);
    m_scoreLength += count;
  }
  // No character is longer than four bytes: one that starts before stop is whole.
  const Byte* const stop = last ? end : end - std::min<std::size_t>(bytes.size(), 3);
  FeedUtf8(m_utf8, base, stop, end, m_offset);
  FeedLegacy<ReadSjis>(m_sjis, base, stop, end, m_offset, SjisBlocksFor());
  FeedLegacy<ReadEuc>(m_euc, base, stop, end, m_offset, EucBlocksFor());
  std::uint64_t taken = m_offset + bytes.size();
  for (const Reading* reading : {&m_utf8, &m_sjis, &m_euc}) {
    if (reading->valid) taken = std::min(taken, reading->next);
  }
  const std::size_t count = static_cast<std::size_t>(taken - m_offset);
  m_offset = taken;
  return count;
}

TextEncoding CEncodingGuesser::Result() const {
  if (!m_bStarted) return TextEncoding::Ascii;
  if (m_utf8.valid) return TextEncoding::Utf8;
  if (m_sjis.valid && !m_euc.valid) return TextEncoding::ShiftJis;
  if (m_euc.valid && !m_sjis.valid) return TextEncoding::EucJp;
  if (!m_sjis.valid) return TextEncoding::Unknown;
  // Both fit: the likelihood decides, as GuessEncoding's does on the same bytes.
  const Byte* const text = m_scoreText;
  const long sjisScore = ReadLegacy<ReadSjis>(text, text + m_scoreLength, true).score;
  const long eucScore = ReadLegacy<ReadEuc>(text, text + m_scoreLength, true).score;
  return eucScore > sjisScore ? TextEncoding::EucJp : TextEncoding::ShiftJis;
}

std::string DecodeForDisplay(std::string_view text, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::ShiftJis:
      return SjisTextToUtf8(text);
    case TextEncoding::EucJp:
      return EucToUtf8(text);
    default:
      return std::string(text);
  }
}

}  // namespace tarnel
