// Matching one element at a position, read in one encoding.
#include <cstdint>

#include "pattern/bounded_reading.h"
#include "pattern/search_pattern.h"
#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/sjis.h"

namespace tarnel {

using pattern_detail::ByteAt;
using pattern_detail::EucUnitBefore;
using pattern_detail::SjisCodeBefore;
using pattern_detail::Utf8UnitBefore;
using pattern_detail::WellFormedUtf8Length;

namespace {

template <typename Code, typename Stored>
bool IsOneOf(Code c, const CCodeList<Stored>& codes) {
  for (Stored code : codes) {
    if (code == c) return true;
  }
  return false;
}

// A Shift_JIS code for comparing an EUC-JP character with range bounds and classes.
// EucToSjis turns LF into the CR LF pair, which would put LF outside every class and range.
CharCode EucToSjisOrder(CharCode euc) { return euc == '\n' ? euc : EucToSjis(euc); }

// The Shift_JIS code of the UTF-8 character at p for ranges and classes. Only a real
// character counts: an ASCII byte, or a well-formed sequence whose code point has a
// Shift_JIS code. The lenient decoder would read overlong forms and stray bytes 80-BF as
// ASCII characters (Shift_JIS ﾀｲ, C0 B2, as "2"), and map every code point without a code
// onto the middle dot.
bool Utf8ToSjisOrder(const char* p, const char* end, CharCode& sjis, int& length) {
  const unsigned b0 = ByteAt(p);
  if (b0 < 0x80) {
    sjis = static_cast<CharCode>(b0);
    length = 1;
    return true;
  }
  length = WellFormedUtf8Length(p, end);
  if (length == 0) return false;
  int unitLength = 0;
  const std::uint32_t codePoint = DecodeUtf8(Utf8UnitBefore(p, end, unitLength));
  if (!HasSjisCode(codePoint)) return false;
  sjis = UnicodeToSjis(codePoint);
  return true;
}

// Code points that share one Shift_JIS code are one character: a UTF-8 text may hold
// either (〜 U+301C and ～ U+FF5E are both 81 60), and the stored UTF-8 form is only one
// of them. The code of the UTF-8 unit of length bytes at p, or 0 for a code point without
// one (the tables would give it the middle dot). Only a well-formed sequence is a
// character: the lenient decoder would read the overlong F0 83 81 AE, or E3 C1 AE, as の.
CharCode SharedSjisCode(CharUnit unit, const char* p, const char* end, int length) {
  if (WellFormedUtf8Length(p, end) != length) return 0;
  const std::uint32_t codePoint = DecodeUtf8(unit);
  return HasSjisCode(codePoint) ? UnicodeToSjis(codePoint) : 0;
}

std::uint32_t Utf8Result(int length) {
  return static_cast<std::uint32_t>(length) | (length >= 2 ? MATCH_UTF8 : 0);
}

}  // namespace

bool CPatternElement::MatchesOrder(CharCode sjis) const {
  if (m_nKind == PE_CLASS) return !m_sjisCodes.empty() && sjis < 0x100 && IsInClass(sjis, m_sjisCodes[0]);
  // PE_RANGE. The bounds come from the Shift_JIS list for every encoding: the stored EUC-JP
  // and UTF-8 bounds would only round-trip back to them, or lose them (a bound without a
  // code point became the middle dot).
  if (m_sjisCodes.size() < 2) return false;
  const unsigned key = SwapCode(sjis);
  return SwapCode(m_sjisCodes[0]) <= key && key <= SwapCode(m_sjisCodes[1]);
}

std::uint32_t CPatternElement::Match(const char* p, const char* end, EncodingState state) const {
  if (p == nullptr || p >= end) return 0;  // no character left
  const bool byOrder = m_nKind == PE_RANGE || m_nKind == PE_CLASS;
  switch (state) {
    case ENC_SJIS: {
      const CharCode c = SjisCodeBefore(p, end);
      const std::uint32_t result = c > 0xFF ? 2 | MATCH_SJIS : 1;
      switch (m_nKind) {
        case PE_ANYCHAR:
          return result;
        case PE_ANYSTRING:
          return 1;
        case PE_LITERAL:
          return !m_sjisCodes.empty() && c == m_sjisCodes[0] ? result : 0;
        case PE_SET:
          return IsOneOf(c, m_sjisCodes) ? result : 0;
        default:
          return byOrder && MatchesOrder(c) ? result : 0;
      }
    }
    case ENC_EUC: {
      int length = 0;
      const CharUnit c = EucUnitBefore(p, end, length);
      const std::uint32_t result = length >= 2 ? static_cast<std::uint32_t>(length) | MATCH_EUC : 1;
      if (m_nKind == PE_ANYCHAR) return result;
      if (m_nKind == PE_ANYSTRING) return 1;
      if (length == 3) {
        // Equal to the stored form, or the same character by its Shift_JIS code (a JIS X
        // 0212 code of a character that JIS X 0213 holds elsewhere).
        const EucJpChar read = ReadEucJpChar(p);
        if (!read.mapped) return 0;
        switch (m_nKind) {
          case PE_LITERAL:
            return !m_sjisCodes.empty() && read.sjis == m_sjisCodes[0] ? result : 0;
          case PE_SET:
            return IsOneOf(read.sjis, m_sjisCodes) ? result : 0;
          default:
            return byOrder && MatchesOrder(read.sjis) ? result : 0;
        }
      }
      switch (m_nKind) {
        case PE_LITERAL:
          return !m_eucCodes.empty() && c == m_eucCodes[0] ? result : 0;
        case PE_SET:
          return IsOneOf(c, m_eucCodes) ? result : 0;
        default:
          return byOrder && MatchesOrder(EucToSjisOrder(static_cast<CharCode>(c))) ? result : 0;
      }
    }
    case ENC_UTF8: {
      if (m_nKind == PE_ANYSTRING) return 1;
      if (byOrder) {
        CharCode sjis = 0;
        int length = 0;
        return Utf8ToSjisOrder(p, end, sjis, length) && MatchesOrder(sjis) ? Utf8Result(length) : 0;
      }
      int length = 0;
      const CharUnit unit = Utf8UnitBefore(p, end, length);
      switch (m_nKind) {
        case PE_ANYCHAR:
          // One sequence as the file is stepped through: a byte F8-FF alone, a sequence cut
          // off by end not at all.
          if (length == 0) return Utf8Length(ByteAt(p)) == 0 ? 1 : 0;
          return Utf8Result(length);
        case PE_LITERAL:
          if (length == 0 || m_utf8Codes.empty() || m_sjisCodes.empty()) return 0;
          return unit == m_utf8Codes[0] || (length >= 2 && SharedSjisCode(unit, p, end, length) == m_sjisCodes[0])
                     ? Utf8Result(length)
                     : 0;
        case PE_SET:
          if (length == 0) return 0;
          if (IsOneOf(unit, m_utf8Codes)) return Utf8Result(length);
          if (length < 2) return 0;
          {
            // 0 is no character's code: a set never holds it.
            const CharCode shared = SharedSjisCode(unit, p, end, length);
            return shared != 0 && IsOneOf(shared, m_sjisCodes) ? Utf8Result(length) : 0;
          }
        default:
          return 0;
      }
    }
    default:
      // No encoding yet: only the elements that take any byte say yes (MatchAt tries the
      // encodings one by one).
      return m_nKind == PE_ANYCHAR || m_nKind == PE_ANYSTRING ? 1 : 0;
  }
}

}  // namespace tarnel
