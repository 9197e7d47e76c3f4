// The changed lines of every file a preview would change, kept for the results view: the
// run hands each file's old and new contents over once, and only the hunks, decoded for
// display, are kept (not the whole texts), so a preview of a large tree stays small.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

struct PreviewLine {
  // ' ' context, '-' old only, '+' new only, '@' a hunk header (text holds it).
  char kind = ' ';
  std::size_t oldNumber = 0;  // 1-based; 0 where the line has none on that side
  std::size_t newNumber = 0;
  std::string text;  // UTF-8, without its line end
};

struct PreviewFile {
  bool binary = false;       // no text to show: the bytes change
  std::string encoding;      // the name of the encoding the lines were decoded from
  std::vector<PreviewLine> lines;
  bool truncated = false;    // more changed lines than are kept
};

// The lines of the hunks that turn before into after, decoded from the file's encoding.
PreviewFile MakePreviewFile(std::string_view before, std::string_view after);

// Thread-safe: the worker adds, the window reads.
class CPreviewStore {
 public:
  // Most lines kept for one file; the rest is dropped (the file is marked truncated).
  static constexpr std::size_t MAX_LINES_PER_FILE = 4000;

  void Add(const std::string& path, std::string_view before, std::string_view after);
  // False when no preview was kept for the path.
  bool Find(const std::string& path, PreviewFile& out) const;
  void Clear();

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, PreviewFile> m_files;
};

}  // namespace tarnel
