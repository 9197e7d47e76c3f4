// The report of one run: what happened to every entry (in a dry run or a preview: what
// would happen), in the order the run met them, the totals, and how the run ended. The
// worker adds to it on its own thread; a front end reads it while the run goes on (the
// entries added so far) and after it (everything). tarnel-cli's summary and exit status and
// the main window's results view read the same report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/run_host.h"

namespace tarnel {

// One thing that happened to one entry.
struct ReportEntry {
  enum class Kind {
    Rewritten,    // a file whose contents changed: count replacements
    Untouched,    // a file whose contents were looked at and whose bytes stay as they were
    Renamed,      // path became newPath
    Skipped,      // the entry was left as it was: reason, error
    PartSkipped,  // a part of the entry (part: a shortcut's field) was kept as it was
    Substituted,  // a conversion wrote the middle dot for count characters
  };
  Kind kind = Kind::Untouched;
  std::string path;     // file-system bytes; empty for what concerns no one entry (the sync)
  std::string newPath;  // Renamed
  std::string part;     // PartSkipped
  std::size_t count = 0;
  SkipReason reason = SkipReason::CannotRead;  // Skipped, PartSkipped
  int error = 0;                               // the system's error number, or 0
  bool folder = false;  // Skipped: the entry is a folder (or a target that is not a file)
};

// The entries a run reports most.
ReportEntry RewrittenEntry(const std::string& path, bool changed, std::size_t replacements);
ReportEntry RenamedEntry(const std::string& from, const std::string& to);
ReportEntry SkippedEntry(const std::string& path, SkipReason reason, int error, bool folder = false);

// The totals, in groups that add up: every file whose contents were looked at is exactly
// one of changed, unchanged, skipped or failed.
struct RunTally {
  std::size_t filesChanged = 0;
  std::size_t filesUnchanged = 0;
  std::size_t filesSkipped = 0;  // left alone on purpose (binary, device, unsupported)
  std::size_t filesFailed = 0;   // could not be read or written
  std::size_t replacements = 0;  // in the changed files
  std::size_t namesChanged = 0;
  std::size_t namesFailed = 0;    // a new name that could not be used or given
  std::size_t foldersFailed = 0;  // a folder (or a target) that could not be read
  std::size_t linksSkipped = 0;   // symbolic links met inside folders: not followed
  std::size_t partsFailed = 0;    // a part of a file (a shortcut's field) kept as it was
  std::size_t excluded = 0;       // entries an exclude or include left out
  std::size_t notEntered = 0;     // folders not entered (version control, excluded)
  std::size_t leftAloneByEncoding = 0;   // a conversion's source encoding is not theirs
  std::size_t filesWithSubstitutes = 0;  // files where a conversion wrote ・ for characters
  std::size_t syncFailures = 0;          // the closing sync failed: the run as a whole failed

  std::size_t FilesLookedAt() const { return filesChanged + filesUnchanged + filesSkipped + filesFailed; }
  std::size_t Failures() const { return filesFailed + namesFailed + foldersFailed + partsFailed + syncFailures; }
};

// True for the reasons that make a run end with failures (tarnel-cli's status 1).
bool IsFailure(SkipReason reason);

class CRunReport {
 public:
  // How the run ended, as far as it has got.
  enum class End {
    Running,   // not over yet (or never started)
    Finished,  // every target was walked
    Stopped,   // asked to stop: the entry in hand was finished, the rest left
    Refused,   // the start checks refused it; nothing was touched (see RefusalText)
  };

  // Adds an entry and counts it in the tally. Any thread.
  void Add(ReportEntry entry);
  // Entries from first on (all of them with 0), copied. Any thread.
  std::vector<ReportEntry> EntriesFrom(std::size_t first) const;
  std::size_t Size() const;
  RunTally Tally() const;

  void SetEnd(End end);
  End GetEnd() const;
  // The entry the run was at when it stopped (the last one it finished), for "stopped after".
  std::string LastPath() const;

  // A refusal's message (Japanese, as the window shows it) and its English original.
  void SetRefusal(std::string japanese, std::string english);
  std::string RefusalText() const;
  std::string RefusalEnglish() const;

  bool IsDryRun() const;
  void SetDryRun(bool dryRun);
  // The report of an undo: its rewritten files got their originals back (no replacements),
  // its renames gave the old names back.
  bool IsUndo() const;
  void SetUndo(bool undo);

  void Clear();

 private:
  void Count(const ReportEntry& entry);

  mutable std::mutex m_mutex;
  std::vector<ReportEntry> m_entries;
  RunTally m_tally;
  End m_end = End::Running;
  std::string m_strLastPath;
  std::string m_strRefusal;
  std::string m_strRefusalEnglish;
  bool m_bDryRun = false;
  bool m_bUndo = false;
};

}  // namespace tarnel
