#include "platform/dir_handle.h"
#include "platform/posix_detail.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace tarnel {
namespace {

using platform_detail::KindOfMode;
using platform_detail::Report;

// A folder is held by O_PATH: names in it can be opened, stat-ed and renamed without the
// right to read it (a folder of mode 0311); listing opens it for reading on its own.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

CDirHandle& CDirHandle::operator=(CDirHandle&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

void CDirHandle::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

bool CDirHandle::OpenPath(const std::string& path, int* error) {
  Close();
  const int fd = open(path.empty() ? "." : path.c_str(), kFolderFlags);
  if (fd < 0) return Report(error, errno);
  m_fd = fd;
  return true;
}

bool CDirHandle::OpenChild(const CDirHandle& parent, const std::string& name, bool follow, int* error) {
  Close();
  const int fd = openat(parent.m_fd, name.c_str(), kFolderFlags | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return Report(error, errno);
  m_fd = fd;
  return true;
}

bool CDirHandle::Identity(EntryIdentity& out, int* error) const {
  struct stat st;
  if (fstat(m_fd, &st) != 0) return Report(error, errno);
  out = {st.st_dev, st.st_ino};
  return true;
}

bool CDirHandle::List(std::vector<DirEntry>& entries, int* error) const {
  entries.clear();
  // The listing gets a descriptor of its own: closedir closes it, and its read position
  // is its own.
  const int fd = openat(m_fd, ".", kListFlags);
  if (fd < 0) return Report(error, errno);
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int e = errno;
    close(fd);
    return Report(error, e);
  }
  int readError = 0;
  try {
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir);
      if (entry == nullptr) {
        readError = errno;
        break;
      }
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      EntryKind kind;
      switch (entry->d_type) {
        case DT_REG: kind = EntryKind::File; break;
        case DT_DIR: kind = EntryKind::Folder; break;
        case DT_LNK: kind = EntryKind::Symlink; break;
        case DT_UNKNOWN: kind = StatChild(name, false); break;  // left out by some file systems
        default: kind = EntryKind::Other; break;
      }
      entries.push_back({name, kind});
    }
  } catch (const std::bad_alloc&) {
    readError = ENOMEM;
  }
  closedir(dir);
  if (readError != 0) return Report(error, readError);
  return true;
}

EntryKind CDirHandle::StatChild(const std::string& name, bool follow, EntryIdentity* identity, int* error) const {
  struct stat st;
  if (fstatat(m_fd, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    Report(error, errno);
    return EntryKind::Missing;
  }
  if (identity != nullptr) *identity = {st.st_dev, st.st_ino};
  return KindOfMode(st.st_mode);
}

int CDirHandle::OpenFileForReading(const std::string& name, struct stat* info, int* error) const {
  const int fd = openat(m_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    Report(error, errno);
    return -1;
  }
  struct stat st;
  int e = fstat(fd, &st) != 0 ? errno : 0;
  if (e == 0 && !S_ISREG(st.st_mode)) e = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
  if (e != 0) {
    close(fd);
    Report(error, e);
    return -1;
  }
  if (info != nullptr) *info = st;
  return fd;
}

bool CDirHandle::RenameChild(const std::string& from, const std::string& to, int* error) const {
  if (renameat2(m_fd, from.c_str(), m_fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  const int e = errno;
  // EINVAL also means "a folder into itself"; the fallback refuses folders, so that case
  // still fails.
  if (e != EINVAL && e != ENOSYS) return Report(error, e);
  struct stat st;
  if (fstatat(m_fd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return Report(error, e);
  // linkat never replaces `to` and, without AT_SYMLINK_FOLLOW, links a symbolic link itself.
  if (linkat(m_fd, from.c_str(), m_fd, to.c_str(), 0) != 0) return Report(error, errno);
  if (unlinkat(m_fd, from.c_str(), 0) != 0) {
    const int unlinkError = errno;
    unlinkat(m_fd, to.c_str(), 0);
    return Report(error, unlinkError);
  }
  return true;
}

void RaiseOpenFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace tarnel
