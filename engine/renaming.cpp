// The name step of the walk: the new name, a free path for it ("%s~%d" numbering), and the
// rename.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "engine/tarnel_thread.h"
#include "engine/unique_name.h"
#include "fileutil/path_utils.h"
#include "text/code_tables.h"
#include "text/sjis.h"

namespace tarnel {

bool CTarnelThread::EntryExists(const CDirHandle& folder, const std::string& folderPath,
                                const std::string& name) const {
  if (!m_dryRunTaken.empty() || !m_dryRunFreed.empty()) {
    const std::string path = folderPath + name;
    if (m_dryRunTaken.count(path) != 0) return true;
    if (m_dryRunFreed.count(path) != 0) return false;
  }
  return folder.StatChild(name, false) != EntryKind::Missing;
}

bool PathExists(const std::string& path) {
  return !path.empty() && GetEntryKind(path, false) != EntryKind::Missing;
}

bool IsUsableName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string CTarnelThread::MakeUniqueName(const std::string& current, const std::string& wanted) {
  return tarnel::MakeUniqueName(current, wanted);
}

std::string CTarnelThread::UniqueNameIn(const CDirHandle& folder, const std::string& folderPath,
                                        const std::string& current, const std::string& wanted) const {
  // The folder as it is, and in a dry run also the names the run would have given and freed.
  FolderNames names = NamesIn(folder);
  names.taken = [&](const std::string& name) { return EntryExists(folder, folderPath, name); };
  return UniqueName(current, wanted, names);
}

void CTarnelThread::RenameEntry(const WalkPlace& place) {
  // The whole name, as the folder's listing gave it, is one text: a match may cover the
  // dot and change the extension, and a "\" is a byte of the name.
  const std::string& name = place.name;
  if (name.empty() || name == "." || name == "..") return;

  std::string newName;
  if (!ReplaceInText(name, newName)) return;  // the run flag went off
  if (newName == name) return;
  if (!IsUsableName(newName)) {
    ReportSkipped(place.path, SkipReason::NameUnusable, 0);
    return;
  }
  GiveNewName(place, newName, false);
}

void CTarnelThread::GiveNewName(const WalkPlace& place, const std::string& newName, bool keepCaseVariant) {
  // The rewrite of this entry's contents, or of one in this folder, must be in place first.
  FinishPendingRewrite();
  const std::string& path = place.path;
  const std::string& name = place.name;
  if (m_stateFolder.LiesIn(path, name)) {
    ReportSkipped(path, SkipReason::HoldsStateFolder, 0);
    return;
  }
  // The entry stays in its folder: the path up to its name is kept byte for byte.
  const bool endsWithName =
      path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0;
  const std::string folderPath = endsWithName ? path.substr(0, path.size() - name.size()) : KernelFolderOf(path);
  std::string target = UniqueNameIn(*place.folder, folderPath, name, newName);
  if (keepCaseVariant && target.size() == newName.size() &&
      PathPrefixLength(target.c_str(), newName.c_str()) == newName.size()) {
    target = newName;
  }
  if (target == name) return;
  const std::string targetPath = folderPath + target;
  if (m_options.bDryRun) {
    // Later names must see this one as taken and the old one as free, as a real run would.
    m_dryRunFreed.insert(path);
    m_dryRunFreed.erase(targetPath);
    m_dryRunTaken.insert(targetPath);
    m_dryRunTaken.erase(path);
    ReportRenamed(path, targetPath);
    return;
  }
  // The entry is renamed by the name the walk read in the folder it holds open: an entry
  // gone meanwhile is reported, and no other entry stands in for it.
  int error = 0;
  // Recorded before it is made: a run killed right after can still be undone.
  if (m_pJournal != nullptr && !m_pJournal->BeforeRename(place.folder->Fd(), name, target, &error)) {
    // An entry gone meanwhile is a rename that failed, as it would be without a journal.
    ReportSkipped(path, error == ENOENT ? SkipReason::CannotRename : SkipReason::NotKeptForUndo, error);
    return;
  }
  if (RenameInFolder(*place.folder, name, target, &error)) {
    NoteWrittenEntry(place.folder->Fd(), target);
    ReportRenamed(path, targetPath);
  } else {
    ReportSkipped(path, SkipReason::CannotRename, error);
  }
}

}  // namespace tarnel
