#include "cli/terminal_host.h"

#include <cstring>
#include <utility>

namespace tarnel {
namespace {

// About 20 redraws a second at the most.
constexpr auto kRedrawInterval = std::chrono::milliseconds(50);
// The progress line is cut to this many bytes so that it stays on one line of a terminal.
constexpr std::size_t kMaxPathShown = 60;

std::string ShortenForLine(const std::string& path) {
  if (path.size() <= kMaxPathShown) return path;
  // Cut at the front: the end of a path says most. Skip UTF-8 continuation bytes so the
  // cut never splits a character of a UTF-8 name.
  std::size_t from = path.size() - (kMaxPathShown - 3);
  while (from < path.size() && (static_cast<unsigned char>(path[from]) & 0xC0) == 0x80) ++from;
  return "..." + path.substr(from);
}

}  // namespace

bool IsFailure(SkipReason reason) {
  switch (reason) {
    case SkipReason::CannotRead:
    case SkipReason::CannotWrite:
    case SkipReason::CannotRename:
    case SkipReason::NameUnusable:
    case SkipReason::NameNotRepresentable:
    case SkipReason::FieldNotExact:
      return true;
    default:
      return false;
  }
}

CTerminalHost::CTerminalHost(RunOptions options, std::vector<std::string> targets, Streams streams,
                             bool quiet)
    : m_options(options),
      m_targets(std::move(targets)),
      m_streams(streams),
      m_bQuiet(quiet),
      m_diff(streams.out, streams.color) {
  if (m_bQuiet) m_streams.progress = false;
}

void CTerminalHost::SelectTarget(int index) { m_nSelection = index; }

std::string CTerminalHost::GetTargetText(int index) {
  if (index < 0 || index >= GetTargetCount()) return {};
  return m_targets[static_cast<std::size_t>(index)];
}

void CTerminalHost::SetProgressRange(std::int64_t lower, std::int64_t upper) {
  m_nLower = lower;
  m_nUpper = upper;
}

void CTerminalHost::SetProgressPos(std::int64_t pos) {
  m_nPos = pos;
  DrawProgress(false);
}

void CTerminalHost::SetProgressText(const std::string& text) {
  // The worker shows a path relative to its target; the line shows the whole path.
  const std::string& target = GetTargetText(m_nSelection);
  m_strCurrent = text.empty() ? target : target + text;
  DrawProgress(false);
}

void CTerminalHost::DrawProgress(bool force) {
  if (!m_streams.progress) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - m_lastDraw < kRedrawInterval) return;
  m_lastDraw = now;
  int percent = 0;
  if (m_nUpper > m_nLower) {
    percent = static_cast<int>((m_nPos - m_nLower) * 100 / (m_nUpper - m_nLower));
  }
  std::fprintf(m_streams.err, "\r\033[K%3d%% %s", percent, ShortenForLine(m_strCurrent).c_str());
  std::fflush(m_streams.err);
  m_bLineShown = true;
}

void CTerminalHost::ClearProgressLine() {
  if (!m_bLineShown) return;
  std::fputs("\r\033[K", m_streams.err);
  std::fflush(m_streams.err);
  m_bLineShown = false;
}

void CTerminalHost::ClearRun() { ClearProgressLine(); }

void CTerminalHost::OnContentsPreview(const std::string& path, std::string_view before, std::string_view after) {
  if (!m_streams.diff) return;
  ClearProgressLine();
  m_diff.PrintContents(path, before, after);
  m_strPreviewed = path;
}

void CTerminalHost::OnFileRewritten(const std::string& path, bool changed, std::size_t replacements) {
  ++m_tally.filesRewritten;
  m_strLastEntry = path;
  if (!changed) return;
  ++m_tally.filesChanged;
  if (m_streams.diff) {
    // A change without a text preview: a shortcut, whose fields change inside the link.
    if (m_strPreviewed != path) {
      ClearProgressLine();
      m_diff.PrintBinary(path);
    }
    m_strPreviewed.clear();
  } else if (m_options.bDryRun) {
    ClearProgressLine();
    std::fprintf(m_streams.out, "%s: %zu replacements\n", path.c_str(), replacements);
  }
}

void CTerminalHost::OnEntryRenamed(const std::string& from, const std::string& to) {
  ++m_tally.entriesRenamed;
  m_strLastEntry = from;
  if (m_streams.diff) {
    ClearProgressLine();
    m_diff.PrintRename(from, to);
  } else if (m_options.bDryRun) {
    ClearProgressLine();
    std::fprintf(m_streams.out, "%s -> %s\n", from.c_str(), to.c_str());
  }
}

void CTerminalHost::OnEntrySkipped(const std::string& path, SkipReason reason, int error) {
  ++m_tally.entriesSkipped;
  m_strLastEntry = path;
  const bool failure = IsFailure(reason);
  if (failure) ++m_tally.failures;
  if (reason == SkipReason::Excluded) {
    // Counted in the summary; listed only when asked for.
    ++m_tally.excluded;
    if (!m_streams.verbose) return;
  }
  if (m_bQuiet && !failure) return;
  ClearProgressLine();
  if (error != 0) {
    std::fprintf(m_streams.err, "tarnel-cli: %s: %s (%s)\n", path.c_str(), SkipReasonText(reason),
                 std::strerror(error));
  } else {
    std::fprintf(m_streams.err, "tarnel-cli: %s: %s\n", path.c_str(), SkipReasonText(reason));
  }
}

void CTerminalHost::OnCharactersSubstituted(const std::string& path, std::size_t count) {
  ++m_tally.filesWithSubstitutes;
  // Told even when quiet: the file has lost these characters (or would lose them).
  ClearProgressLine();
  std::fprintf(m_streams.err, "tarnel-cli: %s: %zu %s without a counterpart in the target encoding %s as \u30FB\n",
               path.c_str(), count, count == 1 ? "character" : "characters",
               m_options.bDryRun ? "would be written" : "written");
}

void CTerminalHost::OnPartSkipped(const std::string& path, const char* part, SkipReason reason) {
  // The entry itself is reported as rewritten (or not) afterwards; this counts the part.
  ++m_tally.failures;
  ClearProgressLine();
  std::fprintf(m_streams.err, "tarnel-cli: %s: %s %s\n", path.c_str(), part, SkipReasonText(reason));
}

std::string CTerminalHost::Summary() const {
  const char* verb = m_options.bDryRun ? "would be " : "";
  char line[256];
  std::snprintf(line, sizeof line,
                "%zu files processed, %zu %schanged, %zu entries %srenamed, %zu skipped",
                m_tally.filesRewritten, m_tally.filesChanged, verb, m_tally.entriesRenamed, verb,
                m_tally.entriesSkipped);
  std::string summary = line;
  if (m_tally.excluded > 0) summary += " (" + std::to_string(m_tally.excluded) + " excluded)";
  if (!m_bStopped) return summary;
  // How far it got: the target in hand and the last entry done; nothing after it was begun.
  std::string where = "stopped in target " + std::to_string(m_nSelection + 1) + " of " +
                      std::to_string(m_targets.size());
  if (!m_strLastEntry.empty()) where += ", after " + m_strLastEntry;
  return where + ": " + summary;
}

}  // namespace tarnel
