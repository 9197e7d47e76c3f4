#include "ui/preview_store.h"

#include <new>
#include <utility>

#include "engine/line_diff.h"
#include "engine/tarnel_thread.h"
#include "text/encoding_guess.h"

namespace tarnel {
namespace {

constexpr std::size_t kContextLines = 2;

std::string DisplayLine(std::string_view line, TextEncoding encoding) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A file of no one encoding (mixed lines) is shown line by line as each reads best.
  return DecodeForDisplay(line, encoding == TextEncoding::Unknown ? GuessEncoding(line) : encoding);
}

}  // namespace

PreviewFile MakePreviewFile(std::string_view before, std::string_view after) {
  PreviewFile file;
  if (LooksBinary(before) || LooksBinary(after)) {
    file.binary = true;
    return file;
  }
  // The run writes the file in its own encoding: both sides are read in that one.
  TextEncoding encoding = GuessEncoding(before);
  if (encoding == TextEncoding::Ascii) encoding = GuessEncoding(after);
  file.encoding = EncodingName(encoding);
  for (const DiffHunk& hunk : DiffLines(before, after, kContextLines)) {
    if (file.truncated) break;
    file.lines.push_back({'@', 0, 0, HunkHeader(hunk)});
    std::size_t oldNumber = hunk.oldCount == 0 ? hunk.oldStart + 1 : hunk.oldStart;
    std::size_t newNumber = hunk.newCount == 0 ? hunk.newStart + 1 : hunk.newStart;
    for (const DiffLine& line : hunk.lines) {
      if (file.lines.size() >= CPreviewStore::MAX_LINES_PER_FILE) {
        file.truncated = true;
        break;
      }
      PreviewLine shown;
      shown.kind = line.kind;
      if (line.kind != '+') shown.oldNumber = oldNumber++;
      if (line.kind != '-') shown.newNumber = newNumber++;
      shown.text = DisplayLine(line.text, encoding);
      file.lines.push_back(std::move(shown));
    }
  }
  return file;
}

void CPreviewStore::Add(const std::string& path, std::string_view before, std::string_view after) {
  PreviewFile file;
  try {
    file = MakePreviewFile(before, after);
  } catch (const std::bad_alloc&) {
    // Changes too many to hold: the file shows as cut short from its start.
    file = PreviewFile{};
    file.truncated = true;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_files[path] = std::move(file);
}

bool CPreviewStore::Find(const std::string& path, PreviewFile& out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_files.find(path);
  if (it == m_files.end()) return false;
  out = it->second;
  return true;
}

void CPreviewStore::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_files.clear();
}

}  // namespace tarnel
