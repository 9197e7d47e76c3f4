// The single steps of matching a whole pattern, shared by CSearchPattern::MatchAt and the
// tests that compare it with a plain walk: one element tried at a position, and the width
// an any-string moves on by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pattern/bounded_reading.h"
#include "pattern/search_pattern.h"

namespace tarnel::pattern_detail {

// One element at p: in the state's encoding, or while there is none in each encoding in
// turn, where the first reading that fixes an encoding wins. An element result word.
std::uint32_t TryElement(const CPatternElement& e, const char* p, const char* end, EncodingState state);

// How far an any-string moves on when its successor does not match at p: one character of
// the state's encoding; while there is none, the widest of the three readings. Never past
// end, always at least 1. While no encoding is known the widest reading is taken, so that
// no reading's character is entered in the middle. Inline: a scan takes it at every step.
inline std::ptrdiff_t SkipWidth(const char* p, const char* end, EncodingState state) {
  switch (state) {
    case ENC_SJIS:
      return SjisCodeBefore(p, end) > 0xFF ? 2 : 1;
    case ENC_EUC:
      if (IsEucThreeByteBefore(p, end)) return 3;
      return EucCodeBefore(p, end) > 0xFF ? 2 : 1;
    case ENC_UTF8: {
      int length = 0;
      Utf8UnitBefore(p, end, length);
      return length == 0 ? 1 : length;  // F8-FF, or a sequence cut off: one byte
    }
    default: {
      std::ptrdiff_t width = 1;
      if (SjisCodeBefore(p, end) > 0xFF || EucCodeBefore(p, end) > 0xFF) width = 2;
      const int utf8 = WellFormedUtf8Length(p, end);
      return utf8 > width ? utf8 : width;
    }
  }
}

// The codes of a literal element with all three forms; false for any other element.
bool MakeLiteralCodes(const CPatternElement& e, LiteralCodes& codes);

// The bytes that stand for the literal of codes in state, first byte first, put in out;
// how many, or 0 where no one run of bytes does: no state known, EUC-JP for a character
// whose code there takes three bytes, or UTF-8 where a sequence of another code point may
// be the same character. An ASCII literal is its one byte in every state.
std::size_t LiteralBytes(const LiteralCodes& codes, EncodingState state, char (&out)[4]);

// The literal of codes read at q in a known state: 1 when TryElement would match it there,
// 0 when it would not, -1 when only TryElement can tell (an EUC-JP three-byte code, or a
// UTF-8 sequence that another code point of the same character may be). width is how far
// an any-string moves on from q, as SkipWidth gives it.
inline int LiteralVerdict(const LiteralCodes& codes, const char* q, const char* end, EncodingState state,
                          std::ptrdiff_t& width) {
  if (codes.sjis < 0x80) {  // alike in every encoding
    width = SkipWidth(q, end, state);
    return ByteAt(q) == codes.sjis ? 1 : 0;
  }
  switch (state) {
    case ENC_SJIS: {
      const CharCode c = SjisCodeBefore(q, end);
      width = c > 0xFF ? 2 : 1;
      return c == codes.sjis ? 1 : 0;
    }
    case ENC_EUC: {
      if (IsEucThreeByteBefore(q, end)) {
        width = 3;
        return -1;
      }
      const CharCode c = EucCodeBefore(q, end);
      width = c > 0xFF ? 2 : 1;
      return c == codes.euc ? 1 : 0;
    }
    default: {  // ENC_UTF8
      int length = 0;
      const CharUnit unit = Utf8UnitBefore(q, end, length);
      width = length == 0 ? 1 : length;
      if (length == 0) return 0;
      if (unit == codes.utf8) return 1;
      return length < 2 || codes.utf8Exact ? 0 : -1;
    }
  }
}

// The state after an element's result word: its encoding bit, or the state as it was.
EncodingState StateAfter(std::uint32_t result, EncodingState state);

// The bytes at which one element can match, by the encoding it is read in (a state not yet
// known reads any of the three). Found by trying the element's own matching on every
// character that could begin with each byte, so it never disagrees with TryElement.
struct FirstBytesByReading {
  std::array<bool, 256> sjis{};
  std::array<bool, 256> euc{};
  std::array<bool, 256> utf8{};
};
FirstBytesByReading ElementFirstBytes(const CPatternElement& e);

}  // namespace tarnel::pattern_detail
