#include "platform/state_folder_guard.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "platform/recovery_store.h"

namespace tarnel {

namespace {

// The real path of an existing entry; empty when it cannot be resolved.
std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string out(resolved);
  free(resolved);
  return out;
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

bool CStateFolderGuard::Holds(const std::string& path) const {
  if (m_strFolder.empty()) return false;
  const std::string folder = RealPath(m_strFolder);
  const std::string entry = RealPath(path);
  if (folder.empty() || entry.empty()) return false;
  if (entry == folder) return true;
  return entry.size() > folder.size() && entry.compare(0, folder.size(), folder) == 0 && entry[folder.size()] == '/';
}

bool CStateFolderGuard::LiesIn(const std::string& path, std::string_view name) {
  if (m_strFolder.empty()) return false;
  std::string part(1, '/');  // "/" + name + "/", built without operator+ (g++ 12 -O3 warns)
  part.append(name);
  part += '/';
  // A state folder not made yet is looked for again only for a name on its path as given:
  // a run without one (--no-undo) renames without a path walk each.
  if (m_strRealFolder.empty() && (!m_bLookedFor || (m_strFolder + "/").find(part) != std::string::npos)) {
    m_bLookedFor = true;
    m_strRealFolder = RealPath(m_strFolder);
  }
  // Only a folder whose name is a part of the state folder's path is resolved.
  if (m_strRealFolder.empty() || m_strRealFolder.find(part) == std::string::npos) return false;
  const std::string entry = RealPath(path);
  return !entry.empty() && m_strRealFolder.size() > entry.size() &&
         m_strRealFolder.compare(0, entry.size(), entry) == 0 && m_strRealFolder[entry.size()] == '/';
}

}  // namespace tarnel
