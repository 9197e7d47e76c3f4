#include "engine/tarnel_thread.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "engine/content_sink.h"
#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/sjis.h"

namespace tarnel {

namespace {

// In pattern mode a search text whose first element matches more than its own first
// character ("?", "*", or "\" taking the next one literally) must be tried everywhere.
bool BelongsInGeneralBucket(const std::string& search, bool regex) {
  if (SjisFindOneOf(search.c_str(), "[") < search.size()) return true;
  if (!regex || search.empty()) return false;
  const char first = search[0];
  return first == '?' || first == '*' || first == '\\';
}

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

CTarnelThread::CTarnelThread() {
  // Created on the host's thread before the worker runs: the tables are then complete
  // before a second thread reads them.
  BuildCodeTables();
}

CTarnelThread::~CTarnelThread() = default;

bool CTarnelThread::InitInstance() {
  if (!m_pDlg) return false;
  m_options = m_pDlg->GetRunOptions();
  m_filter = CEntryFilter(m_options.excludes, m_options.includes, m_options.bEnterVcs);
  m_dryRunTaken.clear();
  m_dryRunFreed.clear();
  // The walk holds one descriptor per folder level.
  RaiseOpenFileLimit();
  m_pDlg->ShowProgressText();
  BuildBuckets();
  m_pDlg->EnableControls(false);
  m_nTargetCount = m_pDlg->GetTargetCount();
  const int selection = m_pDlg->GetTargetSelection();
  m_nTargetIndex = selection < 0 ? 0 : selection;
  return true;
}

void CTarnelThread::BuildBuckets() {
  const std::size_t count = std::min(m_searchTexts.size(), m_replaceTexts.size());
  for (std::size_t i = 0; i < count; ++i) {
    auto pattern = std::make_unique<CSearchPattern>();
    pattern->m_bRegex = m_options.bRegex;
    pattern->Compile(m_searchTexts[i].c_str(), m_replaceTexts[i].c_str());
    if (BelongsInGeneralBucket(m_searchTexts[i], m_options.bRegex)) {
      m_generalBucket.push_back(pattern.get());
    } else {
      const unsigned code = SjisCodeAt(m_searchTexts[i].c_str());
      m_buckets[code].push_back(pattern.get());
      m_bucketBits[code >> 6] |= std::uint64_t{1} << (code & 63);
    }
    m_patterns.push_back(std::move(pattern));
  }
  // The step tables serve file contents only; a run over names alone never builds them.
  m_bStepTablesBuilt = false;
  BuildNextByteSets();
}

void CTarnelThread::BuildNextByteSets() {
  m_nextByteSetOf.assign(BUCKET_COUNT, 0);
  m_nextByteSets.assign(1, {});
  // Only a bucket whose every pattern is a plain first character followed by a plain
  // second one gets a set: wildcards, sets and repeats can match many other bytes.
  const auto isPlain = [](const CPatternElement& e) { return e.m_nKind == PE_LITERAL && !e.m_bRepeat; };
  for (unsigned code = 0; code < BUCKET_COUNT; ++code) {
    if (!IsBucketUsed(code) || m_nextByteSets.size() > 0xFFFF) continue;
    std::array<std::uint64_t, 4> set{};
    bool usable = true;
    for (const CSearchPattern* pattern : m_buckets[code]) {
      const auto& elements = pattern->m_elements;
      if (elements.size() < 2 || !isPlain(elements[0]) || !isPlain(elements[1])) {
        usable = false;
        break;
      }
      const CPatternElement& second = elements[1];
      const auto add = [&set](unsigned byte) { set[(byte >> 6) & 3] |= std::uint64_t{1} << (byte & 63); };
      for (const auto c : second.m_sjisCodes) add(c & 0xFFu);
      for (const auto c : second.m_eucCodes) add(c & 0xFFu);
      for (const auto c : second.m_utf8Codes) add(c & 0xFFu);
      if (second.m_sjisCodes.empty() || second.m_eucCodes.empty() || second.m_utf8Codes.empty()) {
        usable = false;  // a form missing: make no claim about it
        break;
      }
    }
    if (!usable) continue;
    m_nextByteSetOf[code] = static_cast<std::uint16_t>(m_nextByteSets.size());
    m_nextByteSets.push_back(set);
  }
}

bool CTarnelThread::MayMatchAfterFirst(unsigned code, const char* p) const {
  if (!m_bSecondCharacterFilter || m_nextByteSetOf.empty()) return true;
  const std::uint16_t index = m_nextByteSetOf[code & 0xFFFF];
  if (index == 0) return true;
  const std::array<std::uint64_t, 4>& set = m_nextByteSets[index];
  const auto inSet = [&set](const char* q) {
    const unsigned byte = static_cast<unsigned char>(*q);
    return (set[byte >> 6] >> (byte & 63)) & 1;
  };
  // The first character's length in any reading that could have matched it: one byte,
  // a Shift_JIS or EUC-JP pair, or a UTF-8 sequence. p is followed by readable padding.
  const int utf8Length = Utf8Length(static_cast<unsigned char>(*p));
  return inSet(p + 1) || inSet(p + 2) || (utf8Length >= 3 && inSet(p + utf8Length));
}

void CTarnelThread::BuildStepTables() {
  // A 3-byte UTF-8 sequence decodes to the low six bits of each following byte, so its
  // bucket follows from the lead, the second byte's low bits and 64 third bytes.
  std::array<bool, 16 * 64> threeByteUsed{};
  for (unsigned lead = 0; lead < 16; ++lead) {
    for (unsigned second = 0; second < 64; ++second) {
      bool used = false;
      for (unsigned third = 0; third < 64 && !used; ++third) {
        const char text[] = {static_cast<char>(0xE0 | lead), static_cast<char>(0x80 | second),
                             static_cast<char>(0x80 | third), 0, 0};
        used = IsBucketUsed(Utf8ToSjis(Utf8UnitAt(text)));
      }
      threeByteUsed[lead * 64 + second] = used;
    }
  }
  for (unsigned first = 0; first < 256; ++first) {
    const int utf8Width = Utf8Length(first);
    for (unsigned second = 0; second < 256; ++second) {
      const char text[] = {static_cast<char>(first), static_cast<char>(second), 0, 0, 0};
      bool utf8Used;
      if (utf8Width <= 2) {
        utf8Used = IsBucketUsed(Utf8ToSjis(Utf8UnitAt(text)));
      } else if (utf8Width == 3) {
        utf8Used = threeByteUsed[(first & 0x0F) * 64 + (second & 0x3F)];
      } else {
        utf8Used = true;  // rare enough to take the full step
      }
      const unsigned sjis = SjisCodeAt(text);
      const unsigned euc = EucCodeAt(text);
      const bool legacyUsed = IsBucketUsed(sjis) || IsBucketUsed(EucToSjis(euc));
      const unsigned legacyWidth = std::max(sjis, euc) > 0xFF ? 2 : 1;
      const std::size_t index = first | (second << 8);
      if (utf8Used || legacyUsed) {
        m_legacySteps[index] = 0;
      } else if (utf8Width >= 3) {
        m_legacySteps[index] = static_cast<std::uint8_t>(STEP_CHECK_UTF8 | (utf8Width << 2) | legacyWidth);
      } else {
        m_legacySteps[index] = static_cast<std::uint8_t>(legacyWidth);
      }
      m_utf8Steps[index] = utf8Used ? 0 : static_cast<std::uint8_t>(utf8Width == 0 ? 1 : utf8Width);
      const bool eucUsed = IsBucketUsed(EucToSjis(euc)) || first == 0x8F;
      m_sjisSteps[index] = IsBucketUsed(sjis) ? 0 : static_cast<std::uint8_t>(SjisCodeLength(sjis));
      m_eucSteps[index] = eucUsed ? 0 : static_cast<std::uint8_t>(euc > 0xFF ? 2 : 1);
    }
  }
  m_unmatchableScan.Build(m_legacySteps.data(), m_utf8Steps.data(), m_sjisSteps.data(), m_eucSteps.data(),
                          STEP_CHECK_UTF8);
}

void CTarnelThread::ClearPatterns() {
  m_generalBucket.clear();
  for (std::size_t word = 0; word < m_bucketBits.size(); ++word) {
    // Only buckets whose bit is set hold anything.
    for (std::uint64_t bits = m_bucketBits[word]; bits != 0; bits &= bits - 1) {
      m_buckets[word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))].clear();
    }
    m_bucketBits[word] = 0;
  }
  m_patterns.clear();
  m_nextByteSetOf.clear();
  m_nextByteSets.clear();
  m_bStepTablesBuilt = false;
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
  if (!m_bRunning || m_nTargetIndex >= m_nTargetCount) return false;
  m_pDlg->SelectTarget(m_nTargetIndex);
  m_strCurrentTarget = m_pDlg->GetTargetText(m_nTargetIndex);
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
  FinishPendingRewrite();
  // Ended before the sync, which covers the journal too.
  if (m_pJournal != nullptr) m_pJournal->End(!m_bRunning);
  // One sync per written file system, not one per file: the rewrites are already atomic
  // against a killed process; this makes them last through a power failure.
  int syncError = 0;
  if (!SyncWrittenFileSystems(&syncError) && m_pDlg) {
    m_pDlg->OnEntrySkipped(std::string(), SkipReason::NotSynced, syncError);
  }
  if (m_pDlg) {
    m_pDlg->ClearRun();
    m_pDlg->EnableControls(true);
  }
  ClearPatterns();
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

void CTarnelThread::ReportRewritten(const std::string& path, bool changed, std::size_t replacements) {
  FinishPendingRewrite();
  m_pDlg->OnFileRewritten(path, changed, replacements);
}

void CTarnelThread::ReportRenamed(const std::string& from, const std::string& to) {
  FinishPendingRewrite();
  m_pDlg->OnEntryRenamed(from, to);
}

void CTarnelThread::ReportSkipped(const std::string& path, SkipReason reason, int error) {
  FinishPendingRewrite();
  m_pDlg->OnEntrySkipped(path, reason, error);
}

void CTarnelThread::FinishPendingRewrite() {
  if (!m_commits.Busy()) return;
  bool committed = false;
  const std::unique_ptr<CFileRewriter> writer = m_commits.Wait(committed);
  if (committed) {
    // The path now names a new file: met again, it is the same file.
    struct stat st;
    if (::stat(m_pending.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) m_contentsDone.insert(HandledFileKey(st));
    m_pDlg->OnFileRewritten(m_pending.path, true, m_pending.replacements);
  } else {
    const int error = writer && writer->Error() != 0 ? writer->Error() : EIO;
    const SkipReason reason = writer ? SkipReasonOf(writer->Failure()) : SkipReason::CannotWrite;
    m_pDlg->OnEntrySkipped(m_pending.path, reason, error);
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
      ReportSkipped(path, SkipReason::CannotRead, error != 0 ? error : ENOENT);
      ResetProgress();
      return;
    }
  }
  const WalkPlace& place = listed != nullptr ? *listed : targetPlace;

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
        int state = ENC_NONE;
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
    ReportSkipped(place.path, SkipReason::CannotRead, ENAMETOOLONG);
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
      ReportSkipped(place.path, SkipReason::CannotRead, error);
    }
    return;
  }
  // Every entry is collected before any is visited: renames below cannot disturb the
  // listing, and only one listing is open at a time. A rewrite still being put in place
  // would show its temporary file in the listing.
  FinishPendingRewrite();
  std::vector<DirEntry> entries;
  if (!folder.List(entries, &error)) ReportSkipped(place.path, SkipReason::CannotRead, error);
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
