#include "engine/unmatchable_scan.h"

#include <algorithm>

#include "text/code_tables.h"
#include "text/sjis.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnel {

namespace {

// Reads q[1] at the last byte: the data is followed by zero padding.
inline unsigned PairAt(const char* q) {
  return static_cast<unsigned char>(q[0]) | (static_cast<unsigned>(static_cast<unsigned char>(q[1])) << 8);
}

unsigned LegacyWidth(unsigned first, unsigned second) {
  const bool two = (IsSjisLead(first) && IsSjisTrail(second)) || (IsEucLead(first) && IsEucTrail(second));
  return two ? 2 : 1;
}

#if defined(__SSE2__)

inline __m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Splat(unsigned b) { return _mm_set1_epi8(static_cast<char>(b)); }
// 0xFF where a byte lies in [low, low + span].
inline __m128i InRange(__m128i x, unsigned low, unsigned span) {
  const __m128i t = _mm_sub_epi8(x, Splat(low));
  return _mm_cmpeq_epi8(_mm_min_epu8(t, Splat(span)), t);
}
inline __m128i Is(__m128i x, unsigned b) { return _mm_cmpeq_epi8(x, Splat(b)); }
inline std::uint64_t Bits(__m128i m) { return static_cast<std::uint16_t>(_mm_movemask_epi8(m)); }

// The byte classes of text/sjis.h.
inline __m128i SjisLead(__m128i x) { return _mm_or_si128(InRange(x, 0x81, 0x1E), InRange(x, 0xE0, 0x1C)); }
inline __m128i SjisTrail(__m128i x) { return _mm_andnot_si128(Is(x, 0x7F), InRange(x, 0x40, 0xBC)); }
inline __m128i EucLead(__m128i x) {
  return _mm_andnot_si128(_mm_or_si128(Is(x, 0x8F), Is(x, 0xA0)), InRange(x, 0x8E, 0x70));
}
inline __m128i EucTrail(__m128i x) { return _mm_or_si128(Is(x, 0x81), InRange(x, 0xA0, 0x5E)); }

// UTF-8 classes: continuation bytes, and leads of at least two, three and four bytes.
inline __m128i Continuation(__m128i x) { return InRange(x, 0x80, 0x3F); }
inline __m128i Lead2(__m128i x) { return InRange(x, 0xC0, 0x37); }
inline __m128i Lead3(__m128i x) { return InRange(x, 0xE0, 0x17); }
inline __m128i Lead4(__m128i x) { return InRange(x, 0xF0, 0x07); }

struct RangeVectors {
  int count;
  __m128i low[6];
  __m128i span[6];
};

inline __m128i InAny(__m128i x, const RangeVectors& r) {
  __m128i m = _mm_setzero_si128();
  for (int i = 0; i < r.count; ++i) {
    const __m128i t = _mm_sub_epi8(x, r.low[i]);
    m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_min_epu8(t, r.span[i]), t));
  }
  return m;
}

// Positions whose character is two bytes wide when read without a known encoding (the
// byte after the block included), and those whose first byte is in ask.
struct LegacyBlock {
  std::uint64_t wide;
  std::uint64_t ask;
};

inline LegacyBlock ClassifyLegacy(const char* base, const RangeVectors& ask) {
  LegacyBlock b{0, 0};
  for (int k = 0; k < 4; ++k) {
    const __m128i first = Load(base + 16 * k);
    const __m128i second = Load(base + 16 * k + 1);
    const __m128i wide = _mm_or_si128(_mm_and_si128(SjisLead(first), SjisTrail(second)),
                                      _mm_and_si128(EucLead(first), EucTrail(second)));
    b.wide |= Bits(wide) << (16 * k);
    b.ask |= Bits(InAny(first, ask)) << (16 * k);
  }
  return b;
}

struct Utf8Block {
  std::uint64_t continuation;
  std::uint64_t lead2;  // C0-F7: at least two bytes
  std::uint64_t lead3;  // E0-F7: at least three
  std::uint64_t lead4;  // F0-F7
  std::uint64_t ask;
};

inline Utf8Block ClassifyUtf8(const char* base, const RangeVectors& ask) {
  Utf8Block b{0, 0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const __m128i x = Load(base + 16 * k);
    const int shift = 16 * k;
    b.continuation |= Bits(Continuation(x)) << shift;
    b.lead2 |= Bits(Lead2(x)) << shift;
    b.lead3 |= Bits(Lead3(x)) << shift;
    b.lead4 |= Bits(Lead4(x)) << shift;
    b.ask |= Bits(InAny(x, ask)) << shift;
  }
  return b;
}

// The second bytes of the block's two-byte characters, starting from a character at
// position 0, as simdjson finds escaped characters: a wide position that is itself a
// second byte starts nothing. carry tells whether the character at 63 reaches into the
// next block.
inline std::uint64_t SecondBytes(std::uint64_t wide, bool& carry) {
  constexpr std::uint64_t even = 0x5555555555555555ULL;
  const std::uint64_t follows = wide << 1;
  const std::uint64_t oddStarts = wide & ~even & ~follows;
  std::uint64_t evenStarts = 0;
  carry = __builtin_add_overflow(oddStarts, wide, &evenStarts);
  return (even ^ (evenStarts << 1)) & follows;
}

RangeVectors Vectors(int count, const std::uint8_t* low, const std::uint8_t* span) {
  RangeVectors r{};
  r.count = count;
  for (int i = 0; i < count; ++i) {
    r.low[i] = Splat(low[i]);
    r.span[i] = Splat(span[i]);
  }
  return r;
}

#endif  // __SSE2__

}  // namespace

unsigned CUnmatchableScan::CheckedWidth(const char* q, unsigned entry) {
  const CharUnit unit = Utf8UnitAt(q);
  return unit > 0xFFFF && HasSjisCode(DecodeUtf8(unit)) ? (entry >> 2) & 7 : entry & 3;
}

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
  while (count > MAX_RANGES) {
    int narrowest = 0;
    for (int i = 1; i + 1 < count; ++i) {
      if (low[i + 1] - high[i] < low[narrowest + 1] - high[narrowest]) narrowest = i;
    }
    high[narrowest] = high[narrowest + 1];
    std::copy(low + narrowest + 2, low + count, low + narrowest + 1);
    std::copy(high + narrowest + 2, high + count, high + narrowest + 1);
    --count;
  }
  Ranges r;
  r.count = count;
  for (int i = 0; i < count; ++i) {
    r.low[i] = low[i];
    r.span[i] = static_cast<std::uint8_t>(high[i] - low[i]);
  }
  return r;
}

void CUnmatchableScan::Build(const std::uint8_t* legacy, const std::uint8_t* utf8, std::uint8_t checkFlag) {
  m_legacy = legacy;
  m_utf8 = utf8;
  m_checkFlag = checkFlag;
  std::fill(std::begin(m_legacyAsk), std::end(m_legacyAsk), false);
  std::fill(std::begin(m_utf8Ask), std::end(m_utf8Ask), false);
  for (unsigned index = 0; index < 0x10000; ++index) {
    const unsigned first = index & 0xFF;
    if (legacy[index] == 0 || (legacy[index] & checkFlag)) m_legacyAsk[first] = true;
    if (utf8[index] == 0) m_utf8Ask[first] = true;
  }
  m_legacyRanges = MakeRanges(m_legacyAsk);
  m_utf8Ranges = MakeRanges(m_utf8Ask);
#if defined(__SSE2__)
  m_enabled = Validate();
#else
  m_enabled = false;
#endif
}

bool CUnmatchableScan::Validate() const {
  // The tables against the byte classes the blocks are read with.
  for (unsigned index = 0; index < 0x10000; ++index) {
    const unsigned first = index & 0xFF, second = index >> 8;
    const unsigned legacy = m_legacy[index];
    if (legacy != 0) {
      const unsigned width = (legacy & m_checkFlag) ? legacy & 3 : legacy;
      if (width != LegacyWidth(first, second)) return false;
      if ((legacy & m_checkFlag) && ((legacy >> 2) & 7) != static_cast<unsigned>(Utf8Length(first))) {
        return false;
      }
    }
    const unsigned utf8 = m_utf8[index];
    if (utf8 != 0 && utf8 != static_cast<unsigned>(std::max(Utf8Length(first), 1))) return false;
  }
#if defined(__SSE2__)
  // The vector classes against the byte classes, for every byte value.
  alignas(16) char all[256];
  for (unsigned b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
  const RangeVectors legacyAsk = Vectors(m_legacyRanges.count, m_legacyRanges.low, m_legacyRanges.span);
  const RangeVectors utf8Ask = Vectors(m_utf8Ranges.count, m_utf8Ranges.low, m_utf8Ranges.span);
  for (unsigned k = 0; k < 16; ++k) {
    const __m128i x = Load(all + 16 * k);
    const std::uint64_t sjisLead = Bits(SjisLead(x)), sjisTrail = Bits(SjisTrail(x));
    const std::uint64_t eucLead = Bits(EucLead(x)), eucTrail = Bits(EucTrail(x));
    const std::uint64_t continuation = Bits(Continuation(x)), lead2 = Bits(Lead2(x));
    const std::uint64_t lead3 = Bits(Lead3(x)), lead4 = Bits(Lead4(x));
    const std::uint64_t askLegacy = Bits(InAny(x, legacyAsk)), askUtf8 = Bits(InAny(x, utf8Ask));
    for (unsigned i = 0; i < 16; ++i) {
      const unsigned b = 16 * k + i;
      const auto bit = [i](std::uint64_t mask) { return ((mask >> i) & 1) != 0; };
      const int length = Utf8Length(b);
      if (bit(sjisLead) != IsSjisLead(b) || bit(sjisTrail) != IsSjisTrail(b) ||
          bit(eucLead) != IsEucLead(b) || bit(eucTrail) != IsEucTrail(b) ||
          bit(continuation) != (b >= 0x80 && b < 0xC0) || bit(lead2) != (length >= 2) ||
          bit(lead3) != (length >= 3) || bit(lead4) != (length == 4) ||
          (m_legacyAsk[b] && !bit(askLegacy)) || (m_utf8Ask[b] && !bit(askUtf8))) {
        return false;
      }
    }
  }
  return true;
#else
  return false;
#endif
}

#if defined(__SSE2__)

namespace {

inline std::uint64_t Below(int position) { return (std::uint64_t{1} << position) - 1; }
inline unsigned Count(std::uint64_t mask) { return static_cast<unsigned>(__builtin_popcountll(mask)); }
// The position of the set bit with n set bits below it (n is below the count of set bits).
inline int NthBit(std::uint64_t mask, std::size_t n) {
  for (; n > 0; --n) mask &= mask - 1;
  return __builtin_ctzll(mask);
}

}  // namespace

const char* CUnmatchableScan::PassLegacy(const char* q, const char* end, std::size_t& steps,
                                         std::size_t budget) const {
  const RangeVectors ask = Vectors(m_legacyRanges.count, m_legacyRanges.low, m_legacyRanges.span);
  while (end - q >= static_cast<std::ptrdiff_t>(BLOCK) && steps < budget) {
    const LegacyBlock block = ClassifyLegacy(q, ask);
    bool carry = false;
    const std::uint64_t starts = ~SecondBytes(block.wide, carry);
    // Where the budget runs out, when that is inside the block.
    const unsigned count = Count(starts);
    const int limit = count > budget - steps ? NthBit(starts, budget - steps) : static_cast<int>(BLOCK);
    const std::uint64_t examined = limit < static_cast<int>(BLOCK) ? Below(limit) : ~std::uint64_t{0};
    // Each of these is a step start; its character is as wide as the block assumed unless a
    // UTF-8 sequence decides otherwise.
    for (std::uint64_t left = block.ask & starts & examined; left != 0; left &= left - 1) {
      const int position = __builtin_ctzll(left);
      const char* const at = q + position;
      const unsigned entry = m_legacy[PairAt(at)];
      if (entry == 0) {
        steps += Count(starts & Below(position));
        return at;
      }
      if (entry & m_checkFlag) {
        const unsigned width = CheckedWidth(at, entry);
        if (width != (entry & 3)) {
          steps += Count(starts & Below(position)) + 1;
          q = at + width;
          goto nextBlock;
        }
      }
    }
    if (limit < static_cast<int>(BLOCK)) {
      steps = budget;
      return q + limit;
    }
    steps += count;
    q += BLOCK + (carry ? 1 : 0);
  nextBlock:;
  }
  return q;
}

const char* CUnmatchableScan::PassUtf8(const char* q, const char* end, std::size_t& steps,
                                       std::size_t budget) const {
  const RangeVectors ask = Vectors(m_utf8Ranges.count, m_utf8Ranges.low, m_utf8Ranges.span);
  while (end - q >= static_cast<std::ptrdiff_t>(BLOCK) && steps < budget) {
    const Utf8Block block = ClassifyUtf8(q, ask);
    const std::uint64_t covered = block.lead2 << 1 | block.lead3 << 2 | block.lead4 << 3;
    if (covered != block.continuation) {
      // A stray continuation byte or a short sequence: this block goes step by step.
      for (const char* const stop = q + BLOCK; q < stop && steps < budget; ++steps) {
        const unsigned width = m_utf8[PairAt(q)];
        if (width == 0) return q;
        q += width;
      }
      continue;
    }
    // The characters start exactly at the bytes that are no continuation bytes.
    const std::uint64_t starts = ~block.continuation;
    const unsigned count = Count(starts);
    const int limit = count > budget - steps ? NthBit(starts, budget - steps) : static_cast<int>(BLOCK);
    const std::uint64_t examined = limit < static_cast<int>(BLOCK) ? Below(limit) : ~std::uint64_t{0};
    for (std::uint64_t left = block.ask & starts & examined; left != 0; left &= left - 1) {
      const int position = __builtin_ctzll(left);
      if (m_utf8[PairAt(q + position)] == 0) {
        steps += Count(starts & Below(position));
        return q + position;
      }
    }
    if (limit < static_cast<int>(BLOCK)) {
      steps = budget;
      return q + limit;
    }
    steps += count;
    // Past the last character, which may reach into the next block.
    const int last = 63 - __builtin_clzll(starts);
    const int width = 1 + static_cast<int>((block.lead2 >> last) & 1) +
                      static_cast<int>((block.lead3 >> last) & 1) + static_cast<int>((block.lead4 >> last) & 1);
    q += std::max(static_cast<int>(BLOCK), last + width);
  }
  return q;
}

#else

const char* CUnmatchableScan::PassLegacy(const char* q, const char*, std::size_t&, std::size_t) const {
  return q;
}
const char* CUnmatchableScan::PassUtf8(const char* q, const char*, std::size_t&, std::size_t) const {
  return q;
}

#endif  // __SSE2__

}  // namespace tarnel
