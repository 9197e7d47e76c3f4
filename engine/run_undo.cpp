#include "engine/run_undo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "engine/content_sink.h"
#include "engine/tarnel_thread.h"
#include "fileutil/path_utils.h"
#include "platform/dir_handle.h"
#include "platform/file_system.h"

namespace tarnel {
namespace {

bool Report(int* error, int value) {
  if (error != nullptr) *error = value;
  return false;
}

bool Newer(const RunSummary& a, const RunSummary& b) {
  if (a.seconds != b.seconds) return a.seconds > b.seconds;
  if (a.nanoseconds != b.nanoseconds) return a.nanoseconds > b.nanoseconds;
  return a.id > b.id;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// A descriptor closed with the object.
class CFd {
 public:
  explicit CFd(int fd = -1) : m_fd(fd) {}
  ~CFd() {
    if (m_fd >= 0) close(m_fd);
  }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

class CUndoer {
 public:
  CUndoer(const std::string& runsFolder, const std::string& id, CRunReport& report, CRunHost& host,
          CRunJournal& journal, const std::function<bool()>& keepGoing)
      : m_strRunsFolder(runsFolder),
        m_strId(id),
        m_report(report),
        m_host(host),
        m_journal(journal),
        m_keepGoing(keepGoing) {}

  // False when the undo was stopped before the entry was begun on (while another program
  // held its file's lock): it is then left for the undo's resumption.
  bool Undo(const JournalEntry& entry) {
    m_bCancelled = false;
    if (entry.kind == JournalEntry::Kind::Rename) {
      UndoRename(entry);
    } else {
      UndoFile(entry);
    }
    return !m_bCancelled;
  }

 private:
  void Tell(const ReportEntry& entry) {
    m_report.Add(entry);
    m_host.OnEntry(entry);
  }

  void UndoRename(const JournalEntry& e) {
    const std::string from = Join(e.folder, e.newName);
    const std::string to = Join(e.folder, e.oldName);
    m_host.SetProgressText(from);
    CDirHandle folder;
    int error = 0;
    if (!folder.OpenPath(e.folder, &error)) return Tell(SkippedEntry(from, SkipReason::CannotRename, error));
    const EntryIdentity renamed{e.device, e.inode};
    EntryIdentity now;
    const EntryKind kind = folder.StatChild(e.newName, false, &now, &error);
    if (kind == EntryKind::Missing || !(now == renamed)) {
      // Back under its old name already (an undo that was cut short, a run killed before
      // the rename): nothing to do. Anything else is another entry, never touched.
      EntryIdentity back;
      if (folder.StatChild(e.oldName, false, &back) != EntryKind::Missing && back == renamed) return;
      return Tell(SkippedEntry(from, SkipReason::ChangedSinceRun, kind == EntryKind::Missing ? error : 0));
    }
    if (!m_journal.BeforeRename(folder.Fd(), e.newName, e.oldName, &error)) {
      return Tell(SkippedEntry(from, SkipReason::NotKeptForUndo, error));
    }
    if (!RenameInFolder(folder, e.newName, e.oldName, &error)) {
      return Tell(SkippedEntry(from, SkipReason::CannotRename, error));
    }
    NoteWrittenEntry(folder.Fd(), e.oldName);
    Tell(RenamedEntry(from, to));
  }

  CRecoveryStore* Store(const std::string& top, int& error) {
    auto found = m_stores.find(top);
    if (found == m_stores.end()) {
      auto store = std::make_unique<CRecoveryStore>();
      if (!OpenRunStore(m_strRunsFolder, m_strId, top, *store, &error)) store.reset();
      found = m_stores.emplace(top, std::move(store)).first;
    }
    if (!found->second && error == 0) error = ENOENT;
    return found->second.get();
  }

  void UndoFile(const JournalEntry& e) {
    const std::string& path = e.path;
    m_host.SetProgressText(path);
    const std::string folderPath = KernelFolderOf(path);
    const std::string name = path.substr(folderPath.size());
    CDirHandle folder;
    int error = 0;
    if (name.empty() || !folder.OpenPath(folderPath, &error)) {
      return Tell(SkippedEntry(path, SkipReason::ChangedSinceRun, error != 0 ? error : ENOENT));
    }
    // Locked as a run locks a file it rewrites; a link swapped in is not followed.
    const CFd file(OpenLockedForRewrite(folder.Fd(), name, &error, nullptr, m_keepGoing));
    if (file.Get() < 0) {
      if (error == ECANCELED) {
        m_bCancelled = true;
        return;
      }
      const bool gone = error == ENOENT || error == ELOOP || error == EINVAL || error == EISDIR;
      return Tell(SkippedEntry(path, gone ? SkipReason::ChangedSinceRun : SkipReason::CannotWrite, error));
    }
    struct stat st;
    if (fstat(file.Get(), &st) != 0) return Tell(SkippedEntry(path, SkipReason::CannotRead, errno));
    // The original inode itself is in place (the run was killed before its rename, or an
    // undo cut short already put it back).
    if (e.keep == JournalEntry::Keep::Link && st.st_dev == e.device && st.st_ino == e.inode) {
      return Tell(RewrittenEntry(path, false, 0));
    }
    CRecoveryStore* store = Store(e.store, error);
    if (store == nullptr) return Tell(SkippedEntry(path, SkipReason::KeptOriginalUnusable, error));
    // Only a regular file the journal made, reached without following a link; a link kept
    // must still be the original's inode.
    const CFd kept(openat(store->FolderFd(), e.entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat keptSt;
    if (kept.Get() < 0 || fstat(kept.Get(), &keptSt) != 0 || !S_ISREG(keptSt.st_mode) ||
        (e.keep == JournalEntry::Keep::Link && (keptSt.st_dev != e.device || keptSt.st_ino != e.inode))) {
      return Tell(SkippedEntry(path, SkipReason::KeptOriginalUnusable, kept.Get() < 0 ? errno : 0));
    }
    std::uint64_t hash = 0, size = 0, keptHash = 0, keptSize = 0;
    if (!HashFileBytes(file.Get(), hash, size, &error) || !HashFileBytes(kept.Get(), keptHash, keptSize, &error)) {
      return Tell(SkippedEntry(path, SkipReason::CannotRead, error));
    }
    if (hash != e.newHash || size != e.newSize) {
      if (hash == keptHash && size == keptSize) return Tell(RewrittenEntry(path, false, 0));  // already back
      return Tell(SkippedEntry(path, SkipReason::ChangedSinceRun, 0));
    }
    // The kept inode renamed back, unless a program holds the file open for writing: its
    // later lines would go to the file renamed away.
    if (e.keep == JournalEntry::Keep::Link && st.st_nlink == 1 && keptSt.st_dev == st.st_dev &&
        !OpenForWritingElsewhere(file.Get())) {
      PutLinkBack(e, folder, name, file.Get(), st, kept.Get(), *store, keptHash, keptSize);
    } else {
      WriteBack(e, folder, name, file.Get(), st, kept.Get());
    }
  }

  // The kept inode itself is renamed back over the file: every byte, the mode, owner,
  // attributes and times it had. What the run wrote is kept for the undo's own undo first.
  void PutLinkBack(const JournalEntry& e, const CDirHandle& folder, const std::string& name, int fd,
                   const struct stat& st, int keptFd, CRecoveryStore& store, std::uint64_t keptHash,
                   std::uint64_t keptSize) {
    int error = 0;
    if (!m_journal.KeepAndRecord(folder.Fd(), name, fd, false, keptHash, keptSize, &error)) {
      return Tell(SkippedEntry(e.path, SkipReason::NotKeptForUndo, error));
    }
    // Still the file whose bytes were checked, and not written to since.
    struct stat named, entry, keptSt, now;
    if (fstatat(folder.Fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != st.st_dev ||
        named.st_ino != st.st_ino || fstat(fd, &now) != 0 || VersionOf(now) != VersionOf(st)) {
      return Tell(SkippedEntry(e.path, SkipReason::ChangedDuringRun, 0));
    }
    // The store entry is still the file checked above: nothing was swapped in meanwhile.
    if (fstat(keptFd, &keptSt) != 0 || fstatat(store.FolderFd(), e.entry.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(entry.st_mode) || entry.st_dev != keptSt.st_dev || entry.st_ino != keptSt.st_ino) {
      return Tell(SkippedEntry(e.path, SkipReason::KeptOriginalUnusable, 0));
    }
    if (renameat(store.FolderFd(), e.entry.c_str(), folder.Fd(), name.c_str()) != 0) {
      return Tell(SkippedEntry(e.path, SkipReason::CannotWrite, errno));
    }
    NoteWrittenEntry(folder.Fd(), name);
    Tell(RewrittenEntry(e.path, true, 0));
  }

  // A copy (or a file written in place) gets the kept bytes back through the rewriter,
  // which keeps what the run wrote in the undo's journal first.
  void WriteBack(const JournalEntry& e, const CDirHandle& folder, const std::string& name, int fd,
                 const struct stat& st, int keptFd) {
    CFileRewriter writer(folder.Fd(), name, fd);
    writer.SetKeeper(&m_journal);
    // As it was when its bytes were checked: a write since then is another program's.
    writer.SetReadVersion(VersionOf(st));
    bool ok = writer.Open();
    std::string block(std::size_t{1} << 20, '\0');
    off_t at = 0;
    int error = 0;
    while (ok) {
      const ssize_t n = pread(keptFd, block.data(), block.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        ok = false;
        break;
      }
      if (n == 0) break;
      ok = writer.Write(block.data(), static_cast<std::size_t>(n));
      at += n;
    }
    if (ok) ok = writer.Commit();
    if (!ok) {
      writer.Abort();
      if (error != 0) return Tell(SkippedEntry(e.path, SkipReason::CannotRead, error));
      return Tell(SkippedEntry(e.path, SkipReasonOf(writer.Failure()), SkipErrorOf(writer)));
    }
    Tell(RewrittenEntry(e.path, true, 0));
  }

  const std::string& m_strRunsFolder;
  const std::string& m_strId;
  CRunReport& m_report;
  CRunHost& m_host;
  CRunJournal& m_journal;
  const std::function<bool()>& m_keepGoing;  // asked while a file's lock is waited for
  bool m_bCancelled = false;
  std::map<std::string, std::unique_ptr<CRecoveryStore>> m_stores;
};

const RunSummary* Find(const std::vector<RunSummary>& runs, const std::string& id) {
  for (const RunSummary& run : runs) {
    if (run.id == id) return &run;
  }
  return nullptr;
}

}  // namespace

RunDescription DescribeRun(const RunRequest& request) {
  RunDescription description;
  std::string cwd;
  for (const std::string& target : request.targets) {
    description.targets.push_back(!target.empty() && target[0] != '/' && GetCurrentFolder(cwd)
                                      ? cwd + (cwd == "/" ? "" : "/") + target
                                      : target);
  }
  const std::size_t pairs = std::min(request.searchTexts.size(), request.replaceTexts.size());
  description.pairs.reserve(pairs);
  for (std::size_t i = 0; i < pairs; ++i) description.pairs.emplace_back(std::string(request.searchTexts[i]), std::string(request.replaceTexts[i]));
  description.conversionCodes = request.conversionCodes;
  return description;
}

UndoChoice ChooseRunToUndo(const std::vector<RunSummary>& runs) {
  UndoChoice choice;
  const RunSummary* best = nullptr;
  for (const RunSummary& run : runs) {
    // Each chain starts at a run that is no undo (or whose run was forgotten) and goes on
    // through the undo of each; an even number of undos leaves the first run in effect.
    if (!run.description.undoOf.empty() && Find(runs, run.description.undoOf) != nullptr) continue;
    if (!run.readable) continue;
    const RunSummary* tail = &run;
    std::size_t undos = 0;
    bool broken = false;
    while (!tail->undoneBy.empty()) {
      const RunSummary* next = Find(runs, tail->undoneBy);
      if (next == nullptr || ++undos > runs.size()) {
        broken = true;  // its undo was forgotten: the run stays undone
        break;
      }
      tail = next;
    }
    if (broken || undos % 2 != 0 || tail->live) continue;
    if (best == nullptr || Newer(*tail, *best)) best = tail;
  }
  if (best != nullptr) {
    choice.status = UndoChoiceStatus::Ready;
    choice.id = best->id;
  }
  return choice;
}

UndoChoice CheckRunToUndo(const std::vector<RunSummary>& runs, const std::string& id) {
  UndoChoice choice;
  choice.id = id;
  const RunSummary* run = Find(runs, id);
  if (run == nullptr || !run->readable) {
    choice.status = UndoChoiceStatus::NotFound;
  } else if (run->live) {
    choice.status = UndoChoiceStatus::Live;
  } else if (!run->undoneBy.empty()) {
    choice.status = UndoChoiceStatus::AlreadyUndone;
    choice.undoneBy = run->undoneBy;
  } else {
    choice.status = UndoChoiceStatus::Ready;
  }
  return choice;
}

UndoResult UndoRun(const std::string& runsFolder, const std::string& id, CRunReport& report, CRunHost& host,
                   const std::function<bool()>& keepGoing, std::string& undoId, int* error) {
  const auto Tell = [&report, &host](const ReportEntry& entry) {
    report.Add(entry);
    host.OnEntry(entry);
  };
  report.SetUndo(true);
  RunSummary summary;
  std::vector<JournalEntry> entries;
  if (!ReadRun(runsFolder, id, summary, entries, error)) return UndoResult::NotStarted;
  if (summary.live) {
    Report(error, EBUSY);
    return UndoResult::NotStarted;
  }
  CRunJournal journal;
  // An undo of this run that was cut short (killed) is gone on with: its entries already
  // done are found done, and its journal gets the rest.
  bool resumed = false;
  for (const RunSummary& run : ListRuns(runsFolder)) {
    if (run.description.undoOf == id && !run.ended && !run.live && run.readable &&
        journal.Resume(runsFolder, run.id)) {
      resumed = true;
      break;
    }
  }
  if (!resumed) {
    RunDescription description = summary.description;
    description.undoOf = id;
    if (!journal.Begin(runsFolder, description, error)) return UndoResult::NotStarted;
  }
  undoId = journal.Id();
  // Records that cannot be taken at their word are left out, and said so.
  if (summary.damaged != 0) Tell(SkippedEntry(runsFolder + "/" + id + "/journal", SkipReason::CannotRead, EINVAL));
  CUndoer undoer(runsFolder, id, report, host, journal, keepGoing);
  bool stopped = false;
  // The bar counts journal entries: each is one file or one name given back.
  host.SetProgressRange(0, static_cast<std::int64_t>(entries.size()));
  host.SetProgressPos(0);
  host.ShowProgressText();
  std::int64_t done = 0;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (keepGoing && !keepGoing()) {
      stopped = true;
      break;
    }
    if (!undoer.Undo(*entry)) {
      stopped = true;
      break;
    }
    host.SetProgressPos(++done);
  }
  journal.End(stopped);
  if (!stopped) {
    int failure = 0;
    if (!MarkUndone(runsFolder, id, undoId, &failure)) {
      Tell(SkippedEntry(runsFolder + "/" + id, SkipReason::CannotWrite, failure));
    }
  }
  int syncError = 0;
  if (!SyncWrittenFileSystems(&syncError)) Tell(SkippedEntry(std::string(), SkipReason::NotSynced, syncError));
  report.SetEnd(stopped ? CRunReport::End::Stopped : CRunReport::End::Finished);
  host.OnRunEnded();
  return stopped ? UndoResult::Stopped : UndoResult::Done;
}

CUndoJob::CUndoJob(std::string runsFolder, std::string id, CRunReport& report, CRunHost& host)
    : m_strRunsFolder(std::move(runsFolder)), m_strId(std::move(id)), m_report(report), m_host(host) {}

CUndoJob::~CUndoJob() {
  Stop();
  Wait();
}

bool CUndoJob::Start() {
  if (m_thread.joinable() || m_bEnded) return false;
  try {
    m_thread = std::thread([this] { Body(); });
  } catch (const std::system_error& failure) {
    m_nError = failure.code().value();
    m_bEnded = true;
    return false;
  }
  return true;
}

void CUndoJob::Body() {
  m_result = UndoRun(m_strRunsFolder, m_strId, m_report, m_host, [this] { return !m_bStop.load(); }, m_strUndoId,
                     &m_nError);
  m_bEnded = true;
  // UndoRun tells the end only of an undo that began; the host hears of every end.
  if (m_result == UndoResult::NotStarted) m_host.OnRunEnded();
}

void CUndoJob::Stop() { m_bStop = true; }

void CUndoJob::Wait() {
  if (m_thread.joinable()) m_thread.join();
}

bool CUndoJob::WaitFor(std::chrono::milliseconds timeout) {
  const auto limit = std::chrono::steady_clock::now() + timeout;
  while (!m_bEnded) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Wait();
  return true;
}

bool CUndoJob::IsRunning() const { return m_thread.joinable() && !m_bEnded; }

}  // namespace tarnel
