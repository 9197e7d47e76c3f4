// The run host of tarnel-cli: the command line's targets and options, a progress line on
// standard error while it is a terminal, the dry run's report on standard output, and a
// tally of what happened for the summary and the exit status.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cli/diff_printer.h"
#include "engine/run_host.h"

namespace tarnel {

struct RunTally {
  std::size_t filesRewritten = 0;  // files whose contents were handled
  std::size_t filesChanged = 0;    // of those, files whose bytes changed
  std::size_t entriesRenamed = 0;
  std::size_t entriesSkipped = 0;
  std::size_t failures = 0;        // entries that could not be read, written or renamed
  std::size_t excluded = 0;        // files an exclude or include left out (in skipped too)
  std::size_t filesWithSubstitutes = 0;  // files where a conversion wrote ・ for characters
};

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

  CTerminalHost(RunOptions options, std::vector<std::string> targets, Streams streams, bool quiet);

  RunOptions GetRunOptions() override { return m_options; }
  int GetTargetCount() override { return static_cast<int>(m_targets.size()); }
  int GetTargetSelection() override { return m_nSelection; }
  void SelectTarget(int index) override;
  std::string GetTargetText(int index) override;

  void SetProgressRange(std::int64_t lower, std::int64_t upper) override;
  void SetProgressPos(std::int64_t pos) override;
  void SetProgressText(const std::string& text) override;
  void ShowProgressText() override {}

  void EnableControls(bool) override {}
  void ClearRun() override;

  void OnFileRewritten(const std::string& path, bool changed, std::size_t replacements) override;
  void OnEntryRenamed(const std::string& from, const std::string& to) override;
  void OnEntrySkipped(const std::string& path, SkipReason reason, int error) override;
  void OnPartSkipped(const std::string& path, const char* part, SkipReason reason) override;
  void OnContentsPreview(const std::string& path, std::string_view before, std::string_view after) override;

  // Turns the diff off (a conversion run, whose passes are not previewed): the dry run's
  // lines are printed instead.
  void NoDiff() { m_streams.diff = false; }
  // The run was stopped (SIGINT, SIGTERM): the summary says so and how far it got.
  void MarkStopped() { m_bStopped = true; }
  void OnCharactersSubstituted(const std::string& path, std::size_t count) override;

  const RunTally& Tally() const { return m_tally; }
  // The summary line, as printed at the end (without -q).
  std::string Summary() const;

 private:
  void DrawProgress(bool force);
  void ClearProgressLine();

  RunOptions m_options;
  std::vector<std::string> m_targets;
  Streams m_streams;
  bool m_bQuiet;
  int m_nSelection = 0;
  RunTally m_tally;
  CDiffPrinter m_diff;
  std::string m_strPreviewed;  // the last file whose diff was printed
  std::string m_strLastEntry;  // the last entry the run told of
  bool m_bStopped = false;

  // The progress line: the path in hand and how far its file has got.
  std::string m_strCurrent;
  std::int64_t m_nLower = 0;
  std::int64_t m_nUpper = 0;
  std::int64_t m_nPos = 0;
  std::chrono::steady_clock::time_point m_lastDraw{};
  bool m_bLineShown = false;
};

// True for the reasons that make the run end with status 1.
bool IsFailure(SkipReason reason);

}  // namespace tarnel
