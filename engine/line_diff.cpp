#include "engine/line_diff.h"

#include <algorithm>
#include <cstdint>

namespace tarnel {

namespace {

// The lines of a text, each view with its LF (a last line without one has none), and a
// hash of each: lines are compared by hash first, by their bytes only when hashes agree.
// About 24 bytes a line, and no allocation per line.
struct Lines {
  std::vector<std::string_view> text;
  std::vector<std::uint64_t> hash;

  explicit Lines(std::string_view whole) {
    const std::size_t count = static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n')) + 1;
    text.reserve(count);
    hash.reserve(count);
    std::size_t start = 0;
    while (start < whole.size()) {
      const std::size_t lf = whole.find('\n', start);
      const std::size_t stop = lf == std::string_view::npos ? whole.size() : lf + 1;
      const std::string_view line = whole.substr(start, stop - start);
      std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
      for (const char c : line) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
      text.push_back(line);
      hash.push_back(h);
      start = stop;
    }
  }
  int Size() const { return static_cast<int>(text.size()); }
};

// A region costing more edits than this is split in the middle; regions up to twice this
// size are always searched to the end.
constexpr int kEditLimit = 64;

class CMyers {
 public:
  CMyers(const Lines& a, const Lines& b)
      : m_a(a), m_b(b), m_removed(a.text.size(), false), m_added(b.text.size(), false) {}

  void Run() { Compare(0, m_a.Size(), 0, m_b.Size()); }
  const std::vector<bool>& Removed() const { return m_removed; }
  const std::vector<bool>& Added() const { return m_added; }

 private:
  bool Same(int i, int j) const { return m_a.hash[i] == m_b.hash[j] && m_a.text[i] == m_b.text[j]; }

  void Compare(int a0, int a1, int b0, int b1) {
    while (a0 < a1 && b0 < b1 && Same(a0, b0)) ++a0, ++b0;
    while (a0 < a1 && b0 < b1 && Same(a1 - 1, b1 - 1)) --a1, --b1;
    if (a0 == a1 || b0 == b1) {
      for (int i = a0; i < a1; ++i) m_removed[i] = true;
      for (int j = b0; j < b1; ++j) m_added[j] = true;
      return;
    }
    int x = 0;
    int y = 0;
    Bisect(a0, a1, b0, b1, x, y);
    Compare(a0, a0 + x, b0, b0 + y);
    Compare(a0 + x, a1, b0 + y, b1);
  }

  // The middle of a shortest edit path through the region (ends differ), as offsets into
  // it. Forward and backward searches meet in the middle (as in diff-match-patch).
  void Bisect(int a0, int a1, int b0, int b1, int& splitX, int& splitY) {
    const int n = a1 - a0;
    const int m = b1 - b0;
    const int maxD = (n + m + 1) / 2;
    const bool limited = n + m > 2 * kEditLimit;
    const int offset = maxD;
    const int length = 2 * maxD + 2;
    m_forward.assign(static_cast<std::size_t>(length), -1);
    m_backward.assign(static_cast<std::size_t>(length), -1);
    m_forward[offset + 1] = 0;
    m_backward[offset + 1] = 0;
    const int delta = n - m;
    const bool front = (delta & 1) != 0;
    int k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    for (int d = 0; d < maxD; ++d) {
      if (limited && d > kEditLimit) break;
      for (int k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const int i1 = offset + k1;
        int x1 = (k1 == -d || (k1 != d && m_forward[i1 - 1] < m_forward[i1 + 1])) ? m_forward[i1 + 1]
                                                                                  : m_forward[i1 - 1] + 1;
        int y1 = x1 - k1;
        while (x1 < n && y1 < m && Same(a0 + x1, b0 + y1)) ++x1, ++y1;
        m_forward[i1] = x1;
        if (x1 > n) {
          k1end += 2;
        } else if (y1 > m) {
          k1start += 2;
        } else if (front) {
          const int i2 = offset + delta - k1;
          if (i2 >= 0 && i2 < length && m_backward[i2] != -1 && x1 >= n - m_backward[i2]) {
            splitX = x1;
            splitY = y1;
            return;
          }
        }
      }
      for (int k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const int i2 = offset + k2;
        int x2 = (k2 == -d || (k2 != d && m_backward[i2 - 1] < m_backward[i2 + 1])) ? m_backward[i2 + 1]
                                                                                   : m_backward[i2 - 1] + 1;
        int y2 = x2 - k2;
        while (x2 < n && y2 < m && Same(a1 - 1 - x2, b1 - 1 - y2)) ++x2, ++y2;
        m_backward[i2] = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!front) {
          const int i1 = offset + delta - k2;
          if (i1 >= 0 && i1 < length && m_forward[i1] != -1) {
            const int x1 = m_forward[i1];
            const int y1 = offset + x1 - i1;
            if (x1 >= n - x2) {
              splitX = x1;
              splitY = y1;
              return;
            }
          }
        }
      }
    }
    // Too costly (or nothing in common): split in the middle. The region is larger than
    // two lines here or has nothing in common, so both halves are smaller than it.
    splitX = n / 2;
    splitY = m / 2;
    if (splitX == 0 && splitY == 0) splitX = n;  // one line each: all of a, then all of b
  }

  const Lines& m_a;
  const Lines& m_b;
  std::vector<bool> m_removed;
  std::vector<bool> m_added;
  std::vector<int> m_forward;
  std::vector<int> m_backward;
};

DiffLine MakeLine(char kind, std::string_view line) {
  const bool newline = !line.empty() && line.back() == '\n';
  if (newline) line.remove_suffix(1);
  return {kind, line, newline};
}

}  // namespace

std::vector<DiffHunk> DiffLines(std::string_view before, std::string_view after, std::size_t context) {
  const Lines a(before);
  const Lines b(after);
  CMyers myers(a, b);
  myers.Run();
  const std::vector<bool>& removed = myers.Removed();
  const std::vector<bool>& added = myers.Added();

  // The edit script as one walk, one byte an op: removals before additions in a change.
  std::vector<char> ops;
  ops.reserve(a.text.size() + b.text.size());
  for (std::size_t i = 0, j = 0; i < a.text.size() || j < b.text.size();) {
    if (i < a.text.size() && removed[i]) {
      ops.push_back('-');
      ++i;
    } else if (j < b.text.size() && added[j]) {
      ops.push_back('+');
      ++j;
    } else {
      ops.push_back(' ');
      ++i;
      ++j;
    }
  }

  std::vector<DiffHunk> hunks;
  std::size_t k = 0;
  std::size_t ik = 0;  // old and new lines before op k
  std::size_t jk = 0;
  while (k < ops.size()) {
    while (k < ops.size() && ops[k] == ' ') ++k, ++ik, ++jk;
    if (k == ops.size()) break;
    // A hunk: context before (the ops there are equal lines, after the last hunk), then
    // changes joined while the equal lines between them are no more than two contexts.
    const std::size_t back = std::min(context, k);
    std::size_t last = k;  // one past the last change
    for (std::size_t scan = k; scan < ops.size();) {
      if (ops[scan] != ' ') {
        last = ++scan;
        continue;
      }
      std::size_t run = scan;
      while (run < ops.size() && ops[run] == ' ') ++run;
      if (run == ops.size() || run - scan > 2 * context) break;
      scan = run;
    }
    std::size_t stop = last;
    while (stop < ops.size() && stop - last < context && ops[stop] == ' ') ++stop;
    DiffHunk hunk;
    std::size_t i = ik - back;
    std::size_t j = jk - back;
    const std::size_t firstI = i;
    const std::size_t firstJ = j;
    for (std::size_t o = k - back; o < stop; ++o) {
      if (ops[o] == '-') {
        hunk.lines.push_back(MakeLine('-', a.text[i++]));
        ++hunk.oldCount;
      } else if (ops[o] == '+') {
        hunk.lines.push_back(MakeLine('+', b.text[j++]));
        ++hunk.newCount;
      } else {
        hunk.lines.push_back(MakeLine(' ', a.text[i++]));
        ++j;
        ++hunk.oldCount;
        ++hunk.newCount;
      }
    }
    hunk.oldStart = firstI + (hunk.oldCount > 0 ? 1 : 0);
    hunk.newStart = firstJ + (hunk.newCount > 0 ? 1 : 0);
    hunks.push_back(std::move(hunk));
    k = stop;
    ik = i;
    jk = j;
  }
  return hunks;
}

std::string HunkHeader(const DiffHunk& hunk) {
  // Built by appends only: g++ 12 at -O3 takes "literal" + string for an overlapping copy
  // (a -Wrestrict false positive).
  const auto appendRange = [](std::string& text, std::size_t start, std::size_t count) {
    text += std::to_string(start);
    if (count != 1) {
      text += ',';
      text += std::to_string(count);
    }
  };
  std::string header = "@@ -";
  appendRange(header, hunk.oldStart, hunk.oldCount);
  header += " +";
  appendRange(header, hunk.newStart, hunk.newCount);
  header += " @@";
  return header;
}

}  // namespace tarnel
