// The compact store of plain search texts and their matching: a literal element's reading,
// as CPatternElement::Match and the single step of CSearchPattern::MatchAt give it, on the
// three codes of a character.
#include "pattern/literal_store.h"

#include <algorithm>
#include <limits>

#include "pattern/bounded_reading.h"
#include "pattern/match_steps.h"
#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/sjis.h"

namespace tarnel {

using pattern_detail::ByteAt;
using pattern_detail::EucUnitBefore;
using pattern_detail::SjisCodeBefore;
using pattern_detail::StateAfter;
using pattern_detail::Utf8UnitBefore;
using pattern_detail::WellFormedUtf8Length;

namespace {

constexpr std::uint32_t kEncodingBits = MATCH_SJIS | MATCH_EUC | MATCH_UTF8;
constexpr std::size_t kOffsetLimit = std::numeric_limits<std::uint32_t>::max();
// A text whose beginning comes back for fewer characters than this is matched afresh at
// each position: it costs at most this many compares more than a skip would.
constexpr std::uint32_t kSkipWorthFrom = 8;

std::uint32_t LengthOf(std::uint32_t result) { return result & MATCH_LENGTH; }

// The literal character c at p read in state's encoding (one of the three): its result
// word, or 0.
std::uint32_t MatchIn(const CLiteralStore::Char& c, const char* p, const char* end, EncodingState state) {
  switch (state) {
    case ENC_SJIS: {
      const CharCode read = SjisCodeBefore(p, end);
      return read == c.sjis ? (read > 0xFF ? 2 | MATCH_SJIS : 1) : 0;
    }
    case ENC_EUC: {
      int length = 0;
      const CharUnit unit = EucUnitBefore(p, end, length);
      const std::uint32_t result = length >= 2 ? static_cast<std::uint32_t>(length) | MATCH_EUC : 1;
      if (length == 3) {
        // The same character by its Shift_JIS code (a JIS X 0212 code of a character that
        // JIS X 0213 holds elsewhere).
        const EucJpChar read = ReadEucJpChar(p);
        return read.mapped && read.sjis == c.sjis ? result : 0;
      }
      return unit == c.euc ? result : 0;
    }
    case ENC_UTF8: {
      int length = 0;
      const CharUnit unit = Utf8UnitBefore(p, end, length);
      if (length == 0) return 0;
      if (unit != c.utf8) {
        // Code points that share one Shift_JIS code are one character (〜 U+301C and
        // ～ U+FF5E are both 81 60); a sequence that is not well-formed is none.
        if (length < 2 || WellFormedUtf8Length(p, end) != length) return 0;
        const std::uint32_t codePoint = DecodeUtf8(unit);
        if (!HasSjisCode(codePoint) || UnicodeToSjis(codePoint) != c.sjis) return 0;
      }
      return static_cast<std::uint32_t>(length) | (length >= 2 ? MATCH_UTF8 : 0);
    }
    default:
      return 0;
  }
}

// One literal character at p: in the state's encoding, or while there is none in each
// encoding in turn, where the first reading that fixes an encoding wins.
std::uint32_t TryChar(const CLiteralStore::Char& c, const char* p, const char* end, EncodingState state) {
  if (p >= end) return 0;
  const unsigned first = ByteAt(p);
  // An ASCII character reads alike in every encoding: no lead byte is ASCII.
  if (c.sjis < 0x80) return first == c.sjis ? 1 : 0;
  // Any other needs the first byte of one of its three forms, of a UTF-8 sequence (another
  // code point may share its Shift_JIS code), or of an EUC-JP three-byte code.
  if (first != (c.sjis & 0xFFu) && first != (c.euc & 0xFFu) && first != (c.utf8 & 0xFFu) &&
      (first < 0xC2 || c.utf8 <= 0xFF) && first != 0x8F) {
    return 0;
  }
  if (state != ENC_NONE) return MatchIn(c, p, end, state);
  if (first < 0x80) return LengthOf(MatchIn(c, p, end, ENC_SJIS));
  bool single = false;
  for (const EncodingState encoding : {ENC_SJIS, ENC_EUC, ENC_UTF8}) {
    const std::uint32_t result = MatchIn(c, p, end, encoding);
    if (result & kEncodingBits) return result;
    if (LengthOf(result) != 0) single = true;
  }
  return single ? 1 : 0;
}

// Appends the output of a text routine that counts with a null destination and then writes
// the bytes and a terminator; the terminator's byte is dropped again.
template <typename Convert>
std::size_t AppendConverted(std::string& out, const char* text, Convert convert) {
  const std::size_t at = out.size();
  out.resize(at + convert(nullptr, text) + 1);
  const std::size_t length = convert(out.data() + at, text);
  out.resize(at + length);
  return length;
}

}  // namespace

bool CLiteralStore::IsPlainText(const char* search, bool regex) {
  if (search == nullptr || *search == '\0') return false;
  if (!regex) return true;
  // Character by character, as Compile reads it: a double-byte character may end in 5C.
  for (const char* p = search; *p != '\0';) {
    const CharCode c = SjisCodeAt(p);
    if (c == '?' || c == '[' || c == '\\' || c == '*') return false;
    p += SjisCodeLength(c);
  }
  return true;
}

void CLiteralStore::Measure(const char* search, const char* replace, const char* replaceUtf8, std::size_t& chars,
                            std::size_t& replaceBytes) {
  if (replace == nullptr) replace = "";
  for (const char* p = search; *p != '\0'; p += SjisCodeLength(SjisCodeAt(p))) ++chars;
  replaceBytes += std::char_traits<char>::length(replace) + SjisToEucString(nullptr, replace);
  replaceBytes += replaceUtf8 != nullptr ? std::char_traits<char>::length(replaceUtf8) : SjisToUtf8String(nullptr, replace);
}

void CLiteralStore::Reserve(std::size_t texts, std::size_t chars, std::size_t replaceBytes) {
  m_entries.reserve(m_entries.size() + texts);
  m_chars.reserve(m_chars.size() + chars);
  // One byte more: a conversion writes its terminator before it is dropped.
  m_replaceBytes.reserve(m_replaceBytes.size() + replaceBytes + 1);
}

void CLiteralStore::ShrinkToFit() {
  // A shrink copies the whole array: worth it only where much is unused.
  const auto worth = [](std::size_t size, std::size_t capacity) { return capacity - size > size / 8 + 64; };
  if (worth(m_entries.size(), m_entries.capacity())) m_entries.shrink_to_fit();
  if (worth(m_chars.size(), m_chars.capacity())) m_chars.shrink_to_fit();
  if (worth(m_replaceBytes.size(), m_replaceBytes.capacity())) m_replaceBytes.shrink_to_fit();
}

void CLiteralStore::Clear() {
  std::vector<Entry>().swap(m_entries);
  std::vector<std::uint32_t>().swap(m_repeatingTexts);
  std::vector<std::vector<std::uint32_t>>().swap(m_sameRuns);
  std::vector<Char>().swap(m_chars);
  std::string().swap(m_replaceBytes);
}

std::size_t CLiteralStore::Add(const char* search, const char* replace, const char* replaceUtf8) {
  if (replace == nullptr) replace = "";
  Entry entry{};
  const std::size_t charAt = m_chars.size();
  const std::size_t replaceAt = m_replaceBytes.size();
  if (charAt > kOffsetLimit || replaceAt > kOffsetLimit || m_entries.size() >= kOffsetLimit) return SIZE_MAX;
  for (const char* p = search; *p != '\0';) {
    const CharCode code = SjisCodeAt(p);
    m_chars.push_back({SjisToEucJp(code), SjisToUtf8(code), static_cast<std::uint16_t>(code)});
    p += SjisCodeLength(code);
  }
  // The replace forms as CSearchPattern::Compile makes them.
  const std::size_t sjisLength = std::char_traits<char>::length(replace);
  m_replaceBytes.append(replace, sjisLength);
  const std::size_t eucLength = AppendConverted(m_replaceBytes, replace, SjisToEucString);  // CR LF becomes LF
  const std::size_t utf8Length = replaceUtf8 != nullptr
                                     ? (m_replaceBytes.append(replaceUtf8), std::char_traits<char>::length(replaceUtf8))
                                     : AppendConverted(m_replaceBytes, replace, SjisToUtf8String);
  if (m_chars.size() - charAt > kOffsetLimit || m_replaceBytes.size() - replaceAt > kOffsetLimit) {
    m_chars.resize(charAt);
    m_replaceBytes.resize(replaceAt);
    return SIZE_MAX;
  }
  entry.charAt = static_cast<std::uint32_t>(charAt);
  entry.charCount = static_cast<std::uint32_t>(m_chars.size() - charAt);
  entry.replaceAt = static_cast<std::uint32_t>(replaceAt);
  entry.sjisLength = static_cast<std::uint32_t>(sjisLength);
  entry.eucLength = static_cast<std::uint32_t>(eucLength);
  entry.utf8Length = static_cast<std::uint32_t>(utf8Length);
  m_entries.push_back(entry);
  NoteSameRuns(m_entries.size() - 1);
  return m_entries.size() - 1;
}

void CLiteralStore::NoteSameRuns(std::size_t index) {
  const Entry& e = m_entries[index];
  if (e.charCount <= kSkipWorthFrom) return;
  const Char* chars = m_chars.data() + e.charAt;
  // A character's other codes follow from its Shift_JIS code.
  std::vector<std::uint32_t> sameRun;
  CMatchMemo::FillSameRuns(sameRun, e.charCount,
                           [chars](std::size_t a, std::size_t b) { return chars[a].sjis == chars[b].sjis; });
  if (*std::max_element(sameRun.begin() + 1, sameRun.end()) < kSkipWorthFrom) return;
  m_repeatingTexts.push_back(static_cast<std::uint32_t>(index));
  m_sameRuns.push_back(std::move(sameRun));
}

const std::vector<std::uint32_t>* CLiteralStore::SameRunOf(std::size_t index) const {
  if (m_entries[index].charCount <= kSkipWorthFrom || m_repeatingTexts.empty()) return nullptr;
  const auto found = std::lower_bound(m_repeatingTexts.begin(), m_repeatingTexts.end(), index);
  if (found == m_repeatingTexts.end() || *found != index) return nullptr;
  return &m_sameRuns[static_cast<std::size_t>(found - m_repeatingTexts.begin())];
}

std::string_view CLiteralStore::ReplaceForm(std::size_t index, EncodingState encoding) const {
  const Entry& e = m_entries[index];
  const char* at = m_replaceBytes.data() + e.replaceAt;
  if (encoding == ENC_EUC) return {at + e.sjisLength, e.eucLength};
  if (encoding == ENC_UTF8) return {at + e.sjisLength + e.eucLength, e.utf8Length};
  return {at, e.sjisLength};
}

MatchResult CLiteralStore::MatchAt(std::size_t index, const char* p, const char* end, EncodingState state,
                                   CMatchMemo* memo) const {
  const Entry& e = m_entries[index];
  if (e.charCount == 0 || p == nullptr || end == nullptr || p >= end) return {};
  EncodingState s = state == ENC_SJIS || state == ENC_EUC || state == ENC_UTF8 ? state : ENC_NONE;
  const char* cur = p;
  std::size_t first = 0;
  CMatchMemo::CAttempt* attempt = nullptr;
  if (const std::vector<std::uint32_t>* sameRun = memo != nullptr ? SameRunOf(index) : nullptr) {
    memo->Begin(p, end);
    attempt = &memo->LastAttempt();
    first = attempt->Start(this, index, *sameRun, p, cur, s);
  }
  const Char* c = m_chars.data() + e.charAt + first;
  for (const Char* const last = m_chars.data() + e.charAt + e.charCount; c != last; ++c) {
    const std::uint32_t result = TryChar(*c, cur, end, s);
    if (LengthOf(result) == 0) return {};
    s = StateAfter(result, s);
    cur += LengthOf(result);
    if (attempt != nullptr) attempt->Note(cur, s);
  }
  return {static_cast<std::size_t>(cur - p), s};
}

}  // namespace tarnel
