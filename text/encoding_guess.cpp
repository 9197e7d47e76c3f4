#include "text/encoding_guess.h"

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

// Well-formed UTF-8 (Unicode's table 3-7: no overlong forms, no surrogates, nothing above
// U+10FFFF), from p on.
bool WellFormedUtf8(const Byte* p, const Byte* end) {
  for (;;) {
    p = SkipAscii(p, end);
    if (p == end) return true;
    const Byte b0 = *p;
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
}

// ---- Legacy readings ----
// Each reader takes one character at p (p is above 7F and before end): its byte count, or
// 0 when the bytes there are not a character of the encoding; *weight says how ordinary
// the character is in Japanese text.

constexpr bool InRange(unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; }

int ReadSjis(const Byte* p, const Byte* end, int* weight) {
  const unsigned b0 = p[0];
  if (InRange(b0, 0xA1, 0xDF)) {  // half-width katakana
    *weight = -1;
    return 1;
  }
  if (!IsSjisLead(b0) || end - p < 2 || !IsSjisTrail(p[1])) return 0;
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
    *weight = -1;
    return 2;
  }
  if (b0 == 0x8F) {  // JIS X 0212 or plane 2 of JIS X 0213
    if (end - p < 3 || !InRange(p[1], 0xA1, 0xFE) || !InRange(p[2], 0xA1, 0xFE)) return 0;
    *weight = -2;
    return 3;
  }
  if (!InRange(b0, 0xA1, 0xFE) || end - p < 2 || !InRange(p[1], 0xA1, 0xFE)) return 0;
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
template <int (*Read)(const Byte*, const Byte*, int*)>
Reading ReadLegacy(const Byte* p, const Byte* end, bool score) {
  Reading reading;
  const Byte* scoreEnd = end - p > static_cast<std::ptrdiff_t>(SCORE_SPAN) ? p + SCORE_SPAN : end;
  for (;;) {
    p = SkipAscii(p, end);
    if (p == end) return reading;
    int weight = 0;
    const int length = Read(p, end, &weight);
    if (length == 0) {
      reading.valid = false;
      return reading;
    }
    if (score && p < scoreEnd) reading.score += weight;
    p += length;
  }
}

}  // namespace

bool IsValidShiftJis(std::string_view bytes) {
  const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
  return ReadLegacy<ReadSjis>(p, p + bytes.size(), false).valid;
}

bool IsValidEucJp(std::string_view bytes) {
  const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
  return ReadLegacy<ReadEuc>(p, p + bytes.size(), false).valid;
}

TextEncoding GuessEncoding(std::string_view bytes) {
  const Byte* begin = reinterpret_cast<const Byte*>(bytes.data());
  const Byte* end = begin + bytes.size();
  // Every reading agrees on an ASCII prefix.
  const Byte* p = SkipAscii(begin, end);
  if (p == end) return TextEncoding::Ascii;
  if (WellFormedUtf8(p, end)) return TextEncoding::Utf8;
  BuildCodeTables();
  const Reading sjis = ReadLegacy<ReadSjis>(p, end, false);
  const Reading euc = ReadLegacy<ReadEuc>(p, end, false);
  if (sjis.valid && !euc.valid) return TextEncoding::ShiftJis;
  if (euc.valid && !sjis.valid) return TextEncoding::EucJp;
  if (!sjis.valid) return TextEncoding::Unknown;
  const long sjisScore = ReadLegacy<ReadSjis>(p, end, true).score;
  const long eucScore = ReadLegacy<ReadEuc>(p, end, true).score;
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

}  // namespace tarnel
