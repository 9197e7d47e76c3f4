// The name step of the walk: the new name, a free path for it ("%s~%d" numbering), and the
// rename.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "engine/tarnel_thread.h"
#include "fileutil/path_utils.h"
#include "text/code_tables.h"
#include "text/sjis.h"

namespace tarnel {

namespace {

// Names on this system are bytes, usually UTF-8; a name that is not valid UTF-8 is taken
// as Shift_JIS, whose trail bytes may look like ASCII letters or "~".
bool ReadAsUtf8(const std::string& text) { return IsValidUtf8(text); }

std::string UpperAsciiLetters(const std::string& text, bool utf8) {
  std::string out = text;
  for (std::size_t i = 0; i < out.size();) {
    if (!utf8) {
      const CharCode code = SjisCodeAt(out.c_str() + i);
      if (code > 0xFF) {
        i += 2;
        continue;
      }
    }
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    ++i;
  }
  return out;
}

// Position of the last "~" of a name that is a character of its own, or npos.
std::size_t LastTilde(const std::string& name) {
  if (ReadAsUtf8(name)) return name.rfind('~');
  std::size_t found = std::string::npos;
  for (std::size_t i = 0; i < name.size();) {
    const CharCode code = SjisCodeAt(name.c_str() + i);
    if (code == '~') found = i;
    i += code > 0xFF ? 2 : 1;
  }
  return found;
}

bool IsAsciiDigits(const std::string& text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Both names in folder are one and the same entry (a file system that ignores letter case).
bool IsSameEntry(const CDirHandle& folder, const std::string& a, const std::string& b) {
  EntryIdentity idA;
  EntryIdentity idB;
  return folder.StatChild(a, false, &idA) != EntryKind::Missing &&
         folder.StatChild(b, false, &idB) != EntryKind::Missing && idA == idB;
}

// A name's base and extension as the path splitter parts them: the extension from the
// last "." on (a "." is never a trail byte of a double-byte character).
void SplitName(const std::string& name, std::string& base, std::string& ext) {
  const std::size_t dot = name.rfind('.');
  base = dot == std::string::npos ? name : name.substr(0, dot);
  ext = dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

bool CTarnelThread::EntryExists(const CDirHandle& folder, const std::string& folderPath,
                                const std::string& name) const {
  if (!m_dryRunTaken.empty() || !m_dryRunFreed.empty()) {
    const std::string path = folderPath + name;
    if (m_dryRunTaken.count(path) != 0) return true;
    if (m_dryRunFreed.count(path) != 0) return false;
  }
  return folder.StatChild(name, false) != EntryKind::Missing;
}

// A name that differs from the current one only in letter case may be used when it is free,
// or when the file system sees it as the current entry itself. Where letter case matters
// it can be another entry, which must not be taken.
bool CTarnelThread::CaseVariantIsFree(const CDirHandle& folder, const std::string& folderPath,
                                      const std::string& current, const std::string& candidate) const {
  return !EntryExists(folder, folderPath, candidate) || IsSameEntry(folder, current, candidate);
}

bool PathExists(const std::string& path) {
  return !path.empty() && GetEntryKind(path, false) != EntryKind::Missing;
}

int ComparePathNoCase(const std::string& a, const std::string& b) {
  const bool utf8 = ReadAsUtf8(a) && ReadAsUtf8(b);
  return UpperAsciiLetters(a, utf8).compare(UpperAsciiLetters(b, utf8));
}

bool IsUsableName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string CTarnelThread::MakeUniqueName(const std::string& current, const std::string& wanted) {
  const std::string folderPath = KernelFolderOf(wanted);
  CDirHandle folder;
  if (!folder.OpenPath(folderPath)) return wanted;
  const std::string currentName = current.substr(std::min(current.size(), KernelFolderOf(current).size()));
  return folderPath + UniqueNameIn(folder, folderPath, currentName, wanted.substr(folderPath.size()));
}

std::string CTarnelThread::UniqueNameIn(const CDirHandle& folder, const std::string& folderPath,
                                        const std::string& current, const std::string& wanted) const {
  if (ComparePathNoCase(current, wanted) == 0 && CaseVariantIsFree(folder, folderPath, current, wanted)) {
    return wanted;
  }
  if (!EntryExists(folder, folderPath, wanted)) return wanted;

  std::string base;
  std::string ext;
  SplitName(wanted, base, ext);
  // An old numbering suffix ("~", "~3") is dropped before numbering anew.
  const std::size_t tilde = LastTilde(base);
  if (tilde != std::string::npos && IsAsciiDigits(base, tilde + 1)) base.erase(tilde);

  std::string candidate = base + ext;
  if (ComparePathNoCase(current, candidate) == 0 && CaseVariantIsFree(folder, folderPath, current, candidate)) {
    return candidate;
  }
  if (!EntryExists(folder, folderPath, candidate)) return candidate;
  for (unsigned long i = 1;; ++i) {
    candidate = base + "~" + std::to_string(i) + ext;
    if (!EntryExists(folder, folderPath, candidate)) return candidate;
  }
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
