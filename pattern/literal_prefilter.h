// Asks, before a pattern is tried at a position of a buffer, whether the literal its every
// match must contain (RequiredLiteral) occurs where the match would hold it. The literal is
// looked for with FindBytes/memchr, and where it was found (or that it is nowhere ahead) is
// kept for the buffer, so that the calls at all positions of a buffer together scan it
// about once per pattern.
//
// A "no" is certain: the pattern cannot match there, and a caller that skips it gets
// exactly the results of trying it. A "yes" only means that it has to be tried.
//
// The prefilter itself is made once for a run's patterns and is const afterwards, so that
// it can be shared; what it finds in one buffer is kept in a Finds, one per caller.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "pattern/required_literal.h"
#include "pattern/search_pattern.h"

namespace tarnel {

class CLiteralPrefilter {
 public:
  // What one caller has found in its buffer. Grows to the prefilter's patterns on first
  // use; where memory runs out it stays empty and every pattern is tried.
  class Finds {
   public:
    // Forgets what was found: the next call is on another buffer, or its bytes changed.
    // A call with another end forgets it by itself.
    void Reset();

   private:
    friend class CLiteralPrefilter;
    struct Slot {
      // The first place at or after searchedFrom where the literal occurs, read in state
      // (null: nowhere before end).
      const char* end = nullptr;
      EncodingState state = ENC_NONE;
      const char* searchedFrom = nullptr;
      const char* found = nullptr;
      // For a character literal: the next place of each of its first bytes, or of its whole
      // bytes and 8F (null: none).
      std::vector<const char*> byteNext;
    };
    std::vector<Slot> m_slots;
    std::size_t m_last = 0;  // the slot asked for last
  };

  // Takes a pattern of the run (kept by the caller while the prefilter is used). False when
  // it requires no literal: it is then always tried.
  bool Add(const CSearchPattern* pattern);
  // Forgets the patterns.
  void Clear();
  bool Empty() const { return m_patterns.empty(); }

  // False when pattern cannot match at p of [p, end) read in state, which is ENC_NONE or
  // the state MatchAt starts from. True for a pattern that was not added.
  bool MayMatchAt(Finds& finds, const CSearchPattern* pattern, const char* p, const char* end,
                  EncodingState state) const;
  // True when none of the added patterns can match at p or anywhere after it (false when
  // none was added). Says nothing of patterns that were not added.
  bool NoneMatchesFrom(Finds& finds, const char* p, const char* end, EncodingState state) const;

 private:
  struct Pattern {
    const CSearchPattern* pattern = nullptr;
    RequiredLiteral literal;
    // A character literal's first bytes, for each state (ENC_NONE: of every reading).
    std::vector<unsigned char> bytesNone, bytesSjis, bytesEuc, bytesUtf8;
    // Its codes, and its bytes in each encoding where every match in that state begins
    // with them or, in EUC-JP, with the three-byte lead 8F (empty: found by first bytes).
    LiteralCodes codes;
    std::string formSjis, formEuc, formUtf8;
  };

  // The slot of the pattern at index in finds, made when missing; null when it cannot be.
  static Finds::Slot* SlotOf(Finds& finds, std::size_t index, std::size_t count);
  std::size_t IndexOf(Finds& finds, const CSearchPattern* pattern) const;
  // The first place at or after from where the pattern's literal occurs; null when none.
  const char* NextOccurrence(const Pattern& entry, Finds::Slot& slot, const char* from, const char* end,
                             EncodingState state) const;
  const char* NextCharacter(const Pattern& entry, Finds::Slot& slot, const char* from, const char* end,
                            EncodingState state) const;
  bool MayMatch(const Pattern& entry, Finds::Slot& slot, const char* p, const char* end, EncodingState state) const;

  std::vector<Pattern> m_patterns;
  // The patterns by address, for look-ups among many.
  std::vector<std::pair<const CSearchPattern*, std::size_t>> m_index;
};

}  // namespace tarnel
