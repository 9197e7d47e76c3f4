// Character readers for matching inside [p, end): unlike the text readers, which look at
// the byte after a character and expect a terminator there, these never touch a byte at or
// past end. A double-byte character cut off by end reads as its first byte alone, exactly
// as the text readers read a lead byte before a terminator.
//
// Every function here requires p < end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/code_tables.h"
#include "text/sjis.h"

namespace tarnel::pattern_detail {

inline unsigned ByteAt(const char* p) { return static_cast<unsigned char>(*p); }

inline CharCode SjisCodeBefore(const char* p, const char* end) {
  const unsigned b0 = ByteAt(p);
  if (end - p >= 2 && IsSjisLead(b0) && IsSjisTrail(ByteAt(p + 1))) return MakeCode(b0, ByteAt(p + 1));
  return static_cast<CharCode>(b0);
}

inline CharCode EucCodeBefore(const char* p, const char* end) {
  const unsigned b0 = ByteAt(p);
  if (end - p >= 2 && IsEucLead(b0) && IsEucTrail(ByteAt(p + 1))) return MakeCode(b0, ByteAt(p + 1));
  return static_cast<CharCode>(b0);
}

// An EUC-JP three-byte code (8F, then two bytes A1-FE) wholly before end.
inline bool IsEucThreeByteBefore(const char* p, const char* end) {
  const auto isEuc = [](unsigned b) { return b >= 0xA1 && b <= 0xFE; };
  return end - p >= 3 && ByteAt(p) == 0x8F && isEuc(ByteAt(p + 1)) && isEuc(ByteAt(p + 2));
}

// The EUC-JP character at p as a unit of one to three bytes (first byte lowest), and its
// byte count in length.
inline CharUnit EucUnitBefore(const char* p, const char* end, int& length) {
  if (IsEucThreeByteBefore(p, end)) {
    length = 3;
    return ByteAt(p) | ByteAt(p + 1) << 8 | ByteAt(p + 2) << 16;
  }
  const CharCode c = EucCodeBefore(p, end);
  length = c > 0xFF ? 2 : 1;
  return c;
}

// The Utf8Length(p[0]) bytes at p packed into a unit, without judging them, and their
// count in length. Unit and length are 0 for a first byte F8-FF and when the sequence does
// not lie wholly before end.
inline CharUnit Utf8UnitBefore(const char* p, const char* end, int& length) {
  length = Utf8Length(ByteAt(p));
  if (end - p < length) length = 0;
  if (length == 0) return 0;
  CharUnit unit = 0;
  for (int i = 0; i < length; ++i) unit |= static_cast<CharUnit>(ByteAt(p + i)) << (8 * i);
  return unit;
}

// Length of the well-formed UTF-8 sequence of two to four bytes at p (no overlong form, no
// surrogate, nothing above U+10FFFF) when it lies wholly before end; otherwise 0. Single
// bytes are not counted here: a byte 80-FF alone is no UTF-8 character at all.
inline int WellFormedUtf8Length(const char* p, const char* end) {
  const unsigned b0 = ByteAt(p);
  int length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (b0 < 0xC2) {
    return 0;
  } else if (b0 < 0xE0) {
    length = 2;
  } else if (b0 < 0xF0) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 < 0xF5) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (end - p < length) return 0;
  const unsigned b1 = ByteAt(p + 1);
  if (b1 < low || b1 > high) return 0;
  for (int i = 2; i < length; ++i) {
    if ((ByteAt(p + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace tarnel::pattern_detail
