// Compiling a search/replace pair, and anchored matching of the whole pattern.
#include "pattern/search_pattern.h"

#include <cstdint>
#include <string>

#include "pattern/bounded_reading.h"
#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/sjis.h"

namespace tarnel {

using pattern_detail::ByteAt;
using pattern_detail::EucCodeBefore;
using pattern_detail::SjisCodeBefore;
using pattern_detail::Utf8UnitBefore;
using pattern_detail::WellFormedUtf8Length;

namespace {

constexpr std::uint32_t kEncodingBits = MATCH_SJIS | MATCH_EUC | MATCH_UTF8;

std::uint32_t LengthOf(std::uint32_t result) { return result & MATCH_LENGTH; }

int StateAfter(std::uint32_t result, int state) {
  if (result & MATCH_SJIS) return ENC_SJIS;
  if (result & MATCH_EUC) return ENC_EUC;
  if (result & MATCH_UTF8) return ENC_UTF8;
  return state;
}

std::uint32_t BitOf(int state) {
  switch (state) {
    case ENC_SJIS:
      return MATCH_SJIS;
    case ENC_EUC:
      return MATCH_EUC;
    case ENC_UTF8:
      return MATCH_UTF8;
    default:
      return 0;
  }
}

// "?" while no encoding is known: the first multi-byte reading of Shift_JIS, EUC-JP and
// UTF-8 (a UTF-8 reading only when the sequence is well-formed), else one byte.
std::uint32_t AnyCharWithoutState(const char* p, const char* end) {
  if (SjisCodeBefore(p, end) > 0xFF) return 2 | MATCH_SJIS;
  if (EucCodeBefore(p, end) > 0xFF) return 2 | MATCH_EUC;
  const int length = WellFormedUtf8Length(p, end);
  if (length != 0) return static_cast<std::uint32_t>(length) | MATCH_UTF8;
  return 1;
}

// One element at p: in the state's encoding, or while there is none in each encoding in
// turn, where the first reading that fixes an encoding wins.
std::uint32_t TryElement(const CPatternElement& e, const char* p, const char* end, int state) {
  if (p >= end) return 0;
  const unsigned first = ByteAt(p);
  if (e.m_nKind == PE_LITERAL && !e.m_sjisCodes.empty() && !e.m_eucCodes.empty() && !e.m_utf8Codes.empty()) {
    // An ASCII literal reads alike in every encoding: no lead byte is ASCII.
    if (e.m_sjisCodes[0] < 0x80) return first == e.m_sjisCodes[0] ? 1 : 0;
    // Any other literal needs the first byte of one of its three forms, or of a UTF-8
    // sequence (another code point may share its Shift_JIS code).
    if (first != (e.m_sjisCodes[0] & 0xFFu) && first != (e.m_eucCodes[0] & 0xFFu) &&
        first != (e.m_utf8Codes[0] & 0xFFu) && (first < 0xC2 || e.m_utf8Codes[0] <= 0xFF)) {
      return 0;
    }
  }
  // Classes hold ASCII characters only, and no reading of a byte 80-FF gives one.
  if (e.m_nKind == PE_CLASS && first >= 0x80) return 0;
  if (state != ENC_NONE) return e.Match(p, end, state);
  // An ASCII byte is the same one-byte character in all three encodings.
  if (first < 0x80) return LengthOf(e.Match(p, end, ENC_SJIS));
  if (e.m_nKind == PE_ANYCHAR) return AnyCharWithoutState(p, end);
  if (e.m_nKind == PE_ANYSTRING) return 1;

  bool single = false;
  for (int encoding : {ENC_SJIS, ENC_EUC, ENC_UTF8}) {
    const std::uint32_t result = e.Match(p, end, encoding);
    if (result & kEncodingBits) return result;
    if (LengthOf(result) != 0) single = true;
  }
  return single ? 1 : 0;
}

// How far an any-string element moves on when its successor does not match at p: one
// character of the state's encoding; while there is none, the widest of the three readings,
// so that no reading's character is entered in the middle. Never past end.
std::ptrdiff_t SkipWidth(const char* p, const char* end, int state) {
  switch (state) {
    case ENC_SJIS:
      return SjisCodeBefore(p, end) > 0xFF ? 2 : 1;
    case ENC_EUC:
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

// The replace text converted by one of the text routines that count with a null
// destination and then write the bytes and a terminator.
template <typename Convert>
std::string ConvertedText(const char* text, Convert convert) {
  std::string out(convert(nullptr, text) + 1, '\0');
  out.resize(convert(out.data(), text));
  return out;
}

}  // namespace

CSearchPattern& CSearchPattern::Compile(const char* search, const char* replace) {
  if (replace == nullptr) replace = "";
  if (search == nullptr) search = "";

  m_szReplaceSjis = replace;
  m_szReplaceEuc = ConvertedText(replace, SjisToEucString);  // CR LF becomes LF
  m_szReplaceUtf8 = ConvertedText(replace, SjisToUtf8String);

  m_elements.clear();
  const char* cursor = search;
  for (;;) {
    const CharCode c = SjisCodeAt(cursor);
    if (c == 0) break;
    if (m_bRegex && (c == '?' || c == '[' || c == '\\' || c == '*')) {
      m_elements.emplace_back(cursor);
    } else {
      m_elements.emplace_back(c);
      cursor += SjisCodeLength(c);
    }
  }
  return *this;
}

std::uint32_t CSearchPattern::MatchAt(const char* p, const char* end, int state) const {
  if (m_elements.empty() || p == nullptr || end == nullptr || p >= end) return 0;
  int s = state == ENC_SJIS || state == ENC_EUC || state == ENC_UTF8 ? state : ENC_NONE;
  const char* cur = p;
  const std::size_t count = m_elements.size();

  for (std::size_t i = 0; i < count; ++i) {
    const CPatternElement& e = m_elements[i];
    if (e.m_nKind == PE_ANYSTRING) {
      if (i + 1 == count) {
        cur = end;  // a trailing any-string takes the rest of the data
        break;
      }
      const CPatternElement& next = m_elements[i + 1];
      if (next.m_nKind == PE_ANYSTRING) continue;  // "**" is one any-string
      // Shortest run after which the next element matches; it is then matched again as
      // the next element of the loop. Nothing is given back later.
      while (LengthOf(TryElement(next, cur, end, s)) == 0) {
        if (cur >= end) return 0;
        cur += SkipWidth(cur, end, s);
      }
      continue;
    }

    std::uint32_t result = TryElement(e, cur, end, s);
    if (LengthOf(result) == 0) return 0;
    s = StateAfter(result, s);
    cur += LengthOf(result);
    if (e.m_bRepeat) {
      // Greedy, and never given back to later elements.
      while (LengthOf(result = TryElement(e, cur, end, s)) != 0) {
        s = StateAfter(result, s);
        cur += LengthOf(result);
      }
    }
  }

  const std::uint64_t length = static_cast<std::uint64_t>(cur - p);
  // A match longer than the result word can carry is no match.
  if (length == 0 || length > MATCH_LENGTH) return 0;
  return static_cast<std::uint32_t>(length) | BitOf(s);
}

}  // namespace tarnel
