// The first bytes of a pattern's matches and the literal every match must contain, found
// by reading candidate characters with the elements' own matching, so that they can never
// disagree with it.
#include "pattern/required_literal.h"

#include <algorithm>
#include <utility>

#include "pattern/match_steps.h"
#include "text/code_tables.h"
#include "text/sjis.h"

namespace tarnel {

namespace {

using pattern_detail::FirstBytesByReading;
using pattern_detail::TryElement;

// True when e matches at the start of bytes[0, length) read in state.
bool Reads(const CPatternElement& e, const unsigned char* bytes, int length, EncodingState state) {
  const char* p = reinterpret_cast<const char*>(bytes);
  return (TryElement(e, p, p + length, state) & MATCH_LENGTH) != 0;
}

// The well-formed UTF-8 sequence of cp, tried on e: no other sequence reads as cp (a
// lenient reading of an overlong form is no character), and the first byte is all a
// caller needs.
void TryUtf8Form(const CPatternElement& e, std::uint32_t cp, std::array<bool, 256>& out) {
  unsigned char bytes[4] = {};
  const int length = PutUtf8Unit(reinterpret_cast<char*>(bytes), EncodeUtf8(cp));
  if (length > 0 && Reads(e, bytes, length, ENC_UTF8)) out[bytes[0]] = true;
}

// Whether e is a literal, set or range that can only match characters with one of these
// Shift_JIS codes in a UTF-8 reading; false where any code point may be asked about.
bool UsesCodeList(const CPatternElement& e) { return e.m_nKind == PE_LITERAL || e.m_nKind == PE_SET; }

void Merge(std::array<bool, 256>& into, const std::array<bool, 256>& from) {
  for (std::size_t b = 0; b < 256; ++b) into[b] = into[b] || from[b];
}

std::vector<unsigned char> ByteList(const std::array<bool, 256>& set) {
  std::vector<unsigned char> bytes;
  for (unsigned b = 0; b < 256; ++b) {
    if (set[b]) bytes.push_back(static_cast<unsigned char>(b));
  }
  return bytes;
}

bool IsAsciiLiteral(const CPatternElement& e) {
  return e.m_nKind == PE_LITERAL && !e.m_bRepeat && !e.m_sjisCodes.empty() && e.m_sjisCodes[0] < 0x80 &&
         !e.m_eucCodes.empty() && !e.m_utf8Codes.empty();
}

bool IsOtherLiteral(const CPatternElement& e) {
  return e.m_nKind == PE_LITERAL && !e.m_bRepeat && !IsAsciiLiteral(e);
}

std::size_t AddOffset(std::size_t offset, std::size_t add) {
  return offset == RequiredLiteral::UNBOUNDED ? offset : offset + add;
}

}  // namespace

namespace pattern_detail {

FirstBytesByReading ElementFirstBytes(const CPatternElement& e) {
  FirstBytesByReading first;
  if (e.m_nKind == PE_ANYCHAR || e.m_nKind == PE_ANYSTRING) {
    first.sjis.fill(true);
    first.euc.fill(true);
    first.utf8.fill(true);
    return first;
  }
  // Single bytes, with nothing after them: the reading of a byte that begins no character
  // there (a lead byte before a byte that cannot follow it reads the same way).
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned char byte[1] = {static_cast<unsigned char>(b)};
    if (Reads(e, byte, 1, ENC_SJIS)) first.sjis[b] = true;
    if (Reads(e, byte, 1, ENC_EUC)) first.euc[b] = true;
    if (Reads(e, byte, 1, ENC_UTF8)) first.utf8[b] = true;
  }
  // Double-byte characters of the two legacy encodings.
  for (unsigned lead = 0x80; lead < 256; ++lead) {
    const bool sjisLead = IsSjisLead(lead) && !first.sjis[lead];
    const bool eucLead = IsEucLead(lead) && !first.euc[lead];
    if (!sjisLead && !eucLead) continue;
    for (unsigned trail = 0x40; trail < 256; ++trail) {
      const unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
      if (sjisLead && IsSjisTrail(trail) && Reads(e, pair, 2, ENC_SJIS)) first.sjis[lead] = true;
      if (eucLead && IsEucTrail(trail) && Reads(e, pair, 2, ENC_EUC)) first.euc[lead] = true;
    }
  }
  // EUC-JP three-byte codes (8F, then two bytes A1-FE), read as one character.
  for (unsigned row = 0xA1; row <= 0xFE && !first.euc[0x8F]; ++row) {
    for (unsigned cell = 0xA1; cell <= 0xFE; ++cell) {
      const unsigned char code[3] = {0x8F, static_cast<unsigned char>(row), static_cast<unsigned char>(cell)};
      if (Reads(e, code, 3, ENC_EUC)) {
        first.euc[0x8F] = true;
        break;
      }
    }
  }
  // UTF-8 sequences: the stored forms, and every code point with a Shift_JIS code the
  // element may stand for (a literal or set only those of its codes).
  for (const std::uint32_t unit : e.m_utf8Codes) {
    if (e.m_nKind != PE_CLASS) first.utf8[unit & 0xFF] = true;
  }
  if (UsesCodeList(e)) {
    for (const std::uint16_t code : e.m_sjisCodes) {
      for (const auto& [sjis, cp] : CodePointsWithCode(code)) TryUtf8Form(e, cp, first.utf8);
    }
  } else if (e.m_nKind == PE_RANGE) {
    for (const auto& [code, cp] : CodePointsByCode()) TryUtf8Form(e, cp, first.utf8);
  }
  return first;
}

}  // namespace pattern_detail

std::array<bool, 256> MatchFirstBytes(const CSearchPattern& pattern) {
  std::array<bool, 256> first{};
  if (pattern.m_elements.empty()) return first;  // matches nothing
  const CPatternElement& e = pattern.m_elements.front();
  // An ASCII literal reads as its own byte in every encoding, and nothing else reads as it.
  if (IsAsciiLiteral(e) || (e.m_nKind == PE_LITERAL && !e.m_sjisCodes.empty() && e.m_sjisCodes[0] < 0x80)) {
    first[e.m_sjisCodes[0]] = true;
    return first;
  }
  const FirstBytesByReading byReading = pattern_detail::ElementFirstBytes(e);
  Merge(first, byReading.sjis);
  Merge(first, byReading.euc);
  Merge(first, byReading.utf8);
  return first;
}

RequiredLiteral FindRequiredLiteral(const CSearchPattern& pattern) {
  const auto& elements = pattern.m_elements;
  RequiredLiteral best;
  int bestScore = 0;
  std::size_t low = 0;   // bytes before element i, at least
  std::size_t high = 0;  // and at most
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const CPatternElement& e = elements[i];
    // The first element is what the search looks for already.
    if (i > 0 && IsAsciiLiteral(e) && !IsAsciiLiteral(elements[i - 1])) {
      std::string run;
      for (std::size_t j = i; j < elements.size() && IsAsciiLiteral(elements[j]); ++j) {
        run.push_back(static_cast<char>(elements[j].m_sjisCodes[0]));
      }
      const int score = run.size() >= 2 ? 3 : 1;
      if (score > bestScore) {
        bestScore = score;
        best = RequiredLiteral{};
        best.kind = RequiredLiteral::Kind::Ascii;
        best.text = std::move(run);
        best.minOffset = low;
        best.maxOffset = high;
      }
    } else if (i > 0 && IsOtherLiteral(e) && bestScore < 2) {
      bestScore = 2;
      best = RequiredLiteral{};
      best.kind = RequiredLiteral::Kind::Element;
      best.element = i;
      best.minOffset = low;
      best.maxOffset = high;
    }
    // Widths: an ASCII literal is one byte; any other character one to four; an
    // any-string none or more; a repeat one character or more.
    if (e.m_nKind == PE_ANYSTRING) {
      high = RequiredLiteral::UNBOUNDED;
    } else if (e.m_bRepeat) {
      low += 1;
      high = RequiredLiteral::UNBOUNDED;
    } else if (IsAsciiLiteral(e)) {
      low += 1;
      high = AddOffset(high, 1);
    } else {
      low += 1;
      high = AddOffset(high, 4);
    }
  }
  if (best.kind == RequiredLiteral::Kind::Element) {
    const FirstBytesByReading first = pattern_detail::ElementFirstBytes(elements[best.element]);
    best.sjisFirst = ByteList(first.sjis);
    best.eucFirst = ByteList(first.euc);
    best.utf8First = ByteList(first.utf8);
  }
  return best;
}

}  // namespace tarnel
