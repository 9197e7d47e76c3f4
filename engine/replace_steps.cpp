// The core's tables that let most positions go by without trying a pattern: the second-
// character filter of a bucket, and the step tables the block skip reads.
#include <algorithm>

#include "engine/replace_core.h"
#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/sjis.h"

namespace tarnel {

namespace {

bool InSet(const std::array<std::uint64_t, 4>& set, unsigned byte) { return (set[byte >> 6] >> (byte & 63)) & 1; }
bool InSet(const std::array<std::uint64_t, 4>& set, const char* q) { return InSet(set, static_cast<unsigned char>(*q)); }

}  // namespace

void CReplaceCore::BuildNextByteSets() {
  m_nextByteSetOf.assign(BUCKET_COUNT, 0);
  m_nextByteSets.assign(1, {});
  // Only a bucket whose every pattern is a plain first character followed by a plain
  // second one gets a set: wildcards, sets and repeats can match many other bytes.
  const auto isPlain = [](const CPatternElement& e) { return e.m_nKind == PE_LITERAL && !e.m_bRepeat; };
  for (unsigned code = 0; code < BUCKET_COUNT; ++code) {
    if (!IsBucketUsed(code) || m_nextByteSets.size() > 0xFFFF) continue;
    NextByteSets sets{};
    bool usable = true;
    const auto add = [](ByteSet& set, unsigned byte) { set[(byte >> 6) & 3] |= std::uint64_t{1} << (byte & 63); };
    const auto addTo = [&](ByteSet& set, unsigned form) {
      add(set, form & 0xFFu);
      add(sets.any, form & 0xFFu);
    };
    // A character is matched by its Shift_JIS code in the other readings too: another code
    // point with that code in UTF-8 (〜 U+301C and ～ U+FF5E are both 81 60), an EUC-JP
    // three-byte code (8F) that maps to it. Their first bytes may begin it as well.
    const auto addOtherForms = [&](unsigned sjis) {
      if (sjis < 0x80) return;  // an ASCII character only ever matches itself
      for (const auto& [sameCode, codePoint] : CodePointsWithCode(static_cast<CharCode>(sjis))) {
        addTo(sets.utf8, EncodeUtf8(codePoint));
      }
      addTo(sets.euc, 0x8F);
    };
    for (const std::uint32_t entry : m_buckets[code]) {
      if ((entry & OBJECT_BIT) == 0) {
        // A plain text: its second character's three codes.
        if (m_literals.CharCount(entry) < 2) {
          usable = false;
          break;
        }
        const CLiteralStore::Char second = m_literals.Chars(entry)[1];
        addTo(sets.sjis, second.sjis);
        addTo(sets.euc, second.euc);
        addTo(sets.utf8, second.utf8);
        addOtherForms(second.sjis);
        continue;
      }
      const auto& elements = ObjectOf(entry).m_elements;
      if (elements.size() < 2 || !isPlain(elements[0]) || !isPlain(elements[1])) {
        usable = false;
        break;
      }
      const CPatternElement& second = elements[1];
      for (const auto c : second.m_sjisCodes) {
        addTo(sets.sjis, c);
        addOtherForms(c);
      }
      for (const auto c : second.m_eucCodes) addTo(sets.euc, c);
      for (const auto c : second.m_utf8Codes) addTo(sets.utf8, c);
      if (second.m_sjisCodes.empty() || second.m_eucCodes.empty() || second.m_utf8Codes.empty()) {
        usable = false;  // a form missing: make no claim about it
        break;
      }
    }
    if (!usable) continue;
    m_nextByteSetOf[code] = static_cast<std::uint16_t>(m_nextByteSets.size());
    m_nextByteSets.push_back(sets);
  }
}

bool CReplaceCore::MayMatchAfterFirst(const Cursor& cursor, unsigned code, const char* p) const {
  if (!cursor.m_bSecondCharacterFilter || m_nextByteSetOf.empty()) return true;
  const std::uint16_t index = m_nextByteSetOf[code & 0xFFFF];
  if (index == 0) return true;
  const ByteSet& set = m_nextByteSets[index].any;
  // The first character's length in any reading that could have matched it: one byte,
  // a Shift_JIS or EUC-JP pair, an EUC-JP three-byte code (8F) or a UTF-8 sequence. p is
  // followed by readable padding.
  const unsigned first = static_cast<unsigned char>(*p);
  const int utf8Length = Utf8Length(first);
  return InSet(set, p + 1) || InSet(set, p + 2) || (utf8Length >= 3 && InSet(set, p + utf8Length)) ||
         (first == 0x8F && InSet(set, p + 3));
}

bool CReplaceCore::MayMatchAfterFirstIn(const Cursor& cursor, unsigned code, const char* second,
                                        EncodingState state) const {
  if (!cursor.m_bSecondCharacterFilter || m_nextByteSetOf.empty()) return true;
  const std::uint16_t index = m_nextByteSetOf[code & 0xFFFF];
  if (index == 0) return true;
  const NextByteSets& sets = m_nextByteSets[index];
  return InSet(state == ENC_SJIS ? sets.sjis : state == ENC_EUC ? sets.euc : sets.utf8, second);
}

void CReplaceCore::BuildStepTables() {
  // A 3-byte UTF-8 sequence decodes to the low six bits of each following byte, so its
  // bucket follows from the lead, the second byte's low bits and 64 third bytes.
  std::array<bool, 16 * 64> threeByteUsed{};
  for (unsigned lead = 0; lead < 16; ++lead) {
    for (unsigned second = 0; second < 64; ++second) {
      bool used = false;
      for (unsigned third = 0; third < 64 && !used; ++third) {
        const char text[] = {static_cast<char>(0xE0 | lead), static_cast<char>(0x80 | second),
                             static_cast<char>(0x80 | third), 0, 0};
        used = IsBucketUsed(Utf8ToSjis(Utf8UnitAt(text)));
      }
      threeByteUsed[lead * 64 + second] = used;
    }
  }
  for (unsigned first = 0; first < 256; ++first) {
    const int utf8Width = Utf8Length(first);
    for (unsigned second = 0; second < 256; ++second) {
      const char text[] = {static_cast<char>(first), static_cast<char>(second), 0, 0, 0};
      bool utf8Used;
      if (utf8Width <= 2) {
        utf8Used = IsBucketUsed(Utf8ToSjis(Utf8UnitAt(text)));
      } else if (utf8Width == 3) {
        utf8Used = threeByteUsed[(first & 0x0F) * 64 + (second & 0x3F)];
      } else {
        utf8Used = true;  // rare enough to take the full step
      }
      const unsigned sjis = SjisCodeAt(text);
      const unsigned euc = EucCodeAt(text);
      const bool legacyUsed = IsBucketUsed(sjis) || IsBucketUsed(EucToSjis(euc));
      const unsigned legacyWidth = std::max(sjis, euc) > 0xFF ? 2 : 1;
      const std::size_t index = first | (second << 8);
      // A match of the general bucket may begin here: a stop in every reading.
      if (m_generalFirstBytes[first]) {
        m_legacySteps[index] = m_utf8Steps[index] = m_sjisSteps[index] = m_eucSteps[index] = 0;
        continue;
      }
      if (utf8Used || legacyUsed) {
        m_legacySteps[index] = 0;
      } else if (utf8Width >= 3) {
        m_legacySteps[index] = static_cast<std::uint8_t>(STEP_CHECK_UTF8 | (utf8Width << 2) | legacyWidth);
      } else {
        m_legacySteps[index] = static_cast<std::uint8_t>(legacyWidth);
      }
      m_utf8Steps[index] = utf8Used ? 0 : static_cast<std::uint8_t>(utf8Width == 0 ? 1 : utf8Width);
      const bool eucUsed = IsBucketUsed(EucToSjis(euc)) || first == 0x8F;
      m_sjisSteps[index] = IsBucketUsed(sjis) ? 0 : static_cast<std::uint8_t>(SjisCodeLength(sjis));
      m_eucSteps[index] = eucUsed ? 0 : static_cast<std::uint8_t>(euc > 0xFF ? 2 : 1);
    }
  }
  m_unmatchableScan.Build(m_legacySteps.data(), m_utf8Steps.data(), m_sjisSteps.data(), m_eucSteps.data(),
                          STEP_CHECK_UTF8);
  BuildStartFilters();
  m_unmatchableScan.SetStartFilters(&m_utf8Starts, &m_sjisStarts, &m_eucStarts);
  m_bStepTablesBuilt = true;
}

void CReplaceCore::BuildStartFilters() {
  for (CStartFilter* filter : {&m_utf8Starts, &m_sjisStarts, &m_eucStarts}) filter->Stop();
  if (!m_generalBucket.empty() || m_nextByteSetOf.empty()) return;
  for (CStartFilter* filter : {&m_utf8Starts, &m_sjisStarts, &m_eucStarts}) filter->Start();
  const auto add = [](CStartFilter& filter, std::uint32_t character, const ByteSet* next) {
    if (next == nullptr) {
      filter.AddAlone(character);
      return;
    }
    for (unsigned byte = 0; byte < 256; ++byte) {
      if (InSet(*next, byte)) filter.Add(character, byte);
    }
  };
  for (unsigned code = 0; code < BUCKET_COUNT; ++code) {
    if (!IsBucketUsed(code)) continue;
    // A bucket's patterns begin with the character of its code, which each reading has in
    // its own form (UTF-8 in the form of every code point with the code); the bytes that
    // may follow are its second-character sets, where it has them.
    const std::uint16_t index = m_nextByteSetOf[code];
    const NextByteSets* sets = index != 0 ? &m_nextByteSets[index] : nullptr;
    add(m_sjisStarts, code, sets ? &sets->sjis : nullptr);
    if (code < 0x80) {  // ASCII reads alike in every encoding
      add(m_eucStarts, code, sets ? &sets->euc : nullptr);
      add(m_utf8Starts, code, sets ? &sets->utf8 : nullptr);
      continue;
    }
    add(m_eucStarts, SjisToEucJp(static_cast<CharCode>(code)), sets ? &sets->euc : nullptr);
    for (const auto& [sjis, codePoint] : CodePointsWithCode(static_cast<CharCode>(code))) {
      add(m_utf8Starts, EncodeUtf8(codePoint), sets ? &sets->utf8 : nullptr);
    }
  }
}

std::size_t CReplaceCore::SkipUnmatchable(const Cursor& cursor, const char*& p, const char* end,
                                          CUnmatchableScan::Reading reading, std::size_t budget,
                                          bool wellFormed) const {
  if (!m_bStepTablesBuilt) return 0;
  // Reads p[1] at the last byte: the data is followed by its zero padding.
  const auto pairAt = [](const char* q) {
    return static_cast<unsigned char>(q[0]) | (static_cast<unsigned>(static_cast<unsigned char>(q[1])) << 8);
  };
  const char* q = p;
  std::size_t taken = 0;
  if (reading != CUnmatchableScan::Reading::Unknown) {
    const std::uint8_t* const table = reading == CUnmatchableScan::Reading::Utf8   ? m_utf8Steps.data()
                                      : reading == CUnmatchableScan::Reading::Sjis ? m_sjisSteps.data()
                                                                                   : m_eucSteps.data();
    const EncodingState state = reading == CUnmatchableScan::Reading::Utf8   ? ENC_UTF8
                                : reading == CUnmatchableScan::Reading::Sjis ? ENC_SJIS
                                                                             : ENC_EUC;
    for (;;) {
      // Whole blocks first. The steps below take what they leave: less than a block before
      // end, or nothing when they stopped at a pattern's start or spent the budget.
      taken += m_unmatchableScan.Pass(q, end, reading, budget - taken, wellFormed, cursor.m_bSecondCharacterFilter);
      while (q < end && taken < budget) {
        const unsigned width = table[pairAt(q)];
        if (width == 0) break;
        q += width;
        ++taken;
      }
      // A stop the start filter rules out copies itself, as the step there would. The
      // blocks pass the ones they meet; this passes those the single steps meet.
      if (q >= end || taken >= budget) break;
      const std::size_t width = FalseStartWidth(cursor, q, state);
      if (width == 0 || width > static_cast<std::size_t>(end - q)) break;
      q += width;
      ++taken;
    }
  } else {
    taken = m_unmatchableScan.Pass(q, end, reading, budget, wellFormed);
    while (q < end && taken < budget) {
      unsigned width = m_legacySteps[pairAt(q)];
      if (width == 0) break;
      // A whole UTF-8 sequence of a character with a Shift_JIS code is one step.
      if (width & STEP_CHECK_UTF8) width = CUnmatchableScan::CheckedWidth(q, width);
      q += width;
      ++taken;
    }
  }
  // A character that starts before end and runs past it is passed whole: p stays on a
  // character's start, which the caller may need when end is not the data's end.
  p = q;
  return taken;
}

}  // namespace tarnel
