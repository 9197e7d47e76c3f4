#include "engine/entry_filter.h"

#include <array>

namespace tarnel {

namespace {

std::vector<std::string_view> SplitParts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t stop = slash == std::string_view::npos ? path.size() : slash;
    if (stop > start) parts.push_back(path.substr(start, stop - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Bytes of the character at the front of text: a well-formed UTF-8 sequence, else one byte.
std::size_t CharacterLength(std::string_view text) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
  if (length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// A set "[...]" at glob[at] ("[" included) against the character c. Sets on bytes only:
// a range over multibyte characters compares the characters' bytes.
// Returns the glob position after the set, or npos when the set is not closed.
std::size_t MatchSet(std::string_view glob, std::size_t at, std::string_view c, bool& matched) {
  std::size_t i = at + 1;
  bool negate = false;
  if (i < glob.size() && (glob[i] == '!' || glob[i] == '^')) {
    negate = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  while (i < glob.size() && (glob[i] != ']' || first)) {
    first = false;
    std::string_view low;
    if (glob[i] == '\\' && i + 1 < glob.size()) ++i;
    const std::size_t lowLength = CharacterLength(glob.substr(i));
    low = glob.substr(i, lowLength);
    i += lowLength;
    std::string_view high = low;
    if (i + 1 < glob.size() && glob[i] == '-' && glob[i + 1] != ']') {
      ++i;
      if (glob[i] == '\\' && i + 1 < glob.size()) ++i;
      const std::size_t highLength = CharacterLength(glob.substr(i));
      high = glob.substr(i, highLength);
      i += highLength;
    }
    // Byte strings of UTF-8 compare in code point order.
    if (low <= c && c <= high) found = true;
  }
  if (i >= glob.size()) return std::string_view::npos;
  matched = found != negate;
  return i + 1;
}

// One part of a glob (no "/") against one part of a path.
bool MatchPart(std::string_view glob, std::string_view name) {
  std::size_t g = 0;
  std::size_t n = 0;
  // The last "*" seen and the name position it was tried at, for backtracking.
  std::size_t starGlob = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (g < glob.size()) {
      const char c = glob[g];
      if (c == '*') {
        while (g < glob.size() && glob[g] == '*') ++g;
        starGlob = g;
        starName = n;
        continue;
      }
      const std::size_t length = CharacterLength(name.substr(n));
      if (c == '?') {
        g += 1;
        n += length;
        continue;
      }
      if (c == '[') {
        bool matched = false;
        const std::size_t after = MatchSet(glob, g, name.substr(n, length), matched);
        if (after != std::string_view::npos) {
          if (matched) {
            g = after;
            n += length;
            continue;
          }
        } else if (name[n] == '[') {  // an unclosed "[" is itself
          ++g;
          ++n;
          continue;
        }
      } else {
        std::size_t literal = g;
        if (c == '\\' && g + 1 < glob.size()) literal = g + 1;
        if (glob[literal] == name[n]) {
          g = literal + 1;
          ++n;
          continue;
        }
      }
    }
    if (starGlob == std::string_view::npos) return false;
    // Let the last "*" take one more character and try again from there.
    starName += CharacterLength(name.substr(starName));
    n = starName;
    g = starGlob;
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

// Glob parts from gi on against path parts from pi on; "**" takes any number of parts.
bool MatchParts(const std::vector<std::string>& glob, std::size_t gi,
                const std::vector<std::string_view>& path, std::size_t pi) {
  while (gi < glob.size()) {
    if (glob[gi] == "**") {
      if (gi + 1 == glob.size()) return pi < path.size();  // "dir/**": something inside
      for (std::size_t skip = pi; skip <= path.size(); ++skip) {
        if (MatchParts(glob, gi + 1, path, skip)) return true;
      }
      return false;
    }
    if (pi >= path.size() || !MatchPart(glob[gi], path[pi])) return false;
    ++gi;
    ++pi;
  }
  return pi == path.size();
}

constexpr std::array<std::string_view, 6> kVcsFolderNames = {".git", ".hg", ".svn", ".bzr", "_darcs", "CVS"};

std::string_view LastPart(std::string_view relPath) {
  const std::size_t slash = relPath.rfind('/');
  return slash == std::string_view::npos ? relPath : relPath.substr(slash + 1);
}

}  // namespace

CEntryGlob::CEntryGlob(std::string_view glob) {
  if (!glob.empty() && glob.back() == '/') {
    m_bFolderOnly = true;
    while (!glob.empty() && glob.back() == '/') glob.remove_suffix(1);
  }
  m_bNameOnly = glob.find('/') == std::string_view::npos;
  for (const std::string_view part : SplitParts(glob)) m_parts.emplace_back(part);
}

bool CEntryGlob::Matches(std::string_view relPath, bool isFolder) const {
  if (m_bFolderOnly && !isFolder) return false;
  if (m_parts.empty()) return false;
  if (m_bNameOnly) {
    const std::string_view name = LastPart(relPath);
    return m_parts[0] == "**" ? !name.empty() : MatchPart(m_parts[0], name);
  }
  return MatchParts(m_parts, 0, SplitParts(relPath), 0);
}

std::string GlobError(std::string_view glob) {
  std::string_view rest = glob;
  while (!rest.empty() && (rest.back() == '/')) rest.remove_suffix(1);
  while (!rest.empty() && (rest.front() == '/')) rest.remove_prefix(1);
  if (rest.empty()) return "empty glob";
  for (std::size_t i = 0; i < glob.size(); ++i) {
    if (glob[i] == '\\') {
      if (i + 1 == glob.size()) return "\"\\\" at the end of the glob";
      ++i;
    } else if (glob[i] == '[') {
      bool unused = false;
      const std::size_t after = MatchSet(glob, i, std::string_view(), unused);
      if (after == std::string_view::npos) return "unclosed \"[\"";
      i = after - 1;
    }
  }
  return {};
}

bool IsVcsFolderName(std::string_view name) {
  for (const std::string_view vcs : kVcsFolderNames) {
    if (name == vcs) return true;
  }
  return false;
}

CEntryFilter::CEntryFilter(const std::vector<std::string>& excludes, const std::vector<std::string>& includes,
                           bool enterVcs)
    : m_bEnterVcs(enterVcs) {
  for (const std::string& glob : excludes) m_excludes.emplace_back(glob);
  for (const std::string& glob : includes) m_includes.emplace_back(glob);
}

FilterVerdict CEntryFilter::Check(std::string_view relPath, bool isFolder) const {
  const std::string_view name = LastPart(relPath);
  // The .git of a worktree or submodule is a file naming the real one: just as fragile.
  if (!m_bEnterVcs && IsVcsFolderName(name) && (isFolder || name == ".git")) return FilterVerdict::VcsFolder;
  for (const CEntryGlob& glob : m_excludes) {
    if (glob.Matches(relPath, isFolder)) return FilterVerdict::Excluded;
  }
  if (!isFolder && !m_includes.empty()) {
    for (const CEntryGlob& glob : m_includes) {
      if (glob.Matches(relPath, false)) return FilterVerdict::Take;
    }
    return FilterVerdict::NotIncluded;
  }
  return FilterVerdict::Take;
}

bool CEntryFilter::FolderNameIncluded(std::string_view relPath) const {
  if (m_includes.empty()) return true;
  for (const CEntryGlob& glob : m_includes) {
    if (glob.Matches(relPath, true)) return true;
  }
  return false;
}

}  // namespace tarnel
