// Multibyte character access for Shift_JIS (code page 932) and EUC-JP byte strings.
//
// A character code holds the character's bytes in text order with the first byte in the
// least significant 8 bits: a single byte c is c, a double-byte character is
// lead + 256 * trail (あ, bytes 82 A0, is 0xA082). Code 0 ends a text. A CharUnit is the
// same packing widened to four bytes (a katakana joined with its mark, a UTF-8 sequence).
//
// Readers never fail and always advance: a byte that starts no valid double-byte character
// is a one-byte character. Every reader looks at the byte after a non-zero first byte, so a
// text must be followed by a readable byte (its terminator, or zeros after a buffer's data).
// All routines are pure: no state, no allocation, no locale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnel {

using CharCode = std::uint16_t;
using CharUnit = std::uint32_t;

// The CR LF pair read as one code (CR first), as the EUC-JP conversions and the conversion
// walk join it.
inline constexpr CharCode CODE_CRLF = 0x0A0D;

// ---- Byte classes (each looks at the low 8 bits of its argument) ----
constexpr bool IsSjisLead(unsigned b) {
  b &= 0xFF;
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool IsSjisTrail(unsigned b) {
  b &= 0xFF;
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
// Wider than the published encoding: these only decide how many bytes a reader takes.
constexpr bool IsEucLead(unsigned b) {
  b &= 0xFF;
  return b == 0x8E || (b >= 0x90 && b <= 0x9F) || (b >= 0xA1 && b <= 0xFE);
}
constexpr bool IsEucTrail(unsigned b) {
  b &= 0xFF;
  return b == 0x81 || (b >= 0xA0 && b <= 0xFE);
}

// ---- Code packing ----
constexpr CharCode MakeCode(unsigned first, unsigned second) {
  return static_cast<CharCode>((first & 0xFF) | ((second & 0xFF) << 8));
}
constexpr void SplitCode(unsigned code, unsigned char& first, unsigned char& second) {
  first = static_cast<unsigned char>(code & 0xFF);
  second = static_cast<unsigned char>((code >> 8) & 0xFF);
}
// Lead byte first, so double-byte codes order as code-point tables list them.
constexpr CharCode SwapCode(unsigned code) {
  code &= 0xFFFF;
  if (code < 0x100) return static_cast<CharCode>(code);
  return static_cast<CharCode>(((code & 0xFF) << 8) | (code >> 8));
}
// Number of bytes of a unit: 1, plus one for each further non-zero byte position.
constexpr int UnitLength(CharUnit u) {
  return 1 + (u > 0xFF) + (u > 0xFFFF) + (u > 0xFFFFFF);
}
// Writes a code or unit's bytes in text order; returns the count (1 to 4).
inline int PutUnit(char* out, CharUnit u) {
  const int n = UnitLength(u);
  for (int i = 0; i < n; ++i) out[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return n;
}

// Full-width Latin letters (Ａ-Ｚ 82 60-82 79, ａ-ｚ 82 81-82 9A). The whole 32-bit argument
// is compared, so a wider unit is never a letter.
constexpr bool IsFullWidthUpper(CharUnit c) { return c >= 0x6082 && c <= 0x7982 && (c & 0xFF) == 0x82; }
constexpr bool IsFullWidthLower(CharUnit c) { return c >= 0x8182 && c <= 0x9A82 && (c & 0xFF) == 0x82; }

// ---- Readers ----
// Inline: they run at every position of every file the engine reads.
namespace detail {
template <bool (*IsLead)(unsigned), bool (*IsTrail)(unsigned)>
inline CharCode CodeAt(const char* p) {
  if (p == nullptr) return 0;
  const unsigned b0 = static_cast<unsigned char>(p[0]);
  if (b0 == 0) return 0;
  const unsigned b1 = static_cast<unsigned char>(p[1]);
  // IsTrail(0) is false, so a lead byte before the terminator stays a single byte.
  if (IsLead(b0) && IsTrail(b1)) return MakeCode(b0, b1);
  return static_cast<CharCode>(b0);
}
}  // namespace detail

// Code of the Shift_JIS character at p (0 for null or at the terminator).
inline CharCode SjisCodeAt(const char* p) { return detail::CodeAt<IsSjisLead, IsSjisTrail>(p); }
// Code of the EUC-JP character at p, by the same rules with the EUC-JP classes.
inline CharCode EucCodeAt(const char* p) { return detail::CodeAt<IsEucLead, IsEucTrail>(p); }
// The character at p joined with a following voiced or semi-voiced mark where the base is
// a katakana that takes one.
CharUnit SjisUnitAt(const char* p);
// SjisUnitAt, and p moves past the unit's bytes.
CharUnit NextSjisUnit(const char*& p);

// Byte length of the Shift_JIS character whose code is c (1 or 2).
constexpr int SjisCodeLength(CharCode c) { return c > 0xFF ? 2 : 1; }

// ---- Pointer and text tests ----
// On this platform an address is unusable when it is null or below 4096 (the pages that
// are never mapped); nothing else can be known without touching it.
bool IsInvalidPointer(const void* address);
inline bool IsValidPointer(const void* address) { return !IsInvalidPointer(address); }
bool IsInvalidOrEmptyString(const char* text);
inline bool IsValidString(const char* text) { return !IsInvalidOrEmptyString(text); }

// ---- Text routines that tolerate null and unusable pointers ----
std::size_t SafeStrLen(const char* s);
// None of these checks the destination's size: the caller provides room.
char* SafeStrCpy(char* dst, const char* src);
char* SafeStrCat(char* dst, const char* src);
// Byte-wise comparison; an empty or unusable text sorts after every non-empty text.
int CompareText(const char* a, const char* b);
// Offset of the first byte of text (outside double-byte characters) that is in set; the
// text's length when there is none.
std::size_t SjisFindOneOf(const char* text, const char* set);
// Number of leading bytes equal after folding "\" to "/" and A-Z to a-z.
std::size_t PathPrefixLength(const char* a, const char* b);

}  // namespace tarnel
