#include "engine/unmatchable_scan.h"

#include <algorithm>

#include "text/code_tables.h"
#include "text/sjis.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The helpers of a pass are compiled into it, with its instruction set.
#define SCAN_INLINE __attribute__((always_inline)) inline

namespace tarnel {

namespace {

// Reads q[1] at the last byte: the data is followed by zero padding.
SCAN_INLINE unsigned PairAt(const char* q) {
  return static_cast<unsigned char>(q[0]) | (static_cast<unsigned>(static_cast<unsigned char>(q[1])) << 8);
}

unsigned LegacyWidth(unsigned first, unsigned second) {
  const bool two = (IsSjisLead(first) && IsSjisTrail(second)) || (IsEucLead(first) && IsEucTrail(second));
  return two ? 2 : 1;
}
unsigned SjisWidth(unsigned first, unsigned second) { return IsSjisLead(first) && IsSjisTrail(second) ? 2 : 1; }
unsigned EucWidth(unsigned first, unsigned second) { return IsEucLead(first) && IsEucTrail(second) ? 2 : 1; }

// Positions 0 to size - 1.
SCAN_INLINE constexpr std::uint64_t Within(int size) {
  return size >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
}

// The position of the set bit with n set bits below it (n is below the count of set bits).
SCAN_INLINE int NthBit(std::uint64_t mask, std::size_t n) {
  for (; n > 0; --n) mask &= mask - 1;
  return __builtin_ctzll(mask);
}

// The second bytes of a block's two-byte characters (Size positions), starting from a
// character at position 0, as simdjson finds escaped characters: a wide position that is
// itself a second byte starts nothing. carry tells whether the block's last character
// reaches one byte into what follows.
template <int Size>
SCAN_INLINE std::uint64_t SecondBytes(std::uint64_t wide, bool& carry) {
  constexpr std::uint64_t even = 0x5555555555555555ULL;
  const std::uint64_t follows = wide << 1;
  const std::uint64_t oddStarts = wide & ~even & ~follows;
  std::uint64_t evenStarts = 0;
  const bool overflow = __builtin_add_overflow(oddStarts, wide, &evenStarts);
  const std::uint64_t seconds = (even ^ (evenStarts << 1)) & follows;
  if constexpr (Size == 64) {
    carry = overflow;
  } else {
    carry = ((seconds >> Size) & 1) != 0;  // wide is 0 from Size on
  }
  return seconds & Within(Size);
}

// A block's positions (bit i for the byte at i) by class.
struct LegacyMasks {
  std::uint64_t wide;  // two bytes wide if a character starts there
  std::uint64_t ask;
};
struct Utf8Masks {
  std::uint64_t continuation;
  std::uint64_t lead2;  // C0-F7: at least two bytes
  std::uint64_t lead3;  // E0-F7: at least three
  std::uint64_t lead4;  // F0-F7
  std::uint64_t ask;
};

#if defined(__SSE2__)

namespace sse2 {

using Vec = __m128i;
constexpr int LANES = 16;

SCAN_INLINE Vec Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
SCAN_INLINE Vec Splat(unsigned b) { return _mm_set1_epi8(static_cast<char>(b)); }
SCAN_INLINE Vec Sub(Vec a, Vec b) { return _mm_sub_epi8(a, b); }
SCAN_INLINE Vec Min(Vec a, Vec b) { return _mm_min_epu8(a, b); }
SCAN_INLINE Vec Eq(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
SCAN_INLINE Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
SCAN_INLINE Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
SCAN_INLINE Vec AndNot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }  // ~a & b
SCAN_INLINE Vec Zero() { return _mm_setzero_si128(); }
SCAN_INLINE std::uint64_t Bits(Vec m) { return static_cast<std::uint16_t>(_mm_movemask_epi8(m)); }
// Without the POPCNT instruction the builtin is a library call.
SCAN_INLINE unsigned Count(std::uint64_t mask) {
  mask -= (mask >> 1) & 0x5555555555555555ULL;
  mask = (mask & 0x3333333333333333ULL) + ((mask >> 2) & 0x3333333333333333ULL);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<unsigned>((mask * 0x0101010101010101ULL) >> 56);
}

#include "engine/unmatchable_blocks.inc"

}  // namespace sse2

#if defined(__x86_64__) && defined(__GNUC__)
#define TARNEL_SCAN_AVX2 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif

namespace avx2 {

using Vec = __m256i;
constexpr int LANES = 32;

SCAN_INLINE Vec Load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
SCAN_INLINE Vec Splat(unsigned b) { return _mm256_set1_epi8(static_cast<char>(b)); }
SCAN_INLINE Vec Sub(Vec a, Vec b) { return _mm256_sub_epi8(a, b); }
SCAN_INLINE Vec Min(Vec a, Vec b) { return _mm256_min_epu8(a, b); }
SCAN_INLINE Vec Eq(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
SCAN_INLINE Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
SCAN_INLINE Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
SCAN_INLINE Vec AndNot(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }  // ~a & b
SCAN_INLINE Vec Zero() { return _mm256_setzero_si256(); }
SCAN_INLINE std::uint64_t Bits(Vec m) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(m)); }
SCAN_INLINE unsigned Count(std::uint64_t mask) { return static_cast<unsigned>(__builtin_popcountll(mask)); }

#include "engine/unmatchable_blocks.inc"

}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif  // x86-64

#endif  // __SSE2__

}  // namespace

CUnmatchableScan::Ranges CUnmatchableScan::MakeRanges(const bool (&bytes)[256]) {
  // Runs of bytes in the set, then the narrowest gaps filled until few enough remain.
  std::uint8_t low[256], high[256];
  int count = 0;
  for (unsigned b = 0; b < 256; ++b) {
    if (!bytes[b]) continue;
    if (count > 0 && high[count - 1] + 1u == b) {
      high[count - 1] = static_cast<std::uint8_t>(b);
    } else {
      low[count] = high[count] = static_cast<std::uint8_t>(b);
      ++count;
    }
  }
  while (count > Ranges::COUNT) {
    int narrowest = 0;
    for (int i = 1; i + 1 < count; ++i) {
      if (low[i + 1] - high[i] < low[narrowest + 1] - high[narrowest]) narrowest = i;
    }
    high[narrowest] = high[narrowest + 1];
    std::copy(low + narrowest + 2, low + count, low + narrowest + 1);
    std::copy(high + narrowest + 2, high + count, high + narrowest + 1);
    --count;
  }
  // Always COUNT ranges, so that the tests unroll: the last one repeated, or F0-F7 (always
  // stops) for an empty set, which only makes the tables be asked in vain.
  if (count == 0) {
    low[0] = 0xF0;
    high[0] = 0xF7;
    count = 1;
  }
  Ranges r;
  for (int i = 0; i < Ranges::COUNT; ++i) {
    const int from = std::min(i, count - 1);
    std::fill(std::begin(r.low[i]), std::end(r.low[i]), low[from]);
    std::fill(std::begin(r.span[i]), std::end(r.span[i]), static_cast<std::uint8_t>(high[from] - low[from]));
  }
  return r;
}

void CUnmatchableScan::Build(const std::uint8_t* legacy, const std::uint8_t* utf8, const std::uint8_t* sjis,
                             const std::uint8_t* euc, std::uint8_t checkFlag) {
  m_tables.legacy = legacy;
  m_tables.utf8 = utf8;
  m_tables.sjis = sjis;
  m_tables.euc = euc;
  m_tables.checkFlag = checkFlag;
  std::fill(std::begin(m_legacyAsk), std::end(m_legacyAsk), false);
  std::fill(std::begin(m_utf8Ask), std::end(m_utf8Ask), false);
  std::fill(std::begin(m_sjisAsk), std::end(m_sjisAsk), false);
  std::fill(std::begin(m_eucAsk), std::end(m_eucAsk), false);
  for (unsigned index = 0; index < 0x10000; ++index) {
    const unsigned first = index & 0xFF;
    if (legacy[index] == 0 || (legacy[index] & checkFlag)) m_legacyAsk[first] = true;
    if (utf8[index] == 0) m_utf8Ask[first] = true;
    if (sjis[index] == 0) m_sjisAsk[first] = true;
    if (euc[index] == 0) m_eucAsk[first] = true;
  }
  m_tables.legacyAsk = MakeRanges(m_legacyAsk);
  m_tables.utf8Ask = MakeRanges(m_utf8Ask);
  m_tables.sjisAsk = MakeRanges(m_sjisAsk);
  m_tables.eucAsk = MakeRanges(m_eucAsk);
  m_avx2 = false;
#if defined(TARNEL_SCAN_AVX2)
  __builtin_cpu_init();
  m_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif
  m_enabled = Validate();
}

bool CUnmatchableScan::Validate() const {
  // The tables against the byte classes the blocks are read with.
  for (unsigned index = 0; index < 0x10000; ++index) {
    const unsigned first = index & 0xFF, second = index >> 8;
    const unsigned legacy = m_tables.legacy[index];
    if (legacy != 0) {
      const unsigned width = (legacy & m_tables.checkFlag) ? legacy & 3 : legacy;
      if (width != LegacyWidth(first, second)) return false;
      if ((legacy & m_tables.checkFlag) && ((legacy >> 2) & 7) != static_cast<unsigned>(Utf8Length(first))) {
        return false;
      }
    }
    const unsigned utf8 = m_tables.utf8[index];
    if (utf8 != 0 && utf8 != static_cast<unsigned>(std::max(Utf8Length(first), 1))) return false;
    const unsigned sjis = m_tables.sjis[index];
    if (sjis != 0 && sjis != SjisWidth(first, second)) return false;
    const unsigned euc = m_tables.euc[index];
    if (euc != 0 && (euc != EucWidth(first, second) || first == 0x8F)) return false;
  }
#if defined(TARNEL_SCAN_AVX2)
  if (m_avx2 && !avx2::ClassesAgree(m_tables, m_legacyAsk, m_utf8Ask, m_sjisAsk, m_eucAsk)) return false;
#endif
#if defined(__SSE2__)
  return sse2::ClassesAgree(m_tables, m_legacyAsk, m_utf8Ask, m_sjisAsk, m_eucAsk);
#else
  return false;  // no block passes in this build
#endif
}

const char* CUnmatchableScan::PassLegacy(Reading reading, bool wellFormed, const CStartFilter* filter,
                                         const char* q, const char* end, std::size_t& steps,
                                         std::size_t budget) const {
#if defined(TARNEL_SCAN_AVX2)
  if (m_avx2) return avx2::PassLegacy(m_tables, reading, wellFormed, filter, q, end, steps, budget);
#endif
#if defined(__SSE2__)
  return sse2::PassLegacy(m_tables, reading, wellFormed, filter, q, end, steps, budget);
#else
  (void)reading, (void)wellFormed, (void)filter, (void)end, (void)steps, (void)budget;
  return q;
#endif
}

const char* CUnmatchableScan::PassUtf8(bool wellFormed, const CStartFilter* filter, const char* q,
                                       const char* end, std::size_t& steps, std::size_t budget) const {
#if defined(TARNEL_SCAN_AVX2)
  if (m_avx2) return avx2::PassUtf8(m_tables, wellFormed, filter, q, end, steps, budget);
#endif
#if defined(__SSE2__)
  return sse2::PassUtf8(m_tables, wellFormed, filter, q, end, steps, budget);
#else
  (void)wellFormed, (void)filter, (void)end, (void)steps, (void)budget;
  return q;
#endif
}

}  // namespace tarnel
