#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/file_system.h"

namespace tarnel {
namespace {

// Writes go out in blocks of this size: few system calls, bounded memory.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

bool WriteAll(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAllAt(int fd, const char* data, std::size_t size, off_t offset, int& error) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// A named link is followed: its target is rewritten and the link stays a link.
bool ResolveTarget(const std::string& path, std::string& target, int& error) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    error = errno;
    return false;
  }
  if (!S_ISLNK(st.st_mode)) {
    target = path;
    return true;
  }
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    error = errno;
    return false;
  }
  target = resolved;
  free(resolved);
  return true;
}

}  // namespace

CFileRewriter::CFileRewriter(std::string path) : m_strPath(std::move(path)) {}

CFileRewriter::~CFileRewriter() { Abort(); }

bool CFileRewriter::Fail(int error) {
  m_nError = error;
  Abort();
  return false;
}

bool CFileRewriter::Open() {
  if (m_fd >= 0) return true;
  m_nError = 0;
  m_strKeptCopy.clear();
  int error = 0;
  if (!ResolveTarget(m_strPath, m_strTarget, error)) return Fail(error);
  struct stat st;
  if (stat(m_strTarget.c_str(), &st) != 0) return Fail(errno);
  if (!S_ISREG(st.st_mode)) return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  m_nMode = st.st_mode & 07777;
  m_nUid = st.st_uid;
  m_nGid = st.st_gid;
  m_nLinks = st.st_nlink;
  m_nDevice = st.st_dev;
  m_nInode = st.st_ino;
  m_nOldSize = st.st_size;

  // The temporary file must lie in the same folder, so the final rename stays on one file
  // system and never crosses into another folder.
  std::string name = KernelFolderOf(m_strTarget) + ".tarnel-XXXXXX.tmp";
  const int fd = mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  m_fd = fd;
  m_strTempPath = name;
  m_buffer.clear();
  m_buffer.reserve(kBlockSize);
  return true;
}

bool CFileRewriter::Flush() {
  int error = 0;
  if (!WriteAll(m_fd, m_buffer.data(), m_buffer.size(), error)) return Fail(error);
  m_buffer.clear();
  return true;
}

bool CFileRewriter::Write(const char* data, std::size_t size) {
  if (m_fd < 0) {
    if (m_nError == 0) m_nError = EBADF;
    return false;
  }
  if (m_buffer.size() + size <= kBlockSize) {
    m_buffer.append(data, size);
    return true;
  }
  if (!Flush()) return false;
  if (size < kBlockSize) {
    m_buffer.append(data, size);
    return true;
  }
  int error = 0;
  if (!WriteAll(m_fd, data, size, error)) return Fail(error);
  return true;
}

bool CFileRewriter::GiveOwnerAndMode() {
  struct stat st;
  if (fstat(m_fd, &st) != 0) return Fail(errno);
  // Owner first: a change of owner clears the set-id bits that the mode then restores.
  // Only the owner or root may give a file away; a group the user belongs to may still be
  // kept. Neither is an error: the new file then belongs to whoever rewrote it.
  if (st.st_uid != m_nUid || st.st_gid != m_nGid) {
    if (fchown(m_fd, m_nUid, m_nGid) != 0) (void)fchown(m_fd, static_cast<uid_t>(-1), m_nGid);
  }
  if (fchmod(m_fd, m_nMode) != 0) return Fail(errno);
  return true;
}

// Writes the finished temporary copy over the original's own bytes, so every hard link
// keeps seeing the file. Nothing is truncated before the new bytes are in place.
bool CFileRewriter::CopyBackIntoOriginal() {
  int error = 0;
  const int src = open(m_strTempPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) return Fail(errno);
  int dst = open(m_strTarget.c_str(), O_WRONLY | O_CLOEXEC);
  if (dst < 0 && errno == EACCES && geteuid() == m_nUid) {
    // A read-only file of our own: open it writable for the copy only.
    if (chmod(m_strTarget.c_str(), m_nMode | S_IWUSR) == 0) {
      dst = open(m_strTarget.c_str(), O_WRONLY | O_CLOEXEC);
      const int openError = errno;
      (void)chmod(m_strTarget.c_str(), m_nMode);
      errno = openError;
    }
  }
  if (dst < 0) {
    error = errno;
    close(src);
    return Fail(error);
  }
  struct stat st;
  if (fstat(src, &st) != 0) {
    error = errno;
    close(src);
    close(dst);
    return Fail(error);
  }
  const off_t newSize = st.st_size;
  // Reserve the space first: a full disk then fails here, before any byte is overwritten.
  if (newSize > m_nOldSize && fallocate(dst, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    error = errno;
    close(src);
    close(dst);
    return Fail(error);
  }
  m_buffer.resize(kBlockSize);
  off_t offset = 0;
  bool ok = true;
  while (ok) {
    const ssize_t n = read(src, m_buffer.data(), m_buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      ok = false;
    } else if (n == 0) {
      break;
    } else {
      ok = WriteAllAt(dst, m_buffer.data(), static_cast<std::size_t>(n), offset, error);
      offset += n;
    }
  }
  m_buffer.clear();
  if (ok && ftruncate(dst, newSize) != 0) {
    error = errno;
    ok = false;
  }
  close(src);
  if (close(dst) != 0 && ok) {
    error = errno;
    ok = false;
  }
  if (!ok) {
    // The original may be half overwritten; the temporary file is the only whole copy.
    m_strKeptCopy = m_strTempPath;
    m_strTempPath.clear();
    return Fail(error);
  }
  unlink(m_strTempPath.c_str());
  m_strTempPath.clear();
  return true;
}

bool CFileRewriter::Commit() {
  if (m_fd < 0) {
    if (m_nError == 0) m_nError = EBADF;
    return false;
  }
  if (!Flush() || !GiveOwnerAndMode()) return false;
  // Start writing the new bytes to disk now. Renaming over a file makes ext4 and btrfs do
  // this anyway, inside the rename while the folder is locked; started here, it runs
  // outside that lock. Only started: durability comes from the sync at the end of the run.
  if (m_nLinks <= 1) (void)sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  const int fd = m_fd;
  m_fd = -1;
  if (close(fd) != 0) return Fail(errno);
  if (m_nLinks > 1) {
    if (!CopyBackIntoOriginal()) return false;
  } else {
    if (rename(m_strTempPath.c_str(), m_strTarget.c_str()) != 0) return Fail(errno);
    m_strTempPath.clear();
  }
  NoteWrittenFile(m_strTarget);
  return true;
}

void CFileRewriter::Abort() {
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
  if (!m_strTempPath.empty()) {
    unlink(m_strTempPath.c_str());
    m_strTempPath.clear();
  }
  m_buffer.clear();
  m_buffer.shrink_to_fit();
}

bool RewriteFile(const std::string& path, std::string_view bytes, int* error) {
  CFileRewriter rewriter(path);
  const bool ok = rewriter.Open() && rewriter.Write(bytes.data(), bytes.size()) && rewriter.Commit();
  if (error != nullptr) *error = ok ? 0 : rewriter.Error();
  return ok;
}

}  // namespace tarnel
