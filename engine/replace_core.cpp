// Building the core from the pairs, one step at a position (ReplaceAt), the patterns of one
// bucket (MatchInBucket) and a whole text (ReplaceInText).
#include "engine/replace_core.h"

#include <algorithm>
#include <unordered_map>

#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/sjis.h"

namespace tarnel {

namespace {

// In pattern mode a search text whose first element matches more than its own first
// character ("?", "*", or "\" taking the next one literally) must be tried everywhere.
bool BelongsInGeneralBucket(std::string_view search, const char* text, bool regex) {
  if (SjisFindOneOf(text, "[") < search.size()) return true;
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

void CReplaceCore::Build(const CTextList& searchTexts, const CTextList& replaceTexts, bool regex,
                         const CTextList& replaceUtf8Texts) {
  Clear();
  const std::size_t count = std::min(searchTexts.size(), replaceTexts.size());
  const auto typedUtf8 = [&replaceUtf8Texts](std::size_t i) -> const char* {
    return i < replaceUtf8Texts.size() && !replaceUtf8Texts[i].empty() ? replaceUtf8Texts.c_str(i) : nullptr;
  };
  const auto inGeneral = [&](std::size_t i) {
    return BelongsInGeneralBucket(searchTexts[i], searchTexts.c_str(i), regex);
  };
  // A long list is counted first, so that every array is allocated once at its size: grown
  // by doubling, it would hold up to twice what it needs.
  std::unordered_map<unsigned, std::uint32_t> bucketSizes;  // by code, for the codes used
  std::size_t general = 0, objects = 0, literals = 0, chars = 0, replaceBytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char* const search = searchTexts.c_str(i);
    const bool toGeneral = inGeneral(i);
    if (toGeneral) {
      ++general;
    } else {
      ++bucketSizes[SjisCodeAt(search)];
    }
    if (!toGeneral && CLiteralStore::IsPlainText(search, regex)) {
      ++literals;
      CLiteralStore::Measure(search, replaceTexts.c_str(i), typedUtf8(i), chars, replaceBytes);
    } else {
      ++objects;
    }
  }
  m_generalBucket.reserve(general);
  for (const auto& [code, size] : bucketSizes) m_buckets.Fill(code).reserve(size);
  m_patterns.reserve(objects);
  m_literals.Reserve(literals, chars, replaceBytes);

  for (std::size_t i = 0; i < count; ++i) {
    const char* const search = searchTexts.c_str(i);
    const char* const replaceUtf8 = typedUtf8(i);
    const bool toGeneral = inGeneral(i);
    const unsigned code = SjisCodeAt(search);
    std::size_t literal = SIZE_MAX;
    if (!toGeneral && CLiteralStore::IsPlainText(search, regex)) {
      literal = m_literals.Add(search, replaceTexts.c_str(i), replaceUtf8);
    }
    if (literal != SIZE_MAX) {
      m_maxLiteralChars = std::max(m_maxLiteralChars, m_literals.CharCount(literal));
      File(static_cast<std::uint32_t>(literal), toGeneral, code);
      continue;
    }
    auto pattern = std::make_unique<CSearchPattern>();
    pattern->m_bRegex = regex;
    pattern->Compile(search, replaceTexts.c_str(i), replaceUtf8);
    File(OBJECT_BIT | static_cast<std::uint32_t>(m_patterns.size()), toGeneral, code);
    m_patterns.push_back(std::move(pattern));
  }
  m_literals.ShrinkToFit();  // only a text the store could not hold leaves room unused
  BuildNextByteSets();
  BuildPrefilters();
}

void CReplaceCore::File(std::uint32_t entry, bool inGeneral, unsigned code) {
  if (inGeneral) {
    m_generalBucket.push_back(entry);
    return;
  }
  m_buckets.Fill(code).push_back(entry);
  m_bucketBits[code >> 6] |= std::uint64_t{1} << (code & 63);
}

void CReplaceCore::BuildPrefilters() {
  // Plain texts are found by their buckets and the step tables at the speed of a literal
  // search already; only patterns with wildcards, sets and repeats get a prefilter.
  constexpr std::size_t kMaxCoveredPatterns = 16;
  m_prefilter.Clear();
  // A plain text (in the literal store, or compiled where it had to be) is not covered.
  bool covered = m_literals.Size() == 0 && m_patterns.size() <= kMaxCoveredPatterns;
  for (const auto& pattern : m_patterns) {
    const bool plain = std::all_of(pattern->m_elements.begin(), pattern->m_elements.end(),
                                   [](const CPatternElement& e) { return e.m_nKind == PE_LITERAL && !e.m_bRepeat; });
    if (plain || !m_prefilter.Add(pattern.get())) covered = false;
  }
  m_bPrefilterCoversAll = covered;
  m_generalFirstBytes.fill(false);
  for (const std::uint32_t entry : m_generalBucket) {
    // Only compiled patterns are filed there.
    const std::array<bool, 256> first = MatchFirstBytes(ObjectOf(entry));
    for (std::size_t b = 0; b < first.size(); ++b) m_generalFirstBytes[b] = m_generalFirstBytes[b] || first[b];
  }
  m_bGeneralStartsAnywhere =
      std::all_of(m_generalFirstBytes.begin(), m_generalFirstBytes.end(), [](bool stop) { return stop; });
}

void CReplaceCore::Clear() {
  m_generalBucket.clear();
  m_buckets.Clear();
  m_bucketBits.fill(0);
  m_patterns.clear();
  m_literals.Clear();
  m_maxLiteralChars = 0;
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
  // The plain texts in the literal store count by their longest.
  std::size_t reach = m_literals.Size() == 0 ? LOOK_PAST : CHARACTER_BYTES * m_maxLiteralChars + LOOK_PAST;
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
  for (const std::uint32_t entry : bucket) {
    if (length) *length = 0;
    MatchResult result;
    std::string_view form;
    if ((entry & OBJECT_BIT) == 0) {
      // A plain text has no runs: it never reaches past its characters.
      result = m_literals.MatchAt(entry, p, end, state, memo);
      if (!result) continue;
      form = m_literals.ReplaceForm(entry, result.encoding);
    } else {
      const CSearchPattern* pattern = &ObjectOf(entry);
      // Passed over where the literal every match of it holds is not within reach. (Before
      // an open end it may lie past the end: the pattern is tried, and its runs tell.)
      const bool open = cursor.m_bOpenEnd && MatchesUnboundedRuns(*pattern);
      if (memo && !open && !m_prefilter.MayMatchAt(cursor.m_literalFinds, pattern, p, end, state)) continue;
      result = pattern->MatchAt(p, end, state, memo);
      if (open && MayHaveReachedEnd(cursor, *pattern, p, end, result)) {
        cursor.m_bReachedEnd = true;
        return p;
      }
      if (!result) continue;
      form = result.encoding == ENC_EUC    ? pattern->m_szReplaceEuc
             : result.encoding == ENC_UTF8 ? pattern->m_szReplaceUtf8
                                           : pattern->m_szReplaceSjis;
    }
    const std::size_t size = std::min(result.length, static_cast<std::size_t>(end - p));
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
  const std::size_t width = CopiedWidth(p, state);
  if (IsBucketUsed(code) && MayMatchAfterFirstIn(cursor, code, p + width, state)) {
    const char* next = MatchInBucket(cursor, m_buckets[code], &length, p, end, found, state);
    if (found) {
      if (matched) *matched = true;
      return next;
    }
  }
  // Nothing matched: one character is copied, never past the end of the data.
  length = std::min(width, static_cast<std::size_t>(end - p));
  cursor.m_pScratch = p;
  return p + length;
}

std::size_t CReplaceCore::FalseStartWidth(const Cursor& cursor, const char* p, EncodingState state) const {
  if (!cursor.m_bSecondCharacterFilter) return 0;
  const CStartFilter& filter = state == ENC_SJIS ? m_sjisStarts : state == ENC_EUC ? m_eucStarts : m_utf8Starts;
  // An EUC-JP three-byte code may match by its Shift_JIS code: always tried.
  if (!filter.Enabled() || (state == ENC_EUC && static_cast<unsigned char>(*p) == 0x8F)) return 0;
  const std::size_t width = CopiedWidth(p, state);
  const bool may = filter.MayStart(CStartFilter::CharacterAt(p, static_cast<unsigned>(width)),
                                   static_cast<unsigned char>(p[width]));
  return may ? 0 : width;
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
