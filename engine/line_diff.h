// A line diff of two texts as unified-diff hunks (lines end at LF). Myers' O(ND) algorithm
// in linear space, on lines numbered by their text. Where a region would cost more than a
// few hundred edits, it is split in the middle instead of searched further: the result is
// then still a correct diff (applying it gives the new text) but may not be the shortest.
// Memory stays proportional to the number of lines (about 50 bytes a line, besides the
// hunks, which hold views into the texts).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

struct DiffLine {
  char kind;              // ' ' context, '-' old only, '+' new only
  std::string_view text;  // without its LF
  bool hasNewline;        // false for a last line without LF
};

struct DiffHunk {
  std::size_t oldStart = 0;  // as the hunk header writes them (1-based; a count of 0
  std::size_t oldCount = 0;  // gives the line before)
  std::size_t newStart = 0;
  std::size_t newCount = 0;
  std::vector<DiffLine> lines;
};

// The hunks that turn before into after, each with up to context lines of context; empty
// when the texts are equal. The views point into before and after.
std::vector<DiffHunk> DiffLines(std::string_view before, std::string_view after, std::size_t context = 3);

// "@@ -1,3 +1,4 @@" (a count of 1 is left out, as diff and git do).
std::string HunkHeader(const DiffHunk& hunk);

}  // namespace tarnel
