// Building the core from the pairs, one step at a position (ReplaceAt), the patterns of one
// bucket (MatchInBucket) and a whole text (ReplaceInText).
#include "engine/replace_core.h"

#include <algorithm>

#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/sjis.h"

namespace tarnel {

namespace {

// In pattern mode a search text whose first element matches more than its own first
// character ("?", "*", or "\" taking the next one literally) must be tried everywhere.
bool BelongsInGeneralBucket(const std::string& search, bool regex) {
  if (SjisFindOneOf(search.c_str(), "[") < search.size()) return true;
  if (!regex || search.empty()) return false;
  const char first = search[0];
  return first == '?' || first == '*' || first == '\\';
}

// An EUC-JP three-byte code (JIS X 0212, or plane 2 of JIS X 0213) at p; the data is
// followed by zero padding, so the two bytes after p are readable.
bool IsEucThreeByte(const char* p) {
  const auto byte = [p](int i) { return static_cast<unsigned char>(p[i]); };
  return byte(0) == 0x8F && byte(1) >= 0xA1 && byte(1) <= 0xFE && byte(2) >= 0xA1 && byte(2) <= 0xFE;
}

// The code whose bucket holds the patterns to try at p when the data is read in state. An
// EUC-JP three-byte code is the Shift_JIS X 0213 code of its character (none: its 8F byte).
unsigned BucketCodeAt(const char* p, EncodingState state) {
  switch (state) {
    case ENC_EUC:
      if (IsEucThreeByte(p)) {
        const EucJpChar c = ReadEucJpChar(p);
        return c.mapped ? c.sjis : 0x8F;
      }
      return EucToSjis(EucCodeAt(p));
    case ENC_UTF8:
      return Utf8ToSjis(Utf8UnitAt(p));
    default:
      return SjisCodeAt(p);
  }
}

// Width of the character copied at p when nothing matched and the encoding is known.
std::size_t CopiedWidth(const char* p, EncodingState state) {
  switch (state) {
    case ENC_UTF8: {
      const int n = Utf8Length(static_cast<unsigned char>(*p));
      return n == 0 ? 1 : static_cast<std::size_t>(n);
    }
    case ENC_SJIS:
      return SjisCodeAt(p) > 0xFF ? 2 : 1;
    default:
      return IsEucThreeByte(p) ? 3 : EucCodeAt(p) > 0xFF ? 2 : 1;
  }
}

}  // namespace

EncodingState FixedState(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Ascii:  // ASCII gets the UTF-8 forms, as every text on this platform
    case TextEncoding::Utf8:
      return ENC_UTF8;
    case TextEncoding::ShiftJis:
      return ENC_SJIS;
    case TextEncoding::EucJp:
      return ENC_EUC;
    case TextEncoding::Unknown:
      break;
  }
  return ENC_NONE;
}

CUnmatchableScan::Reading ScanReading(EncodingState fixedState) {
  switch (fixedState) {
    case ENC_UTF8:
      return CUnmatchableScan::Reading::Utf8;
    case ENC_SJIS:
      return CUnmatchableScan::Reading::Sjis;
    case ENC_EUC:
      return CUnmatchableScan::Reading::Euc;
    default:
      return CUnmatchableScan::Reading::Unknown;
  }
}

CReplaceCore::CReplaceCore() {
  // Made on the thread that builds it, before any other reads it: the code tables are
  // complete before a second thread looks a character up.
  BuildCodeTables();
}

CReplaceCore::~CReplaceCore() = default;

void CReplaceCore::Build(const std::vector<std::string>& searchTexts, const std::vector<std::string>& replaceTexts,
                         bool regex, const std::vector<std::string>& replaceUtf8Texts) {
  Clear();
  const std::size_t count = std::min(searchTexts.size(), replaceTexts.size());
  for (std::size_t i = 0; i < count; ++i) {
    auto pattern = std::make_unique<CSearchPattern>();
    pattern->m_bRegex = regex;
    const bool typedUtf8 = i < replaceUtf8Texts.size() && !replaceUtf8Texts[i].empty();
    pattern->Compile(searchTexts[i].c_str(), replaceTexts[i].c_str(),
                     typedUtf8 ? replaceUtf8Texts[i].c_str() : nullptr);
    if (BelongsInGeneralBucket(searchTexts[i], regex)) {
      m_generalBucket.push_back(pattern.get());
    } else {
      const unsigned code = SjisCodeAt(searchTexts[i].c_str());
      m_buckets[code].push_back(pattern.get());
      m_bucketBits[code >> 6] |= std::uint64_t{1} << (code & 63);
    }
    m_patterns.push_back(std::move(pattern));
  }
  BuildNextByteSets();
  BuildPrefilters();
}

void CReplaceCore::BuildPrefilters() {
  // Plain texts are found by their buckets and the step tables at the speed of a literal
  // search already; only patterns with wildcards, sets and repeats get a prefilter.
  constexpr std::size_t kMaxCoveredPatterns = 16;
  m_prefilter.Clear();
  bool covered = m_patterns.size() <= kMaxCoveredPatterns;
  for (const auto& pattern : m_patterns) {
    const bool plain = std::all_of(pattern->m_elements.begin(), pattern->m_elements.end(),
                                   [](const CPatternElement& e) { return e.m_nKind == PE_LITERAL && !e.m_bRepeat; });
    if (plain || !m_prefilter.Add(pattern.get())) covered = false;
  }
  m_bPrefilterCoversAll = covered;
  m_generalFirstBytes.fill(false);
  for (const CSearchPattern* pattern : m_generalBucket) {
    const std::array<bool, 256> first = MatchFirstBytes(*pattern);
    for (std::size_t b = 0; b < first.size(); ++b) m_generalFirstBytes[b] = m_generalFirstBytes[b] || first[b];
  }
  m_bGeneralStartsAnywhere =
      std::all_of(m_generalFirstBytes.begin(), m_generalFirstBytes.end(), [](bool stop) { return stop; });
}

void CReplaceCore::Clear() {
  m_generalBucket.clear();
  for (std::size_t word = 0; word < m_bucketBits.size(); ++word) {
    // Only buckets whose bit is set hold anything.
    for (std::uint64_t bits = m_bucketBits[word]; bits != 0; bits &= bits - 1) {
      m_buckets[word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))].clear();
    }
    m_bucketBits[word] = 0;
  }
  m_patterns.clear();
  m_prefilter.Clear();
  m_bPrefilterCoversAll = false;
  m_generalFirstBytes.fill(false);
  m_bGeneralStartsAnywhere = false;
  m_nextByteSetOf.clear();
  m_nextByteSets.clear();
  m_bStepTablesBuilt = false;
}

namespace {

// A character is at most four bytes in any reading; the readers and the second-character
// filter look up to four more past one.
constexpr std::size_t CHARACTER_BYTES = 4, LOOK_PAST = 8;

bool MatchesUnboundedRuns(const CSearchPattern& pattern) {
  return std::any_of(pattern.m_elements.begin(), pattern.m_elements.end(),
                     [](const CPatternElement& e) { return e.m_nKind == PE_ANYSTRING || e.m_bRepeat; });
}

}  // namespace

std::size_t CReplaceCore::MatchReach() const {
  for (const auto& pattern : m_patterns) {
    if (MatchesUnboundedRuns(*pattern)) return SIZE_MAX;
  }
  return BoundedReach();
}

std::size_t CReplaceCore::BoundedReach() const {
  std::size_t reach = LOOK_PAST;
  for (const auto& pattern : m_patterns) {
    reach = std::max(reach, CHARACTER_BYTES * pattern->m_elements.size() + LOOK_PAST);
  }
  return reach;
}

bool CReplaceCore::MayHaveReachedEnd(const Cursor& cursor, const CSearchPattern& pattern, const char* p,
                                     const char* end, const MatchResult& result) const {
  if (!MatchesUnboundedRuns(pattern)) return false;  // the caller keeps BoundedReach before end
  if (!cursor.m_bMatchMemo) return true;  // nothing tells how far the runs went
  // Past p, past the match and past where each run stopped, the call looked at no more
  // than the pattern's bounded elements.
  const char* furthest = p + result.length;
  for (const CMatchMemo::Segment& segment : cursor.m_matchMemo.Segments()) {
    furthest = std::max(furthest, segment.stop);
  }
  const std::size_t slack = CHARACTER_BYTES * pattern.m_elements.size() + LOOK_PAST;
  return furthest >= end || static_cast<std::size_t>(end - furthest) <= slack;
}

const char* CReplaceCore::MatchInBucket(Cursor& cursor, const Bucket& bucket, std::size_t* length, const char* p,
                                        const char* end, bool& matched, EncodingState state) const {
  matched = false;
  CMatchMemo* const memo = cursor.m_bMatchMemo ? &cursor.m_matchMemo : nullptr;
  for (const CSearchPattern* pattern : bucket) {
    if (length) *length = 0;
    // Passed over where the literal every match of it holds is not within reach. (Before
    // an open end it may lie past the end: the pattern is tried, and its runs tell.)
    const bool open = cursor.m_bOpenEnd && MatchesUnboundedRuns(*pattern);
    if (memo && !open && !m_prefilter.MayMatchAt(cursor.m_literalFinds, pattern, p, end, state)) continue;
    const MatchResult result = pattern->MatchAt(p, end, state, memo);
    if (open && MayHaveReachedEnd(cursor, *pattern, p, end, result)) {
      cursor.m_bReachedEnd = true;
      return p;
    }
    if (!result) continue;
    const std::size_t size = std::min(result.length, static_cast<std::size_t>(end - p));
    const std::string& form = result.encoding == ENC_EUC    ? pattern->m_szReplaceEuc
                              : result.encoding == ENC_UTF8 ? pattern->m_szReplaceUtf8
                                                            : pattern->m_szReplaceSjis;
    cursor.m_pScratch = form.data();
    if (length) *length = form.size();
    matched = true;
    return p + size;
  }
  return p;
}

const char* CReplaceCore::ReplaceAt(Cursor& cursor, std::size_t& length, const char* p, const char* end,
                                    EncodingState& state, bool* matched) const {
  bool found = false;
  if (matched) *matched = false;
  if (!m_generalBucket.empty()) {
    const char* next = MatchInBucket(cursor, m_generalBucket, &length, p, end, found, state);
    if (found) {
      if (matched) *matched = true;
      return next;
    }
  }
  if (state == ENC_NONE) {
    // The character at p read in each encoding; the bucket that matches fixes the state.
    // A bucket already tried with the same code would give the same answer.
    const char* next = nullptr;
    const unsigned sjis = SjisCodeAt(p);
    if (IsBucketUsed(sjis) && MayMatchAfterFirst(cursor, sjis, p) &&
        (next = TryBucket(cursor, sjis, length, p, end, state, ENC_SJIS, matched))) {
      return next;
    }
    const unsigned eucCode = EucCodeAt(p);
    const unsigned euc = BucketCodeAt(p, ENC_EUC);
    if (euc != sjis && IsBucketUsed(euc) && MayMatchAfterFirst(cursor, euc, p) &&
        (next = TryBucket(cursor, euc, length, p, end, state, ENC_EUC, matched))) {
      return next;
    }
    const CharUnit unit = Utf8UnitAt(p);
    const unsigned utf8 = Utf8ToSjis(unit);
    if (utf8 != sjis && utf8 != euc && IsBucketUsed(utf8) && MayMatchAfterFirst(cursor, utf8, p) &&
        (next = TryBucket(cursor, utf8, length, p, end, state, ENC_UTF8, matched))) {
      return next;
    }
    // Nothing matched. A three- or four-byte UTF-8 sequence of a character with a Shift_JIS
    // code fixes the state as UTF-8 and is copied whole; otherwise the wider of the
    // Shift_JIS and EUC-JP readings is copied.
    std::size_t width;
    if (unit > 0xFFFF && HasSjisCode(DecodeUtf8(unit))) {
      state = ENC_UTF8;
      width = static_cast<std::size_t>(Utf8Length(unit));
    } else {
      width = std::max(sjis, eucCode) > 0xFF ? 2 : 1;
    }
    length = std::min(width, static_cast<std::size_t>(end - p));
    cursor.m_pScratch = p;
    return p + length;
  }
  const unsigned code = BucketCodeAt(p, state) & 0xFFFF;
  if (IsBucketUsed(code) && MayMatchAfterFirst(cursor, code, p)) {
    const char* next = MatchInBucket(cursor, m_buckets[code], &length, p, end, found, state);
    if (found) {
      if (matched) *matched = true;
      return next;
    }
  }
  // Nothing matched: one character is copied, never past the end of the data.
  length = std::min(CopiedWidth(p, state), static_cast<std::size_t>(end - p));
  cursor.m_pScratch = p;
  return p + length;
}

const char* CReplaceCore::TryBucket(Cursor& cursor, unsigned code, std::size_t& length, const char* p,
                                    const char* end, EncodingState& state, EncodingState fixes, bool* matched) const {
  bool found = false;
  const char* next = MatchInBucket(cursor, m_buckets[code], &length, p, end, found, ENC_NONE);
  if (!found) return nullptr;
  state = fixes;
  if (matched) *matched = true;
  return next;
}

bool CReplaceCore::ReplaceInText(Cursor& cursor, std::string_view text, std::string& out,
                                 const std::atomic<bool>* keepGoing) const {
  out.clear();
  cursor.m_textBuffer.assign(text);
  cursor.m_textBuffer.append(READ_PADDING, '\0');
  cursor.m_matchMemo.Reset();
  cursor.m_literalFinds.Reset();
  const char* p = cursor.m_textBuffer.data();
  const char* const end = p + text.size();
  // A name of one encoding is read in it throughout (well-formed UTF-8, ASCII included, is
  // UTF-8); in any other the steps fix the state, which is kept across the whole text.
  EncodingState state = FixedState(GuessEncoding(text));
  while (p < end) {
    if (keepGoing && !*keepGoing) return false;
    std::size_t length = 0;
    p = ReplaceAt(cursor, length, p, end, state);
    out.append(cursor.m_pScratch, length);
  }
  return true;
}

}  // namespace tarnel
