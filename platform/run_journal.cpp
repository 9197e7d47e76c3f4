/*
 * Makes the changes of a run undoable: each run has a private folder with a locked, append-only
 * text journal and the originals, kept as hard links or copies. Begin or Resume opens the journal,
 * KeepOriginal and BeforeRename add a record ahead of the change it describes, and End closes the
 * journal or wipes a run that recorded nothing. The last three take one mutex, so threads may
 * share a run. The free functions work later from the folder alone and use the journal's flock to
 * tell a live run from a dead one; the pruner forgets the oldest runs beside the program's other
 * work.
 */
#include "platform/run_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>
#include <set>

#include "platform/posix_detail.h"

namespace tarnel {
namespace {

constexpr const char* kJournalName = "journal";
constexpr const char* kKeptName = "kept";
constexpr const char* kVolumesName = "volumes";
constexpr const char* kUndoneName = "undone-by";
constexpr const char* kUndoneNewName = "undone-by.new";
constexpr std::string_view kHeader = "tarnel run journal 1";
// Stands in a file record for the run's own kept folder. It cannot be taken for a volume's top,
// since ParseEntry wants those to begin with a slash.
constexpr std::string_view kHomeStore = "-";

// Returns false so that a failing function can set the error and leave in one statement; error may
// be null.
bool Report(int* error, int value) {
  if (error != nullptr) *error = value;
  return false;
}

// The reset to -1 makes a second call harmless and lets m_journalFd < 0 mean that no journal is
// open.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

const char* KeepName(JournalEntry::Keep keep) {
  switch (keep) {
    case JournalEntry::Keep::Link: return "link";
    case JournalEntry::Keep::Copy: return "copy";
    case JournalEntry::Keep::InPlace: return "inplace";
  }
  return "copy";
}

// The inverse of KeepName: a word added to one must be added to the other. An unknown word leaves
// keep as it was.
bool ParseKeep(std::string_view text, JournalEntry::Keep& keep) {
  if (text == "link") keep = JournalEntry::Keep::Link;
  else if (text == "copy") keep = JournalEntry::Keep::Copy;
  else if (text == "inplace") keep = JournalEntry::Keep::InPlace;
  else return false;
  return true;
}

// Takes digits only, with no sign or blank, and hex in lower case as Hex writes it. The largest
// 64-bit value has 20 decimal digits, hence the length limit. On a failure inside the loop, value
// holds a partial number.
bool ParseUnsigned(std::string_view text, std::uint64_t& value, int base = 10) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return false;
    const std::uint64_t next = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // A product that wrapped no longer divides back: for 18446744073709551616 the last step takes
    // 1844674407370955161 * 10 + 6, which wraps to 0, and 0 / 10 is not the old value.
    if (next / static_cast<unsigned>(base) != value) return false;  // overflow
    value = next;
  }
  return true;
}

// Pads to 16 digits, so 255 gives 00000000000000ff; ParseEntry refuses a hash of another length,
// which catches a cut one. The 17th byte is for the terminating null.
std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The result has at least one field, even for an empty line, so callers may read f[0] unchecked.
// Two spaces in a row give an empty field between them. The views point into the line's text and
// are good only while that text lives.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at <= line.size()) {
    const std::size_t space = line.find(' ', at);
    const std::size_t end = space == std::string_view::npos ? line.size() : space;
    fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

using platform_detail::WriteAll;

bool ReadAll(int fd, std::string& text, int& error) {
  text.clear();
  char block[65536];
  for (;;) {
    // Reading at the length gathered so far leaves the descriptor's own offset alone, and a read
    // that was interrupted or came back short simply goes on from there.
    const ssize_t n = pread(fd, block, sizeof block, static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return false;
    }
    if (n == 0) return true;
    text.append(block, static_cast<std::size_t>(n));
  }
}

// A folder of ours: a real folder (never a link), owned by the user.
int OpenOwnFolder(int parentFd, const char* name, int& error) {
  const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat st;
  // Any permission bit for group or others is a refusal: 0750 & 077 leaves 050, while 0700 leaves
  // 0.
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    error = EPERM;
    return -1;
  }
  return fd;
}

// The id is checked before it is used as a name, so it cannot hold a slash or dots that lead
// elsewhere. The caller owns the returned descriptor; error is set only when -1 is returned.
int OpenRunFolder(const std::string& runsFolder, const std::string& id, int& error) {
  if (!CRunJournal::IsRunId(id)) {
    error = EINVAL;
    return -1;
  }
  const int runsFd = open(runsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (runsFd < 0) {
    error = errno;
    return -1;
  }
  const int fd = OpenOwnFolder(runsFd, id.c_str(), error);
  close(runsFd);
  return fd;
}

bool ReadSmall(int dirFd, const char* name, std::string& text) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that bears this name; the S_ISREG test then
  // refuses it.
  const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  int error = 0;
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, text, error);
  close(fd);
  return ok;
}

// The lines of the volumes file: the tops of volume stores, each once.
std::vector<std::string> ReadVolumes(int runFd) {
  std::vector<std::string> tops;
  std::string text;
  if (!ReadSmall(runFd, kVolumesName, text)) return tops;
  std::set<std::string> seen;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // A last line without its line end was cut while being written and is not trusted to be a
    // whole path.
    if (end == std::string::npos) break;
    std::string top;
    // A resumed run starts with an empty m_volumes and notes a top again when it next uses that
    // volume. Dropping the repeats keeps ReadRun from counting one store twice.
    if (UnescapeRecordValue(std::string_view(text).substr(at, end - at), top) && !top.empty() && top[0] == '/' &&
        seen.insert(top).second) {
      tops.push_back(top);
    }
    at = end + 1;
  }
  return tops;
}

// Removes every entry of a store folder (unlinkat never follows a link) and the folder.
void RemoveStoreFolder(int parentFd, const std::string& name) {
  const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* dir = fdopendir(fd)) {
      // The names are gathered before anything is removed, because deleting entries while readdir
      // walks the folder leaves it open which ones are still reported.
      std::vector<std::string> names;
      while (const dirent* e = readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry != "." && entry != "..") names.push_back(entry);
      }
      for (const std::string& entry : names) (void)unlinkat(dirfd(dir), entry.c_str(), 0);
      closedir(dir);
    } else {
      // Only a failed fdopendir leaves the descriptor to be closed here; after a success closedir
      // closes it.
      close(fd);
    }
  }
  (void)unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

// Bytes the entries of an open store folder occupy.
std::uint64_t StoreBytes(int storeFd) {
  std::uint64_t bytes = 0;
  // Opens the folder anew because closedir will close the descriptor given to fdopendir, and
  // storeFd belongs to the caller.
  const int fd = openat(storeFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return 0;
  }
  while (const dirent* e = readdir(dir)) {
    struct stat st;
    if (CRecoveryStore::IsEntryName(e->d_name) && fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      // st_blocks counts units of 512 bytes, so 8 blocks are 4096 bytes. This is the space
      // occupied, not the length; KeepAndRecord adds up m_nBytesHeld in the same measure.
      bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
  }
  closedir(dir);
  return bytes;
}

// Reads one line already split by Fields, checking the number of fields before any is used. After
// false, e may be partly filled and must be dropped, as ReadRun does.
bool ParseEntry(const std::vector<std::string_view>& f, JournalEntry& e) {
  if (f[0] == "file" && f.size() == 9) {
    e.kind = JournalEntry::Kind::File;
    if (!UnescapeRecordValue(f[1], e.path) || e.path.empty() || e.path[0] != '/') return false;
    // For an original in the run's own folder e.store is not set; an empty top is also what
    // OpenRunStore takes to mean that folder.
    if (f[2] != kHomeStore) {
      if (!UnescapeRecordValue(f[2], e.store) || e.store.empty() || e.store[0] != '/') return false;
    }
    e.entry = std::string(f[3]);
    // Only a name the store made: a journal never leads outside the store.
    return CRecoveryStore::IsEntryName(e.entry) && ParseKeep(f[4], e.keep) && ParseUnsigned(f[5], e.device) &&
           ParseUnsigned(f[6], e.inode) && ParseUnsigned(f[7], e.newSize) && f[8].size() == 16 &&
           ParseUnsigned(f[8], e.newHash, 16);
  }
  // A rename stays within one folder, so both names must be single entry names; a slash or ".." in
  // either would let a damaged record reach another folder.
  if (f[0] == "rename" && f.size() == 6) {
    e.kind = JournalEntry::Kind::Rename;
    return UnescapeRecordValue(f[1], e.folder) && !e.folder.empty() && e.folder[0] == '/' &&
           UnescapeRecordValue(f[2], e.oldName) && UnescapeRecordValue(f[3], e.newName) &&
           IsUsableEntryName(e.oldName) && IsUsableEntryName(e.newName) && ParseUnsigned(f[4], e.device) &&
           ParseUnsigned(f[5], e.inode);
  }
  return false;
}

}  // namespace

bool IsUsableEntryName(std::string_view name) {
  // The explicit length 2 puts the null byte into the searched set; a plain literal would end
  // before it.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// ---- CRunJournal ----

CRunJournal::~CRunJournal() { End(true); }

std::string CRunJournal::DefaultFolder() {
  const std::string state = TarnelStateFolder();
  // An empty state folder is passed on as empty, since adding to it would give "/runs" at the root
  // of the file system.
  return state.empty() ? state : state + "/runs";
}

bool CRunJournal::IsRunId(std::string_view id) {
  // YYYYMMDD-HHMMSS-uuuuuu-xxxx: the start in UTC to the microsecond, then four random
  // letters or digits. Sorted by name, runs are in the order they began.
  if (id.size() != 27) return false;
  // The groups and hyphens add up to 8 + 1 + 6 + 1 + 6 + 1 + 4 = 27. Only the shape is tested, so
  // a month of 99 passes, but no slash or dot does, which makes an accepted id fit to be used as a
  // folder name.
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 15 || i == 22) {
      if (c != '-') return false;
    } else if (i > 22) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// Takes no lock itself: KeepAndRecord, BeforeRename and End hold m_mutex when they call it.
bool CRunJournal::Append(const std::string& line, int* error) {
  if (m_journalFd < 0) return Report(error, EBADF);
  int failure = 0;
  // One write per record, to a descriptor opened O_APPEND: records reach the file in the
  // order they were made, and a kill cuts at most the last one, which has no line end.
  if (!WriteAll(m_journalFd, line + "\n", failure)) return Report(error, failure);
  return true;
}

bool CRunJournal::Begin(const std::string& runsFolder, const RunDescription& description, int* error) {
  // Closes a run this object may still have open before its state is reset. Any failure below
  // leaves m_journalFd at -1, so later records are refused with EBADF.
  End(true);
  m_bEnded = false;
  m_bRecorded = false;
  m_nBytesHeld = 0;
  m_volumes.clear();
  CRecoveryStore runs;
  if (!runs.Open(runsFolder, error)) return false;
  m_strRunsFolder = runsFolder;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm utc {};
  gmtime_r(&now.tv_sec, &utc);
  // The time is taken once, so attempts differ only in the four random characters. mkdirat is what
  // claims an id: EEXIST means another run has it, and the next attempt draws new characters.
  for (int attempt = 0; attempt < 20 && !m_run.IsOpen(); ++attempt) {
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-%06ld-", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long>(now.tv_nsec / 1000 % 1000000));
    unsigned char random[4];
    if (!platform_detail::RandomBytes(random, sizeof random)) return Report(error, EIO);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string id = stamp;
    // The array's size less its terminating null is 36, so a byte of 200 picks index 20, the
    // letter u. The slight favour this gives the first letters does not matter, as the characters
    // only keep ids apart.
    for (unsigned char r : random) id += kLetters[r % (sizeof kLetters - 1)];
    if (mkdirat(runs.FolderFd(), id.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return Report(error, errno);
    }
    if (!m_run.OpenChild(runs, id, false, error)) return false;
    m_strId = id;
  }
  if (!m_run.IsOpen()) return Report(error, EEXIST);
  m_strRunFolder = m_run.Folder();
  m_journalFd = openat(m_run.FolderFd(), kJournalName, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                       0600);
  // The lock is held from before the header is written until End closes the descriptor. ReadRun
  // and ForgetRun try for it to learn whether the run is live.
  if (m_journalFd < 0 || flock(m_journalFd, LOCK_EX) != 0) {
    // Saved at once, because the clean-up calls may overwrite errno.
    const int failure = errno;
    CloseFd(m_journalFd);
    (void)unlinkat(runs.FolderFd(), m_strId.c_str(), AT_REMOVEDIR);
    return Report(error, failure);
  }
  // Each later part starts with a line end that closes the line before it. The "begin" line parts
  // the description from the records: ReadRun reads a line by different rules before and after it.
  std::string header(kHeader);
  header += "\ntime " + std::to_string(now.tv_sec) + " " + std::to_string(now.tv_nsec);
  if (!description.undoOf.empty()) header += "\nundo-of " + description.undoOf;
  // Escaping turns a space in a target into %20, so the line still splits into exactly two fields.
  for (const std::string& target : description.targets) header += "\ntarget " + EscapeRecordValue(target);
  for (const auto& [search, replace] : description.pairs) {
    // An empty replacement leaves the line ending in a space, as in "pair x ", which Fields still
    // splits into three fields, the last one empty.
    header += "\npair " + EscapeRecordValue(search) + " " + EscapeRecordValue(replace);
  }
  for (const int code : description.conversionCodes) header += "\ncode " + std::to_string(code);
  // One write, as Append makes it; the line end is added here, not by a copy of a header
  // that holds every pair of a long list.
  header += "\nbegin\n";
  int failure = 0;
  if (!WriteAll(m_journalFd, header, failure)) {
    Report(error, failure);
    CloseFd(m_journalFd);
    (void)unlinkat(m_run.FolderFd(), kJournalName, 0);
    (void)unlinkat(runs.FolderFd(), m_strId.c_str(), AT_REMOVEDIR);
    return false;
  }
  // The closing sync of the run covers the journal's file system.
  NoteWrittenFolder(m_run.FolderFd());
  return true;
}

// Reopens the journal of an earlier run to add records to it. There is no O_CREAT, so a run
// without a journal is refused rather than given a new one without a header.
bool CRunJournal::Resume(const std::string& runsFolder, const std::string& id, int* error) {
  End(true);
  m_bEnded = false;
  m_volumes.clear();
  CRecoveryStore runs;
  if (!IsRunId(id)) return Report(error, EINVAL);
  if (!runs.Open(runsFolder, error) || !m_run.OpenChild(runs, id, false, error)) return false;
  m_journalFd = openat(m_run.FolderFd(), kJournalName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (m_journalFd < 0 || fstat(m_journalFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int failure = m_journalFd < 0 ? errno : EINVAL;
    CloseFd(m_journalFd);
    return Report(error, failure);
  }
  if (flock(m_journalFd, LOCK_EX | LOCK_NB) != 0) {
    CloseFd(m_journalFd);
    return Report(error, EBUSY);  // another process is at it
  }
  // A record a kill cut short is ended, so that the next one starts a line of its own.
  std::string text;
  int failure = 0;
  // The journal's descriptor is write-only, so its text needs a second one. Closing that does not
  // drop the lock, because a flock belongs to the open file it was taken through.
  const int reader = openat(m_run.FolderFd(), kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (reader >= 0 && ReadAll(reader, text, failure) && !text.empty() && text.back() != '\n') {
    (void)WriteAll(m_journalFd, "\n", failure);
  }
  if (reader >= 0) close(reader);
  m_strRunsFolder = runsFolder;
  m_strId = id;
  m_strRunFolder = m_run.Folder();
  // The journal may hold records from before, so End must close it with an end line and never take
  // the path that wipes an empty run.
  m_bRecorded = true;
  m_nBytesHeld = 0;
  NoteWrittenFolder(m_run.FolderFd());
  return true;
}

// Makes the kept folder at the first need and notes its device, which KeepAndRecord compares with
// a file's to see whether a hard link is possible. Callers hold m_mutex.
bool CRunJournal::OpenHomeStore(int* error) {
  if (m_home.IsOpen()) return true;
  if (!m_run.IsOpen()) return Report(error, EBADF);
  if (!m_home.OpenChild(m_run, kKeptName, true, error)) return false;
  struct stat st;
  if (fstat(m_home.FolderFd(), &st) != 0) return Report(error, errno);
  m_homeDevice = st.st_dev;
  return true;
}

CRecoveryStore* CRunJournal::VolumeStore(dev_t device, int dirFd, std::string& top) {
  const auto found = m_volumes.find(device);
  if (found != m_volumes.end()) {
    top = found->second.top;
    return found->second.store.get();
  }
  // The entry is made before the store is tried. If a step below fails, its store stays null and
  // later files on this device get null at once, without another attempt.
  Volume& volume = m_volumes[device];
  std::string folder;
  CRecoveryStore base;
  auto store = std::make_unique<CRecoveryStore>();
  if (!FolderPathOf(dirFd, folder) || !base.OpenOnVolume(folder) || !store->OpenChild(base, m_strId, true)) {
    return nullptr;
  }
  const std::string& shown = base.Folder();
  const std::size_t slash = shown.find_last_of('/');
  // Takes the store's own name off its path: "/mnt/d/.tarnel-undo-1000" gives "/mnt/d", and a
  // store directly under the root, where the slash is at 0, gives "/".
  volume.top = slash == 0 || slash == std::string::npos ? "/" : shown.substr(0, slash);
  // Named in the run's folder before anything is kept there: forgetting the run finds it.
  const int fd = openat(m_run.FolderFd(), kVolumesName, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  int failure = 0;
  const bool noted = fd >= 0 && WriteAll(fd, EscapeRecordValue(volume.top) + "\n", failure);
  if (fd >= 0) close(fd);
  // A store that is not named in the run's folder would never be found by ForgetRun, so it is
  // given up and the caller falls back to a copy.
  if (!noted) {
    (void)unlinkat(base.FolderFd(), m_strId.c_str(), AT_REMOVEDIR);
    return nullptr;
  }
  NoteWrittenFolder(store->FolderFd());
  volume.store = std::move(store);
  top = volume.top;
  return volume.store.get();
}

bool CRunJournal::KeepOriginal(const ReplacedFile& file, int* error) {
  return KeepAndRecord(file.dirFd, file.name, file.originalFd, file.inPlace, file.newHash, file.newSize, error);
}

// Keeps the original first and writes its record second, so a record names an entry that already
// exists. It must run before the file is replaced or overwritten, while fd still gives the
// original's bytes and inode.
bool CRunJournal::KeepAndRecord(int dirFd, const std::string& name, int fd, bool inPlace, std::uint64_t newHash,
                                std::uint64_t newSize, int* error) {
  // Covers the whole work, not just the append: the stores are opened on demand and m_volumes, the
  // byte count and the flags are shared between threads.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_journalFd < 0 || m_bEnded) return Report(error, EBADF);
  struct stat st;
  if (fstat(fd, &st) != 0) return Report(error, errno);
  std::string path;
  if (!FolderPathOf(dirFd, path, error)) return false;
  // Only the root's path already ends in a slash: "/" and "a" give "/a", while "/home" and "a"
  // give "/home/a".
  path += (path == "/" ? "" : "/") + name;

  JournalEntry::Keep keep = JournalEntry::Keep::Link;
  std::string storeField(kHomeStore);
  std::string entry;
  CRecoveryStore* store = nullptr;
  int failure = 0;
  // Writing in place changes the inode itself, so a hard link would show the new bytes too; only a
  // copy keeps the old ones. A replaced file leaves its old inode untouched, and there a link is
  // enough.
  if (inPlace) {
    keep = JournalEntry::Keep::InPlace;
    if (OpenHomeStore(&failure) && m_home.KeepCopy(fd, entry, &failure)) store = &m_home;
  } else {
    const bool home = OpenHomeStore(&failure);
    // A hard link cannot cross file systems, so a file on another device needs a store on its own
    // volume.
    if (home && st.st_dev == m_homeDevice) {
      if (m_home.KeepLink(fd, entry, &failure)) store = &m_home;
    } else {
      std::string top;
      CRecoveryStore* volume = VolumeStore(st.st_dev, dirFd, top);
      if (volume != nullptr && volume->KeepLink(fd, entry, &failure)) {
        store = volume;
        storeField = EscapeRecordValue(top);
      }
    }
    if (store == nullptr && home) {
      // No link to be had (another file system without a store of ours, a link refused):
      // a whole copy in the run's own folder.
      keep = JournalEntry::Keep::Copy;
      if (m_home.KeepCopy(fd, entry, &failure)) store = &m_home;
    }
  }
  // Only store decides: failure may still hold the reason of a refused link after a copy
  // succeeded. EIO serves where no step left a reason.
  if (store == nullptr) return Report(error, failure != 0 ? failure : EIO);
  // Nine fields, in the order ParseEntry reads them, for example "file /home/a/x - ENTRY link 2049
  // 131 5 00000000000000ff". Device and inode are those of the original; size and hash are those
  // of the new content.
  const std::string line = "file " + EscapeRecordValue(path) + " " + storeField + " " + entry + " " + KeepName(keep) +
                           " " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
                           std::to_string(newSize) + " " + Hex(newHash);
  // Without a record nothing would name the kept entry, so it is removed again, and false tells
  // the caller that the original is not covered.
  if (!Append(line, &failure)) {
    (void)unlinkat(store->FolderFd(), entry.c_str(), 0);
    return Report(error, failure);
  }
  m_bRecorded = true;
  m_nBytesHeld += static_cast<std::uint64_t>(st.st_blocks) * 512;
  return true;
}

bool CRunJournal::BeforeRename(int folderFd, const std::string& from, const std::string& to, int* error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_journalFd < 0 || m_bEnded) return Report(error, EBADF);
  struct stat st;
  // Needs the old name to be still there. A rename keeps the inode, so device and inode can
  // identify the file under its new name; a symbolic link is recorded as itself, not as its
  // target.
  if (fstatat(folderFd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Report(error, errno);
  std::string folder;
  if (!FolderPathOf(folderFd, folder, error)) return false;
  if (!Append("rename " + EscapeRecordValue(folder) + " " + EscapeRecordValue(from) + " " + EscapeRecordValue(to) +
                  " " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino),
              error)) {
    return false;
  }
  m_bRecorded = true;
  return true;
}

// May be called repeatedly: Begin, Resume and the destructor all call it, and only the first call
// on an open run acts.
void CRunJournal::End(bool stopped) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_journalFd < 0 || m_bEnded) return;
  m_bEnded = true;
  if (!m_bRecorded) {
    // Nothing to undo: the run leaves no trace.
    CloseFd(m_journalFd);
    (void)unlinkat(m_run.FolderFd(), kJournalName, 0);
    // AT_REMOVEDIR removes only an empty folder, so the contents have to go before the run's own
    // folder, and a folder that still holds something stays.
    if (m_home.IsOpen()) (void)unlinkat(m_run.FolderFd(), kKeptName, AT_REMOVEDIR);
    for (auto& [device, volume] : m_volumes) {
      // A null store marks a volume where VolumeStore failed, so there is nothing to remove.
      if (!volume.store) continue;
      CRecoveryStore base;
      if (base.OpenOnVolume(volume.top, nullptr, false)) (void)unlinkat(base.FolderFd(), m_strId.c_str(), AT_REMOVEDIR);
    }
    (void)unlinkat(m_run.FolderFd(), kVolumesName, 0);
    const int runs = open(m_strRunsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (runs >= 0) {
      (void)unlinkat(runs, m_strId.c_str(), AT_REMOVEDIR);
      close(runs);
    }
    return;
  }
  (void)Append(std::string("end ") + (stopped ? "stopped" : "finished") + " " + std::to_string(m_nBytesHeld), nullptr);
  CloseFd(m_journalFd);  // releases the lock: the run is no longer live
}

// ---- Reading and keeping ----

bool ReadRun(const std::string& runsFolder, const std::string& id, RunSummary& summary,
             std::vector<JournalEntry>& entries, int* error, bool withPairs) {
  // The outputs are cleared first and the id is set even if reading fails, because ListRuns
  // ignores the result and lists the summary all the same. Damaged records do not make the result
  // false; they are only counted.
  summary = RunSummary();
  summary.id = id;
  entries.clear();
  int failure = 0;
  const int runFd = OpenRunFolder(runsFolder, id, failure);
  if (runFd < 0) return Report(error, failure);
  const int fd = openat(runFd, kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  std::string text;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ReadAll(fd, text, failure)) {
    // ReadAll sets failure itself. If it is still 0, either the open failed and errno has the
    // reason, or what was opened could not be examined or is not a regular file.
    if (failure == 0) failure = fd < 0 ? errno : EINVAL;
    if (fd >= 0) close(fd);
    close(runFd);
    summary.readable = false;
    return Report(error, failure);
  }
  // The writer holds its journal locked while the run lasts.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) summary.live = true;
  // Also drops the shared lock if it was granted. While that is held, a Resume or ForgetRun of the
  // same run gets EBUSY, so it is not kept during the parsing.
  close(fd);
  std::string undone;
  if (ReadSmall(runFd, kUndoneName, undone)) {
    while (!undone.empty() && undone.back() == '\n') undone.pop_back();
    if (CRunJournal::IsRunId(undone)) summary.undoneBy = undone;
  }
  // The lines pass through three stages: the header line, the description up to "begin", then the
  // records. A first line other than kHeader ends the loop and makes the journal unreadable.
  bool header = false, begun = false;
  bool heldKnown = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // cut by a kill: not a record
    const std::string_view line = std::string_view(text).substr(at, end - at);
    at = end + 1;
    if (!header) {
      if (line != kHeader) break;
      header = true;
      continue;
    }
    const std::vector<std::string_view> f = Fields(line);
    // Unknown or malformed description lines are skipped without being counted as damaged, unlike
    // those after "begin".
    if (!begun) {
      std::uint64_t a = 0, b = 0;
      std::string value;
      if (f[0] == "begin") begun = true;
      else if (f[0] == "time" && f.size() == 3 && ParseUnsigned(f[1], a) && ParseUnsigned(f[2], b)) {
        summary.seconds = static_cast<std::int64_t>(a);
        summary.nanoseconds = static_cast<std::int64_t>(b);
      } else if (f[0] == "undo-of" && f.size() == 2 && CRunJournal::IsRunId(f[1])) {
        summary.description.undoOf = std::string(f[1]);
      } else if (f[0] == "target" && f.size() == 2 && UnescapeRecordValue(f[1], value)) {
        summary.description.targets.push_back(value);
      } else if (f[0] == "pair" && f.size() == 3) {
        std::string replace;
        // Pairs may be a long list, so they are unpacked only on request; PruneRuns goes without
        // them.
        if (withPairs && UnescapeRecordValue(f[1], value) && UnescapeRecordValue(f[2], replace)) {
          summary.description.pairs.emplace_back(value, replace);
        }
      } else if (f[0] == "code" && f.size() == 2 && ParseUnsigned(f[1], a)) {
        summary.description.conversionCodes.push_back(static_cast<int>(a));
      }
      continue;
    }
    // Resume appends to a journal that may already have an end line, so reading goes on after one,
    // and a later end line replaces the values of an earlier one.
    if (f[0] == "end" && f.size() == 3) {
      summary.ended = true;
      summary.stopped = f[1] == "stopped";
      std::uint64_t held = 0;
      if (ParseUnsigned(f[2], held)) {
        summary.bytesHeld = held;
        heldKnown = true;
      }
      continue;
    }
    JournalEntry entry;
    if (!ParseEntry(f, entry)) {
      ++summary.damaged;  // damaged, or naming what a journal may not name
      continue;
    }
    if (entry.kind == JournalEntry::Kind::File) ++summary.files;
    else ++summary.renames;
    entries.push_back(std::move(entry));
  }
  if (!header) {
    close(runFd);
    summary.readable = false;
    return Report(error, EINVAL);
  }
  if (!heldKnown) {
    // A run that did not come to its end: what its stores hold is counted.
    int ignored = 0;
    const int kept = OpenOwnFolder(runFd, kKeptName, ignored);
    if (kept >= 0) {
      summary.bytesHeld += StoreBytes(kept);
      close(kept);
    }
    for (const std::string& top : ReadVolumes(runFd)) {
      CRecoveryStore store;
      if (OpenRunStore(runsFolder, id, top, store)) summary.bytesHeld += StoreBytes(store.FolderFd());
    }
  }
  close(runFd);
  return true;
}

std::vector<RunSummary> ListRuns(const std::string& runsFolder, bool withPairs) {
  std::vector<RunSummary> runs;
  const int fd = open(runsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return runs;
  }
  // The ids are gathered and the folder closed before any run is read.
  std::vector<std::string> ids;
  while (const dirent* e = readdir(dir)) {
    if (CRunJournal::IsRunId(e->d_name)) ids.emplace_back(e->d_name);
  }
  closedir(dir);
  for (const std::string& id : ids) {
    RunSummary summary;
    std::vector<JournalEntry> entries;
    ReadRun(runsFolder, id, summary, entries, nullptr, withPairs);
    runs.push_back(std::move(summary));
  }
  // Oldest first by the time in the header, which PruneRuns relies on. The id settles equal times,
  // so the order does not depend on how the folder lists its entries.
  std::sort(runs.begin(), runs.end(), [](const RunSummary& a, const RunSummary& b) {
    if (a.seconds != b.seconds) return a.seconds < b.seconds;
    if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds;
    return a.id < b.id;
  });
  return runs;
}

bool MarkUndone(const std::string& runsFolder, const std::string& id, const std::string& undoId, int* error) {
  if (!CRunJournal::IsRunId(undoId)) return Report(error, EINVAL);
  int failure = 0;
  const int runFd = OpenRunFolder(runsFolder, id, failure);
  if (runFd < 0) return Report(error, failure);
  (void)unlinkat(runFd, kUndoneNewName, 0);
  // The id is written under a temporary name and then renamed, so a reader finds no mark or a
  // whole one. A leftover of a killed call is removed first, since O_EXCL would fail on it.
  const int fd = openat(runFd, kUndoneNewName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && WriteAll(fd, undoId + "\n", failure);
  if (fd < 0) failure = errno;
  // Some file systems report a failed write only at close, so its result counts too, but it does
  // not replace an earlier reason.
  if (fd >= 0 && close(fd) != 0 && ok) {
    failure = errno;
    ok = false;
  }
  ok = ok && renameat(runFd, kUndoneNewName, runFd, kUndoneName) == 0;
  if (!ok && failure == 0) failure = errno;
  if (ok) NoteWrittenFolder(runFd);
  close(runFd);
  return ok || Report(error, failure);
}

// An empty top means the kept folder inside the run's folder, any other the store on that volume,
// matching the store field of a journal entry. Nothing is created: a store that is gone is an
// error.
bool OpenRunStore(const std::string& runsFolder, const std::string& id, const std::string& top, CRecoveryStore& store,
                  int* error) {
  if (!CRunJournal::IsRunId(id)) return Report(error, EINVAL);
  CRecoveryStore parent;
  if (top.empty()) {
    CRecoveryStore runs;
    if (!runs.Open(runsFolder, error) || !parent.OpenChild(runs, id, false, error)) return false;
    return store.OpenChild(parent, kKeptName, false, error);
  }
  if (top[0] != '/') return Report(error, EINVAL);
  return parent.OpenOnVolume(top, error, false) && store.OpenChild(parent, id, false, error);
}

bool ForgetRun(const std::string& runsFolder, const std::string& id, int* error) {
  int failure = 0;
  const int runFd = OpenRunFolder(runsFolder, id, failure);
  if (runFd < 0) return Report(error, failure);
  const int journal = openat(runFd, kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  // The lock is kept until the journal's name is gone, so a Resume that tries for it meanwhile
  // gets EBUSY. A folder without a journal passes, so it can be forgotten too.
  if (journal >= 0 && flock(journal, LOCK_EX | LOCK_NB) != 0) {
    close(journal);
    close(runFd);
    return Report(error, EBUSY);  // a live run
  }
  // Read now, because the volumes file is itself removed further down.
  const std::vector<std::string> tops = ReadVolumes(runFd);
  // The journal goes first: a run is never left naming originals that are gone.
  (void)unlinkat(runFd, kJournalName, 0);
  if (journal >= 0) close(journal);
  RemoveStoreFolder(runFd, kKeptName);
  for (const std::string& top : tops) {
    CRecoveryStore base;
    if (base.OpenOnVolume(top, nullptr, false)) RemoveStoreFolder(base.FolderFd(), id);
  }
  for (const char* name : {kVolumesName, kUndoneName, kUndoneNewName}) (void)unlinkat(runFd, name, 0);
  close(runFd);
  const int runs = open(runsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The steps before this ignore their failures; success is judged by the run's folder being gone.
  // An entry left inside makes this fail with ENOTEMPTY.
  const bool removed = runs >= 0 && unlinkat(runs, id.c_str(), AT_REMOVEDIR) == 0;
  if (!removed) failure = errno;
  if (runs >= 0) close(runs);
  return removed || Report(error, failure);
}

// Forgets runs from the oldest on until both limits hold: with five runs, maxRuns 3 and few bytes,
// the two oldest go. Runs that are passed over still count, so the totals may stay above the
// limits.
void PruneRuns(const std::string& runsFolder, const std::string& keep, std::size_t maxRuns, std::uint64_t maxBytes) {
  const std::vector<RunSummary> runs = ListRuns(runsFolder, false);
  std::size_t count = runs.size();
  std::uint64_t bytes = 0;
  for (const RunSummary& run : runs) bytes += run.bytesHeld;
  for (const RunSummary& run : runs) {  // oldest first
    if (count <= maxRuns && bytes <= maxBytes) break;
    // A folder without a readable journal may be a run that is just beginning: only a
    // user's --forget removes it.
    if (run.id == keep || run.live || !run.readable) continue;
    // A run that could not be forgotten leaves the totals as they are, and the next one is tried.
    if (ForgetRun(runsFolder, run.id)) {
      --count;
      // The minimum keeps the unsigned total from wrapping below zero.
      bytes -= std::min(bytes, run.bytesHeld);
    }
  }
}

CRunsPruner::~CRunsPruner() { Wait(); }

namespace {

// The runs are read to be weighed; where memory cannot hold them, a later run prunes.
void PruneUnlessMemoryRunsOut(const std::string& runsFolder, const std::string& keep) {
  // This also runs as the body of a thread, where an exception that got out would end the whole
  // program.
  try {
    PruneRuns(runsFolder, keep);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

void CRunsPruner::Start(const std::string& runsFolder, const std::string& keep) {
  // The members serve one thread at a time: an earlier one must be joined before the strings it
  // reads are changed and m_thread is reused.
  Wait();
  m_strFolder = runsFolder;
  m_strKeep = keep;
  m_bStarted = platform_detail::StartThread(m_thread, &CRunsPruner::Prune, this);
  // Without a thread the pruning is done here, and Start returns only when it is finished.
  if (!m_bStarted) PruneUnlessMemoryRunsOut(m_strFolder, m_strKeep);  // no thread to be had
}

void* CRunsPruner::Prune(void* self) {
  auto* pruner = static_cast<CRunsPruner*>(self);
  // The run's own reads and writes go first; freeing old originals can wait for an idle disk.
  // IOPRIO_WHO_PROCESS with 0 is the calling thread; IOPRIO_CLASS_IDLE (glibc has no wrapper).
  constexpr int kWhoProcess = 1, kClassIdle = 3, kClassShift = 13;
  (void)syscall(SYS_ioprio_set, kWhoProcess, 0, kClassIdle << kClassShift);
  PruneUnlessMemoryRunsOut(pruner->m_strFolder, pruner->m_strKeep);
  return nullptr;
}

void CRunsPruner::Wait() {
  // A thread may be joined only once, so the flag guards the join and is cleared after it. The
  // destructor comes through here too, which keeps the object alive for as long as Prune uses it.
  if (!m_bStarted) return;
  pthread_join(m_thread, nullptr);
  m_bStarted = false;
}

}  // namespace tarnel
