// What matching has already learnt about one buffer: the places where an any-string or a
// repeat of a pattern is known to lead to failure. CSearchPattern::MatchAt reads and fills
// it; the caller only keeps one per buffer and resets it for the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pattern/encoding_state.h"

namespace tarnel {

class CSearchPattern;

class CMatchMemo {
 public:
  CMatchMemo() = default;
  CMatchMemo(const CMatchMemo&) = delete;
  CMatchMemo& operator=(const CMatchMemo&) = delete;

  // Forgets everything: the next call is on another buffer, or the bytes have changed.
  // Calls with another end, or at a position before the last call's, reset it by
  // themselves; a buffer reused at the same address with other bytes needs this.
  void Reset();

  // ---- The rest is for CSearchPattern::MatchAt ----

  // Positions, as distances to the buffer's end, in bits of pages that are allocated when
  // first written. Running out of memory only leaves a position unrecorded.
  class CPositionSet {
   public:
    bool Has(std::size_t distance) const {
      const std::size_t page = distance >> kPageShift;
      if (page >= m_pages.size() || !m_pages[page]) return false;
      const std::size_t bit = distance & (kPageBits - 1);
      return (m_pages[page][bit >> 6] >> (bit & 63)) & 1;
    }
    void Add(std::size_t distance);
    std::size_t PageCount() const;

   private:
    static constexpr std::size_t kPageShift = 16;
    static constexpr std::size_t kPageBits = std::size_t{1} << kPageShift;
    std::vector<std::unique_ptr<std::uint64_t[]>> m_pages;
  };

  // A stretch of one call's walk through element `element` of the pattern: the positions
  // from `from` up to `stop` (with stop itself when inclusive) that an any-string's scan or
  // a repeat went through, starting in `state`. Marked failed when the call fails.
  struct Segment {
    std::size_t element = 0;
    const char* from = nullptr;
    const char* stop = nullptr;
    EncodingState state = ENC_NONE;
    bool inclusive = false;
  };

  // Starts one call at p.
  void Begin(const char* p, const char* end);
  // The positions where (pattern, element, state) fails, or null when none is recorded.
  const CPositionSet* Find(const CSearchPattern* pattern, std::size_t element, EncodingState state) const;
  // The same, created when missing; null when memory runs out.
  CPositionSet* Get(const CSearchPattern* pattern, std::size_t element, EncodingState state);
  void Record(const Segment& segment);
  const std::vector<Segment>& Segments() const { return m_segments; }
  // Memory held for recorded positions, in pages (for tests and measurements).
  std::size_t PageCount() const;

  // The last attempt of a pattern of single elements (no any-string, no repeat): for
  // element e of that attempt, where it began (positions[base + e]) and in which state
  // (states[base + e]), up to the element that failed, or past the last one for a match.
  // A later call that starts where one of those elements began need not match again what
  // the attempt already matched there (CSearchPattern::MatchAt).
  struct Attempt {
    const CSearchPattern* pattern = nullptr;  // null: nothing recorded
    std::size_t base = 0;
    std::vector<const char*> positions;
    std::vector<EncodingState> states;
  };
  Attempt& LastAttempt() { return m_attempt; }

 private:
  struct Key {
    const CSearchPattern* pattern;
    std::size_t element;
    EncodingState state;
    bool operator==(const Key& other) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };

  std::unordered_map<Key, CPositionSet, KeyHash> m_sets;
  // The last look-up: calls at one position after another mostly ask for the same set.
  // The map's nodes stay where they are when it grows, so the pointer stays good until
  // Reset; a set made by Get clears it, since "none" may have been kept.
  mutable Key m_lastKey{nullptr, 0, ENC_NONE};
  mutable const CPositionSet* m_lastSet = nullptr;
  std::vector<Segment> m_segments;
  Attempt m_attempt;
  const char* m_end = nullptr;
  const char* m_last = nullptr;
};

}  // namespace tarnel
