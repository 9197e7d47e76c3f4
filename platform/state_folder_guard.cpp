#include "platform/state_folder_guard.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "platform/file_system.h"
#include "platform/recovery_store.h"

namespace tarnel {

namespace {

// True when inner lies below outer; both absolute and resolved.
bool IsBelow(const std::string& inner, const std::string& outer) {
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

// True when name is one of the parts of path, the last included.
bool HasFolderNamed(std::string_view path, std::string_view name) {
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (path.substr(at, end - at) == name) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

CStateFolderGuard::CStateFolderGuard() : CStateFolderGuard(TarnelStateFolder()) {}

CStateFolderGuard::CStateFolderGuard(std::string folder) : m_strFolder(std::move(folder)) {}

bool CStateFolderGuard::Found(bool seekAgain) {
  if (!m_bFound && !m_strFolder.empty() && (seekAgain || !m_bSought)) {
    m_bSought = true;
    struct stat st {};
    m_bFound = RealPathOf(m_strFolder, m_strRealFolder) && stat(m_strRealFolder.c_str(), &st) == 0 &&
               S_ISDIR(st.st_mode);
    if (m_bFound) m_identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  return m_bFound;
}

bool CStateFolderGuard::OnItsPath(std::string_view name) const {
  return HasFolderNamed(m_strFolder, name) || (m_bFound && HasFolderNamed(m_strRealFolder, name));
}

bool CStateFolderGuard::IsStateFolder(const EntryIdentity& identity, std::string_view name) {
  return Found(OnItsPath(name)) && identity == m_identity;
}

bool CStateFolderGuard::Holds(const std::string& path) {
  std::string entry;
  if (!Found(true) || !RealPathOf(path, entry)) return false;
  return entry == m_strRealFolder || IsBelow(entry, m_strRealFolder);
}

bool CStateFolderGuard::LiesIn(const std::string& path, std::string_view name) {
  // Only a folder whose name is a part of the state folder's path is resolved (the real
  // path's parts are known once it is found).
  std::string entry;
  if (!Found(OnItsPath(name)) || !OnItsPath(name) || !RealPathOf(path, entry)) return false;
  return IsBelow(m_strRealFolder, entry);
}

}  // namespace tarnel
