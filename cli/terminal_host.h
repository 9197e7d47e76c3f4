// The run host of tarnel-cli: a progress line on standard error while it is a terminal,
// each entry of the run's report as it comes (the dry run's lines and diffs on standard
// output, skipped entries on standard error), and the summary read from the report.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/diff_printer.h"
#include "engine/file_counter.h"
#include "engine/run_host.h"
#include "engine/run_report.h"

namespace tarnel {

class CTerminalHost : public CRunHost {
 public:
  struct Streams {
    std::FILE* out = stdout;  // the dry run's report
    std::FILE* err = stderr;  // progress, skipped entries, summary
    bool progress = false;    // draw the progress line (standard error is a terminal)
    bool verbose = false;     // also list the files an exclude or include leaves out
    // Print each change as a unified diff on out instead of the dry run's lines.
    bool diff = false;
    bool color = false;       // colour the diff
  };

  // options and targets are the run's; the report is the one the run fills.
  CTerminalHost(RunOptions options, std::vector<std::string> targets, Streams streams, bool quiet,
                const CRunReport& report);
  ~CTerminalHost() override;
  CTerminalHost(const CTerminalHost&) = delete;
  CTerminalHost& operator=(const CTerminalHost&) = delete;

  // Reports name this path as shown instead (the temporary file behind "-").
  void ShowPathAs(const std::string& path, const std::string& shown);
  // Counts the files below the targets on a thread of its own, for "N of M files" (only
  // while a progress line is drawn). The run does not wait for it.
  void StartCounting();

  void SelectTarget(int index) override;
  void SetProgressRange(std::int64_t lower, std::int64_t upper) override;
  void SetProgressPos(std::int64_t pos) override;
  void SetProgressText(const std::string& text) override;

  void OnEntry(const ReportEntry& entry) override;
  void OnContentsPreview(const std::string& path, std::string_view before, std::string_view after) override;
  // Whether --diff left out the changes of a file (too large to show): the run then fails
  // as one whose output did not arrive whole.
  bool PreviewMissing() const { return m_bPreviewMissing; }
  void OnRunEnded() override;

  // Turns the diff off (a conversion run, whose passes are not previewed): the dry run's
  // lines are printed instead.
  void NoDiff() { m_streams.diff = false; }

  // The summary line, as printed at the end (without -q); a stopped run says how far it got.
  std::string Summary() const;

 private:
  std::string GetTargetText(int index) const;
  void OnFileRewritten(const std::string& path, bool changed, std::size_t replacements);
  void OnEntryRenamed(const std::string& from, const std::string& to);
  void OnEntrySkipped(const ReportEntry& entry);
  void OnPartSkipped(const std::string& path, const std::string& part, SkipReason reason);
  void OnCharactersSubstituted(const std::string& path, std::size_t count);
  void DrawProgress(bool force);
  void ClearProgressLine();
  void StopCounting();
  void FileDone(const std::string& path);
  // The path as a line of output names it: quoted where it must be (QuotedName), and the
  // temporary file that stands for standard input named as "-".
  std::string Shown(const std::string& path) const;
  std::string Tail() const;

  RunOptions m_options;
  std::vector<std::string> m_targets;
  Streams m_streams;
  bool m_bQuiet;
  const CRunReport& m_report;
  int m_nSelection = 0;
  CDiffPrinter m_diff;
  std::string m_strPreviewed;  // the last file whose diff was printed
  bool m_bPreviewMissing = false;  // a file's changes could not be shown
  std::string m_strHiddenPath;
  std::string m_strShownPath;

  // The progress line: the path in hand, how far its file has got, the bytes of the files
  // done, and the count of files the counting thread has found so far.
  std::string m_strCurrent;
  std::int64_t m_nLower = 0;
  std::int64_t m_nUpper = 0;
  std::int64_t m_nPos = 0;
  std::uint64_t m_nBytesDone = 0;
  std::chrono::steady_clock::time_point m_lastDraw{};
  bool m_bLineShown = false;
  CFileCounter m_counter;
};

// The progress line's text for a terminal columns wide: counts first, then as much of the
// path as fits, elided in the middle. Names that are not UTF-8 show "?" for their bytes.
std::string ProgressLine(std::uint64_t filesDone, std::uint64_t filesFound, bool countDone,
                         std::uint64_t bytesDone, const std::string& path, std::size_t columns);

// The columns a UTF-8 text takes in a terminal (East Asian wide characters take two).
std::size_t DisplayWidth(const std::string& text);

}  // namespace tarnel
