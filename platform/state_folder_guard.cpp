#include "platform/state_folder_guard.h"

#include <sys/stat.h>

#include <utility>

#include "platform/file_system.h"
#include "platform/recovery_store.h"

namespace tarnel {

namespace {

// True when inner lies below outer; both absolute and resolved.
bool IsBelow(const std::string& inner, const std::string& outer) {
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

}  // namespace

CStateFolderGuard::CStateFolderGuard() : CStateFolderGuard(TarnelStateFolder()) {}

CStateFolderGuard::CStateFolderGuard(std::string folder) : m_strFolder(std::move(folder)) {}

bool CStateFolderGuard::IsStateFolder(const EntryIdentity& identity) {
  if (!m_bKnown && !m_strFolder.empty()) {
    struct stat st {};
    if (stat(m_strFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      m_identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
      m_bKnown = true;
    }
  }
  return m_bKnown && identity == m_identity;
}

const std::string& CStateFolderGuard::RealFolder(bool seekAgain) {
  if (m_strRealFolder.empty() && !m_strFolder.empty() && (seekAgain || !m_bLookedFor)) {
    m_bLookedFor = true;
    (void)RealPathOf(m_strFolder, m_strRealFolder);
  }
  return m_strRealFolder;
}

bool CStateFolderGuard::Holds(const std::string& path) {
  const std::string& folder = RealFolder(true);
  std::string entry;
  if (folder.empty() || !RealPathOf(path, entry)) return false;
  return entry == folder || IsBelow(entry, folder);
}

bool CStateFolderGuard::LiesIn(const std::string& path, std::string_view name) {
  std::string part(1, '/');  // "/" + name + "/", built without operator+ (g++ 12 -O3 warns)
  part.append(name);
  part += '/';
  // Only a folder whose name is a part of the state folder's path is resolved. A state
  // folder not made yet is looked for again only for a name on its path as given: a run
  // without one (--no-undo) renames without a path walk each.
  const std::string& folder = RealFolder((m_strFolder + "/").find(part) != std::string::npos);
  std::string entry;
  if (folder.find(part) == std::string::npos || !RealPathOf(path, entry)) return false;
  return IsBelow(folder, entry);
}

}  // namespace tarnel
