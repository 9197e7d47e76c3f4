// The undo journal: what a run did, kept so that it can be undone. Each run has a folder
// runs/<run id>/ (runs/ is $XDG_STATE_HOME/tarnel/runs by default) holding
//   journal    the run's time, targets and pairs, then one line per change in the order the
//              changes were made, each written before the change itself;
//   kept/      the originals the run replaced (a recovery store, see recovery_store.h);
//   volumes    the tops of other file systems whose store holds originals of this run;
//   undone-by  once an undo of the run has finished: that undo's run id.
// A replaced original is kept by a hard link to its inode, so keeping it copies nothing:
// in kept/ where that lies on the file's file system, else in <top>/.tarnel-undo-<uid>/<run
// id>/ at the top of the file's file system (as the freedesktop trash keeps a folder per
// volume), else as a whole copy in kept/. A file written in place (several hard links)
// is kept as a copy.
//
// Safety: run ids are checked against their one form before any path is built from them;
// store entries are names the store made (CRecoveryStore::IsEntryName), reached through
// the checked store folder with O_NOFOLLOW: nothing a journal says leads outside its folders.
// No function throws.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/recovery_store.h"

namespace tarnel {

// What a run was asked to do, for the journal's header (and --runs).
struct RunDescription {
  std::vector<std::string> targets;                          // as given
  std::vector<std::pair<std::string, std::string>> pairs;    // search, replace (Shift_JIS)
  std::vector<int> conversionCodes;
  std::string undoOf;  // the run this run undoes, for an undo
};

// One change a run made, as its journal records it.
struct JournalEntry {
  enum class Kind { File, Rename };
  enum class Keep { Link, Copy, InPlace };  // how a file's original was kept
  Kind kind = Kind::File;
  // File: the file's path and where its original is; Rename: the folder, old and new name.
  std::string path;
  std::string store;  // "" for the run's own kept/, else the top of the volume whose store holds it
  std::string entry;  // the original's name in its store
  Keep keep = Keep::Link;
  std::uint64_t device = 0;  // File: the original's identity; Rename: the renamed entry's
  std::uint64_t inode = 0;
  std::uint64_t newSize = 0;  // File: what the run wrote
  std::uint64_t newHash = 0;
  std::string folder;  // Rename
  std::string oldName;
  std::string newName;
};

// A recorded run, as --runs lists it.
struct RunSummary {
  std::string id;
  std::int64_t seconds = 0;  // start, since the epoch
  std::int64_t nanoseconds = 0;
  RunDescription description;
  std::size_t files = 0;
  std::size_t renames = 0;
  std::size_t damaged = 0;  // records that could not be read (or name what they may not)
  std::uint64_t bytesHeld = 0;  // what its kept originals occupy
  bool ended = false;      // the run came to its end (finished or stopped), not killed
  bool stopped = false;
  bool live = false;       // a process is writing it now
  bool readable = true;    // the journal could be read (a folder without one is a leftover)
  std::string undoneBy;    // the undo that finished undoing it
};

class CRunJournal : public COriginalKeeper {
 public:
  CRunJournal() = default;
  ~CRunJournal() override;
  CRunJournal(const CRunJournal&) = delete;
  CRunJournal& operator=(const CRunJournal&) = delete;

  // $XDG_STATE_HOME/tarnel/runs (default ~/.local/state/tarnel/runs); empty without a home.
  static std::string DefaultFolder();
  static bool IsRunId(std::string_view id);

  // Makes a new run's folder and journal in runsFolder (made, mode 0700, as needed) and
  // writes its header. The journal stays locked (the run is live) until End or destruction.
  bool Begin(const std::string& runsFolder, const RunDescription& description, int* error = nullptr);
  // Opens the journal of a run that did not come to its end (an undo that was killed) to
  // go on with it.
  bool Resume(const std::string& runsFolder, const std::string& id, int* error = nullptr);
  bool IsOpen() const { return m_journalFd >= 0; }
  const std::string& Id() const { return m_strId; }
  const std::string& RunFolder() const { return m_strRunFolder; }

  // Keeps the original (see the top of this file) and records the file, before the rewrite
  // replaces it.
  bool KeepOriginal(const ReplacedFile& file, int* error) override;
  // Records the rename of the entry from in the open folder folderFd to to, before it is made.
  bool BeforeRename(int folderFd, const std::string& from, const std::string& to, int* error = nullptr);
  // KeepOriginal for a file about to be replaced by a rename the caller makes (an undo
  // that puts a kept original back).
  bool KeepAndRecord(int dirFd, const std::string& name, int fd, bool inPlace, std::uint64_t newHash,
                     std::uint64_t newSize, int* error = nullptr);

  // Ends the run's journal (stopped: the run was asked to stop). A journal that records no
  // change is removed with its folder. Later calls do nothing.
  void End(bool stopped);
  // True once something was recorded.
  bool Recorded() const { return m_bRecorded; }

 private:
  bool Append(const std::string& line, int* error);
  bool OpenHomeStore(int* error);
  // The store for originals on device, or null where none can be had there.
  CRecoveryStore* VolumeStore(dev_t device, int dirFd, std::string& top);
  std::mutex m_mutex;
  std::string m_strRunsFolder;
  std::string m_strRunFolder;
  std::string m_strId;
  CRecoveryStore m_run;  // the run's folder, checked as a store folder is
  std::uint64_t m_nBytesHeld = 0;
  int m_journalFd = -1;
  bool m_bRecorded = false;
  bool m_bEnded = false;
  CRecoveryStore m_home;  // kept/
  dev_t m_homeDevice = 0;
  struct Volume {
    std::string top;
    std::unique_ptr<CRecoveryStore> store;  // null: none could be had
  };
  std::map<dev_t, Volume> m_volumes;
};

// ---- Reading and keeping the journals of a runs folder ----

// A name a rename may give or take back: not empty, ".", "..", and without "/" or NUL.
bool IsUsableEntryName(std::string_view name);

// Every run folder's summary, oldest first (by start time, then id). withPairs false: the
// descriptions come without their pairs, which for runs of long lists would be held all at
// once (a reader that only counts and sorts runs needs none).
std::vector<RunSummary> ListRuns(const std::string& runsFolder, bool withPairs = true);
// The header and the entries of run id, in the order made. False with error when the run
// does not exist or its journal cannot be read (a line cut by a kill ends the entries).
// withPairs false: the pairs of the run's RunDescription are passed over (see ListRuns).
bool ReadRun(const std::string& runsFolder, const std::string& id, RunSummary& summary,
             std::vector<JournalEntry>& entries, int* error = nullptr, bool withPairs = true);
// Notes that undoId finished undoing id.
bool MarkUndone(const std::string& runsFolder, const std::string& id, const std::string& undoId, int* error = nullptr);
// Opens the store a file entry names: runs/<id>/kept, or <top>/.tarnel-undo-<uid>/<id>.
bool OpenRunStore(const std::string& runsFolder, const std::string& id, const std::string& top, CRecoveryStore& store,
                  int* error = nullptr);
// Removes run id: its journal first, then its stores and its folder. A live run is refused
// (EBUSY).
bool ForgetRun(const std::string& runsFolder, const std::string& id, int* error = nullptr);
// Forgets the oldest runs (never keep, never a live one) while there are more than maxRuns
// or they hold more than maxBytes.
void PruneRuns(const std::string& runsFolder, const std::string& keep, std::size_t maxRuns = 20,
               std::uint64_t maxBytes = std::uint64_t{1} << 30);

// PruneRuns on a thread of its own, beside the run that keeps `keep`. Forgetting a run frees
// the blocks of every original it holds; on a file system mounted with discard each file
// waits for the device, and a run of 200 MB took half a second to forget, as long as the
// run itself. Nothing in the new run depends on the old ones, so it need not wait.
class CRunsPruner {
 public:
  CRunsPruner() = default;
  ~CRunsPruner();  // waits for a prune under way
  CRunsPruner(const CRunsPruner&) = delete;
  CRunsPruner& operator=(const CRunsPruner&) = delete;

  // Starts pruning (after any earlier prune is over); where no thread can be started, it
  // prunes at once on the caller's thread.
  void Start(const std::string& runsFolder, const std::string& keep);
  void Wait();

 private:
  static void* Prune(void* self);

  // A thread of a small stack of its own: the default 8 MB of address space would count
  // against a limit the user set on the run (ulimit -v).
  pthread_t m_thread{};
  bool m_bStarted = false;
  std::string m_strFolder;
  std::string m_strKeep;
};

}  // namespace tarnel
