// The per-buffer search for required literals. Nothing here allocates while a buffer is
// searched: the slots are made when the patterns are added.
#include "pattern/literal_prefilter.h"

#include <algorithm>
#include <cstring>

#include "pattern/match_steps.h"

namespace tarnel {

namespace {

using pattern_detail::TryElement;

bool ReadsAs(const CPatternElement& e, const char* q, const char* end, int state) {
  return (TryElement(e, q, end, state) & MATCH_LENGTH) != 0;
}

}  // namespace

bool CLiteralPrefilter::Add(const CSearchPattern* pattern) {
  if (pattern == nullptr) return false;
  RequiredLiteral literal = FindRequiredLiteral(*pattern);
  if (literal.kind == RequiredLiteral::Kind::None) return false;
  Slot slot;
  slot.pattern = pattern;
  slot.literal = std::move(literal);
  m_slots.push_back(std::move(slot));
  m_index.emplace_back(pattern, m_slots.size() - 1);
  std::sort(m_index.begin(), m_index.end());
  m_last = nullptr;
  return true;
}

void CLiteralPrefilter::Clear() {
  m_slots.clear();
  m_index.clear();
  m_last = nullptr;
}

void CLiteralPrefilter::Forget(Slot& slot) {
  slot.end = nullptr;
  slot.state = -1;
  slot.searchedFrom = nullptr;
  slot.found = nullptr;
}

void CLiteralPrefilter::Reset() {
  for (Slot& slot : m_slots) Forget(slot);
}

CLiteralPrefilter::Slot* CLiteralPrefilter::Find(const CSearchPattern* pattern) {
  if (m_last != nullptr && m_last->pattern == pattern) return m_last;
  const auto it = std::lower_bound(m_index.begin(), m_index.end(), std::make_pair(pattern, std::size_t{0}));
  if (it == m_index.end() || it->first != pattern) return nullptr;
  m_last = &m_slots[it->second];
  return m_last;
}

const char* CLiteralPrefilter::NextElement(Slot& slot, const char* from, const char* end, int state) {
  const RequiredLiteral& literal = slot.literal;
  const CPatternElement& e = slot.pattern->m_elements[literal.element];
  if (slot.byteNext.empty() || slot.bytes.empty()) {
    // The first bytes of the state's reading; while no state is known, of every reading.
    slot.bytes.clear();
    const auto add = [&slot](const std::vector<unsigned char>& list, bool take) {
      if (!take) return;
      for (unsigned char b : list) {
        if (std::find(slot.bytes.begin(), slot.bytes.end(), b) == slot.bytes.end()) slot.bytes.push_back(b);
      }
    };
    add(literal.sjisFirst, state == ENC_NONE || state == ENC_SJIS);
    add(literal.eucFirst, state == ENC_NONE || state == ENC_EUC);
    add(literal.utf8First, state == ENC_NONE || state == ENC_UTF8);
    slot.byteNext.assign(slot.bytes.size(), nullptr);
    for (std::size_t i = 0; i < slot.bytes.size(); ++i) {
      slot.byteNext[i] = static_cast<const char*>(std::memchr(from, slot.bytes[i], static_cast<std::size_t>(end - from)));
    }
  }
  for (;;) {
    const char* candidate = nullptr;
    for (std::size_t i = 0; i < slot.bytes.size(); ++i) {
      const char*& next = slot.byteNext[i];
      if (next != nullptr && next < from) {
        next = static_cast<const char*>(std::memchr(from, slot.bytes[i], static_cast<std::size_t>(end - from)));
      }
      if (next != nullptr && (candidate == nullptr || next < candidate)) candidate = next;
    }
    if (candidate == nullptr) return nullptr;
    const bool reads = state != ENC_NONE ? ReadsAs(e, candidate, end, state)
                                         : ReadsAs(e, candidate, end, ENC_SJIS) || ReadsAs(e, candidate, end, ENC_EUC) ||
                                               ReadsAs(e, candidate, end, ENC_UTF8);
    if (reads) return candidate;
    from = candidate + 1;
  }
}

const char* CLiteralPrefilter::NextOccurrence(Slot& slot, const char* from, const char* end, int state) {
  if (slot.end != end || slot.state != state || slot.searchedFrom == nullptr || from < slot.searchedFrom) {
    // Another buffer, another reading, or a call before the last: start afresh.
    Forget(slot);
    slot.end = end;
    slot.state = state;
    slot.bytes.clear();
    slot.byteNext.clear();
  } else if (slot.found == nullptr || from <= slot.found) {
    return slot.found;  // nothing between the last search's start and its find
  }
  slot.searchedFrom = from;
  if (from >= end) {
    slot.found = nullptr;
  } else if (slot.literal.kind == RequiredLiteral::Kind::Ascii) {
    const std::string& text = slot.literal.text;
    slot.found = static_cast<const char*>(memmem(from, static_cast<std::size_t>(end - from), text.data(), text.size()));
  } else {
    slot.found = NextElement(slot, from, end, state);
  }
  return slot.found;
}

bool CLiteralPrefilter::MayMatchAt(const CSearchPattern* pattern, const char* p, const char* end, int state) {
  Slot* slot = Find(pattern);
  if (slot == nullptr) return true;
  const RequiredLiteral& literal = slot->literal;
  if (literal.minOffset >= static_cast<std::size_t>(end - p)) return false;  // no room for it
  const char* const found = NextOccurrence(*slot, p + literal.minOffset, end, state);
  if (found == nullptr) return false;
  return literal.maxOffset == RequiredLiteral::UNBOUNDED || static_cast<std::size_t>(found - p) <= literal.maxOffset;
}

bool CLiteralPrefilter::NoneMatchesFrom(const char* p, const char* end, int state) {
  if (m_slots.empty()) return false;  // knows of no pattern
  for (Slot& slot : m_slots) {
    const std::size_t minOffset = slot.literal.minOffset;
    if (minOffset < static_cast<std::size_t>(end - p) && NextOccurrence(slot, p + minOffset, end, state) != nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace tarnel
