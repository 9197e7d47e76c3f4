// The run host: everything a run's worker needs from whoever started it (the main window,
// tarnel-cli, a test). The worker reads the options and the target list through it, shows
// its progress through it, and tells it what happened to each entry. It never shows a
// message itself.
//
// Every call comes from the worker's thread. A host with a user interface carries the
// control calls out on its own thread; the progress setters are called often (every few
// hundred steps) and should only store their values for a timer to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The option values of a run. Defaults are the main window's.
struct RunOptions {
  bool bContents = true;       // rewrite file contents
  bool bNames = true;          // rename files and folders
  bool bSubfolders = true;     // descend into folders
  bool bRegex = true;          // the search texts use the pattern syntax
  bool bBinaryAsText = false;  // also rewrite files that look binary
  bool bDryRun = false;        // change nothing; report what would change
  // A file whose extended attributes or ACL cannot be given to its new contents is left
  // as it is; false rewrites it without them.
  bool bKeepAttributes = true;
  // Which entries below a target are taken (engine/entry_filter.h has the glob rules).
  std::vector<std::string> excludes;  // globs of entries to leave out
  std::vector<std::string> includes;  // when any: take only files that match one
  bool bEnterVcs = false;             // also enter .git, .hg, .svn, .bzr, _darcs, CVS
  // Hand each changed file's old and new contents to the host (OnContentsPreview).
  bool bPreview = false;
};

// Why an entry was left as it was.
enum class SkipReason {
  CannotRead,            // the file or folder could not be read
  CannotWrite,           // the new contents could not be written; the file is unchanged
  CannotRename,          // the rename failed; the entry keeps its name
  Binary,                // a NUL byte in the first 8,000 bytes: not text
  SymbolicLink,          // a link inside a folder: neither followed nor rewritten
  NotRegularFile,        // a device, pipe or socket: its contents are not read
  NameUnusable,          // the new name is empty, "." or "..", or holds a separator
  NameNotRepresentable,  // the new name cannot be written in the name's encoding
  NotSupported,          // this build cannot handle the entry (shortcut, conversion)
  AttributesNotKept,     // an extended attribute or ACL could not be kept; the file is unchanged
  ChangedDuringRun,      // another program replaced the file meanwhile; left as that one made it
  OriginalNotKept,       // no copy of the original could be kept for recovery; unchanged
  NotKeptForUndo,        // the original could not be kept in the undo journal; unchanged
  ChangedSinceRun,       // undo: the file no longer holds what the run wrote; left as it is
  KeptOriginalUnusable,  // undo: the kept original is gone or not one the journal made
  WorkFile,              // a temporary file of another run, or one a killed run left
  NotSynced,             // the closing sync failed: what was written may not last (path empty)
  Excluded,              // an exclude glob matches, or include globs do and none matches
  VcsFolder,             // a version-control folder below a target: not entered
  NotEntered,            // a folder an exclude glob matches: not entered
  FieldNotExact,         // a shortcut field whose text has no exact Shift_JIS form: kept
  // A conversion left the file or name alone: it is in another encoding than the one the
  // conversion reads (or, for width, kana and case, in no single encoding).
  EncodingShiftJis,
  EncodingEucJp,
  EncodingUtf8,
  EncodingUnknown,
};

// A short English description of a reason, for logs and the command line.
const char* SkipReasonText(SkipReason reason);

class CRunHost {
 public:
  virtual ~CRunHost() = default;

  // ---- Options (read once, when the run starts) ----
  virtual RunOptions GetRunOptions() = 0;

  // ---- The target list ----
  virtual int GetTargetCount() = 0;
  // -1 when nothing is selected.
  virtual int GetTargetSelection() = 0;
  virtual void SelectTarget(int index) = 0;
  // The entry's path as file-system bytes.
  virtual std::string GetTargetText(int index) = 0;

  // ---- Progress ----
  virtual void SetProgressRange(std::int64_t lower, std::int64_t upper) = 0;
  virtual void SetProgressPos(std::int64_t pos) = 0;
  virtual void SetProgressText(const std::string& text) = 0;
  // From now on the progress shows its text (the entry in hand) instead of numbers. It
  // stays so after the run.
  virtual void ShowProgressText() = 0;

  // ---- Controls and the run itself ----
  // Disables (false) or enables again (true) the controls that must not change during a run.
  virtual void EnableControls(bool enable) = 0;
  // The run is over (the main window clears its m_pThread). Comes before the controls are
  // enabled again; everything written has been synced by then.
  virtual void ClearRun() = 0;

  // ---- What happened (in a dry run: what would happen) ----
  // A file whose contents were handled: changed tells whether its bytes differ (a file
  // whose new bytes equal the old ones is left untouched on disk), replacements counts the
  // matches.
  virtual void OnFileRewritten(const std::string& path, bool changed, std::size_t replacements) = 0;
  virtual void OnEntryRenamed(const std::string& from, const std::string& to) = 0;
  // error is the system's error number where one applies, else 0.
  virtual void OnEntrySkipped(const std::string& path, SkipReason reason, int error) = 0;
  // Part of an entry left as it was while the rest changed or was looked at: a shortcut's
  // field (part names it: "target path", "description", "working directory").
  virtual void OnPartSkipped(const std::string& path, const char* part, SkipReason reason) {
    (void)part;
    OnEntrySkipped(path, reason, 0);
  }
  // With RunOptions::bPreview: a file's contents before and after the run's steps. Comes
  // right before OnFileRewritten for a file whose bytes change (in a real run only once
  // they are in place). The views are valid during the call only.
  virtual void OnContentsPreview(const std::string& path, std::string_view before, std::string_view after) {
    (void)path;
    (void)before;
    (void)after;
  }
  // A conversion wrote the middle dot (・) for count characters of the file or name that
  // have no counterpart in its target encoding. Comes after the file's OnFileRewritten.
  virtual void OnCharactersSubstituted(const std::string& path, std::size_t count) = 0;
};

// A host that takes in nothing and shows nothing, for running the worker where no one
// watches (benchmarks, fuzzing). It has no targets; override what a use needs.
class CQuietRunHost : public CRunHost {
 public:
  explicit CQuietRunHost(const RunOptions& options = RunOptions()) : m_options(options) {}
  RunOptions GetRunOptions() override { return m_options; }
  int GetTargetCount() override { return 0; }
  int GetTargetSelection() override { return -1; }
  void SelectTarget(int) override {}
  std::string GetTargetText(int) override { return {}; }
  void SetProgressRange(std::int64_t, std::int64_t) override {}
  void SetProgressPos(std::int64_t) override {}
  void SetProgressText(const std::string&) override {}
  void ShowProgressText() override {}
  void EnableControls(bool) override {}
  void ClearRun() override {}
  void OnFileRewritten(const std::string&, bool, std::size_t) override {}
  void OnEntryRenamed(const std::string&, const std::string&) override {}
  void OnEntrySkipped(const std::string&, SkipReason, int) override {}
  void OnCharactersSubstituted(const std::string&, std::size_t) override {}

 private:
  RunOptions m_options;
};

}  // namespace tarnel
