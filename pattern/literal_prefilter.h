// Asks, before a pattern is tried at a position of a buffer, whether the literal its every
// match must contain (RequiredLiteral) occurs where the match would hold it. The literal is
// looked for with memmem/memchr, and where it was found (or that it is nowhere ahead) is
// kept for the buffer, so that the calls at all positions of a buffer together scan it
// about once per pattern.
//
// A "no" is certain: the pattern cannot match there, and a caller that skips it gets
// exactly the results of trying it. A "yes" only means that it has to be tried.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "pattern/required_literal.h"
#include "pattern/search_pattern.h"

namespace tarnel {

class CLiteralPrefilter {
 public:
  // Takes a pattern of the run (kept by the caller while the prefilter is used). False when
  // it requires no literal: it is then always tried.
  bool Add(const CSearchPattern* pattern);
  // Forgets the patterns and the buffer.
  void Clear();
  bool Empty() const { return m_slots.empty(); }

  // Forgets what was found in the buffer: the next call is on another one, or its bytes
  // changed. A call with another end forgets it by itself.
  void Reset();

  // False when pattern cannot match at p of [p, end) read in state, which is ENC_NONE or
  // the state MatchAt starts from. True for a pattern that was not added.
  bool MayMatchAt(const CSearchPattern* pattern, const char* p, const char* end, int state);
  // True when none of the added patterns can match at p or anywhere after it (false when
  // none was added). Says nothing of patterns that were not added.
  bool NoneMatchesFrom(const char* p, const char* end, int state);

 private:
  struct Slot {
    const CSearchPattern* pattern = nullptr;
    RequiredLiteral literal;
    // What is known of the buffer: the first place at or after searchedFrom where the
    // literal occurs, read in state (null: nowhere before end).
    const char* end = nullptr;
    int state = -1;
    const char* searchedFrom = nullptr;
    const char* found = nullptr;
    // For an Element literal: the next place of each of its first bytes (null: none).
    std::vector<unsigned char> bytes;
    std::vector<const char*> byteNext;
  };

  Slot* Find(const CSearchPattern* pattern);
  // The first place at or after from where the slot's literal occurs; null when none.
  const char* NextOccurrence(Slot& slot, const char* from, const char* end, int state);
  const char* NextElement(Slot& slot, const char* from, const char* end, int state);
  static void Forget(Slot& slot);

  std::vector<Slot> m_slots;
  // The slots by pattern address, for look-ups among many patterns.
  std::vector<std::pair<const CSearchPattern*, std::size_t>> m_index;
  Slot* m_last = nullptr;
};

}  // namespace tarnel
