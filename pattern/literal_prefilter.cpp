// The per-buffer search for required literals. A buffer's slots are made on its first
// call; after that nothing is allocated while a buffer is searched.
#include "pattern/literal_prefilter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pattern/match_steps.h"
#include "text/byte_search.h"

namespace tarnel {

namespace {

using pattern_detail::TryElement;

bool ReadsAs(const CPatternElement& e, const char* q, const char* end, EncodingState state) {
  return (TryElement(e, q, end, state) & MATCH_LENGTH) != 0;
}

constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

// The first candidate at or after from that reads as the literal. Each of count searches
// keeps in next[i] where its next candidate lies (null: none ahead), and looks again only
// once from has passed it.
template <typename Search, typename Reads>
const char* FirstReading(std::vector<const char*>& next, std::size_t count, const char* from, const char* end,
                         const Search& search, const Reads& reads) {
  if (next.size() != count) {
    // First search in this buffer and state: room was reserved.
    next.resize(count);
    for (std::size_t i = 0; i < count; ++i) next[i] = search(i, from, end);
  }
  for (;;) {
    const char* candidate = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      if (next[i] != nullptr && next[i] < from) next[i] = search(i, from, end);
      if (next[i] != nullptr && (candidate == nullptr || next[i] < candidate)) candidate = next[i];
    }
    if (candidate == nullptr || reads(candidate)) return candidate;
    from = candidate + 1;
  }
}

// The literal's bytes in state; empty where no one run of bytes stands for it there.
std::string LiteralForm(const LiteralCodes& codes, EncodingState state) {
  char bytes[4];
  return std::string(bytes, pattern_detail::LiteralBytes(codes, state, bytes));
}

}  // namespace

void CLiteralPrefilter::Finds::Reset() {
  for (Slot& slot : m_slots) {
    slot.end = nullptr;
    slot.state = ENC_NONE;
    slot.searchedFrom = nullptr;
    slot.found = nullptr;
  }
}

bool CLiteralPrefilter::Add(const CSearchPattern* pattern) {
  if (pattern == nullptr) return false;
  RequiredLiteral literal = FindRequiredLiteral(*pattern);
  if (literal.kind == RequiredLiteral::Kind::None) return false;
  Pattern entry;
  entry.pattern = pattern;
  entry.bytesSjis = literal.sjisFirst;
  entry.bytesEuc = literal.eucFirst;
  entry.bytesUtf8 = literal.utf8First;
  for (const auto* list : {&literal.sjisFirst, &literal.eucFirst, &literal.utf8First}) {
    for (unsigned char b : *list) {
      if (std::find(entry.bytesNone.begin(), entry.bytesNone.end(), b) == entry.bytesNone.end()) {
        entry.bytesNone.push_back(b);
      }
    }
  }
  if (literal.kind == RequiredLiteral::Kind::Element &&
      pattern_detail::MakeLiteralCodes(pattern->m_elements[literal.element], entry.codes) && entry.codes.sjis >= 0x80) {
    entry.formSjis = LiteralForm(entry.codes, ENC_SJIS);
    // A JIS X 0212 code of the same character begins with 8F, which is looked for too.
    entry.formEuc = LiteralForm(entry.codes, ENC_EUC);
    entry.formUtf8 = LiteralForm(entry.codes, ENC_UTF8);
  }
  entry.literal = std::move(literal);
  m_patterns.push_back(std::move(entry));
  m_index.emplace_back(pattern, m_patterns.size() - 1);
  std::sort(m_index.begin(), m_index.end());
  return true;
}

void CLiteralPrefilter::Clear() {
  m_patterns.clear();
  m_index.clear();
}

CLiteralPrefilter::Finds::Slot* CLiteralPrefilter::SlotOf(Finds& finds, std::size_t index, std::size_t count) {
  if (finds.m_slots.size() != count) {
    try {
      finds.m_slots.assign(count, Finds::Slot{});
      for (Finds::Slot& slot : finds.m_slots) slot.byteNext.reserve(256);
    } catch (const std::bad_alloc&) {
      finds.m_slots.clear();
      return nullptr;
    }
  }
  return &finds.m_slots[index];
}

std::size_t CLiteralPrefilter::IndexOf(Finds& finds, const CSearchPattern* pattern) const {
  if (finds.m_last < m_patterns.size() && m_patterns[finds.m_last].pattern == pattern) return finds.m_last;
  const auto it = std::lower_bound(m_index.begin(), m_index.end(), std::make_pair(pattern, std::size_t{0}));
  if (it == m_index.end() || it->first != pattern) return kNoIndex;
  finds.m_last = it->second;
  return it->second;
}

const char* CLiteralPrefilter::NextCharacter(const Pattern& entry, Finds::Slot& slot, const char* from,
                                             const char* end, EncodingState state) const {
  const CPatternElement& e = entry.pattern->m_elements[entry.literal.element];
  const std::string* form = state == ENC_SJIS  ? &entry.formSjis
                            : state == ENC_EUC  ? &entry.formEuc
                            : state == ENC_UTF8 ? &entry.formUtf8
                                                : nullptr;  // no reading known: by first bytes
  if (form != nullptr && !form->empty()) {
    // Its whole bytes, so that a common first byte (E3, 82, A4) is no candidate of its own;
    // in EUC-JP also 8F, which a JIS X 0212 code of the same character begins with.
    const auto search = [form](std::size_t which, const char* at, const char* to) {
      const std::size_t size = static_cast<std::size_t>(to - at);
      return which == 0 ? FindBytes(at, to, form->data(), form->size())
                        : static_cast<const char*>(std::memchr(at, 0x8F, size));
    };
    const auto reads = [&](const char* q) {
      std::ptrdiff_t width = 0;
      const int verdict = pattern_detail::LiteralVerdict(entry.codes, q, end, state, width);
      return verdict > 0 || (verdict < 0 && ReadsAs(e, q, end, state));
    };
    return FirstReading(slot.byteNext, state == ENC_EUC ? 2 : 1, from, end, search, reads);
  }
  const std::vector<unsigned char>& bytes = state == ENC_SJIS  ? entry.bytesSjis
                                            : state == ENC_EUC  ? entry.bytesEuc
                                            : state == ENC_UTF8 ? entry.bytesUtf8
                                                                : entry.bytesNone;
  const auto search = [&bytes](std::size_t which, const char* at, const char* to) {
    return static_cast<const char*>(std::memchr(at, bytes[which], static_cast<std::size_t>(to - at)));
  };
  // Read as the matcher reads it: in the state, or while none is known in any encoding.
  const auto reads = [&](const char* q) {
    return state != ENC_NONE ? ReadsAs(e, q, end, state)
                             : ReadsAs(e, q, end, ENC_SJIS) || ReadsAs(e, q, end, ENC_EUC) || ReadsAs(e, q, end, ENC_UTF8);
  };
  return FirstReading(slot.byteNext, bytes.size(), from, end, search, reads);
}

const char* CLiteralPrefilter::NextOccurrence(const Pattern& entry, Finds::Slot& slot, const char* from,
                                              const char* end, EncodingState state) const {
  if (slot.end != end || slot.state != state || slot.searchedFrom == nullptr || from < slot.searchedFrom) {
    // Another buffer, another reading, or a call before the last: start afresh.
    slot.end = end;
    slot.state = state;
    slot.found = nullptr;
    slot.byteNext.clear();
  } else if (slot.found == nullptr || from <= slot.found) {
    return slot.found;  // nothing between the last search's start and its find
  }
  slot.searchedFrom = from;
  if (from >= end) {
    slot.found = nullptr;
  } else if (entry.literal.kind == RequiredLiteral::Kind::Ascii) {
    const std::string& text = entry.literal.text;
    slot.found = FindBytes(from, end, text.data(), text.size());
  } else {
    slot.found = NextCharacter(entry, slot, from, end, state);
  }
  return slot.found;
}

bool CLiteralPrefilter::MayMatch(const Pattern& entry, Finds::Slot& slot, const char* p, const char* end,
                                 EncodingState state) const {
  const RequiredLiteral& literal = entry.literal;
  if (literal.minOffset >= static_cast<std::size_t>(end - p)) return false;  // no room for it
  const char* const found = NextOccurrence(entry, slot, p + literal.minOffset, end, state);
  if (found == nullptr) return false;
  return literal.maxOffset == RequiredLiteral::UNBOUNDED || static_cast<std::size_t>(found - p) <= literal.maxOffset;
}

bool CLiteralPrefilter::MayMatchAt(Finds& finds, const CSearchPattern* pattern, const char* p, const char* end,
                                   EncodingState state) const {
  if (m_patterns.empty() || p >= end) return true;
  const std::size_t index = IndexOf(finds, pattern);
  if (index == kNoIndex) return true;
  Finds::Slot* slot = SlotOf(finds, index, m_patterns.size());
  return slot == nullptr || MayMatch(m_patterns[index], *slot, p, end, state);
}

bool CLiteralPrefilter::NoneMatchesFrom(Finds& finds, const char* p, const char* end, EncodingState state) const {
  if (m_patterns.empty()) return false;  // knows of no pattern
  if (p >= end) return true;
  for (std::size_t i = 0; i < m_patterns.size(); ++i) {
    Finds::Slot* slot = SlotOf(finds, i, m_patterns.size());
    if (slot == nullptr) return false;
    // Ruled out at p with an unbounded reach, or with no occurrence ahead at all: nothing
    // from p on can match.
    const RequiredLiteral& literal = m_patterns[i].literal;
    if (literal.minOffset < static_cast<std::size_t>(end - p) &&
        NextOccurrence(m_patterns[i], *slot, p + literal.minOffset, end, state) != nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace tarnel
