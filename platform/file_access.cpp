#include "platform/file_system.h"
#include "platform/dir_handle.h"
#include "platform/posix_detail.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace tarnel {
namespace {

using platform_detail::KindOfMode;
using platform_detail::Report;

EntryKind KindOfDirent(int dirFd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Folder;
    case DT_LNK: return EntryKind::Symlink;
    case DT_UNKNOWN: break;
    default: return EntryKind::Other;
  }
  // Some file systems leave the type out of the listing.
  struct stat st;
  if (fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Missing;
  return KindOfMode(st.st_mode);
}

}  // namespace

bool ListFolder(const std::string& path, std::vector<DirEntry>& entries, int* error) {
  entries.clear();
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return Report(error, errno);
  const int dirFd = dirfd(dir);
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({name, KindOfDirent(dirFd, *entry)});
  }
  const int readError = errno;
  closedir(dir);
  if (readError != 0) return Report(error, readError);
  return true;
}

EntryKind GetEntryKind(const std::string& path, bool followLinks) {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  return GetEntryKind(path, followLinks, device, inode);
}

EntryKind GetEntryKind(const std::string& path, bool followLinks, std::uint64_t& device, std::uint64_t& inode) {
  struct stat st;
  const int rc = followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  if (rc != 0) return EntryKind::Missing;
  device = st.st_dev;
  inode = st.st_ino;
  return KindOfMode(st.st_mode);
}

namespace {

// A large buffer is backed by 2 MB pages where the system allows: filling a 1 GB buffer
// page by page costs a quarter of a million page faults, seconds on a virtual machine.
void AskForLargePages(char* data, std::size_t size) {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  if (size < 4 * kLargePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kLargePage - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes, int* error, std::size_t padding) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Report(error, errno);
  const bool ok = ReadWholeFd(fd, bytes, error, padding);
  close(fd);
  return ok;
}

bool ReadWholeFd(int fd, std::string& bytes, int* error, std::size_t padding, std::int64_t sizeHint) {
  if (sizeHint < 0) {
    struct stat st;
    int statError = fstat(fd, &st) != 0 ? errno : 0;
    if (statError == 0 && S_ISDIR(st.st_mode)) statError = EISDIR;
    if (statError != 0) {
      bytes.clear();
      return Report(error, statError);
    }
    sizeHint = st.st_size;
  }
  // The size is a hint only: files under /proc report 0, and a file may grow meanwhile.
  // A file larger than the memory left fails with ENOMEM instead of ending the program.
  const std::size_t capacity = sizeHint > 0 ? static_cast<std::size_t>(sizeHint) + 1 : 65536;
  std::size_t filled = 0;
  try {
    // What the buffer holds from an earlier file is read over, not cleared first: a buffer
    // that reads file after file is then zeroed only where it grows.
    if (bytes.capacity() < capacity + padding) {
      bytes.clear();  // nothing in it is worth copying into the larger allocation
      bytes.reserve(capacity + padding);
      AskForLargePages(bytes.data(), bytes.capacity());
    }
    bytes.resize(capacity);
    for (;;) {
      if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
      // From the start, whatever the descriptor's offset.
      const ssize_t n = pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
      if (n < 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        bytes.clear();
        return Report(error, e);
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    bytes.resize(filled + padding);  // zero bytes, within the capacity reserved above
  } catch (const std::bad_alloc&) {
    bytes = std::string();
    return Report(error, ENOMEM);
  }
  return true;
}

bool RenameFileByLink(const std::string& from, const std::string& to, int* error) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return Report(error, errno);
  if (S_ISDIR(st.st_mode)) return Report(error, EISDIR);
  // link() never replaces `to` and, on Linux, links a symbolic link itself.
  if (link(from.c_str(), to.c_str()) != 0) return Report(error, errno);
  if (unlink(from.c_str()) != 0) {
    const int e = errno;
    unlink(to.c_str());
    return Report(error, e);
  }
  return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to, int* error) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  const int e = errno;
  // EINVAL also means "a folder into itself"; the fallback refuses folders, so that case
  // still fails.
  if (e != EINVAL && e != ENOSYS) return Report(error, e);
  struct stat st;
  if (lstat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return Report(error, e);
  return RenameFileByLink(from, to, error);
}

bool CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                      std::string& out, int* error) {
  std::string name = folder;
  if (!name.empty() && name.back() != '/') name += '/';
  name += prefix;
  name += "XXXXXX";
  name += suffix;
  const int fd = mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return Report(error, errno);
  close(fd);
  out = name;
  return true;
}

bool RealPathOf(const std::string& path, std::string& out, int* error) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Report(error, errno);
  out = resolved;
  free(resolved);
  return true;
}

bool OpenForWritingElsewhere(int fd) {
  // A lease broken while it is held signals its holder. SIGURG, ignored unless handled,
  // instead of SIGIO, which would end the program.
  if (fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    (void)fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN;
}

std::string KernelFolderOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return path.empty() ? std::string() : std::string("/");
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

}  // namespace tarnel
