#include "cli/terminal_host.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <utility>

#include "cli/cli_text.h"
#include "platform/file_system.h"

namespace tarnel {
namespace {

// About 20 redraws a second at the most.
constexpr auto kRedrawInterval = std::chrono::milliseconds(50);
// Used when the terminal does not tell its width.
constexpr std::size_t kDefaultColumns = 80;

// The code point of the UTF-8 character at text[at] and its length; length 0 when the
// bytes there are not one well-formed character.
std::size_t DecodeUtf8(const std::string& text, std::size_t at, char32_t& code) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = b(at);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                      : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((b(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b(at + i) & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Terminal columns of one character: two for the East Asian wide and full-width ranges.
std::size_t CharWidth(char32_t c) {
  if (c < 0x20 || c == 0x7F) return 1;  // shown as "?"
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                    (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                    (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                    (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

// One displayable piece of a path: its bytes for the terminal and its width.
struct Glyph {
  std::string bytes;
  std::size_t width;
};

// A path as glyphs: UTF-8 characters as they are; control characters and bytes that are
// not UTF-8 (a Shift_JIS name) as "?", so the terminal is never sent stray bytes.
std::vector<Glyph> Glyphs(const std::string& path) {
  std::vector<Glyph> glyphs;
  for (std::size_t at = 0; at < path.size();) {
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(path, at, code);
    if (length == 0 || code < 0x20 || code == 0x7F) {
      glyphs.push_back({"?", 1});
      at += length == 0 ? 1 : length;
    } else {
      glyphs.push_back({path.substr(at, length), CharWidth(code)});
      at += length;
    }
  }
  return glyphs;
}

// The path cut to columns: its head and its tail with "…" between them.
std::string ElideMiddle(const std::string& path, std::size_t columns) {
  const std::vector<Glyph> glyphs = Glyphs(path);
  std::size_t total = 0;
  for (const Glyph& g : glyphs) total += g.width;
  std::string whole;
  if (total <= columns) {
    for (const Glyph& g : glyphs) whole += g.bytes;
    return whole;
  }
  if (columns == 0) return {};
  const std::size_t room = columns - 1;  // "…" takes one column
  const std::size_t headRoom = room / 2;
  std::size_t tailRoom = room - headRoom;
  std::string head;
  std::size_t used = 0;
  std::size_t i = 0;
  for (; i < glyphs.size() && used + glyphs[i].width <= headRoom; ++i) {
    head += glyphs[i].bytes;
    used += glyphs[i].width;
  }
  tailRoom += headRoom - used;  // a wide character that did not fit leaves its column to the tail
  std::size_t j = glyphs.size();
  std::size_t tailUsed = 0;
  while (j > i && tailUsed + glyphs[j - 1].width <= tailRoom) {
    --j;
    tailUsed += glyphs[j].width;
  }
  std::string tail;
  for (std::size_t k = j; k < glyphs.size(); ++k) tail += glyphs[k].bytes;
  return head + "\u2026" + tail;
}

std::string HumanBytes(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return Format("%llu B", static_cast<unsigned long long>(bytes));
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  return Format("%.1f %s", value, kUnits[unit]);
}

std::size_t TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

}  // namespace

std::size_t DisplayWidth(const std::string& text) {
  std::size_t width = 0;
  for (const Glyph& g : Glyphs(text)) width += g.width;
  return width;
}

std::string ProgressLine(std::uint64_t filesDone, std::uint64_t filesFound, bool countDone,
                         std::uint64_t bytesDone, const std::string& path, std::size_t columns) {
  const auto done = static_cast<unsigned long>(filesDone);
  std::string counts;
  if (countDone) {
    // Files can appear while the run goes on; never show more done than found.
    const auto found = static_cast<unsigned long>(filesFound < filesDone ? filesDone : filesFound);
    counts = Format(TrN("%lu of %lu file", "%lu of %lu files", found), done, found);
  } else {
    counts = Format(TrN("%lu file", "%lu files", done), done);
  }
  std::string line = counts + "  " + HumanBytes(bytesDone);
  const std::size_t used = DisplayWidth(line) + 2;
  // One column is kept free: writing the last one makes some terminals wrap.
  if (!path.empty() && used + 1 < columns) line += "  " + ElideMiddle(path, columns - used - 1);
  return line;
}

CTerminalHost::CTerminalHost(RunOptions options, std::vector<std::string> targets, Streams streams,
                             bool quiet, const CRunReport& report)
    : m_options(options),
      m_targets(std::move(targets)),
      m_streams(streams),
      m_bQuiet(quiet),
      m_report(report),
      m_diff(streams.out, streams.color) {
  if (m_bQuiet) m_streams.progress = false;
}

CTerminalHost::~CTerminalHost() { StopCounting(); }

void CTerminalHost::ShowPathAs(const std::string& path, const std::string& shown) {
  m_strHiddenPath = path;
  m_strShownPath = shown;
}

std::string CTerminalHost::Shown(const std::string& path) const {
  return QuotedName(!m_strHiddenPath.empty() && path == m_strHiddenPath ? m_strShownPath : path);
}

void CTerminalHost::StartCounting() {
  if (!m_streams.progress) return;
  // Without a thread the line shows files done without a total.
  m_counter.Start(m_targets, m_options.bSubfolders,
                  CEntryFilter(m_options.excludes, m_options.includes, m_options.bEnterVcs));
}

void CTerminalHost::StopCounting() { m_counter.Stop(); }

void CTerminalHost::SelectTarget(int index) {
  m_nSelection = index;
  m_strCurrent = Shown(GetTargetText(index));
}

std::string CTerminalHost::GetTargetText(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_targets.size()) return {};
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
  // The worker shows a path relative to its target, and clears it after each entry: the
  // line keeps the last path until the next one, or shows the target itself.
  const std::string& target = GetTargetText(m_nSelection);
  if (!text.empty()) {
    m_strCurrent = Shown(target + text);
  } else if (m_strCurrent.empty()) {
    m_strCurrent = Shown(target);
  }
  DrawProgress(false);
}

void CTerminalHost::DrawProgress(bool force) {
  if (!m_streams.progress) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - m_lastDraw < kRedrawInterval) return;
  m_lastDraw = now;
  const std::uint64_t inFile = m_nPos > m_nLower ? static_cast<std::uint64_t>(m_nPos - m_nLower) : 0;
  const std::string line =
      ProgressLine(m_report.Tally().FilesLookedAt(), m_counter.Found(), m_counter.Done(), m_nBytesDone + inFile,
                   m_strCurrent,
                   TerminalColumns(m_streams.err));
  std::fprintf(m_streams.err, "\r\033[K%s", line.c_str());
  std::fflush(m_streams.err);
  m_bLineShown = true;
}

void CTerminalHost::ClearProgressLine() {
  if (!m_bLineShown) return;
  std::fputs("\r\033[K", m_streams.err);
  std::fflush(m_streams.err);
  m_bLineShown = false;
}

void CTerminalHost::OnRunEnded() {
  StopCounting();
  ClearProgressLine();
  if (m_streams.diff) m_diff.Flush();
}

void CTerminalHost::FileDone(const std::string& path) {
  m_nPos = m_nLower;
  // Its size on disk: the worker's progress range is not always the file's bytes (it is
  // 0 to 100 between entries). One stat per file, and only for the progress line.
  if (!m_streams.progress) return;
  struct stat st{};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) m_nBytesDone += static_cast<std::uint64_t>(st.st_size);
}

void CTerminalHost::OnContentsPreview(const std::string& path, std::string_view before, std::string_view after) {
  if (!m_streams.diff) return;
  ClearProgressLine();
  try {
    m_diff.PrintContents(path, before, after);
    m_strPreviewed = path;
  } catch (const std::bad_alloc&) {
    // The file is still counted; its lines are not shown, and the run goes on.
    ErrorLine(m_streams.err, Format(Tr("%s: changes too large to show (%s)"), Shown(path).c_str(), std::strerror(ENOMEM)));
    m_strPreviewed = path;
    m_bPreviewMissing = true;
  }
}

void CTerminalHost::OnEntry(const ReportEntry& entry) {
  switch (entry.kind) {
    case ReportEntry::Kind::Rewritten:
    case ReportEntry::Kind::Untouched:
      return OnFileRewritten(entry.path, entry.kind == ReportEntry::Kind::Rewritten, entry.count);
    case ReportEntry::Kind::Renamed: return OnEntryRenamed(entry.path, entry.newPath);
    case ReportEntry::Kind::Skipped: return OnEntrySkipped(entry);
    case ReportEntry::Kind::PartSkipped: return OnPartSkipped(entry.path, entry.part, entry.reason);
    case ReportEntry::Kind::Substituted: return OnCharactersSubstituted(entry.path, entry.count);
  }
}

void CTerminalHost::OnFileRewritten(const std::string& path, bool changed, std::size_t replacements) {
  FileDone(path);
  if (!changed) return;
  if (m_streams.diff) {
    // A change without a text preview: a shortcut, whose fields change inside the link.
    if (m_strPreviewed != path) {
      ClearProgressLine();
      m_diff.PrintBinary(path);
    }
    m_strPreviewed.clear();
  } else if (m_options.bDryRun) {
    ClearProgressLine();
    // Standard output is for programs: always English.
    std::fprintf(m_streams.out, "%s: %zu %s\n", Shown(path).c_str(), replacements,
                 replacements == 1 ? "replacement" : "replacements");
  }
}

void CTerminalHost::OnEntryRenamed(const std::string& from, const std::string& to) {
  if (m_streams.diff) {
    ClearProgressLine();
    m_diff.PrintRename(from, to);
  } else if (m_options.bDryRun) {
    ClearProgressLine();
    std::fprintf(m_streams.out, "%s -> %s\n", Shown(from).c_str(), Shown(to).c_str());
  }
}

void CTerminalHost::OnEntrySkipped(const ReportEntry& entry) {
  const std::string& path = entry.path;
  const SkipReason reason = entry.reason;
  const int error = entry.error;
  switch (reason) {
    case SkipReason::CannotRead:
      // A folder that cannot be listed, or a target that cannot be reached, is no file done.
      if (!entry.folder) FileDone(path);
      break;
    case SkipReason::CannotWrite:
    case SkipReason::AttributesNotKept:
    case SkipReason::ChangedDuringRun:
    case SkipReason::OriginalNotKept:
    case SkipReason::Binary:
    case SkipReason::NotRegularFile:
    case SkipReason::NotSupported:
    case SkipReason::NotAShortcut:
      FileDone(path);
      break;
    case SkipReason::Excluded:
      if (!m_streams.verbose) return;  // counted in the summary; listed only when asked for
      break;
    default:
      break;
  }
  const bool failure = IsFailure(reason);
  if (m_bQuiet && !failure) return;
  ClearProgressLine();
  if (path.empty()) {
    // Not about one entry (the closing sync).
    ErrorLine(m_streams.err, Format("%s (%s)", Tr(SkipReasonText(reason)), std::strerror(error != 0 ? error : EIO)));
    return;
  }
  std::string text = Shown(path) + ": " + Tr(SkipReasonText(reason));
  if (error != 0) text += Format(" (%s)", std::strerror(error));
  ErrorLine(m_streams.err, text);
}

void CTerminalHost::OnCharactersSubstituted(const std::string& path, std::size_t count) {
  // Told even when quiet: the file has lost these characters (or would lose them).
  ClearProgressLine();
  const auto n = static_cast<unsigned long>(count);
  ErrorLine(m_streams.err,
            Shown(path) + ": " +
                Format(m_options.bDryRun
                           ? TrN("%lu character without a counterpart in the target encoding would be written as \u30FB",
                                 "%lu characters without a counterpart in the target encoding would be written as \u30FB", n)
                           : TrN("%lu character without a counterpart in the target encoding written as \u30FB",
                                 "%lu characters without a counterpart in the target encoding written as \u30FB", n),
                       n));
}

void CTerminalHost::OnPartSkipped(const std::string& path, const std::string& part, SkipReason reason) {
  // The entry itself is reported as rewritten (or not) afterwards.
  ClearProgressLine();
  ErrorLine(m_streams.err, Shown(path) + ": " + part + " " + Tr(SkipReasonText(reason)));
}

std::string CTerminalHost::Summary() const {
  const RunTally t = m_report.Tally();
  const bool dry = m_options.bDryRun;
  const auto n = [](std::size_t v) { return static_cast<unsigned long>(v); };
  std::string text;
  // With --no-contents no file is looked at; with --no-names no name is.
  if (m_options.bContents) {
    text = Format(TrN("%lu file looked at", "%lu files looked at", n(t.FilesLookedAt())), n(t.FilesLookedAt()));
    text += ": ";
    text += Format(dry ? TrN("%lu would change", "%lu would change", n(t.filesChanged))
                       : TrN("%lu changed", "%lu changed", n(t.filesChanged)),
                   n(t.filesChanged));
    // An undo's changed files got their originals back: there were no replacements to count.
    if (!m_report.IsUndo()) {
      text += " (" + Format(TrN("%lu replacement", "%lu replacements", n(t.replacements)), n(t.replacements)) + ")";
    }
    text += ", " + Format(TrN("%lu unchanged", "%lu unchanged", n(t.filesUnchanged)), n(t.filesUnchanged));
    text += ", " + Format(TrN("%lu skipped", "%lu skipped", n(t.filesSkipped)), n(t.filesSkipped));
    text += ", " + Format(TrN("%lu failed", "%lu failed", n(t.filesFailed)), n(t.filesFailed));
  }
  if (m_options.bNames) {
    if (!text.empty()) text += "; ";
    text += Format(dry ? TrN("%lu name would change", "%lu names would change", n(t.namesChanged))
                       : TrN("%lu name changed", "%lu names changed", n(t.namesChanged)),
                   n(t.namesChanged));
    if (t.namesFailed > 0) {
      text += ", " + Format(TrN("%lu name could not be changed", "%lu names could not be changed",
                                n(t.namesFailed)),
                            n(t.namesFailed));
    }
  }
  const std::string tail = Tail();
  text += text.empty() && tail.size() > 2 ? tail.substr(2) : tail;
  // Nothing was asked for at all (--no-contents --no-names): say that much.
  if (text.empty()) text = Tr("nothing to do: contents and names are both off");
  if (m_report.GetEnd() != CRunReport::End::Stopped) return text;
  // How far it got: the target in hand and the last entry done; nothing after it was begun.
  std::string where = Format(Tr("stopped in target %lu of %lu"), n(static_cast<std::size_t>(m_nSelection + 1)),
                             n(m_targets.size()));
  const std::string last = m_report.LastPath();
  if (!last.empty()) where += Format(Tr(", after %s"), Shown(last).c_str());
  return where + ": " + text;
}

// The parts of the summary that are there only when they happened.
std::string CTerminalHost::Tail() const {
  const RunTally t = m_report.Tally();
  const auto n = [](std::size_t v) { return static_cast<unsigned long>(v); };
  std::string text;
  if (t.foldersFailed > 0) {
    text += "; " + Format(TrN("%lu folder or target could not be read",
                              "%lu folders or targets could not be read", n(t.foldersFailed)),
                          n(t.foldersFailed));
  }
  if (t.partsFailed > 0) {
    text += "; " + Format(TrN("%lu shortcut field kept as it was", "%lu shortcut fields kept as they were",
                              n(t.partsFailed)),
                          n(t.partsFailed));
  }
  if (t.leftAloneByEncoding > 0) {
    text += "; " + Format(TrN("%lu contents or name in another encoding left alone",
                              "%lu contents or names in another encoding left alone", n(t.leftAloneByEncoding)),
                          n(t.leftAloneByEncoding));
  }
  if (t.excluded > 0) {
    text += "; " + Format(TrN("%lu excluded", "%lu excluded", n(t.excluded)), n(t.excluded));
  }
  if (t.notEntered > 0) {
    text += "; " + Format(TrN("%lu folder not entered", "%lu folders not entered", n(t.notEntered)),
                          n(t.notEntered));
  }
  if (t.linksSkipped > 0) {
    text += "; " + Format(TrN("%lu symbolic link left alone", "%lu symbolic links left alone",
                              n(t.linksSkipped)),
                          n(t.linksSkipped));
  }
  return text;
}

}  // namespace tarnel
