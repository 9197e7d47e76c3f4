// Compiling a search/replace pair, and anchored matching of the whole pattern.
#include "pattern/search_pattern.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "pattern/bounded_reading.h"
#include "pattern/literal_scan.h"
#include "pattern/match_memo.h"
#include "pattern/match_steps.h"
#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/sjis.h"

namespace tarnel {

using pattern_detail::ByteAt;
using pattern_detail::EucCodeBefore;
using pattern_detail::IsEucThreeByteBefore;
using pattern_detail::SjisCodeBefore;
using pattern_detail::Utf8UnitBefore;
using pattern_detail::WellFormedUtf8Length;

namespace {

constexpr std::uint32_t kEncodingBits = MATCH_SJIS | MATCH_EUC | MATCH_UTF8;

std::uint32_t LengthOf(std::uint32_t result) { return result & MATCH_LENGTH; }

// "?" while no encoding is known: the first multi-byte reading of Shift_JIS, EUC-JP and
// UTF-8 (a UTF-8 reading only when the sequence is well-formed), else one byte.
std::uint32_t AnyCharWithoutState(const char* p, const char* end) {
  if (SjisCodeBefore(p, end) > 0xFF) return 2 | MATCH_SJIS;
  if (EucCodeBefore(p, end) > 0xFF) return 2 | MATCH_EUC;
  const int length = WellFormedUtf8Length(p, end);
  if (length != 0) return static_cast<std::uint32_t>(length) | MATCH_UTF8;
  return 1;
}

}  // namespace

namespace pattern_detail {

EncodingState StateAfter(std::uint32_t result, EncodingState state) {
  if (result & MATCH_SJIS) return ENC_SJIS;
  if (result & MATCH_EUC) return ENC_EUC;
  if (result & MATCH_UTF8) return ENC_UTF8;
  return state;
}

bool MakeLiteralCodes(const CPatternElement& e, LiteralCodes& codes) {
  if (e.m_nKind != PE_LITERAL || e.m_sjisCodes.empty() || e.m_eucCodes.empty() || e.m_utf8Codes.empty()) return false;
  codes.sjis = e.m_sjisCodes[0];
  codes.euc = e.m_eucCodes[0];
  codes.utf8 = e.m_utf8Codes[0];
  // Another well-formed sequence matches only as a code point with the same Shift_JIS code.
  const CodeTables& tables = GetCodeTables();
  const std::int32_t codePoint = tables.CodePointOf(codes.sjis);
  codes.utf8Exact = !tables.IsShared(codes.sjis) &&
                    (codePoint < 0 || EncodeUtf8(static_cast<std::uint32_t>(codePoint)) == codes.utf8);
  return true;
}

std::size_t LiteralBytes(const LiteralCodes& codes, EncodingState state, char (&out)[4]) {
  std::uint32_t code = 0;
  if (codes.sjis < 0x80 || state == ENC_SJIS) {
    code = codes.sjis;
  } else if (state == ENC_EUC && codes.euc <= 0xFFFF) {
    code = codes.euc;
  } else if (state == ENC_UTF8 && codes.utf8Exact) {
    code = codes.utf8;
  } else {
    return 0;
  }
  std::size_t size = 0;
  do {  // codes and packed units hold their first byte lowest
    out[size++] = static_cast<char>(code & 0xFF);
    code >>= 8;
  } while (code != 0 && size < sizeof out);
  return size;
}

std::uint32_t TryElement(const CPatternElement& e, const char* p, const char* end, EncodingState state) {
  if (p >= end) return 0;
  const unsigned first = ByteAt(p);
  if (e.m_nKind == PE_LITERAL && !e.m_sjisCodes.empty() && !e.m_eucCodes.empty() && !e.m_utf8Codes.empty()) {
    // An ASCII literal reads alike in every encoding: no lead byte is ASCII.
    if (e.m_sjisCodes[0] < 0x80) return first == e.m_sjisCodes[0] ? 1 : 0;
    // Any other literal needs the first byte of one of its three forms, of a UTF-8
    // sequence (another code point may share its Shift_JIS code), or of an EUC-JP
    // three-byte code (a JIS X 0212 code may be the same character).
    if (first != (e.m_sjisCodes[0] & 0xFFu) && first != (e.m_eucCodes[0] & 0xFFu) &&
        first != (e.m_utf8Codes[0] & 0xFFu) && (first < 0xC2 || e.m_utf8Codes[0] <= 0xFF) && first != 0x8F) {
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
  for (EncodingState encoding : {ENC_SJIS, ENC_EUC, ENC_UTF8}) {
    const std::uint32_t result = e.Match(p, end, encoding);
    if (result & kEncodingBits) return result;
    if (LengthOf(result) != 0) single = true;
  }
  return single ? 1 : 0;
}

}  // namespace pattern_detail

namespace {

using pattern_detail::LiteralVerdict;
using pattern_detail::SkipWidth;
using pattern_detail::StateAfter;
using pattern_detail::TryElement;

// The replace text converted by one of the text routines that count with a null
// destination and then write the bytes and a terminator.
template <typename Convert>
std::string ConvertedText(const char* text, Convert convert) {
  std::string out(convert(nullptr, text) + 1, '\0');
  out.resize(convert(out.data(), text));
  return out;
}

}  // namespace

CSearchPattern& CSearchPattern::Compile(const char* search, const char* replace, const char* replaceUtf8) {
  if (replace == nullptr) replace = "";
  if (search == nullptr) search = "";

  m_szReplaceSjis = replace;
  m_szReplaceEuc = ConvertedText(replace, SjisToEucString);  // CR LF becomes LF
  m_szReplaceUtf8 = replaceUtf8 != nullptr ? std::string(replaceUtf8) : ConvertedText(replace, SjisToUtf8String);

  m_elements.clear();
  // At most one element per character: room for all at once, so that a long search text
  // is not copied over and over while it grows.
  std::size_t characters = 0;
  for (const char* p = search; *p != '\0'; p += SjisCodeLength(SjisCodeAt(p))) ++characters;
  m_elements.reserve(characters);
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
  MakeScanStarts();
  MakeSameRuns();
  return *this;
}

namespace {

bool SameElement(const CPatternElement& a, const CPatternElement& b) {
  const auto same = [](const auto& x, const auto& y) {
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
  };
  return a.m_nKind == b.m_nKind && a.m_bRepeat == b.m_bRepeat && same(a.m_sjisCodes, b.m_sjisCodes) &&
         same(a.m_eucCodes, b.m_eucCodes) && same(a.m_utf8Codes, b.m_utf8Codes);
}

}  // namespace

void CSearchPattern::MakeSameRuns() {
  m_sameRunElements = m_elements.size();
  // The single elements before the first any-string or repeat.
  std::size_t count = 0;
  while (count < m_elements.size() && m_elements[count].m_nKind != PE_ANYSTRING && !m_elements[count].m_bRepeat) {
    ++count;
  }
  CMatchMemo::FillSameRuns(m_sameRun, count,
                           [this](std::size_t a, std::size_t b) { return SameElement(m_elements[a], m_elements[b]); });
}

namespace {

// The first bytes of a literal character's matches by reading, straight from its codes:
// what Match compares in each encoding, within what TryElement lets through at all (an
// EUC-JP three-byte code, and a UTF-8 sequence of another code point with the same
// Shift_JIS code). Trying the element on every character, as for sets and ranges, would
// cost a millisecond per element at every compile.
pattern_detail::FirstBytesByReading LiteralFirstBytes(const CPatternElement& e) {
  pattern_detail::FirstBytesByReading first;
  const unsigned sjis = e.m_sjisCodes[0];
  if (sjis < 0x80) {  // the same byte in every encoding, and nothing else reads as it
    first.sjis[sjis] = first.euc[sjis] = first.utf8[sjis] = true;
    return first;
  }
  first.sjis[sjis & 0xFF] = true;
  first.euc[e.m_eucCodes[0] & 0xFF] = true;
  first.euc[0x8F] = true;
  // In UTF-8 every byte TryElement lets through: another code point's sequence is read
  // whatever its first byte.
  first.utf8[sjis & 0xFF] = true;
  first.utf8[e.m_eucCodes[0] & 0xFF] = true;
  first.utf8[0x8F] = true;
  first.utf8[e.m_utf8Codes[0] & 0xFF] = true;
  if (e.m_utf8Codes[0] > 0xFF) {
    for (unsigned b = 0xC2; b < 0x100; ++b) first.utf8[b] = true;
  }
  return first;
}

}  // namespace

void CSearchPattern::MakeScanStarts() {
  m_scanStarts.clear();
  m_scanStartsElements = m_elements.size();
  for (std::size_t i = 1; i < m_elements.size(); ++i) {
    const CPatternElement& e = m_elements[i];
    if (m_elements[i - 1].m_nKind != PE_ANYSTRING || e.m_nKind == PE_ANYSTRING || e.m_nKind == PE_ANYCHAR) continue;
    const bool literal = e.m_nKind == PE_LITERAL && !e.m_sjisCodes.empty() && !e.m_eucCodes.empty() &&
                         !e.m_utf8Codes.empty();
    const pattern_detail::FirstBytesByReading first =
        literal ? LiteralFirstBytes(e) : pattern_detail::ElementFirstBytes(e);
    ScanStartSet set;
    set.element = i;
    const auto add = [](std::array<std::uint64_t, 4>& bits, const std::array<bool, 256>& from) {
      for (unsigned b = 0; b < 256; ++b) {
        if (from[b]) bits[b >> 6] |= std::uint64_t{1} << (b & 63);
      }
    };
    set.isLiteral = literal && pattern_detail::MakeLiteralCodes(e, set.literal);
    add(set.bytes[1], first.sjis);
    add(set.bytes[2], first.euc);
    add(set.bytes[3], first.utf8);
    // Unknown: any of the three readings.
    for (std::size_t w = 0; w < 4; ++w) set.bytes[0][w] = set.bytes[1][w] | set.bytes[2][w] | set.bytes[3][w];
    m_scanStarts.push_back(set);
  }
}

const CSearchPattern::ScanStartSet* CSearchPattern::ScanStartSetOf(std::size_t i) const {
  if (m_scanStartsElements != m_elements.size()) return nullptr;  // elements changed since
  for (const ScanStartSet& set : m_scanStarts) {
    if (set.element == i) return &set;
  }
  return nullptr;
}

const std::array<std::uint64_t, 4>* CSearchPattern::ScanStarts(std::size_t i, EncodingState state) const {
  const ScanStartSet* set = ScanStartSetOf(i);
  if (set == nullptr) return nullptr;
  switch (state) {
    case ENC_SJIS: return &set->bytes[1];
    case ENC_EUC: return &set->bytes[2];
    case ENC_UTF8: return &set->bytes[3];
    default: return &set->bytes[0];
  }
}

const LiteralCodes* CSearchPattern::ScanLiteralAt(std::size_t i) const {
  const ScanStartSet* set = ScanStartSetOf(i);
  return set != nullptr && set->isLiteral ? &set->literal : nullptr;
}

namespace {

// One MatchAt call's walk through the any-strings and repeats of a pattern, with the memo
// of the buffer when the caller keeps one. The configurations the memo records are "element
// i of this pattern, at this position, in this state, scanning (any-string) or repeating".
// What follows from such a configuration depends on nothing else, so one that has led to
// failure once leads to failure from every call that reaches it.
class CMemoWalk {
 public:
  CMemoWalk(const CSearchPattern& pattern, const char* end, CMatchMemo* memo)
      : m_pattern(pattern), m_end(end), m_memo(memo) {}

  // Moves cur to the first place where next, the element after the any-string element i,
  // matches. False when it matches nowhere before end, or the memo knows the scan fails.
  bool Scan(std::size_t i, const CPatternElement& next, const char*& cur, EncodingState s) {
    const CMatchMemo::CPositionSet* failed = Failed(i, s);
    const char* const from = cur;
    if (const LiteralCodes* literal = s != ENC_NONE ? m_pattern.ScanLiteralAt(i + 1) : nullptr) {
      // With no failure known on the way, the literal's bytes are searched for; the steps
      // below would stop at the first known failure instead.
      if (failed == nullptr) {
        const pattern_detail::LiteralScan scan = pattern_detail::ScanToLiteral(*literal, next, cur, m_end, s);
        if (scan != pattern_detail::LiteralScan::Unusable) {
          const bool found = scan == pattern_detail::LiteralScan::Found;
          Record(i, from, cur, s, found);
          return found;
        }
      }
      // The literal's codes compared inline: most characters are told apart without a call.
      for (;;) {
        if ((failed != nullptr && failed->Has(Distance(cur))) || cur >= m_end) {
          Record(i, from, cur, s, false);
          return false;
        }
        std::ptrdiff_t width = 1;
        const int verdict = LiteralVerdict(*literal, cur, m_end, s, width);
        if (verdict > 0 || (verdict < 0 && LengthOf(TryElement(next, cur, m_end, s)) != 0)) break;
        cur += width;
      }
      Record(i, from, cur, s, true);
      return true;
    }
    // The successor is tried only where its first byte can be.
    const std::array<std::uint64_t, 4>* starts = m_pattern.ScanStarts(i + 1, s);
    const auto mayStart = [starts](const char* q) {
      const unsigned b = ByteAt(q);
      return starts == nullptr || ((*starts)[b >> 6] >> (b & 63)) & 1;
    };
    for (;;) {
      if (failed != nullptr && failed->Has(Distance(cur))) {
        Record(i, from, cur, s, false);
        return false;
      }
      if (cur < m_end && mayStart(cur) && LengthOf(TryElement(next, cur, m_end, s)) != 0) break;
      if (cur >= m_end) {
        Record(i, from, cur, s, false);
        return false;
      }
      cur += SkipWidth(cur, m_end, s);
    }
    Record(i, from, cur, s, true);
    return true;
  }

  // The greedy repeat of element i after its first match: as long as it matches again.
  // False when the memo knows that the rest of the pattern fails from where it stands.
  bool Repeat(std::size_t i, const CPatternElement& e, const char*& cur, EncodingState& s) {
    const char* const from = cur;
    const EncodingState fromState = s;
    const CMatchMemo::CPositionSet* failed = Failed(i, s);
    EncodingState failedState = s;
    for (;;) {
      if (s != failedState) {
        failed = Failed(i, s);
        failedState = s;
      }
      if (failed != nullptr && failed->Has(Distance(cur))) {
        Record(i, from, cur, fromState, false);
        return false;
      }
      const std::uint32_t result = TryElement(e, cur, m_end, s);
      if (LengthOf(result) == 0) break;
      s = StateAfter(result, s);
      cur += LengthOf(result);
    }
    Record(i, from, cur, fromState, true);
    return true;
  }

  // The call fails: every configuration it went through leads to this failure.
  MatchResult Fail() {
    if (m_memo == nullptr) return {};
    for (const CMatchMemo::Segment& segment : m_memo->Segments()) {
      const CPatternElement& e = m_pattern.m_elements[segment.element];
      if (e.m_nKind == PE_ANYSTRING) {
        MarkScan(segment);
      } else {
        MarkRepeat(segment, e);
      }
    }
    return {};
  }

 private:
  std::size_t Distance(const char* p) const { return static_cast<std::size_t>(m_end - p); }

  const CMatchMemo::CPositionSet* Failed(std::size_t i, EncodingState s) const {
    return m_memo == nullptr ? nullptr : m_memo->Find(&m_pattern, i, s);
  }

  // Keeps a stretch of the walk for Fail. A stretch of one position costs a later call no
  // more than looking it up would, so it is not kept.
  void Record(std::size_t i, const char* from, const char* stop, EncodingState s, bool inclusive) {
    if (m_memo != nullptr && stop != from) m_memo->Record({i, from, stop, s, inclusive});
  }

  // The same positions the scan went through: it moved by the same widths.
  void MarkScan(const CMatchMemo::Segment& segment) {
    CMatchMemo::CPositionSet* set = m_memo->Get(&m_pattern, segment.element, segment.state);
    if (set == nullptr) return;
    for (const char* pos = segment.from; pos < m_end;) {
      if (pos > segment.stop || (pos == segment.stop && !segment.inclusive)) break;
      set->Add(Distance(pos));
      pos += SkipWidth(pos, m_end, segment.state);
    }
  }

  // The same positions and states the repeat went through, found by matching again.
  void MarkRepeat(const CMatchMemo::Segment& segment, const CPatternElement& e) {
    const char* pos = segment.from;
    EncodingState s = segment.state;
    CMatchMemo::CPositionSet* set = m_memo->Get(&m_pattern, segment.element, s);
    for (;;) {
      if (pos > segment.stop || (pos == segment.stop && !segment.inclusive)) break;
      if (set != nullptr) set->Add(Distance(pos));
      if (pos == segment.stop) break;
      const std::uint32_t result = TryElement(e, pos, m_end, s);
      if (LengthOf(result) == 0) break;
      const EncodingState after = StateAfter(result, s);
      if (after != s) {
        s = after;
        set = m_memo->Get(&m_pattern, segment.element, s);
      }
      pos += LengthOf(result);
    }
  }

  const CSearchPattern& m_pattern;
  const char* const m_end;
  CMatchMemo* const m_memo;
};

}  // namespace

MatchResult CSearchPattern::MatchAt(const char* p, const char* end, EncodingState state, CMatchMemo* memo) const {
  if (m_elements.empty() || p == nullptr || end == nullptr || p >= end) return {};
  if (memo != nullptr) memo->Begin(p, end);
  CMemoWalk walk(*this, end, memo);
  EncodingState s = state == ENC_SJIS || state == ENC_EUC || state == ENC_UTF8 ? state : ENC_NONE;
  const char* cur = p;
  const std::size_t count = m_elements.size();
  std::size_t first = 0;
  const std::size_t fixed = m_sameRunElements == count ? m_sameRun.size() : 0;  // elements traced
  CMatchMemo::CAttempt* attempt = nullptr;
  if (memo != nullptr && fixed != 0) {
    attempt = &memo->LastAttempt();
    first = attempt->Start(this, 0, m_sameRun, p, cur, s);
  }

  for (std::size_t i = first; i < count; ++i) {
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
      if (!walk.Scan(i, next, cur, s)) return walk.Fail();
      continue;
    }

    const std::uint32_t result = TryElement(e, cur, end, s);
    if (LengthOf(result) == 0) return walk.Fail();
    s = StateAfter(result, s);
    cur += LengthOf(result);
    if (attempt != nullptr && i < fixed) attempt->Note(cur, s);
    // Greedy, and never given back to later elements.
    if (e.m_bRepeat && !walk.Repeat(i, e, cur, s)) return walk.Fail();
  }
  return {static_cast<std::size_t>(cur - p), s};
}

}  // namespace tarnel
