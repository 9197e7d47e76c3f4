#include "text/sjis.h"

#include <cstdint>

namespace tarnel {
namespace {

inline unsigned Byte(const char* p, std::size_t i) { return static_cast<unsigned char>(p[i]); }

// Voiced and semi-voiced marks: ﾞ ﾟ (half width) and ゛ ゜ (full width).
constexpr bool IsMark(CharCode c) { return c == 0xDE || c == 0xDF || c == 0x4A81 || c == 0x4B81; }

// ｳ, ｶ-ﾄ, ﾊ-ﾎ.
constexpr bool IsHalfWidthBase(CharCode c) {
  return c == 0xB3 || (c >= 0xB6 && c <= 0xC4) || (c >= 0xCA && c <= 0xCE);
}

// ウ, カ-ト, ナ-ノ and ハ-ホ (trail bytes of the row 83).
constexpr bool IsFullWidthBase(CharCode c) {
  if ((c & 0xFF) != 0x83) return false;
  switch (c >> 8) {
    case 0x45:                                            // ウ
    case 0x4A: case 0x4C: case 0x4E: case 0x50: case 0x52:  // カ キ ク ケ コ
    case 0x54: case 0x56: case 0x58: case 0x5A: case 0x5C:  // サ シ ス セ ソ
    case 0x5E: case 0x60: case 0x63: case 0x65: case 0x67:  // タ チ ツ テ ト
    case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D:  // ナ ニ ヌ ネ ノ
    case 0x6E: case 0x71: case 0x74: case 0x77: case 0x7A:  // ハ ヒ フ ヘ ホ
      return true;
    default:
      return false;
  }
}

// Reading from a pointer below one page would fault; 4096 is the smallest page size.
constexpr std::uintptr_t kFirstUsableAddress = 0x1000;

}  // namespace

CharUnit SjisUnitAt(const char* p) {
  const CharCode c = SjisCodeAt(p);
  if (IsHalfWidthBase(c)) {
    const CharCode m = SjisCodeAt(p + 1);
    return IsMark(m) ? c + 256u * m : c;
  }
  if (IsFullWidthBase(c)) {
    const CharCode m = SjisCodeAt(p + 2);
    return IsMark(m) ? c + 65536u * m : c;
  }
  return c;
}

CharUnit NextSjisUnit(const char*& p) {
  const CharUnit u = SjisUnitAt(p);
  p += UnitLength(u);
  return u;
}

bool IsInvalidPointer(const void* address) {
  return reinterpret_cast<std::uintptr_t>(address) < kFirstUsableAddress;
}

bool IsInvalidOrEmptyString(const char* text) { return IsInvalidPointer(text) || text[0] == 0; }

std::size_t SafeStrLen(const char* s) {
  if (IsInvalidPointer(s)) return 0;
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

char* SafeStrCpy(char* dst, const char* src) {
  if (IsInvalidPointer(dst)) return nullptr;
  if (!IsValidString(src)) {
    dst[0] = 0;
    return dst;
  }
  std::size_t i = 0;
  do {
    dst[i] = src[i];
  } while (src[i++] != 0);
  return dst;
}

char* SafeStrCat(char* dst, const char* src) {
  if (IsInvalidPointer(dst)) return nullptr;
  SafeStrCpy(dst + SafeStrLen(dst), src);
  return dst;
}

int CompareText(const char* a, const char* b) {
  const bool aUsable = IsValidString(a);
  const bool bUsable = IsValidString(b);
  if (!aUsable) return bUsable ? 1 : 0;
  if (!bUsable) return -1;
  for (std::size_t i = 0;; ++i) {
    const unsigned x = Byte(a, i);
    const unsigned y = Byte(b, i);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

std::size_t SjisFindOneOf(const char* text, const char* set) {
  if (IsInvalidPointer(text)) return 0;
  std::size_t i = 0;
  while (text[i] != 0) {
    if (IsSjisLead(Byte(text, i)) && IsSjisTrail(Byte(text, i + 1))) {
      i += 2;
      continue;
    }
    if (!IsInvalidPointer(set)) {
      for (const char* s = set; *s != 0; ++s) {
        if (*s == text[i]) return i;
      }
    }
    ++i;
  }
  return i;
}

std::size_t PathPrefixLength(const char* a, const char* b) {
  if (IsInvalidPointer(a) || IsInvalidPointer(b)) return 0;
  auto fold = [](unsigned c) {
    if (c == '\\') return unsigned{'/'};
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    return c;
  };
  std::size_t i = 0;
  while (a[i] != 0 && b[i] != 0 && fold(Byte(a, i)) == fold(Byte(b, i))) ++i;
  return i;
}

}  // namespace tarnel
