// The run host: whoever watches a run's worker (the main window, tarnel-cli, a test). It
// sees the progress, each entry of the run's report as it is added, and the end. Every
// method does nothing unless a host wants it. The worker never shows a message itself.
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
  // Threads that replace file contents at once (engine/contents_pool.h): 0 takes
  // TARNEL_CONTENT_WORKERS or one per hardware thread (at least two); 1 does everything on
  // the worker's own thread. Reports, renames and the journal come out the same either way.
  unsigned nContentWorkers = 0;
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
  ChangedDuringRun,      // another program wrote or replaced the file meanwhile; left as that one made it
  OriginalNotKept,       // no copy of the original could be kept for recovery; unchanged
  NotKeptForUndo,        // the original could not be kept in the undo journal; unchanged
  ChangedSinceRun,       // undo: the file no longer holds what the run wrote; left as it is
  KeptOriginalUnusable,  // undo: the kept original is gone or not one the journal made
  WorkFile,              // a temporary file of another run, or one a killed run left
  NotSynced,             // the closing sync failed: what was written may not last (path empty)
  Excluded,              // an exclude glob matches, or include globs do and none matches
  VcsFolder,             // a version-control folder below a target: not entered
  NotEntered,            // a folder an exclude glob matches: not entered
  StateFolder,           // tarnel's own journals and kept originals: never entered or changed
  HoldsStateFolder,      // a folder the journals lie in keeps its name, or no undo finds them
  NotAShortcut,          // named .lnk, but not a shell link that can be read: left as it is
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
// The same in Japanese, as the main window shows it and tarnel-cli's Japanese catalogue
// translates SkipReasonText.
const char* SkipReasonJapanese(SkipReason reason);

struct ReportEntry;

class CRunHost {
 public:
  virtual ~CRunHost() = default;

  // ---- Progress ----
  // The run begins the target at index (of the request's targets).
  virtual void SelectTarget(int index) { (void)index; }
  virtual void SetProgressRange(std::int64_t lower, std::int64_t upper) {
    (void)lower;
    (void)upper;
  }
  virtual void SetProgressPos(std::int64_t pos) { (void)pos; }
  virtual void SetProgressText(const std::string& text) { (void)text; }
  // From now on the progress shows its text (the entry in hand) instead of numbers. It
  // stays so after the run.
  virtual void ShowProgressText() {}

  // ---- What happened (in a dry run: what would happen) ----
  // An entry, right after the run's report holds it: hosts that print entries as they come
  // take them from here, in report order.
  virtual void OnEntry(const ReportEntry& entry) { (void)entry; }
  // With RunOptions::bPreview: a file's contents before and after the run's steps. Comes
  // right before the file's Rewritten entry for a file whose bytes change (in a real run
  // only once they are in place). The views are valid during the call only.
  virtual void OnContentsPreview(const std::string& path, std::string_view before, std::string_view after) {
    (void)path;
    (void)before;
    (void)after;
  }

  // ---- The end ----
  // The run is over: every entry is in the report, its end is set, and everything written
  // has been synced. The last call of the run.
  virtual void OnRunEnded() {}
};

}  // namespace tarnel
