#include "engine/tarnel_thread.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "engine/content_sink.h"
#include "engine/pooled_contents.h"

namespace tarnel {

namespace {

std::string ChildPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// "docs/" (as shells complete it) is the folder docs; "/" stays the root.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::array<std::uint64_t, 4> HandledFileKey(const struct stat& st) {
  // A file with one link is also told by its change time: once another program replaces
  // it (an editor saving, another run), its inode number may be given to a new file, which
  // must not pass for the one handled. A file with several links keeps its inode while
  // any link lives, and its change time moves with an in-place write, so it is told by its
  // inode alone.
  if (st.st_nlink > 1) return {st.st_dev, st.st_ino, 0, 0};
  return {st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_ctim.tv_sec),
          static_cast<std::uint64_t>(st.st_ctim.tv_nsec)};
}

// The core, made here on the host's thread, builds the code tables before the worker runs.
CTarnelThread::CTarnelThread() = default;

CTarnelThread::~CTarnelThread() = default;

void CTarnelThread::Prepare(RunRequest request, CRunReport* report, CRunHost* host) {
  m_pDlg = host != nullptr ? host : &m_noHost;
  m_pReport = report;
  m_searchTexts = std::move(request.searchTexts);
  m_replaceTexts = std::move(request.replaceTexts);
  m_replaceUtf8Texts = std::move(request.replaceUtf8Texts);
  m_conversionCodes = std::move(request.conversionCodes);
  m_options = std::move(request.options);
  m_targets = std::move(request.targets);
  m_nStartIndex = request.startIndex;
  m_bStopRequested = false;
  m_bRunning = true;
}

bool CTarnelThread::InitInstance() {
  if (!m_pDlg) return false;
  m_filter = CEntryFilter(m_options.excludes, m_options.includes, m_options.bEnterVcs);
  m_dryRunTaken.clear();
  m_dryRunFreed.clear();
  // The walk holds one descriptor per folder level.
  RaiseOpenFileLimit();
  m_pDlg->ShowProgressText();
  m_core.Build(m_searchTexts, m_replaceTexts, m_options.bRegex, m_replaceUtf8Texts);
  // The core keeps what it needs of the pairs; a long list's texts are not held twice.
  m_searchTexts.clear();
  m_replaceTexts.clear();
  m_replaceUtf8Texts.clear();
  StartContentsPool();
  m_nTargetCount = static_cast<int>(m_targets.size());
  m_nTargetIndex = static_cast<int>(m_nStartIndex);
  return true;
}

namespace {

// An entry's path below the current target ("sub/name"), as the entry filter reads it.
std::string_view PathBelow(const std::string& path, const std::string& target) {
  std::string_view rest(path);
  if (rest.compare(0, target.size(), target) == 0) rest.remove_prefix(target.size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return rest;
}

}  // namespace

bool CTarnelThread::TakesEntry(const std::string& path, EntryKind kind) {
  const bool isFolder = kind == EntryKind::Folder;
  switch (m_filter.Check(PathBelow(path, m_strTargetPath), isFolder)) {
    case FilterVerdict::Take:
      return true;
    case FilterVerdict::VcsFolder:
      ReportSkipped(path, SkipReason::VcsFolder, 0);
      return false;
    case FilterVerdict::Excluded:
    case FilterVerdict::NotIncluded:
      ReportSkipped(path, isFolder ? SkipReason::NotEntered : SkipReason::Excluded, 0);
      return false;
  }
  return true;
}

bool CTarnelThread::MayRename(const std::string& path, EntryKind kind) const {
  // A target is the user's own choice; only entries below it are narrowed.
  if (kind != EntryKind::Folder || path == m_strTargetPath) return true;
  return m_filter.FolderNameIncluded(PathBelow(path, m_strTargetPath));
}

bool CTarnelThread::OnIdle(long) {
  // The last target's files still on the content threads are finished first: a stop their
  // reports bring ends the run before the next target is begun, as on a single thread.
  SettleContents();
  if (!m_bRunning || m_nTargetIndex >= m_nTargetCount) return false;
  m_pDlg->SelectTarget(m_nTargetIndex);
  m_strCurrentTarget = m_targets[static_cast<std::size_t>(m_nTargetIndex)];
  m_strTargetPath = WithoutTrailingSeparators(m_strCurrentTarget);
  const EntryKind kind = GetEntryKind(m_strTargetPath, true);
  m_pPlace = nullptr;  // a target: its place is found from its path
  m_nFolderDepth = 0;
  if (!m_conversionCodes.empty()) {
    ConvertTarget(m_strTargetPath, kind);
  } else {
    ProcessTarget(m_strTargetPath, kind);
  }
  ++m_nTargetIndex;
  return true;
}

int CTarnelThread::ExitInstance() {
  EndContentsPool();
  FinishCommit();
  // Ended before the sync, which covers the journal too.
  if (m_pJournal != nullptr) m_pJournal->End(!m_bRunning);
  // One sync per written file system, not one per file: the rewrites are already atomic
  // against a killed process; this makes them last through a power failure.
  int syncError = 0;
  if (!SyncWrittenFileSystems(&syncError) && m_pDlg) {
    ReportEntry entry;
    entry.kind = ReportEntry::Kind::Skipped;
    entry.reason = SkipReason::NotSynced;
    entry.error = syncError;
    Tell(std::move(entry));
  }
  if (m_pReport) m_pReport->SetEnd(m_bStopRequested ? CRunReport::End::Stopped : CRunReport::End::Finished);
  if (m_pDlg) m_pDlg->OnRunEnded();
  m_core.Clear();
  return 0;
}

std::string CTarnelThread::DisplayText(const std::string& path) const {
  if (!m_strTargetPath.empty() && path.compare(0, m_strTargetPath.size(), m_strTargetPath) == 0) {
    // The target itself (a single file, or the folder before and after its walk) shows its
    // own name; what lies below it, its path from there.
    if (path.size() == m_strTargetPath.size()) {
      const std::size_t slash = path.find_last_of('/');
      if (slash != std::string::npos && slash + 1 < path.size()) return path.substr(slash + 1);
      return path;
    }
    return path.substr(m_strTargetPath.size());
  }
  return path;
}

void CTarnelThread::Tell(ReportEntry entry) {
  if (m_pReport) m_pReport->Add(entry);
  m_pDlg->OnEntry(entry);
}

void CTarnelThread::ReportRewritten(const std::string& path, bool changed, std::size_t replacements) {
  Post(RewrittenEntry(path, changed, replacements), true);
}

void CTarnelThread::ReportRenamed(const std::string& from, const std::string& to) {
  Post(RenamedEntry(from, to), true);
}

void CTarnelThread::ReportSkipped(const std::string& path, SkipReason reason, int error, bool folder) {
  Post(SkippedEntry(path, reason, error, folder), true);
}

void CTarnelThread::ReportPartSkipped(const std::string& path, const char* part, SkipReason reason) {
  ReportEntry entry;
  entry.kind = ReportEntry::Kind::PartSkipped;
  entry.path = path;
  entry.part = part;
  entry.reason = reason;
  Post(std::move(entry), false);
}

void CTarnelThread::ReportSubstituted(const std::string& path, std::size_t count) {
  ReportEntry entry;
  entry.kind = ReportEntry::Kind::Substituted;
  entry.path = path;
  entry.count = count;
  Post(std::move(entry), false);
}

void CTarnelThread::FinishPendingRewrite() {
  SettleContents();
  FinishCommit();
}

void CTarnelThread::FinishCommit() {
  if (!m_commits.Busy()) return;
  bool committed = false;
  const std::unique_ptr<CFileRewriter> writer = m_commits.Wait(committed);
  if (committed) {
    // The path now names a new file: met again, it is the same file.
    struct stat st;
    if (::stat(m_pending.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) m_contentsDone.insert(HandledFileKey(st));
    Tell(RewrittenEntry(m_pending.path, true, m_pending.replacements));
  } else {
    const int error = writer ? SkipErrorOf(*writer) : EIO;
    const SkipReason reason = writer ? SkipReasonOf(writer->Failure()) : SkipReason::CannotWrite;
    Tell(SkippedEntry(m_pending.path, reason, error, false));
  }
}

void CTarnelThread::ResetProgress() {
  m_pDlg->SetProgressText(std::string());
  m_pDlg->SetProgressRange(0, 100);
  m_pDlg->SetProgressPos(0);
}

void CTarnelThread::ProcessTarget(const std::string& path, EntryKind kind) { WalkTarget(path, kind, false); }

bool CTarnelThread::PlaceTarget(const std::string& path, CDirHandle& parent, WalkPlace& place, EntryKind& kind,
                                int& error) {
  if (path.empty()) {
    error = ENOENT;
    return false;
  }
  // The folder part is followed as the user typed it; "/" is the root itself.
  const std::string folderPath = KernelFolderOf(path);
  place.folder = &parent;
  place.name.assign(path, folderPath.size());
  if (place.name.empty()) place.name.assign(1, '.');
  place.path = path;
  place.followed = true;
  if (!parent.OpenPath(folderPath, &error)) return false;
  kind = parent.StatChild(place.name, true, nullptr, &error);
  if (kind == EntryKind::Missing) return false;
  return true;
}

bool CTarnelThread::IsStateFolderEntry(const WalkPlace& place, EntryKind kind, bool target) {
  // A target may name anything inside the state folder; below a target only the folder
  // itself can be met, and it is known by its identity.
  if (target) return m_stateFolder.Holds(place.path);
  if (kind != EntryKind::Folder) return false;
  EntryIdentity identity;
  return place.folder->StatChild(place.name, place.followed, &identity) == EntryKind::Folder &&
         m_stateFolder.IsStateFolder(identity, place.name);
}

void CTarnelThread::WalkTarget(const std::string& path, EntryKind kind, bool convert) {
  if (!m_bRunning || !m_pDlg) return;
  // An entry of a listed folder comes with its place; any other path is a target.
  const WalkPlace* listed = m_pPlace != nullptr && m_pPlace->path == path ? m_pPlace : nullptr;
  m_pPlace = nullptr;
  const std::string display = DisplayText(path);
  m_pDlg->SetProgressRange(0, 100);
  m_pDlg->SetProgressPos(0);
  m_pDlg->SetProgressText(display);

  CDirHandle targetParent;
  WalkPlace targetPlace;
  if (listed == nullptr) {
    int error = 0;
    if (!PlaceTarget(path, targetParent, targetPlace, kind, error)) {
      ReportSkipped(path, SkipReason::CannotRead, error != 0 ? error : ENOENT, true);
      ResetProgress();
      return;
    }
  }
  const WalkPlace& place = listed != nullptr ? *listed : targetPlace;
  if (IsStateFolderEntry(place, kind, listed == nullptr)) {
    ReportSkipped(path, SkipReason::StateFolder, 0);
    ResetProgress();
    return;
  }

  if (m_options.bSubfolders && kind == EntryKind::Folder) {
    WalkFolder(place, display, convert);
    if (!m_bRunning) return;
  }

  if (m_options.bContents) {
    if (kind == EntryKind::Symlink) {
      // Only entries met inside a folder arrive here as links: never followed.
      ReportSkipped(path, SkipReason::SymbolicLink, 0);
    } else if (kind != EntryKind::Folder) {
      m_pPlace = &place;
      if (convert) {
        ConvertFile(path);
      } else {
        EncodingState state = ENC_NONE;
        ReplaceFileContents(path, state);
      }
      m_pPlace = nullptr;
    }
  }

  if (m_options.bNames && MayRename(path, kind)) {
    if (convert) {
      ConvertEntryName(place);
    } else {
      RenameEntry(place);
    }
  }

  ResetProgress();
}

void CTarnelThread::WalkFolder(const WalkPlace& place, const std::string& display, bool convert) {
  // Each level takes a call and a descriptor; the worker's stack holds this many levels
  // with room to spare. A deeper folder's path is far past any path length the system
  // takes, and so it is reported.
  constexpr int kMaxFolderDepth = 50000;
  if (m_nFolderDepth >= kMaxFolderDepth) {
    ReportSkipped(place.path, SkipReason::CannotRead, ENAMETOOLONG, true);
    return;
  }
  CDirHandle folder;
  int error = 0;
  // Opened without following a link (but for a target): a folder swapped for a link since
  // it was listed fails here and is reported, never entered.
  if (!folder.OpenChild(*place.folder, place.name, place.followed, &error)) {
    if (error == ELOOP || error == ENOTDIR) {
      ReportSkipped(place.path, SkipReason::SymbolicLink, 0);
    } else {
      ReportSkipped(place.path, SkipReason::CannotRead, error, true);
    }
    return;
  }
  // Every entry is collected before any is visited: renames below cannot disturb the
  // listing, and only one listing is open at a time. A rewrite still being put in place
  // would show its temporary file in the listing.
  SettleContentsIn(folder);
  FinishCommit();
  // The descriptor of this folder that its files' jobs share goes with the folder: a later
  // folder may be given its address.
  struct SharedFolderEnd {
    CTarnelThread& owner;
    const CDirHandle& folder;
    ~SharedFolderEnd() { owner.DropSharedFolder(folder); }
  } sharedFolderEnd{*this, folder};
  std::vector<DirEntry> entries;
  if (!folder.List(entries, &error)) ReportSkipped(place.path, SkipReason::CannotRead, error, true);
  for (const DirEntry& entry : entries) {
    WalkPlace child{&folder, entry.name, ChildPath(place.path, entry.name), false};
    if (IsOwnTemporaryName(entry.name)) {
      // Another run's file in the making, what a killed run left, or a store: never an
      // ordinary entry. A file is named; a store folder is passed over.
      if (entry.kind != EntryKind::Folder) ReportSkipped(child.path, SkipReason::WorkFile, 0);
      continue;
    }
    if (!TakesEntry(child.path, entry.kind)) continue;
    m_pPlace = &child;
    ++m_nFolderDepth;
    if (convert) {
      ConvertTarget(child.path, entry.kind);
    } else {
      ProcessTarget(child.path, entry.kind);
    }
    --m_nFolderDepth;
    m_pPlace = nullptr;
    if (!m_bRunning) return;
  }
  m_pDlg->SetProgressText(display);
}

}  // namespace tarnel
