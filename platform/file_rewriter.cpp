#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/posix_detail.h"
#include "platform/file_system.h"
#include "platform/recovery_store.h"

namespace tarnel {
namespace {

// Writes go out in blocks of this size: few system calls, bounded memory.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

// Each thread keeps the write buffer of its last rewrite for its next one. A new block for
// every file is fresh memory every time (an allocation this large is mapped and unmapped,
// or trimmed from a thread's arena), paid for in page faults on every file.
thread_local std::string t_spareBuffer;

constexpr std::string_view kTempPrefix = ".tarnel-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempRandomLength = 6;
constexpr std::string_view kUndoStorePrefix = ".tarnel-undo-";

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

using platform_detail::WriteAll;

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
  return RealPathOf(path, target, &error);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int DupKeep(int fd) { return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0); }

bool LockExclusive(int fd, int& error, const std::function<bool()>& keepGoing = {}) {
  // Without a question to ask, the wait is the kernel's; with one, the lock is tried again
  // every few milliseconds while the answer stays yes (flock has no timeout to wait with).
  // Right after the first answer it is tried again at once: asking may have let it go (the
  // caller finished a file of its own that held it).
  const int operation = keepGoing ? LOCK_EX | LOCK_NB : LOCK_EX;
  for (bool asked = false; flock(fd, operation) != 0;) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || !keepGoing) {
      error = errno;
      return false;
    }
    if (!keepGoing()) {
      error = ECANCELED;
      return false;
    }
    if (asked) {
      const struct timespec pause = {0, 5'000'000};
      nanosleep(&pause, nullptr);
    }
    asked = true;
  }
  return true;
}

// A new temporary file in dirFd, named by TemporaryName's rule; the name goes to out.
int CreateTemporaryIn(int dirFd, std::string& out, int& error) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kTempRandomLength];
    if (!platform_detail::RandomBytes(random, sizeof random)) {
      error = errno != 0 ? errno : EIO;
      return -1;
    }
    std::string name(kTempPrefix);
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    name += kTempSuffix;
    const int fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      out = std::move(name);
      return fd;
    }
    if (errno != EEXIST) {
      error = errno;
      return -1;
    }
  }
  error = EEXIST;
  return -1;
}

}  // namespace

FileVersion VersionOf(const struct stat& st) {
  return {static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
          static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

bool IsOwnTemporaryName(std::string_view name) {
  if (name.substr(0, kUndoStorePrefix.size()) == kUndoStorePrefix) return true;
  if (name.size() != kTempPrefix.size() + kTempRandomLength + kTempSuffix.size()) return false;
  return name.substr(0, kTempPrefix.size()) == kTempPrefix &&
         name.substr(name.size() - kTempSuffix.size()) == kTempSuffix;
}

int OpenLockedForRewrite(int dirFd, const std::string& name, int* error, struct stat* locked,
                         const std::function<bool()>& keepGoing) {
  int failure = ESTALE;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // O_NOATIME keeps our reading from touching the access time; only the owner may ask.
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOATIME;
    int fd = openat(dirFd, name.c_str(), flags);
    if (fd < 0 && errno == EPERM) {
      flags &= ~O_NOATIME;
      fd = openat(dirFd, name.c_str(), flags);
    }
    if (fd < 0) {
      if (error != nullptr) *error = errno;
      return -1;
    }
    struct stat opened;
    int err = 0;
    if (fstat(fd, &opened) != 0) {
      err = errno;
    } else if (!S_ISREG(opened.st_mode)) {
      err = S_ISDIR(opened.st_mode) ? EISDIR : EINVAL;
    } else {
      (void)LockExclusive(fd, err, keepGoing);  // sets err where it fails
    }
    if (err != 0) {
      close(fd);
      if (error != nullptr) *error = err;
      return -1;
    }
    // Opened without blocking (a FIFO swapped in must not hang us); reads block as usual.
    // F_SETFL changes only the status flags (O_NOATIME stays as opened), so the flags the
    // open used need no F_GETFL.
    (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Another run may have replaced the file while we waited for the lock: then the name
    // names its new file, which must be read afresh.
    struct stat named;
    if (fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, opened)) {
      if (locked != nullptr) *locked = named;  // the locked file's own status, taken after the lock
      return fd;
    }
    failure = errno == ENOENT ? ENOENT : ESTALE;
    close(fd);
  }
  if (error != nullptr) *error = failure;
  return -1;
}

int ReopenForWriting(int fd, int* error) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int out = open(self.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  struct stat st;
  if (out < 0 && errno == EACCES && fstat(fd, &st) == 0 && st.st_uid == geteuid()) {
    // A read-only file of our own: writable for the opening only.
    if (fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0) {
      out = open(self.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      const int openError = errno;
      (void)fchmod(fd, st.st_mode & 07777);
      errno = openError;
    }
  }
  if (out < 0 && error != nullptr) *error = errno;
  return out;
}

bool CopyFileBytes(int from, int to, int* error) {
  int failure = 0;
  loff_t in = 0;
  loff_t outOffset = 0;
  // In the kernel first (a reflink or server-side copy where the file system offers one).
  for (;;) {
    const ssize_t n = copy_file_range(from, &in, to, &outOffset, kBlockSize * 16, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    failure = errno;
    if (error != nullptr) *error = failure;
    return false;
  }
  std::string block(kBlockSize, '\0');
  for (;;) {
    const ssize_t n = pread(from, block.data(), block.size(), in);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errno;
      break;
    }
    if (n == 0) return true;
    if (!WriteAllAt(to, block.data(), static_cast<std::size_t>(n), in, failure)) break;
    in += n;
  }
  if (error != nullptr) *error = failure;
  return false;
}

CFileRewriter::CFileRewriter(std::string path) : m_strPath(std::move(path)) {}

CFileRewriter::CFileRewriter(int dirFd, std::string name, int originalFd)
    : m_strPath(name), m_strName(std::move(name)), m_dirFd(DupKeep(dirFd)), m_origFd(DupKeep(originalFd)) {
  if (m_dirFd < 0 || m_origFd < 0) m_nError = errno != 0 ? errno : EBADF;
}

CFileRewriter::~CFileRewriter() {
  Abort();
  CloseDescriptors();
}

bool CFileRewriter::Fail(int error, RewriteFailure failure) {
  m_nError = error;
  m_failure = failure;
  Abort();
  return false;
}

void CFileRewriter::CloseDescriptors() {
  if (m_origFd >= 0) close(m_origFd);  // releases the lock
  if (m_dirFd >= 0) close(m_dirFd);
  m_origFd = -1;
  m_dirFd = -1;
}

LockedFile::~LockedFile() {
  if (fd >= 0) close(fd);
  if (dirFd >= 0) close(dirFd);
}

bool OpenPathLockedForRewrite(const std::string& path, LockedFile& file, int* error) {
  int failure = 0;
  std::string target;
  if (!ResolveTarget(path, target, failure)) {
    if (error != nullptr) *error = failure;
    return false;
  }
  const std::string folder = KernelFolderOf(target);
  file.name = target.substr(folder.size());
  file.dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file.dirFd < 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  file.fd = OpenLockedForRewrite(file.dirFd, file.name, error);
  return file.fd >= 0;
}

bool CFileRewriter::OpenByPath() {
  int error = 0;
  LockedFile file;
  if (!OpenPathLockedForRewrite(m_strPath, file, &error)) return Fail(error);
  m_strName = std::move(file.name);
  std::swap(m_dirFd, file.dirFd);
  std::swap(m_origFd, file.fd);
  return true;
}

bool CFileRewriter::Open() {
  if (m_fd >= 0) return true;
  if (m_origFd < 0 && m_nError != 0) return Fail(m_nError);  // the descriptors could not be kept
  m_nError = 0;
  m_failure = RewriteFailure::None;
  if (m_origFd < 0 && !OpenByPath()) return false;
  struct stat st;
  if (fstat(m_origFd, &st) != 0) return Fail(errno);
  if (!S_ISREG(st.st_mode)) return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  // A no-op where the walk already locked this open file.
  int error = 0;
  if (!LockExclusive(m_origFd, error)) return Fail(error);
  m_nMode = st.st_mode & 07777;
  m_nUid = st.st_uid;
  m_nGid = st.st_gid;
  m_nLinks = st.st_nlink;
  m_nDevice = st.st_dev;
  m_nInode = st.st_ino;
  m_nOldSize = st.st_size;
  if (m_readVersion.size < 0) m_readVersion = VersionOf(st);
  m_nAtimeSec = st.st_atim.tv_sec;
  m_nAtimeNsec = st.st_atim.tv_nsec;

  m_buffer.clear();
  m_nBytesWritten = 0;
  // A file with several links is written in place at Commit; until then its new bytes
  // wait in the temporary file too. The temporary file lies in the same folder, so the final rename stays on one file
  // system and never crosses into another folder.
  const int fd = CreateTemporaryIn(m_dirFd, m_strTempName, error);
  if (fd < 0) return Fail(error);
  m_fd = fd;
  struct stat created;
  if (fstat(m_fd, &created) == 0) {
    m_nNewInode = created.st_ino;
    m_nNewUid = created.st_uid;
    m_nNewGid = created.st_gid;
  }
  // Locked too: another run that takes it for an ordinary file waits, then finds it gone.
  (void)flock(m_fd, LOCK_EX | LOCK_NB);
  m_buffer.swap(t_spareBuffer);
  m_buffer.clear();
  m_buffer.reserve(kBlockSize);
  return true;
}

bool CFileRewriter::FlushWrites() {
  if (!Flush()) return false;
  // Empty now; a later Flush (at Commit) finds nothing to write.
  if (m_buffer.capacity() > t_spareBuffer.capacity()) t_spareBuffer.swap(m_buffer);
  std::string().swap(m_buffer);
  return true;
}

bool CFileRewriter::Flush() {
  if (m_fd < 0) {
    if (m_nError == 0) m_nError = EBADF;
    return false;
  }
  int error = 0;
  if (m_pHash) m_pHash->Update(m_buffer.data(), m_buffer.size());
  if (!WriteAll(m_fd, m_buffer.data(), m_buffer.size(), error)) return Fail(error);
  m_nBytesWritten += m_buffer.size();
  m_buffer.clear();
  return true;
}

void CFileRewriter::SetKeeper(COriginalKeeper* keeper) {
  m_pKeeper = keeper;
  m_pHash = keeper != nullptr ? std::make_unique<CContentHash>() : nullptr;
}

bool CFileRewriter::KeepOriginal(bool inPlace) {
  if (m_pKeeper == nullptr) return true;
  ReplacedFile file;
  file.dirFd = m_dirFd;
  file.name = m_strName;
  file.originalFd = m_origFd;
  file.inPlace = inPlace;
  file.newHash = m_pHash->Digest();
  file.newSize = m_pHash->Size();
  int error = 0;
  if (m_pKeeper->KeepOriginal(file, &error)) return true;
  return Fail(error != 0 ? error : EIO, RewriteFailure::NotKeptForUndo);
}

bool CFileRewriter::Write(const char* data, std::size_t size) {
  if (m_fd < 0) {
    if (m_nError == 0) m_nError = EBADF;
    return false;
  }
  // The hash takes the bytes a block at a time as they go out (Flush): a replacement
  // writes a few bytes at a time, and each call into the hash costs more than those bytes.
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
  if (m_pHash) m_pHash->Update(data, size);
  if (!WriteAll(m_fd, data, size, error)) return Fail(error);
  m_nBytesWritten += size;
  return true;
}

// Every extended attribute of the original, POSIX ACLs included (they are the attributes
// system.posix_acl_access and system.posix_acl_default), given to the new file.
bool CFileRewriter::CopyAttributes() {
  std::string names;
  // Most files have no attributes or a short list: one call with a buffer at hand tells.
  char shortList[512];
  ssize_t listed = flistxattr(m_origFd, shortList, sizeof shortList);
  if (listed >= 0) names.assign(shortList, static_cast<std::size_t>(listed));
  // ERANGE: the list is longer (or grew meanwhile); its size is asked and it is read again.
  while (listed < 0 && errno == ERANGE) {
    const ssize_t size = flistxattr(m_origFd, nullptr, 0);
    if (size < 0) break;
    names.resize(static_cast<std::size_t>(size));
    listed = flistxattr(m_origFd, names.data(), names.size());
    if (listed >= 0) names.resize(static_cast<std::size_t>(listed));
  }
  if (listed < 0) {
    // A file system without attributes has none to keep.
    if (errno == ENOTSUP || !m_bRequireAttributes) return true;
    return Fail(errno, RewriteFailure::Attributes);
  }
  std::string value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::char_traits<char>::length(name) + 1;
    ssize_t got = -1;
    for (int tries = 0; tries < 4; ++tries) {
      const ssize_t size = fgetxattr(m_origFd, name, nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<std::size_t>(size));
      got = fgetxattr(m_origFd, name, value.data(), value.size());
      if (got >= 0 || errno != ERANGE) break;
    }
    int error = 0;
    if (got < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      error = errno;
    } else if (fsetxattr(m_fd, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
      error = errno;
    }
    if (error != 0 && m_bRequireAttributes) return Fail(error, RewriteFailure::Attributes);
  }
  return true;
}

bool CFileRewriter::GiveOwnerAttributesAndMode() {
  // Owner first: a change of owner clears the set-id bits and file capabilities that the
  // attributes and the mode then restore. Only the owner or root may give a file away; a
  // group the user belongs to may still be kept. Neither is an error: the new file then
  // belongs to whoever rewrote it. The new file's owner is as Open found it: only this
  // rewriter changes it.
  if (m_nNewUid != m_nUid || m_nNewGid != m_nGid) {
    if (fchown(m_fd, m_nUid, m_nGid) != 0) (void)fchown(m_fd, static_cast<uid_t>(-1), m_nGid);
  }
  if (!CopyAttributes()) return false;
  // The mode as it was, after the ACL: with an ACL, the group bits are its mask, which the
  // copied ACL already holds, so this changes nothing the ACL says.
  if (fchmod(m_fd, m_nMode) != 0) return Fail(errno);
  // The access time is the original's; the modification time is the rewrite's own.
  const struct timespec times[2] = {{static_cast<time_t>(m_nAtimeSec), static_cast<long>(m_nAtimeNsec)},
                                    {0, UTIME_OMIT}};
  (void)futimens(m_fd, times);
  return true;
}

bool CFileRewriter::OriginalUnwrittenSinceRead() {
  struct stat st;
  if (fstat(m_origFd, &st) != 0) return Fail(errno);
  // No errno: the failure itself says what happened.
  if (VersionOf(st) != m_readVersion) return Fail(0, RewriteFailure::WrittenMeanwhile);
  return true;
}

bool CFileRewriter::NameStillNamesOriginal() {
  struct stat named;
  if (fstatat(m_dirFd, m_strName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(errno == ENOENT ? ENOENT : errno, RewriteFailure::NameChanged);
  }
  if (named.st_dev != m_nDevice || named.st_ino != m_nInode) {
    return Fail(ESTALE, RewriteFailure::NameChanged);
  }
  return true;
}

// A file with several hard links keeps its inode: the new bytes are written over the old
// ones through the opened original, so no name is resolved again. Before that, a whole
// copy of the original is kept in the recovery store with a record of the write, which a
// later run (or tarnel-cli --recover) uses to restore a write that a kill cut short.
bool CFileRewriter::WriteInPlace() {
  int error = 0;
  CRecoveryStore store;
  if (!store.Open(CRecoveryStore::DefaultFolder(), &error)) return Fail(error, RewriteFailure::NotKept);
  CInPlaceWrite record;
  if (!store.BeginInPlaceWrite(m_dirFd, m_strName, m_origFd, record, &error)) {
    return Fail(error, RewriteFailure::NotKept);
  }
  // Keeping the copies took a while: a write another program made meanwhile is seen here
  // and left as it was made. Here, not later: reserving the space changes the file's time.
  if (!OriginalUnwrittenSinceRead()) {
    store.EndInPlaceWrite(record);
    return false;
  }
  const int dst = ReopenForWriting(m_origFd, &error);
  if (dst < 0) {
    store.EndInPlaceWrite(record);
    return Fail(error);
  }
  struct stat st;
  if (fstat(m_fd, &st) != 0) {
    error = errno;
    close(dst);
    store.EndInPlaceWrite(record);
    return Fail(error);
  }
  const off_t newSize = st.st_size;
  // Reserve the space first: a full disk then fails here, before any byte is overwritten.
  if (newSize > m_nOldSize && fallocate(dst, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    error = errno;
    close(dst);
    store.EndInPlaceWrite(record);
    return Fail(error);
  }
  // The new length is set before the bytes go in: a line another program appends while
  // they are copied then lands after them and stays, rather than being overwritten.
  const bool copied = ftruncate(dst, newSize) == 0 && CopyFileBytes(m_fd, dst, &error);
  if (!copied && error == 0) error = errno;
  const bool closed = close(dst) == 0;
  if (copied && !closed) error = errno;
  if (!copied || !closed) {
    // The original may be half overwritten: put the kept copy back now. Where even that
    // fails, the record stays for the next run or --recover.
    if (store.RestoreInPlaceWrite(record, nullptr) == RecoveryResult::Restored) {
      store.EndInPlaceWrite(record);
    } else {
      store.Release(record);
    }
    return Fail(error);
  }
  store.EndInPlaceWrite(record);
  return true;
}

bool CFileRewriter::PrepareRename() {
  if (m_fd < 0) {
    if (m_nError == 0) m_nError = EBADF;
    return false;
  }
  if (!ReplacesByRename() || m_bPrepared) return true;
  if (!Flush() || !GiveOwnerAttributesAndMode()) return false;
  // Start writing the new bytes to disk now. Renaming over a file makes ext4 and btrfs do
  // this anyway, inside the rename while the folder is locked; started here, it runs
  // outside that lock. Only started: durability comes from the sync at the end of the run.
  (void)sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  NoteWriteback(m_nBytesWritten);
  // Once renamed over, the original is only kept (for undo) and no longer read: its cached
  // pages are let go now, and the next file's new bytes reuse them rather than take memory
  // not touched for a while, which on a virtual machine can cost a fault on the host for
  // every page (in one side-by-side benchmark, copying into such pages took a third of the
  // run).
  (void)posix_fadvise(m_origFd, 0, 0, POSIX_FADV_DONTNEED);
  m_bPrepared = true;
  return true;
}

bool CFileRewriter::Commit() {
  if (m_fd < 0) {
    if (m_nError == 0) m_nError = EBADF;
    return false;
  }
  if (!Flush()) return false;
  // A program that holds the file open for writing goes on writing to the file it opened:
  // renamed over, its later lines would land in the replaced original, out of sight. Such
  // a file keeps its inode too.
  if (m_nLinks > 1 || OpenForWritingElsewhere(m_origFd)) {
    if (!OriginalUnwrittenSinceRead() || !KeepOriginal(true) || !WriteInPlace()) return false;
    Abort();  // removes the temporary file
  } else {
    if (!m_bPrepared && !PrepareRename()) return false;
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0) return Fail(errno);
    if (!NameStillNamesOriginal() || !OriginalUnwrittenSinceRead()) return false;
    // Kept and recorded before the rename: a run killed at any moment can be undone up to
    // the file it was putting in place. A write another program made while it was kept is
    // caught by the second look; the journal's entry then finds the original still in
    // place, and an undo leaves it.
    if (!KeepOriginal(false) || !OriginalUnwrittenSinceRead()) return false;
    if (renameat(m_dirFd, m_strTempName.c_str(), m_dirFd, m_strName.c_str()) != 0) return Fail(errno);
    m_strTempName.clear();
  }
  NoteWrittenFolder(m_dirFd, m_nDevice);
  CloseDescriptors();
  return true;
}

void CFileRewriter::Abort() {
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
  if (!m_strTempName.empty()) {
    if (m_dirFd >= 0) unlinkat(m_dirFd, m_strTempName.c_str(), 0);
    m_strTempName.clear();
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
