#include "platform/recovery_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/file_system.h"
#include "platform/posix_detail.h"

namespace tarnel {
namespace {

constexpr const char* kLockName = "store.lock";
constexpr std::string_view kRecordSuffix = ".rec";
constexpr std::string_view kNewRecordSuffix = ".rec-new";
constexpr std::string_view kCopySuffix = ".orig";
constexpr std::string_view kRecordHeader = "tarnel in-place write 1";
constexpr std::size_t kIdLength = 16;
constexpr std::size_t kMaxRecordSize = 64 * 1024;

bool Report(int* error, int value) {
  if (error != nullptr) *error = value;
  return false;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::string EscapeRecordValue(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c > 0x20 && c < 0x7F && c != '%') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool UnescapeRecordValue(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

namespace {

bool ParseNumber(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

struct Record {
  std::string path;
  std::string copy;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
};

std::string FormatRecord(const Record& r) {
  return std::string(kRecordHeader) + "\npath=" + EscapeRecordValue(r.path) + "\ndevice=" + std::to_string(r.device) +
         "\ninode=" + std::to_string(r.inode) + "\nsize=" + std::to_string(r.size) + "\ncopy=" + r.copy + "\n";
}

bool ParseRecord(const std::string& text, Record& r) {
  std::size_t at = 0;
  bool header = false, path = false, device = false, inode = false, size = false, copy = false;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;  // every line ends: a cut record is refused
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!header) {
      if (line != kRecordHeader) return false;
      header = true;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "path") path = UnescapeRecordValue(value, r.path) && !r.path.empty() && r.path[0] == '/';
    else if (key == "device") device = ParseNumber(value, r.device);
    else if (key == "inode") inode = ParseNumber(value, r.inode);
    else if (key == "size") size = ParseNumber(value, r.size);
    else if (key == "copy") {
      // Only a name the store made: a record never leads outside the store.
      r.copy = value;
      copy = CRecoveryStore::IsEntryName(value) && EndsWith(value, kCopySuffix);
    }
  }
  return header && path && device && inode && size && copy;
}

bool ReadSmallFile(int fd, std::string& text) {
  text.clear();
  char block[4096];
  for (;;) {
    const ssize_t n = pread(fd, block, sizeof block, static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(block, static_cast<std::size_t>(n));
    if (text.size() > kMaxRecordSize) return false;
  }
}

using platform_detail::WriteAll;

bool FlockWait(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::string RandomId() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[kIdLength];
  std::string id;
  if (!platform_detail::RandomBytes(random, sizeof random)) return id;
  for (unsigned char r : random) id += kLetters[r % (sizeof kLetters - 1)];
  return id;
}

}  // namespace

bool FolderPathOf(int dirFd, std::string& path, int* error) {
  const std::string self = "/proc/self/fd/" + std::to_string(dirFd);
  std::string buffer(4096, '\0');
  for (;;) {
    const ssize_t n = readlink(self.c_str(), buffer.data(), buffer.size());
    if (n < 0) return Report(error, errno);
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  if (buffer.empty() || buffer[0] != '/') return Report(error, ENOENT);  // a folder already removed, or odd
  path = buffer;
  return true;
}

namespace {

// A store shares one lock file: writers hold it shared while they make their entries,
// recovery holds it exclusively while it sorts live entries from leftovers.
class CStoreLock {
 public:
  CStoreLock(int dirFd, int operation) {
    m_fd = openat(dirFd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd >= 0 && !FlockWait(m_fd, operation)) CloseFd(m_fd);
  }
  ~CStoreLock() { CloseFd(m_fd); }
  CStoreLock(const CStoreLock&) = delete;
  CStoreLock& operator=(const CStoreLock&) = delete;
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace

CRecoveryStore::~CRecoveryStore() { CloseFd(m_dirFd); }

std::string TarnelStateFolder() {
  // A relative XDG_STATE_HOME is to be ignored, as the base-directory rules say.
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* pw = getpwuid(geteuid());
      home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return std::string();
    base = std::string(home) + "/.local/state";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/tarnel";
}

std::string CRecoveryStore::DefaultFolder() {
  const std::string state = TarnelStateFolder();
  return state.empty() ? state : state + "/recovery";
}

bool CRecoveryStore::OpenChecked(int parentFd, const std::string& name, const std::string& shown, int* error) {
  const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Report(error, errno == ENOTDIR ? ENOTDIR : errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    return Report(error, EPERM);  // another's folder, or one others may enter: not ours to trust
  }
  CloseFd(m_dirFd);
  m_dirFd = fd;
  m_strFolder = shown;
  return true;
}

bool CRecoveryStore::Open(const std::string& folder, int* error) {
  if (folder.empty() || folder[0] != '/') return Report(error, ENOENT);
  // Missing folders are made private, as the base-directory rules want for state.
  for (std::size_t at = folder.find('/', 1); ; at = folder.find('/', at + 1)) {
    const std::string prefix = folder.substr(0, at);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return Report(error, errno);
    if (at == std::string::npos) break;
  }
  const std::size_t slash = folder.find_last_of('/');
  const std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
  const int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return Report(error, errno);
  const bool ok = OpenChecked(parentFd, folder.substr(slash + 1), folder, error);
  close(parentFd);
  return ok;
}

bool CRecoveryStore::OpenOnVolume(const std::string& pathOnVolume, int* error, bool create) {
  std::string top;
  if (!RealPathOf(pathOnVolume, top, error)) return false;
  struct stat st;
  if (stat(top.c_str(), &st) != 0) return Report(error, errno);
  const dev_t device = st.st_dev;
  // Up the folders while the parent is on the same file system.
  while (top != "/") {
    const std::size_t slash = top.find_last_of('/');
    const std::string parent = slash == 0 ? "/" : top.substr(0, slash);
    struct stat up;
    if (stat(parent.c_str(), &up) != 0) return Report(error, errno);
    if (up.st_dev != device) break;
    top = parent;
  }
  if (!S_ISDIR(st.st_mode) && top == pathOnVolume) return Report(error, ENOTDIR);
  const int topFd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (topFd < 0) return Report(error, errno);
  const std::string name = ".tarnel-undo-" + std::to_string(geteuid());
  bool ok = true;
  if (create && mkdirat(topFd, name.c_str(), 0700) != 0 && errno != EEXIST) ok = Report(error, errno);
  if (ok) ok = OpenChecked(topFd, name, (top == "/" ? "" : top) + "/" + name, error);
  close(topFd);
  return ok;
}

bool CRecoveryStore::OpenChild(const CRecoveryStore& parent, const std::string& name, bool create, int* error) {
  if (parent.m_dirFd < 0) return Report(error, EBADF);
  if (!IsEntryName(name)) return Report(error, EINVAL);
  if (create && mkdirat(parent.m_dirFd, name.c_str(), 0700) != 0 && errno != EEXIST) return Report(error, errno);
  return OpenChecked(parent.m_dirFd, name, parent.m_strFolder + "/" + name, error);
}

bool CRecoveryStore::IsEntryName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool CRecoveryStore::NewEntry(const char* suffix, std::string& id, int& fd, int* error) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    id = RandomId();
    if (id.empty()) return Report(error, errno != 0 ? errno : EIO);
    fd = openat(m_dirFd, (id + suffix).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return true;
    if (errno != EEXIST) return Report(error, errno);
  }
  return Report(error, EEXIST);
}

void CRecoveryStore::RemoveEntry(const std::string& name) {
  if (IsEntryName(name)) (void)unlinkat(m_dirFd, name.c_str(), 0);
}

bool CRecoveryStore::KeepCopy(int fd, std::string& entry, int* error) {
  if (m_dirFd < 0) return Report(error, EBADF);
  std::string id;
  int copyFd = -1;
  if (!NewEntry(kCopySuffix.data(), id, copyFd, error)) return false;
  int failure = 0;
  const bool ok = CopyFileBytes(fd, copyFd, &failure);
  close(copyFd);
  if (!ok) {
    RemoveEntry(id + std::string(kCopySuffix));
    return Report(error, failure);
  }
  entry = id + std::string(kCopySuffix);
  return true;
}

namespace {

// Cleared once the kernel refuses to link a descriptor by an empty path: before Linux 6.10
// only a process allowed to search any folder may; /proc/self/fd does the same for anyone.
std::atomic<bool> g_bLinkByEmptyPath{true};

// A hard link named name in dirFd to the file open at fd itself, not to whatever a name
// may name by now.
bool LinkOpenFile(int fd, int dirFd, const char* name) {
  if (g_bLinkByEmptyPath.load(std::memory_order_relaxed)) {
    // The cheaper call: no lookup through /proc.
    if (linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), dirFd, name, AT_SYMLINK_FOLLOW) != 0) return false;
  // Only now is the refusal known to be the kernel's: a file already removed fails both.
  g_bLinkByEmptyPath.store(false, std::memory_order_relaxed);
  return true;
}

}  // namespace

bool CRecoveryStore::KeepLink(int fd, std::string& entry, int* error) {
  if (m_dirFd < 0) return Report(error, EBADF);
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string name = RandomId() + std::string(kCopySuffix);
    if (LinkOpenFile(fd, m_dirFd, name.c_str())) {
      entry = name;
      return true;
    }
    if (errno != EEXIST) return Report(error, errno);  // EXDEV: another file system
  }
  return Report(error, EEXIST);
}

bool CRecoveryStore::BeginInPlaceWrite(int dirFd, const std::string& name, int originalFd,
                                       CInPlaceWrite& write, int* error) {
  if (m_dirFd < 0) return Report(error, EBADF);
  Record record;
  struct stat st;
  if (fstat(originalFd, &st) != 0) return Report(error, errno);
  if (!FolderPathOf(dirFd, record.path, error)) return false;
  record.path += (record.path == "/" ? "" : "/") + name;
  record.device = st.st_dev;
  record.inode = st.st_ino;
  record.size = static_cast<std::uint64_t>(st.st_size);

  CStoreLock lock(m_dirFd, LOCK_SH);
  if (!lock.Held()) return Report(error, errno != 0 ? errno : EIO);
  std::string id;
  int copyFd = -1;
  if (!NewEntry(kCopySuffix.data(), id, copyFd, error)) return false;
  const std::string copyName = id + std::string(kCopySuffix);
  const std::string recordName = id + std::string(kRecordSuffix);
  const std::string newRecordName = id + std::string(kNewRecordSuffix);
  record.copy = copyName;
  int failure = 0;
  int recordFd = -1;
  // Copy and record reach the disk before any byte of the original is overwritten: a power
  // failure during the write must not take both.
  bool ok = FlockWait(copyFd, LOCK_EX) && CopyFileBytes(originalFd, copyFd, &failure) && fdatasync(copyFd) == 0;
  if (ok) {
    recordFd = openat(m_dirFd, newRecordName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ok = recordFd >= 0 && FlockWait(recordFd, LOCK_EX) && WriteAll(recordFd, FormatRecord(record), failure) &&
         fdatasync(recordFd) == 0 &&
         renameat(m_dirFd, newRecordName.c_str(), m_dirFd, recordName.c_str()) == 0 && fsync(m_dirFd) == 0;
  }
  if (!ok) {
    if (failure == 0) failure = errno != 0 ? errno : EIO;
    RemoveEntry(recordName);
    RemoveEntry(newRecordName);
    RemoveEntry(copyName);
    CloseFd(recordFd);
    CloseFd(copyFd);
    return Report(error, failure);
  }
  write.id = id;
  write.path = record.path;
  write.originalFd = originalFd;
  write.recordFd = recordFd;
  write.copyFd = copyFd;
  return true;
}

namespace {

// Puts the bytes of copyFd back into the file open at fd, to the copy's length.
bool PutBack(int copyFd, int fd, int& error) {
  struct stat st;
  if (fstat(copyFd, &st) != 0) {
    error = errno;
    return false;
  }
  const int dst = ReopenForWriting(fd, &error);
  if (dst < 0) return false;
  bool ok = CopyFileBytes(copyFd, dst, &error);
  if (ok && ftruncate(dst, st.st_size) != 0) {
    error = errno;
    ok = false;
  }
  if (close(dst) != 0 && ok) {
    error = errno;
    ok = false;
  }
  return ok;
}

}  // namespace

RecoveryResult CRecoveryStore::RestoreInPlaceWrite(const CInPlaceWrite& write, int* error) {
  int failure = 0;
  if (write.copyFd < 0 || write.originalFd < 0) {
    Report(error, EBADF);
    return RecoveryResult::Failed;
  }
  if (!PutBack(write.copyFd, write.originalFd, failure)) {
    Report(error, failure);
    return RecoveryResult::Failed;
  }
  return RecoveryResult::Restored;
}

void CRecoveryStore::EndInPlaceWrite(CInPlaceWrite& write) {
  if (!write.id.empty()) {
    // The record goes first: without it the copy is a leftover that recovery removes.
    RemoveEntry(write.id + std::string(kRecordSuffix));
    RemoveEntry(write.id + std::string(kCopySuffix));
  }
  Release(write);
}

void CRecoveryStore::Release(CInPlaceWrite& write) {
  CloseFd(write.recordFd);
  CloseFd(write.copyFd);
  write.id.clear();
}

std::vector<std::pair<std::string, int>> CRecoveryStore::CollectDeadRecords() {
  std::vector<std::pair<std::string, int>> dead;
  // Exclusively while live entries are told from leftovers (a writer holds the store lock
  // shared until its entries are locked); not while files are restored, which may wait
  // for a live run's lock on a file.
  CStoreLock lock(m_dirFd, LOCK_EX);
  if (!lock.Held()) return dead;
  std::vector<std::string> names;
  const int listFd = openat(m_dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (dir == nullptr) {
    if (listFd >= 0) close(listFd);
    return dead;
  }
  while (const dirent* entry = readdir(dir)) {
    if (IsEntryName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(dir);

  for (const std::string& name : names) {
    const bool record = EndsWith(name, kRecordSuffix);
    const bool newRecord = EndsWith(name, kNewRecordSuffix);
    const bool copy = EndsWith(name, kCopySuffix);
    if (!record && !newRecord && !copy) continue;
    int fd = openat(m_dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat own;
    if (fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);  // not a file we made, or a live write holds it
      continue;
    }
    const std::string id = name.substr(0, name.find('.'));
    if (newRecord) {
      // Cut short while the record was made: the original was never touched.
      RemoveEntry(name);
      RemoveEntry(id + std::string(kCopySuffix));
      close(fd);
      continue;
    }
    if (copy) {
      // A copy with no record is the leftover of a write that ended or never began.
      struct stat recordSt;
      if (fstatat(m_dirFd, (id + std::string(kRecordSuffix)).c_str(), &recordSt, AT_SYMLINK_NOFOLLOW) != 0 &&
          errno == ENOENT) {
        RemoveEntry(name);
      }
      close(fd);
      continue;
    }
    dead.emplace_back(name, fd);
  }
  return dead;
}

std::vector<RecoveryOutcome> CRecoveryStore::RecoverUnfinished() {
  std::vector<RecoveryOutcome> outcomes;
  if (m_dirFd < 0) return outcomes;
  // Each dead record stays locked while it is handled: no other run takes it meanwhile.
  for (const auto& [name, fd] : CollectDeadRecords()) {
    std::string text;
    Record r;
    RecoveryOutcome outcome{std::string(), RecoveryResult::Failed, 0, std::string()};
    if (!ReadSmallFile(fd, text) || !ParseRecord(text, r)) {
      outcome.path = m_strFolder + "/" + name;
      outcome.error = EINVAL;  // a record we cannot read is left for a person to look at
      outcomes.push_back(outcome);
      close(fd);
      continue;
    }
    outcome.path = r.path;
    outcome.keptCopy = m_strFolder + "/" + r.copy;
    const int copyFd = openat(m_dirFd, r.copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat copySt;
    if (copyFd < 0 || fstat(copyFd, &copySt) != 0 || !S_ISREG(copySt.st_mode) ||
        static_cast<std::uint64_t>(copySt.st_size) != r.size) {
      outcome.error = copyFd < 0 ? errno : EIO;
      if (copyFd >= 0) close(copyFd);
      // Nothing left to restore from: said once, then the record goes.
      if (outcome.error == ENOENT) RemoveEntry(name);
      outcomes.push_back(outcome);
      close(fd);
      continue;
    }
    // The very file that was written, found by its recorded path and checked by identity.
    const std::size_t slash = r.path.find_last_of('/');
    const std::string folder = slash == 0 ? "/" : r.path.substr(0, slash);
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int failure = 0;
    const int target = folderFd >= 0 ? OpenLockedForRewrite(folderFd, r.path.substr(slash + 1), &failure) : -1;
    if (folderFd < 0) failure = errno;
    struct stat targetSt;
    if (target < 0 || fstat(target, &targetSt) != 0 || targetSt.st_dev != r.device || targetSt.st_ino != r.inode) {
      outcome.result = RecoveryResult::Changed;
      outcome.error = target < 0 ? failure : 0;
    } else if (!PutBack(copyFd, target, failure)) {
      outcome.error = failure;
    } else {
      outcome.result = RecoveryResult::Restored;
      outcome.keptCopy.clear();
      NoteWrittenFolder(folderFd);
      RemoveEntry(name);
      RemoveEntry(r.copy);
    }
    if (target >= 0) close(target);
    if (folderFd >= 0) close(folderFd);
    close(copyFd);
    close(fd);
    outcomes.push_back(outcome);
  }
  return outcomes;
}

std::vector<RecoveryOutcome> RecoverUnfinishedWrites() {
  CRecoveryStore store;
  const std::string folder = CRecoveryStore::DefaultFolder();
  struct stat st;
  // No store yet: nothing was ever left, and none is made just to look.
  if (folder.empty() || lstat(folder.c_str(), &st) != 0) return {};
  int error = 0;
  if (!store.Open(folder, &error)) {
    return {RecoveryOutcome{folder, RecoveryResult::Failed, error, std::string()}};
  }
  return store.RecoverUnfinished();
}

}  // namespace tarnel
