#include "text/encoding_guess.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/code_tables.h"
#include "text/sjis.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnel {

namespace {

using Byte = unsigned char;

// Likelihood is judged on this much of the text at most: by then ordinary text has shown
// which reading it is, and the rest of a large file only costs time.
constexpr std::size_t SCORE_SPAN = 64 * 1024;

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
// 64 bytes side by side; each class is a 64-bit mask, bit i for the byte at i.
struct Block {
  __m128i v[4];
  explicit Block(const Byte* p) {
    for (int k = 0; k < 4; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
  }
  // Bytes in [low, high].
  std::uint64_t In(unsigned low, unsigned high) const {
    const __m128i lo = _mm_set1_epi8(static_cast<char>(low));
    const __m128i span = _mm_set1_epi8(static_cast<char>(high - low));
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i t = _mm_sub_epi8(v[k], lo);
      const __m128i in = _mm_cmpeq_epi8(_mm_min_epu8(t, span), t);
      bits |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(in))) << (16 * k);
    }
    return bits;
  }
  std::uint64_t High() const {
    std::uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      bits |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(v[k]))) << (16 * k);
    }
    return bits;
  }
};

// The second bytes of a block's two-byte characters, when a character starts at bit 0 and
// every bit of wide starts two bytes wherever a character starts (as simdjson finds
// escaped characters); carry: the last character reaches into the next block.
inline std::uint64_t SecondBytes(std::uint64_t wide, bool& carry) {
  constexpr std::uint64_t even = 0x5555555555555555ULL;
  const std::uint64_t follows = wide << 1;
  const std::uint64_t oddStarts = wide & ~even & ~follows;
  std::uint64_t evenStarts = 0;
  carry = __builtin_add_overflow(oddStarts, wide, &evenStarts);
  return (even ^ (evenStarts << 1)) & follows;
}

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
    // keep: the bytes before the first lead whose sequence the block does not hold.
    const int keep = runsPast == 0 ? 64 : __builtin_ctzll(runsPast);
    const std::uint64_t within = keep >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << keep) - 1;
    const std::uint64_t leads = lead2 | lead3 | lead4;
    const std::uint64_t expected = leads << 1 | (lead3 | lead4) << 2 | lead4 << 3;
    std::uint64_t bad = (expected ^ cont) | (high & ~cont & ~leads);
    const std::uint64_t low9F = b.In(0x80, 0x9F), low8F = b.In(0x80, 0x8F);
    bad |= (b.In(0xE0, 0xE0) << 1) & low9F;           // overlong
    bad |= (b.In(0xED, 0xED) << 1) & cont & ~low9F;   // surrogate
    bad |= (b.In(0xF0, 0xF0) << 1) & low8F;           // overlong
    bad |= (b.In(0xF4, 0xF4) << 1) & cont & ~low8F;   // above U+10FFFF
    if ((bad & within) != 0) return p;
    p += keep;
  }
  return p;
}

// Whole blocks of valid Shift_JIS from the character start p, as Utf8Blocks.
const Byte* SjisBlocks(const Byte* p, const Byte* end) {
  while (end - p >= 65) {
    const Block b(p);
    const std::uint64_t high = b.High();
    if (high == 0) {
      p += 64;
      continue;
    }
    const std::uint64_t lead = b.In(0x81, 0x9F) | b.In(0xE0, 0xFC);
    const std::uint64_t trail = (b.In(0x40, 0xFC) & ~b.In(0x7F, 0x7F));
    const std::uint64_t single = ~high | b.In(0xA1, 0xDF);
    bool carry = false;
    const std::uint64_t seconds = SecondBytes(lead, carry);
    const std::uint64_t bad = (~seconds & ~lead & ~single) | (seconds & ~trail);
    if (bad != 0) return p;
    p += carry ? 63 : 64;  // a character cut by the block starts the next one
  }
  return p;
}

// Whole blocks of valid EUC-JP from the character start p, as Utf8Blocks; a block with a
// three-byte code is left to the bytewise check.
const Byte* EucBlocks(const Byte* p, const Byte* end) {
  while (end - p >= 65) {
    const Block b(p);
    const std::uint64_t high = b.High();
    if (high == 0) {
      p += 64;
      continue;
    }
    const std::uint64_t kana = b.In(0x8E, 0x8E);
    const std::uint64_t lead = b.In(0xA1, 0xFE) | kana;
    bool carry = false;
    const std::uint64_t seconds = SecondBytes(lead, carry);
    const std::uint64_t bad = (~seconds & high & ~lead) | (seconds & ~b.In(0xA1, 0xFE)) |
                              ((kana << 1) & seconds & ~b.In(0xA1, 0xDF));
    if (bad != 0) return p;
    p += carry ? 63 : 64;  // a character cut by the block starts the next one
  }
  return p;
}
#else
const Byte* SjisBlocks(const Byte* p, const Byte*) { return p; }
const Byte* EucBlocks(const Byte* p, const Byte*) { return p; }
#endif

// Past the ASCII byte at p: past the whole run when a vector's worth follows, else one
// byte (text that mixes ASCII into other characters is not worth a vector test per byte).
inline const Byte* AsciiStep(const Byte* p, const Byte* end) {
  if (end - p >= 16 && (p[1] | p[2] | p[3] | p[4] | p[5] | p[6] | p[7]) < 0x80) return SkipAscii(p, end);
  return p + 1;
}

// Well-formed UTF-8 (Unicode's table 3-7: no overlong forms, no surrogates, nothing above
// U+10FFFF), from p on.
bool WellFormedUtf8(const Byte* p, const Byte* end) {
#if defined(__SSE2__)
  p = Utf8Blocks(p, end);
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

// Reads the whole text from p in one legacy encoding; scores the characters that begin in
// the first SCORE_SPAN bytes when scoring is asked for.
template <int (*Read)(const Byte*, const Byte*, int*), const Byte* (*Blocks)(const Byte*, const Byte*)>
Reading ReadLegacy(const Byte* p, const Byte* end, bool score) {
  Reading reading;
  const Byte* scoreEnd = end - p > static_cast<std::ptrdiff_t>(SCORE_SPAN) ? p + SCORE_SPAN : end;
  // Where the block check is tried again after a block it left to the bytewise one.
  const Byte* retry = p;
  while (p < end) {
    if (!score && p >= retry) {
      p = Blocks(p, end);
      retry = p + 64;
      if (p >= end) break;
    }
    if (*p < 0x80) {
      p = AsciiStep(p, end);
      continue;
    }
    int weight = 0;
    const int length = Read(p, end, score && p < scoreEnd ? &weight : nullptr);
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
  return ReadLegacy<ReadSjis, SjisBlocks>(p, p + bytes.size(), false).valid;
}

bool IsValidEucJp(std::string_view bytes) {
  const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
  return ReadLegacy<ReadEuc, EucBlocks>(p, p + bytes.size(), false).valid;
}

TextEncoding GuessEncoding(std::string_view bytes) {
  const Byte* begin = reinterpret_cast<const Byte*>(bytes.data());
  const Byte* end = begin + bytes.size();
  // Every reading agrees on an ASCII prefix.
  const Byte* p = SkipAscii(begin, end);
  if (p == end) return TextEncoding::Ascii;
  if (WellFormedUtf8(p, end)) return TextEncoding::Utf8;
  BuildCodeTables();
  const Reading sjis = ReadLegacy<ReadSjis, SjisBlocks>(p, end, false);
  const Reading euc = ReadLegacy<ReadEuc, EucBlocks>(p, end, false);
  if (sjis.valid && !euc.valid) return TextEncoding::ShiftJis;
  if (euc.valid && !sjis.valid) return TextEncoding::EucJp;
  if (!sjis.valid) return TextEncoding::Unknown;
  const long sjisScore = ReadLegacy<ReadSjis, SjisBlocks>(p, end, true).score;
  const long eucScore = ReadLegacy<ReadEuc, EucBlocks>(p, end, true).score;
  return eucScore > sjisScore ? TextEncoding::EucJp : TextEncoding::ShiftJis;
}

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

// One piece's share of a streaming reading: bytes [base, end) are the text from offset;
// characters are read from reading.next while they start before stop (where none can be
// cut by the piece's end). Validity as ReadLegacy; the score as ReadLegacy's scoring pass,
// over the characters that start before scoreEnd.
template <int (*Read)(const Byte*, const Byte*, int*), const Byte* (*Blocks)(const Byte*, const Byte*)>
void FeedLegacy(CEncodingGuesser::Reading& reading, const Byte* base, const Byte* stop, const Byte* end,
                std::uint64_t offset, std::uint64_t scoreEnd) {
  if (!reading.valid) return;
  const Byte* p = base + (reading.next - offset);
  while (p < stop) {
    const std::uint64_t at = offset + static_cast<std::uint64_t>(p - base);
    const bool score = at < scoreEnd;
    if (!score && at >= reading.retry) {
      p = Blocks(p, end);
      reading.retry = offset + static_cast<std::uint64_t>(p - base) + 64;
      if (p >= stop) break;
    }
    if (*p < 0x80) {
      p = AsciiStep(p, end);
      continue;
    }
    int weight = 0;
    const int length = Read(p, end, score ? &weight : nullptr);
    if (length == 0) {
      reading.valid = false;
      return;
    }
    reading.score += weight;
    p += length;
  }
  reading.next = offset + static_cast<std::uint64_t>(p - base);
}

// WellFormedUtf8 over one piece, as FeedLegacy.
void FeedUtf8(CEncodingGuesser::Reading& reading, const Byte* base, const Byte* stop, const Byte* end,
              std::uint64_t offset) {
  if (!reading.valid) return;
  const Byte* p = base + (reading.next - offset);
#if defined(__SSE2__)
  p = Utf8Blocks(p, end);
#endif
  while (p < stop) {
    const Byte b0 = *p;
    if (b0 < 0x80) {
      p = AsciiStep(p, end);
      continue;
    }
    int length;
    Byte low = 0x80, high = 0xBF;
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
      reading.valid = false;
      return;
    }
    bool ok = end - p >= length && p[1] >= low && p[1] <= high;
    for (int i = 2; ok && i < length; ++i) ok = p[i] >= 0x80 && p[i] <= 0xBF;
    if (!ok) {
      reading.valid = false;
      return;
    }
    p += length;
  }
  reading.next = offset + static_cast<std::uint64_t>(p - base);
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
  // No character is longer than four bytes: one that starts before stop is whole.
  const Byte* const stop = last ? end : end - std::min<std::size_t>(bytes.size(), 3);
  FeedUtf8(m_utf8, base, stop, end, m_offset);
  const std::uint64_t scoreEnd = m_firstHigh + SCORE_SPAN;
  FeedLegacy<ReadSjis, SjisBlocks>(m_sjis, base, stop, end, m_offset, scoreEnd);
  FeedLegacy<ReadEuc, EucBlocks>(m_euc, base, stop, end, m_offset, scoreEnd);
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
  return m_euc.score > m_sjis.score ? TextEncoding::EucJp : TextEncoding::ShiftJis;
}

}  // namespace tarnel
