// Splitting and joining paths by the rules of the Windows run-time library, on byte strings
// that may hold Shift_JIS: a trail byte is never taken for a separator or a dot.
#include <array>
#include <string_view>
#include <utility>

#include "fileutil/path_utils.h"
#include "text/sjis.h"

namespace tarnel {
namespace {

inline unsigned Byte(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Bytes of the character at s[i]: two for a lead byte followed by a trail byte.
std::size_t CharLength(std::string_view s, std::size_t i) {
  if (i + 1 < s.size() && IsSjisLead(Byte(s, i)) && IsSjisTrail(Byte(s, i + 1))) return 2;
  return 1;
}

// Offset of the first separator character at or after from; the size when there is none.
std::size_t FindSeparator(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); i += CharLength(s, i)) {
    if (IsSeparator(s[i])) return i;
  }
  return s.size();
}

// The path with "\" turned into "/" and A-Z into a-z, single-byte characters only, so that
// byte positions stay those of the path.
std::string FoldedForHead(std::string_view p) {
  std::string folded(p);
  for (std::size_t i = 0; i < folded.size();) {
    const std::size_t n = CharLength(p, i);
    if (n == 1) {
      char& c = folded[i];
      if (c == '\\') c = '/';
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    i += n;
  }
  return folded;
}

struct RuntimeParts {
  std::string drive, folder, base, ext;
};

// The run-time library's splitter. Its parts are not cut at 255 bytes as the Windows
// library cuts them: a Linux path may be up to 4095 bytes long, and a cut folder would name
// another folder.
RuntimeParts RuntimeSplit(std::string_view p) {
  RuntimeParts parts;
  std::size_t start = 0;
  if (p.size() >= 2 && p[1] == ':') {
    parts.drive = p.substr(0, 2);
    start = 2;
  }
  std::size_t folderEnd = start;
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = start; i < p.size();) {
    const std::size_t n = CharLength(p, i);
    if (n == 1 && IsSeparator(p[i])) {
      folderEnd = i + 1;
      dot = std::string_view::npos;
    } else if (n == 1 && p[i] == '.') {
      dot = i;
    }
    i += n;
  }
  const std::size_t baseEnd = dot == std::string_view::npos ? p.size() : dot;
  parts.folder = p.substr(start, folderEnd - start);
  parts.base = p.substr(folderEnd, baseEnd - folderEnd);
  parts.ext = p.substr(baseEnd);
  return parts;
}

// True when one of the URL schemes, with its ":", ends where "//" starts at k.
bool IsUrlScheme(std::string_view folded, std::size_t k) {
  static constexpr std::array<std::string_view, 7> kSchemes = {
      "ftp://", "http://", "file://", "wais://", "gopher://", "telnet://", "mailto://"};
  for (std::string_view scheme : kSchemes) {
    if (scheme.size() == k + 2 && folded.substr(0, scheme.size()) == scheme) return true;
  }
  return false;
}

}  // namespace

std::string GetPathHead(const std::string& path, int count) {
  std::string_view p = path;
  std::string head(p.substr(0, 2));
  if (p.size() <= 2) return head;
  std::size_t end = FindSeparator(p, 2);
  head.append(p.substr(2, end - 2));
  if (count == 2 && end < p.size()) {
    const std::size_t next = FindSeparator(p, end + 1);
    head.append(p.substr(end, next - end));
  }
  return head;
}

void SplitPathTail(const std::string& tail, std::string& folder, std::string& base, std::string& ext) {
  RuntimeParts parts = RuntimeSplit(tail);
  folder = parts.drive + parts.folder;
  base = std::move(parts.base);
  ext = std::move(parts.ext);
}

void SplitPath(const std::string& path, std::string& head, std::string& folder, std::string& base,
               std::string& ext) {
  head.clear();
  folder.clear();
  base.clear();
  ext.clear();
  const std::string folded = FoldedForHead(path);
  const std::size_t k = folded.find("//");
  if (k == 0) {
    head = GetPathHead(path, 2);
    SplitPathTail(path.substr(head.size()), folder, base, ext);
    return;
  }
  if (k == 4 || k == 5 || k == 7) {
    // "//" where a URL scheme would end: a URL, or a form nothing can be made of.
    if (!IsUrlScheme(folded, k)) return;
    head = path.substr(0, k) + GetPathHead(path.substr(k), 1);
    SplitPathTail(path.substr(head.size()), folder, base, ext);
    return;
  }
  RuntimeParts parts = RuntimeSplit(path);
  head = std::move(parts.drive);
  folder = std::move(parts.folder);
  base = std::move(parts.base);
  ext = std::move(parts.ext);
}

PathParts SplitPathToBuffers(const std::string& path) {
  PathParts parts;
  SplitPath(path, parts.head, parts.folder, parts.base, parts.ext);
  return parts;
}

std::string JoinPath(const std::string& head, const std::string& folder, const std::string& base,
                     const std::string& ext) {
  std::string out;
  const bool longHead = FoldedForHead(head).find("//") != std::string::npos;
  if (longHead) {
    out = head;
  } else if (!head.empty()) {
    // Only the drive letter is taken from a drive.
    out.append(head, 0, CharLength(head, 0));
    out += ':';
  }
  out += folder;
  if (!folder.empty()) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < folder.size(); i += CharLength(folder, i)) last = i;
    if (CharLength(folder, last) != 1 || !IsSeparator(folder[last])) out += '/';
  }
  out += base;
  if (!ext.empty()) {
    if (ext[0] != '.') out += '.';
    out += ext;
  }
  return out;
}

std::string GetParentFolder(const std::string& path) {
  PathParts parts = SplitPathToBuffers(path);
  // The root is its own parent's spelling: "/x" lies in "/", which an empty result (the
  // current folder) would not say.
  if (parts.head.empty() && parts.folder == "/") return parts.folder;
  if (!parts.folder.empty() && IsSeparator(parts.folder.back())) parts.folder.pop_back();
  return parts.head + parts.folder;
}

}  // namespace tarnel
