// What matching has already learnt about one buffer: the places where an any-string or a
// repeat of a pattern is known to lead to failure. CSearchPattern::MatchAt reads and fills
// it; the caller only keeps one per buffer and resets it for the next.
#pragma once

#include <algorithm>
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

  // The last attempt of a text of single elements (no any-string, no repeat): a pattern's,
  // or a plain text's of a literal store. For element e of that attempt it keeps where the
  // element began and in which state, up to the element that failed, or past the last one
  // for a match. Identical elements read from the same bytes in the same state give the
  // same results, so a later call that starts where element j of the attempt began already
  // knows that its first min(sameRun[j], k - j) elements match, k being the element the
  // attempt stopped at. With that, "aaa...a" over "aaa...ab" is matched in time linear in
  // the data rather than in the data times the text's length.
  class CAttempt {
   public:
    // Starts a call of text `text` of `owner` at p in state. sameRun[j] is how many
    // elements from j on equal those from 0 on (a Z-array, see FillSameRuns). Returns how
    // many elements are known to match, with cur and state moved past them; 0 when the
    // call starts a new attempt at p.
    std::size_t Start(const void* owner, std::size_t text, const std::vector<std::uint32_t>& sameRun,
                      const char* p, const char*& cur, EncodingState& state);
    // The next element of the call Start began matched up to cur, leaving state. Nothing is
    // recorded where memory ran out.
    void Note(const char* cur, EncodingState state);
    void Clear();

   private:
    const void* m_owner = nullptr;  // null: nothing recorded
    std::size_t m_text = 0;
    std::size_t m_base = 0;  // where this call's elements begin in the lists
    std::vector<const char*> m_positions;
    std::vector<EncodingState> m_states;
  };
  CAttempt& LastAttempt() { return m_attempt; }

  // Fills sameRun with the Z-array of count elements: sameRun[j] is how many elements from
  // j on are the same as those from 0 on.
  template <typename Same>
  static void FillSameRuns(std::vector<std::uint32_t>& sameRun, std::size_t count, Same same) {
    sameRun.assign(count, 0);
    if (count == 0) return;
    sameRun[0] = static_cast<std::uint32_t>(count);
    // [left, right) is the rightmost run found that equals a prefix.
    std::size_t left = 0, right = 0;
    for (std::size_t j = 1; j < count; ++j) {
      std::size_t run = j < right ? std::min<std::size_t>(sameRun[j - left], right - j) : 0;
      while (j + run < count && same(run, j + run)) ++run;
      sameRun[j] = static_cast<std::uint32_t>(run);
      if (j + run > right) {
        left = j;
        right = j + run;
      }
    }
  }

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
  CAttempt m_attempt;
  const char* m_end = nullptr;
  const char* m_last = nullptr;
};

}  // namespace tarnel
