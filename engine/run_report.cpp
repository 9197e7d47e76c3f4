/*
 * Records one run behind a single mutex: its entries in the order they were added, the running
 * totals and the state of its end. Add counts an entry and stores it under one lock, so no reader
 * finds it half added, but two getter calls in a row may see different states. Getters return
 * copies, which stay as they are while the worker goes on. Clear resets the dry-run and undo flags
 * too, so those are set after it.
 */
#include "engine/run_report.h"

#include <utility>

namespace tarnel {

// The count is stored even when changed is false, but only Rewritten entries add to the total:
// changed false with 3 replacements gives an Untouched entry with count 3, and
// RunTally::replacements stays as it was.
ReportEntry RewrittenEntry(const std::string& path, bool changed, std::size_t replacements) {
  ReportEntry entry;
  entry.kind = changed ? ReportEntry::Kind::Rewritten : ReportEntry::Kind::Untouched;
  entry.path = path;
  entry.count = replacements;
  return entry;
}

ReportEntry RenamedEntry(const std::string& from, const std::string& to) {
  ReportEntry entry;
  entry.kind = ReportEntry::Kind::Renamed;
  entry.path = from;
  entry.newPath = to;
  return entry;
}

ReportEntry SkippedEntry(const std::string& path, SkipReason reason, int error, bool folder) {
  ReportEntry entry;
  entry.kind = ReportEntry::Kind::Skipped;
  entry.path = path;
  entry.reason = reason;
  entry.error = error;
  entry.folder = folder;
  return entry;
}

// Must agree with Count: each reason listed here raises a counter that RunTally::Failures adds up,
// and the others raise none of those. Because of the default, a new reason is no failure until it
// is listed.
bool IsFailure(SkipReason reason) {
  switch (reason) {
    case SkipReason::CannotRead:
    case SkipReason::CannotWrite:
    case SkipReason::CannotRename:
    case SkipReason::NameUnusable:
    case SkipReason::NameNotRepresentable:
    case SkipReason::AttributesNotKept:
    case SkipReason::ChangedDuringRun:
    case SkipReason::OriginalNotKept:
    case SkipReason::NotKeptForUndo:
    case SkipReason::ChangedSinceRun:
    case SkipReason::KeptOriginalUnusable:
    case SkipReason::NotSynced:
    case SkipReason::FieldNotExact:
    case SkipReason::NotAShortcut:
      return true;
    default:
      return false;
  }
}

void CRunReport::Add(ReportEntry entry) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Count(entry);
  // A skipped work file is not one of the user's entries: it does not move "where the run got".
  const bool workFile = entry.kind == ReportEntry::Kind::Skipped && entry.reason == SkipReason::WorkFile;
  // An entry without a path, such as the sync failure, leaves the last real path in place.
  if (!entry.path.empty() && !workFile) m_strLastPath = entry.path;
  // The move comes last because the lines above still read entry.
  m_entries.push_back(std::move(entry));
}

// Takes no lock itself: Add already holds m_mutex, and a std::mutex must not be locked twice by
// one thread.
void CRunReport::Count(const ReportEntry& entry) {
  RunTally& t = m_tally;
  switch (entry.kind) {
    case ReportEntry::Kind::Rewritten:
      ++t.filesChanged;
      t.replacements += entry.count;
      return;
    case ReportEntry::Kind::Untouched:
      ++t.filesUnchanged;
      return;
    case ReportEntry::Kind::Renamed:
      ++t.namesChanged;
      return;
    // Returns before the reason is looked at. Two kept fields of one shortcut add 2 to partsFailed
    // and nothing to FilesLookedAt.
    case ReportEntry::Kind::PartSkipped:
      ++t.partsFailed;
      return;
    // Counts entries, not characters: entry.count is not added anywhere.
    case ReportEntry::Kind::Substituted:
      ++t.filesWithSubstitutes;
      return;
    case ReportEntry::Kind::Skipped:
      break;
  }
  switch (entry.reason) {
    case SkipReason::CannotRename:
    case SkipReason::NameUnusable:
    case SkipReason::NameNotRepresentable:
      ++t.namesFailed;
      break;
    case SkipReason::SymbolicLink:
      ++t.linksSkipped;
      break;
    case SkipReason::CannotRead:
      // A folder that cannot be listed, or a target that does not exist, is not a file.
      ++(entry.folder ? t.foldersFailed : t.filesFailed);
      break;
    case SkipReason::CannotWrite:
    case SkipReason::AttributesNotKept:
    case SkipReason::ChangedDuringRun:
    case SkipReason::OriginalNotKept:
    case SkipReason::NotKeptForUndo:
    case SkipReason::ChangedSinceRun:
    case SkipReason::KeptOriginalUnusable:
    case SkipReason::NotAShortcut:
      ++t.filesFailed;
      break;
    case SkipReason::WorkFile:
    case SkipReason::HoldsStateFolder:
      break;  // not one of the user's files, or a name kept on purpose: named, not counted
    case SkipReason::NotSynced:
      ++t.syncFailures;
      break;
    case SkipReason::Binary:
    case SkipReason::NotRegularFile:
    case SkipReason::NotSupported:
      ++t.filesSkipped;
      break;
    case SkipReason::Excluded:
      ++t.excluded;
      break;
    case SkipReason::VcsFolder:
    case SkipReason::NotEntered:
    case SkipReason::StateFolder:
      ++t.notEntered;
      break;
    case SkipReason::FieldNotExact:
      ++t.partsFailed;
      break;
    case SkipReason::EncodingShiftJis:
    case SkipReason::EncodingEucJp:
    case SkipReason::EncodingUtf8:
    case SkipReason::EncodingUnknown:
      ++t.leftAloneByEncoding;  // contents or a name
      break;
  }
}

// Lets a reader fetch only what is new: holding 5 entries of 8, it passes 5 and gets the last 3.
// The check also covers a first beyond the end, which would make an invalid iterator range.
std::vector<ReportEntry> CRunReport::EntriesFrom(std::size_t first) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (first >= m_entries.size()) return {};
  return {m_entries.begin() + static_cast<std::ptrdiff_t>(first), m_entries.end()};
}

std::size_t CRunReport::Size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries.size();
}

RunTally CRunReport::Tally() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tally;
}

void CRunReport::SetEnd(End end) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_end = end;
}

CRunReport::End CRunReport::GetEnd() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_end;
}

std::string CRunReport::LastPath() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_strLastPath;
}

// Both texts and the end are set under one lock, so whoever sees Refused also finds the message.
void CRunReport::SetRefusal(std::string japanese, std::string english) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_strRefusal = std::move(japanese);
  m_strRefusalEnglish = std::move(english);
  m_end = End::Refused;
}

std::string CRunReport::RefusalText() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_strRefusal;
}

std::string CRunReport::RefusalEnglish() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_strRefusalEnglish;
}

bool CRunReport::IsDryRun() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bDryRun;
}

void CRunReport::SetDryRun(bool dryRun) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bDryRun = dryRun;
}

bool CRunReport::IsUndo() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bUndo;
}

void CRunReport::SetUndo(bool undo) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bUndo = undo;
}

// After this a reader must start again from 0, since EntriesFrom with its old count returns
// nothing until the new run has more entries than that.
void CRunReport::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.clear();
  m_tally = RunTally();
  m_end = End::Running;
  m_strLastPath.clear();
  m_strRefusal.clear();
  m_strRefusalEnglish.clear();
  m_bDryRun = false;
  m_bUndo = false;
}

}  // namespace tarnel
