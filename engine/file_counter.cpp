/*
 * Adds up regular files on a worker thread, in an atomic counter that can be read while the walk
 * goes on. Start stores the inputs before the thread exists, so the walk reads them without a
 * lock. Stop raises a flag, polled between targets and between folder entries, then joins.
 */
#include "engine/file_counter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <utility>

namespace tarnel {

CFileCounter::~CFileCounter() { Stop(); }

bool CFileCounter::Start(std::vector<std::string> targets, bool subfolders, CEntryFilter filter) {
  // An earlier walk must end first: it reads the members replaced below, and assigning over a
  // joinable std::thread terminates the program.
  Stop();
  m_targets = std::move(targets);
  m_bSubfolders = subfolders;
  m_filter = std::move(filter);
  m_nFound = 0;
  m_bDone = false;
  m_bStop = false;
  try {
    m_thread = std::thread([this] { Count(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CFileCounter::Stop() {
  m_bStop.store(true);
  if (m_thread.joinable()) m_thread.join();
}

void CFileCounter::Count() {
  for (const std::string& target : m_targets) {
    if (m_bStop.load(std::memory_order_relaxed)) return;
    // A target is followed when it is a link, as the run follows it.
    struct stat st{};
    const std::string& path = target;
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      m_nFound.fetch_add(1, std::memory_order_relaxed);
    } else if (S_ISDIR(st.st_mode) && m_bSubfolders) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) CountFolder(fd, std::string());
    }
  }
  // A stop during the last target still reaches this line, so the flag is read again. The release
  // store pairs with the acquire in Done: whoever sees true also sees the final count.
  m_bDone.store(!m_bStop.load(), std::memory_order_release);
}

// Counts the files below a folder (opened as dirFd, which it closes); relPath is the
// folder's path below its target ("" for the target).
void CFileCounter::CountFolder(int dirFd, const std::string& relPath) {
  DIR* dir = ::fdopendir(dirFd);
  // fdopendir owns the descriptor only on success; afterwards closedir closes it.
  if (dir == nullptr) {
    ::close(dirFd);
    return;
  }
  while (!m_bStop.load(std::memory_order_relaxed)) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    unsigned char type = entry->d_type;
    // Some file systems leave d_type unset. A link stays DT_UNKNOWN here and is dropped below.
    if (type == DT_UNKNOWN) {
      struct stat st{};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type != DT_REG && type != DT_DIR) continue;
    // "src" and "a.c" give "src/a.c"; directly below the target it is "a.c", without a leading
    // slash, as the filter expects.
    const std::string childPath = relPath.empty() ? std::string(entry->d_name) : relPath + "/" + entry->d_name;
    if (m_filter.Check(childPath, type == DT_DIR) != FilterVerdict::Take) continue;
    if (type == DT_REG) {
      m_nFound.fetch_add(1, std::memory_order_relaxed);
    } else {
      // O_NOFOLLOW makes this fail if a link has replaced the folder since it was listed.
      const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) CountFolder(child, childPath);
    }
  }
  ::closedir(dir);
}

}  // namespace tarnel
