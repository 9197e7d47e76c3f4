// The worker of a run. The run's owner (CRun, engine/run.h) creates it, gives it the run
// request before it starts, starts it and waits for it. The worker then processes one
// target per idle step: it walks the file or folder, rewrites contents, renames entries
// whose names hold a search text, and adds what happened to every entry to the run's
// report; its host sees the progress and each entry as it is added.
#pragma once

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/conversion.h"
#include "engine/entry_filter.h"
#include "engine/replace_core.h"
#include "engine/run_host.h"
#include "engine/run_report.h"
#include "engine/run_request.h"
#include "fileutil/path_utils.h"
#include "platform/commit_thread.h"
#include "platform/dir_handle.h"
#include "platform/file_system.h"
#include "platform/run_journal.h"
#include "platform/state_folder_guard.h"
#include "platform/worker_thread.h"

namespace tarnel {

class CContentSink;
class CContentsPool;

class CTarnelThread : public CWinThread {
 public:
  // Data handed to the replace steps is followed by this many zero bytes.
  static constexpr std::size_t READ_PADDING = CReplaceCore::READ_PADDING;
  // A file with a NUL byte this early is binary (git's test).
  static constexpr std::size_t BINARY_TEST_BYTES = 8000;

  CTarnelThread();
  ~CTarnelThread() override;

  bool InitInstance() override;
  bool OnIdle(long count) override;
  int ExitInstance() override;

  // Asks the run to stop after the entry in hand: a file being rewritten is finished and
  // put in place, nothing further is begun. Copies the content threads have made ahead of
  // the walk's order and not yet put in place are removed, their files left as they were
  // and not reported, as a single thread would never have reached them. Safe from any
  // thread while the worker object exists.
  void Stop() {
    m_bStopRequested = true;
    m_bRunning = false;
  }

  // Applies the run's patterns to a text (a name), as CReplaceCore::ReplaceInText does with
  // the worker's cursor. False when the run flag went off (out is then incomplete).
  virtual bool ReplaceInText(std::string_view text, std::string& out);
  // Converts a file's contents by every code of m_conversionCodes, one pass per code, each
  // reading what the one before wrote. Folders and shortcut files are left alone.
  virtual void ConvertFile(const std::string& path);
  // Walks one entry in a conversion run, as ProcessTarget does in a replacement run.
  virtual void ConvertTarget(const std::string& path, EntryKind kind);
  virtual void ReplaceFileContents(const std::string& path, EncodingState& state);
  // One step of the core at p, its piece handed to sink.
  virtual const char* ReplaceAndWrite(CContentSink& sink, const char* p, const char* end, EncodingState& state);
  // Applies the run's pairs to a shortcut's target path, description and working directory
  // and saves it when one of them changed; the file is never read or written as text.
  virtual void ReplaceShortcut(const std::string& path);
  virtual std::string MakeUniqueName(const std::string& current, const std::string& wanted);
  // Walks one entry. kind is what the walk knows of it: followed for a target the user
  // named, taken without following links for an entry met inside a folder.
  virtual void ProcessTarget(const std::string& path, EntryKind kind);

  // The undo journal that keeps every original the run replaces and records every change
  // before it is made; null (a dry run, --no-undo) keeps none. Before the start.
  void SetJournal(CRunJournal* journal) { m_pJournal = journal; }

  // ---- The run's own state ----
  std::string m_strCurrentTarget;
  int m_nTargetCount = 0;
  int m_nTargetIndex = 0;

  // The run's patterns, built at the start from the search and replace texts.
  const CReplaceCore& Core() const { return m_core; }

 protected:
  friend class CRun;
  // Gives a worker that has not started its run: the request's pairs or codes, options and
  // targets, the report it adds to (none: entries go to the host only) and the host that
  // watches (none: nobody).
  void Prepare(RunRequest request, CRunReport* report, CRunHost* host);

  // ---- Given by Prepare before the start, read-only afterwards ----
  CRunHost* m_pDlg = nullptr;  // never null once prepared
  CRunReport* m_pReport = nullptr;
  std::atomic<bool> m_bRunning{false};
  CTextList m_searchTexts;
  CTextList m_replaceTexts;
  CTextList m_replaceUtf8Texts;  // RunRequest::replaceUtf8Texts
  std::vector<int> m_conversionCodes;

  const RunOptions& Options() const { return m_options; }
  // Lets the files the run has handled be handled again (a benchmark reads one file over
  // and over).
  void ForgetHandledFiles() { m_contentsDone.clear(); }
  // A run that only looks (dry run) changes nothing on disk.
  bool IsDryRun() const { return m_options.bDryRun; }

  // What happened to an entry, told to the host. A rewrite still being put in place is
  // finished and reported first, so the host hears of entries in the order they were met.
  void ReportRewritten(const std::string& path, bool changed, std::size_t replacements);
  void ReportRenamed(const std::string& from, const std::string& to);
  // folder: the entry is a folder, or a target that could not be reached.
  void ReportSkipped(const std::string& path, SkipReason reason, int error, bool folder = false);
  void ReportPartSkipped(const std::string& path, const char* part, SkipReason reason);
  void ReportSubstituted(const std::string& path, std::size_t count);
  // Finishes, puts in place and reports every rewrite begun before: those of the content
  // threads, then the one being put in place.
  void FinishPendingRewrite();

  // Where the walk holds an entry: the open folder it lies in and its name there, as
  // readdir gave it. Everything done to the entry goes through the folder's descriptor.
  struct WalkPlace {
    const CDirHandle* folder = nullptr;
    std::string name;
    std::string path;       // for reports and progress
    bool followed = false;  // a target the user named: a link there is followed, once
  };
  // A file opened for its contents, relative to its folder.
  struct ContentsFile {
    CDirHandle ownFolder;  // where the file was reached by a path, not through the walk
    // A walk folder's descriptor that the content threads share (engine/pooled_contents.cpp).
    std::shared_ptr<const CDirHandle> sharedFolder;
    const CDirHandle* folder = nullptr;
    std::string name;
    int fd = -1;  // locked (flock) in a run that writes
    // As the open found them (fstat); size -1 where that failed.
    std::int64_t size = -1;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    FileVersion version;  // what a rewrite checks the file still is before it is put in place
    ContentsFile() = default;
    ContentsFile(const ContentsFile&) = delete;
    ContentsFile& operator=(const ContentsFile&) = delete;
    ~ContentsFile();
  };
  enum class OpenResult { Opened, Folder, HandledAlready, Failed };
  // Opens the regular file at path for reading, and in a run that writes locks it for its
  // rewrite: the walk's place for it when the walk hands it over, else the path followed
  // once. On failure reason and error tell why; a folder is no failure.
  OpenResult OpenContentsFile(const std::string& path, ContentsFile& file, SkipReason& reason, int& error);
  // OpenContentsFile with its outcome handled: true when the file is open to be read; a
  // failure is reported, a folder or a file already handled passed over silently.
  bool OpenForContents(const std::string& path, ContentsFile& file);

  // What replacing an open file's contents came to, before anything is reported or put in
  // place.
  struct ContentsOutcome {
    bool skipped = false;
    SkipReason reason = SkipReason::CannotRead;
    int error = 0;
    std::unique_ptr<CFileRewriter> writer;  // the new contents, written whole; null: no change
    bool changed = false;
    std::size_t replacements = 0;
    std::string_view before;  // the contents read, for a preview
    void Skip(SkipReason why, int errorNumber) {
      skipped = true;
      reason = why;
      error = errorNumber;
    }
  };
  // Reads the open file, steps through it with cursor and writes its new copy (not yet in
  // place). Runs on the worker's thread (ownThread: progress and preview go to the host)
  // or on a content thread with that thread's cursor and buffer; reads nothing else of the
  // worker that changes during the run.
  void ReplaceOpenFile(const std::string& path, const ContentsFile& file, EncodingState& state,
                       CReplaceCore::Cursor& cursor, std::string& readBuffer, bool ownThread, ContentsOutcome& outcome);
  // On the worker's thread, in the walk's order: puts the new contents in place and reports.
  void FinishContents(const std::string& path, ContentsOutcome& outcome);

 private:
  // Whether the walk takes an entry met in a folder; one left out is reported.
  bool TakesEntry(const std::string& path, EntryKind kind);
  // True for tarnel's own state folder, or a target inside it: never walked or renamed.
  bool IsStateFolderEntry(const WalkPlace& place, EntryKind kind, bool target);
  // Whether an entry's own name may change: with include globs, a folder's only when one
  // matches it.
  bool MayRename(const std::string& path, EntryKind kind) const;
  // The walk of ProcessTarget and ConvertTarget; convert chooses the contents and name steps.
  void WalkTarget(const std::string& path, EntryKind kind, bool convert);
  // Opens the folder that holds a target the user named and finds the target's kind there,
  // links followed. False with error (ENOENT, EACCES, ELOOP, ...) when it cannot be reached.
  bool PlaceTarget(const std::string& path, CDirHandle& parent, WalkPlace& place, EntryKind& kind, int& error);
  // Lists a folder and walks every entry in it.
  void WalkFolder(const WalkPlace& place, const std::string& display, bool convert);
  void RenameEntry(const WalkPlace& place);
  void ConvertEntryName(const WalkPlace& place);
  // Renames the entry at place to newName in the same folder (numbered when taken). With
  // keepCaseVariant, a free name that differs from the wanted one only in letter case is
  // taken as wanted.
  void GiveNewName(const WalkPlace& place, const std::string& newName, bool keepCaseVariant);
  // MakeUniqueName within one open folder, on names: folderPath (ending with "/" or empty)
  // only keys the names a dry run has given and taken.
  std::string UniqueNameIn(const CDirHandle& folder, const std::string& folderPath, const std::string& current,
                           const std::string& wanted) const;
  // What the passes of a conversion did to a file: its rewrite, the characters written as
  // the middle dot, or, where a pass left it alone and nothing changed, the encoding found.
  void ReportConverted(const std::string& path, bool changed, const ConversionCounts& counts, bool leftAlone,
                       TextEncoding found);
  // Whether an entry exists, as far as the run has got: in a dry run the names it would
  // have given and taken count.
  bool EntryExists(const CDirHandle& folder, const std::string& folderPath, const std::string& name) const;
  std::string DisplayText(const std::string& path) const;
  void ResetProgress();

  // Adds an entry to the report, then shows it to the host.
  void Tell(ReportEntry entry);
  // Tells an entry in the walk's order: behind the files still on the content threads, or
  // at once (after the rewrite being put in place, with afterCommit).
  void Post(ReportEntry entry, bool afterCommit);
  // Waits for the rewrite being put in place, if any, and reports it.
  void FinishCommit();
  // One step of the core with the given cursor.
  const char* ReplaceStep(CReplaceCore::Cursor& cursor, CContentSink& sink, const char* p, const char* end,
                          EncodingState& state) const;

  // ---- Contents on several threads (engine/pooled_contents.cpp) ----
  struct PooledContents;
  // Starts the content threads where the run replaces contents with more than one.
  void StartContentsPool();
  // Hands an opened file to the content threads; false where it stays on this thread.
  bool HandToPool(const std::string& path, std::unique_ptr<ContentsFile>& file, EncodingState state);
  // Finishes every file handed out, in order.
  void SettleContents();
  // SettleContents where files of folder are still on a content thread.
  void SettleContentsIn(const CDirHandle& folder);
  // Makes m_pooled->sharedFolder a descriptor of walkFolder (the one made already where it
  // is that folder's); false where it cannot be opened.
  bool ShareFolder(const CDirHandle& walkFolder);
  // The walk is done with folder: the descriptor its jobs share is not handed out again.
  void DropSharedFolder(const CDirHandle& folder);
  // Finishes the files at the front of the order that are done (with wait, at least one).
  // With keepFed, stops once the content threads have fewer files waiting than there are
  // threads: the walk then hands out more before it finishes the rest.
  void DeliverContents(bool wait, bool keepFed);
  // Settles every file handed out and ends the content threads.
  void EndContentsPool();

  CRunHost m_noHost;  // the host of a run nobody watches
  std::vector<std::string> m_targets;
  std::size_t m_nStartIndex = 0;
  std::atomic<bool> m_bStopRequested{false};
  RunOptions m_options;
  CEntryFilter m_filter;
  CStateFolderGuard m_stateFolder;
  CReplaceCore m_core;
  // The worker's own stepping through its buffers (a file's contents, a name, a shortcut's
  // field); each starts by resetting its memo.
  CReplaceCore::Cursor m_cursor;
  std::string m_strTargetPath;  // the current target as walked (without a trailing "/")
  // The place of the entry the walk is handing to ProcessTarget, ConvertTarget,
  // ReplaceFileContents or ConvertFile (those take a path); null for a path named by a caller.
  const WalkPlace* m_pPlace = nullptr;
  CRunJournal* m_pJournal = nullptr;
  int m_nFolderDepth = 0;  // folders open below the current target
  // The last rewritten file is put in place here while the next one is read and rewritten.
  struct PendingRewrite {
    std::string path;
    std::size_t replacements = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t newInode = 0;  // what the name holds once the rename is done
  };
  CCommitThread m_commits;
  PendingRewrite m_pending;
  std::unique_ptr<PooledContents> m_pooled;  // null: contents are replaced on this thread
  bool m_bDelivering = false;  // finishing a pooled file: its entries go out at once
  std::string m_readBuffer;  // kept from file to file: one allocation for the whole run
  std::string m_previewBuffer;  // a file's new contents for the host's preview, likewise
  // Device and inode of every file whose contents the run has handled (a rewritten file's
  // new inode too).
  // Files whose contents the run has handled (HandledFileKey).
  std::set<std::array<std::uint64_t, 4>> m_contentsDone;
  std::set<std::string> m_dryRunTaken;
  std::set<std::string> m_dryRunFreed;
};

// How the run tells a file whose contents it has handled when it meets it again.
std::array<std::uint64_t, 4> HandledFileKey(const struct stat& st);
// True when an entry of that name exists (a dangling link counts).
bool PathExists(const std::string& path);
bool LooksBinary(std::string_view data);
// The test of IsShortcutFile on a name or path alone: it ends in ".lnk", in any letter case.
bool HasShortcutExtension(std::string_view name);
// A name a replacement may give an entry: not empty, ".", "..", and without "/" or NUL (a
// "\" is a name byte on this system).
bool IsUsableName(std::string_view name);

}  // namespace tarnel
