// What a compiled pattern tells about its matches before any is tried: the bytes a match
// can begin with, and a literal that every match must contain and how far from its start.
// A search for such a pattern can pass over stretches of text where neither can be, at the
// speed of a byte scan, with exactly the results of trying every position.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pattern/search_pattern.h"

namespace tarnel {

// The first bytes of every match the pattern can give, in any encoding state: true where a
// match may begin with that byte. All true when the pattern begins with "?" or "*".
std::array<bool, 256> MatchFirstBytes(const CSearchPattern& pattern);

// A literal that every match of a pattern contains, read in whichever encoding the match is
// read in, and the bytes from the match's start to where it begins.
struct RequiredLiteral {
  static constexpr std::size_t UNBOUNDED = static_cast<std::size_t>(-1);

  enum class Kind {
    None,    // the pattern requires nothing useful beyond its first character
    Ascii,   // a run of ASCII characters: the same bytes in every encoding (text)
    Element  // one other literal character (element): found by its first bytes, then read
  };
  Kind kind = Kind::None;
  std::string text;
  std::size_t element = 0;
  // Where the literal may begin, in bytes after the match's start: from minOffset to
  // maxOffset (UNBOUNDED after an any-string or a repeat).
  std::size_t minOffset = 0;
  std::size_t maxOffset = 0;
  // For Element: the bytes the character may begin with in each encoding state's reading
  // (Shift_JIS, EUC-JP, UTF-8; a state not yet known reads any of them).
  std::vector<unsigned char> sjisFirst;
  std::vector<unsigned char> eucFirst;
  std::vector<unsigned char> utf8First;
};

// The most telling literal of a pattern other than its first character (which the search
// already looks for): a run of two or more ASCII characters, else another character, else
// one ASCII character. Kind::None when there is none.
RequiredLiteral FindRequiredLiteral(const CSearchPattern& pattern);

}  // namespace tarnel
