// The memo of failed matching configurations. Nothing here throws: where memory runs out a
// failure simply stays unrecorded, and matching finds it again the slow way.
#include "pattern/match_memo.h"

#include <functional>
#include <new>

namespace tarnel {

// Splits the distance into a page index and a bit within that page: 70000 falls in page 1 at bit
// 4464, which is bit 48 of word 69. Setting a bit twice changes nothing.
void CMatchMemo::CPositionSet::Add(std::size_t distance) {
  const std::size_t page = distance >> kPageShift;
  try {
    if (page >= m_pages.size()) m_pages.resize(page + 1);
  } catch (const std::bad_alloc&) {
    return;
  }
  std::unique_ptr<std::uint64_t[]>& bits = m_pages[page];
  if (!bits) {
    // The trailing parentheses zero the words, so a fresh page records no position. After a failed
    // allocation the slot stays null, which Has reads as unrecorded.
    bits.reset(new (std::nothrow) std::uint64_t[kPageBits / 64]());
    if (!bits) return;
  }
  const std::size_t bit = distance & (kPageBits - 1);
  bits[bit >> 6] |= std::uint64_t{1} << (bit & 63);
}

std::size_t CMatchMemo::CPositionSet::PageCount() const {
  std::size_t count = 0;
  for (const auto& page : m_pages) count += page ? 1 : 0;
  return count;
}

std::size_t CMatchMemo::KeyHash::operator()(const Key& key) const {
  const std::size_t h = std::hash<const void*>()(key.pattern);
  // Keys that collide are still told apart by Key's operator==.
  return h ^ (key.element * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::size_t>(key.state) << 48);
}

void CMatchMemo::Reset() {
  // The kept look-up points into a node of m_sets, so it has to go together with the map.
  m_lastKey = Key{nullptr, 0, ENC_NONE};
  m_lastSet = nullptr;
  m_sets.clear();
  m_segments.clear();
  m_attempt.Clear();
  m_end = nullptr;
  m_last = nullptr;
}

void CMatchMemo::Begin(const char* p, const char* end) {
  // Another call at the same p keeps everything, so several texts can be tried at one position
  // with one memo.
  if (end != m_end || (m_last != nullptr && p < m_last)) {
    Reset();
    m_end = end;
  }
  m_last = p;
  // Segments belong to a single call, while the sets and the last attempt carry over to later
  // ones.
  m_segments.clear();
}

const CMatchMemo::CPositionSet* CMatchMemo::Find(const CSearchPattern* pattern, std::size_t element,
                                                 EncodingState state) const {
  if (m_sets.empty()) return nullptr;
  const Key key{pattern, element, state};
  if (key == m_lastKey) return m_lastSet;
  const auto found = m_sets.find(key);
  // A miss is kept as well, as a null set, so repeated look-ups skip the map.
  m_lastKey = key;
  m_lastSet = found == m_sets.end() ? nullptr : &found->second;
  return m_lastSet;
}

CMatchMemo::CPositionSet* CMatchMemo::Get(const CSearchPattern* pattern, std::size_t element, EncodingState state) {
  m_lastKey = Key{nullptr, 0, ENC_NONE};
  try {
    return &m_sets[Key{pattern, element, state}];
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CMatchMemo::Record(const Segment& segment) {
  try {
    m_segments.push_back(segment);
  } catch (const std::bad_alloc&) {
    // Left unrecorded: only a later call's speed depends on it.
  }
}

std::size_t CMatchMemo::PageCount() const {
  std::size_t count = 0;
  for (const auto& entry : m_sets) count += entry.second.PageCount();
  return count;
}

std::size_t CMatchMemo::CAttempt::Start(const void* owner, std::size_t text, const std::vector<std::uint32_t>& sameRun,
                                        const char* p, const char*& cur, EncodingState& state) {
  // The list holds the attempt's start plus one position per matched element, so this asks for at
  // least one match.
  if (m_owner == owner && m_text == text && m_positions.size() > m_base + 1) {
    // Each element takes at least one byte: the positions only grow.
    const auto from = m_positions.begin() + static_cast<std::ptrdiff_t>(m_base + 1);
    const auto found = std::lower_bound(from, m_positions.end(), p);
    const std::size_t j = static_cast<std::size_t>(found - m_positions.begin()) - m_base;
    if (found != m_positions.end() && *found == p && m_states[m_base + j] == state) {
      // Text "aaaa" over "aaab" stops at element 3. A call one byte on has j = 1, sameRun[1] = 3
      // and known = min(3, 2) = 2, so matching resumes at element 2 on the b.
      const std::size_t stopped = m_positions.size() - 1 - m_base;  // the element it stopped at
      const std::size_t known = j < sameRun.size() ? std::min<std::size_t>(sameRun[j], stopped - j) : 0;
      m_base += j;
      m_positions.resize(m_base + known + 1);
      m_states.resize(m_base + known + 1);
      cur = m_positions[m_base + known];
      state = m_states[m_base + known];
      // Fewer entries remain than are dropped, so moving them costs little per element.
      if (m_base > 4096 && m_base > m_positions.size() / 2) {
        // What lies before this attempt is not needed again.
        m_positions.erase(m_positions.begin(), m_positions.begin() + static_cast<std::ptrdiff_t>(m_base));
        m_states.erase(m_states.begin(), m_states.begin() + static_cast<std::ptrdiff_t>(m_base));
        m_base = 0;
      }
      return known;
    }
  }
  Clear();
  try {
    m_positions.push_back(p);
    m_states.push_back(state);
    m_owner = owner;
    m_text = text;
  } catch (const std::bad_alloc&) {
    Clear();
  }
  return 0;
}

void CMatchMemo::CAttempt::Note(const char* cur, EncodingState state) {
  // Once recording has failed, the rest of the attempt is ignored: positions without their start
  // would be counted as the wrong elements.
  if (m_owner == nullptr) return;
  try {
    m_positions.push_back(cur);
    m_states.push_back(state);
  } catch (const std::bad_alloc&) {
    Clear();  // the two lists may differ now: nothing is kept
  }
}

void CMatchMemo::CAttempt::Clear() {
  m_owner = nullptr;
  m_base = 0;
  m_positions.clear();
  m_states.clear();
}

}  // namespace tarnel
