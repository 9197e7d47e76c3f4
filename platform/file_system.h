// The POSIX layer that stands in for the Windows and framework file services the engine
// needs: folder listings, file tests, whole-file reading and the safe file rewriter.
// Paths are byte strings, never converted. No function throws; failures come back as
// false with the errno value in *error (when given).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

enum class EntryKind { File, Folder, Symlink, Other, Missing };

struct DirEntry {
  std::string name;
  EntryKind kind;  // taken without following links
};

// Every entry of a folder but "." and "..", in the order the system yields them.
bool ListFolder(const std::string& path, std::vector<DirEntry>& entries, int* error = nullptr);
// Kind of the entry itself (a symbolic link is Symlink) or of what it points to.
EntryKind GetEntryKind(const std::string& path, bool followLinks);
// The same, also giving the entry's device and inode (left alone when it is Missing).
EntryKind GetEntryKind(const std::string& path, bool followLinks, std::uint64_t& device, std::uint64_t& inode);
// bytes: the file followed by padding zero bytes, in one allocation (no copy of a large
// file for the sake of a few bytes more).
bool ReadWholeFile(const std::string& path, std::string& bytes, int* error = nullptr,
                   std::size_t padding = 0);

// Renames without ever replacing an existing entry (renameat2 with RENAME_NOREPLACE). Where
// the file system lacks that flag, a file or symbolic link is moved by link and unlink; a
// folder then cannot be renamed and the call fails.
bool RenameNoReplace(const std::string& from, const std::string& to, int* error = nullptr);
// The link-and-unlink move on its own: fails when `to` exists or `from` is a folder.
bool RenameFileByLink(const std::string& from, const std::string& to, int* error = nullptr);
// Creates a new empty file named prefix + six random characters + suffix in folder (the
// current folder when empty) and puts its path in out.
bool CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                      std::string& out, int* error = nullptr);
// The folder part of a path as the kernel reads it: up to and including the last "/" that
// is not trailing; empty for a name in the current folder.
std::string KernelFolderOf(const std::string& path);
// The absolute path of an existing entry, every link followed (realpath); false with the
// errno value in *error where it cannot be resolved.
bool RealPathOf(const std::string& path, std::string& out, int* error = nullptr);

// Opens the regular file `name` of the folder dirFd for reading (O_NOFOLLOW; O_NOATIME where
// permitted, so reading it leaves its access time), takes an exclusive advisory lock on it
// (flock, waiting for another run that holds it) and checks that the name still names the
// locked file: a file replaced while we waited is opened again, a few times at most.
// Returns the descriptor, or -1 with the errno value in *error (ELOOP for a symbolic link,
// EINVAL for what is not a regular file, ESTALE when the name kept changing). *locked, where
// given, receives the file's status as the lock found it. With keepGoing given, it is asked
// whenever the lock is held elsewhere, and the wait ends (ECANCELED) once it says no: a run
// stopped while another program holds a lock does not wait on until that program lets go.
// The lock is tried again at once after its first answer, which may have let the lock go.
int OpenLockedForRewrite(int dirFd, const std::string& name, int* error = nullptr, struct stat* locked = nullptr,
                         const std::function<bool()>& keepGoing = {});

// A file opened for a rewrite by its path: a named link is followed once, then the file is
// opened in its folder by OpenLockedForRewrite. The descriptors close with the object.
struct LockedFile {
  int dirFd = -1;
  int fd = -1;
  std::string name;  // the entry's name in dirFd
  LockedFile() = default;
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
};
bool OpenPathLockedForRewrite(const std::string& path, LockedFile& file, int* error = nullptr);

// True for the names of our own temporary files and stores (".tarnel-XXXXXX.tmp",
// ".tarnel-undo-<uid>"): a walk passes them over, they are never ordinary files.
bool IsOwnTemporaryName(std::string_view name);

// A file's length and modification time: what any write to it changes.
struct FileVersion {
  std::int64_t size = -1;
  std::int64_t modifiedSec = 0;
  std::int64_t modifiedNsec = 0;
  bool operator==(const FileVersion& other) const = default;
};
FileVersion VersionOf(const struct stat& st);

// Why a rewrite failed, beyond its errno value.
enum class RewriteFailure {
  None,
  System,       // a system call failed: Error() tells which errno
  Attributes,   // an extended attribute or ACL could not be given to the new file
  NameChanged,  // the name no longer names the file that was read (replaced meanwhile)
  WrittenMeanwhile,  // another program wrote to the original after its reading began
  NotKept,      // a file with several links: its original could not be kept for recovery
  NotKeptForUndo,  // the keeper (the undo journal) could not keep the original
};

// A running 64-bit hash of bytes (XXH3): what a journal records of a file's new contents,
// to tell later whether the file still holds exactly them.
class CContentHash {
 public:
  CContentHash();
  ~CContentHash();
  CContentHash(const CContentHash&) = delete;
  CContentHash& operator=(const CContentHash&) = delete;
  void Update(const void* data, std::size_t size);
  std::uint64_t Digest() const;
  std::uint64_t Size() const { return m_nSize; }

 private:
  void* m_pState = nullptr;  // null where no state could be allocated: Update then fails the digest
  std::uint64_t m_nSize = 0;
};
// The hash and size of every byte of the file open at fd (its offset does not move).
bool HashFileBytes(int fd, std::uint64_t& hash, std::uint64_t& size, int* error = nullptr);

// What a rewrite tells its keeper just before the new contents take the original's place.
struct ReplacedFile {
  int dirFd = -1;          // the folder holding the file
  std::string name;        // its entry name there
  int originalFd = -1;     // the original, open and locked
  bool inPlace = false;    // written in place (several hard links): the original's inode stays
  std::uint64_t newHash = 0;  // of the new contents (CContentHash)
  std::uint64_t newSize = 0;
};

// Keeps what a rewrite is about to replace (the undo journal). KeepOriginal is called on
// the thread that commits, right before the original is replaced; false (with the errno
// value in *error) stops the rewrite and leaves the original as it is.
class COriginalKeeper {
 public:
  virtual ~COriginalKeeper() = default;
  virtual bool KeepOriginal(const ReplacedFile& file, int* error) = 0;
};

// True when the file open as fd (read-only) is open for writing through another open file,
// such as a logger's: a read lease is refused then. A lease is only had on a file of one's
// own (or with CAP_LEASE) on a file system that offers leases; without one the answer is
// false. Such a program goes on writing to the inode it opened, so it is written in place,
// never renamed over.
bool OpenForWritingElsewhere(int fd);

// Rewrites a file through a temporary file in its own folder: the new bytes are written
// whole, given the original's owner and group (where permitted), every extended attribute
// (POSIX ACLs included), its mode as it was and its access time, then renamed over the
// original once its name is checked to still name the original. A file with several hard
// links, or one another program holds open for writing, is written in place instead, so
// its links stay and that program's later writes land in it, after a whole copy of the
// original has been kept in the recovery store with a record of the write (see
// recovery_store.h).
// Any failure removes the temporary file and leaves the original untouched. The original
// stays locked (flock) from Open until the rewriter is done.
class CFileRewriter {
 public:
  // A path: a named link is followed once, then the file is opened locked in its folder.
  explicit CFileRewriter(std::string path);
  // dirFd: the folder's descriptor; name: the entry's name in it; originalFd: the file as
  // the walk opened it (O_RDONLY|O_NOFOLLOW, best through OpenLockedForRewrite), which the
  // rewriter dup()s and keeps. dirFd is dup()ed too; the caller keeps its own descriptors.
  CFileRewriter(int dirFd, std::string name, int originalFd);
  ~CFileRewriter();  // abandons an uncommitted rewrite
  CFileRewriter(const CFileRewriter&) = delete;
  CFileRewriter& operator=(const CFileRewriter&) = delete;

  // With false, extended attributes that cannot be copied are left behind instead of
  // failing the rewrite (the user asked so). Before Open.
  void SetRequireAttributes(bool require) { m_bRequireAttributes = require; }
  // Hands the original to keeper just before it is replaced; a keeper that fails stops the
  // commit (RewriteFailure::NotKeptForUndo). Null: nothing is kept. Before Open.
  void SetKeeper(COriginalKeeper* keeper);
  // The original as it was when its reading began. The new bytes are made from what was
  // read, so Commit leaves the file alone (RewriteFailure::WrittenMeanwhile) when another
  // program has written to it since: a line appended to a log meanwhile would be lost.
  // Without this, the original as Open finds it. Before Open.
  void SetReadVersion(const FileVersion& version) { m_readVersion = version; }

  bool Open();
  bool Write(const char* data, std::size_t size);
  // Writes out what Write still holds; Commit then only puts the file in place. The
  // buffer goes back to the calling thread for its next rewrite.
  bool FlushWrites();
  // For a rewrite by rename: gives the new file the original's owner, attributes and mode,
  // starts writing it to disk and lets the original's cached pages go, all of which Commit
  // does otherwise. Done by whichever thread wrote the bytes, it leaves Commit (made in the
  // walk's order, one at a time) only the checks, the keeping and the rename. A failure is
  // Commit's too.
  bool PrepareRename();
  bool Commit();
  void Abort();
  int Error() const { return m_nError; }
  RewriteFailure Failure() const { return m_failure; }
  const std::string& Path() const { return m_strPath; }
  // True when Commit is to rename the new file over the original: it has no other hard
  // links (those are written in place). Commit still writes in place a file that another
  // program holds open for writing by then.
  bool ReplacesByRename() const { return m_nLinks <= 1; }
  // The original file's device and inode, as Open found them.
  std::uint64_t OriginalDevice() const { return m_nDevice; }
  std::uint64_t OriginalInode() const { return m_nInode; }
  // The new file's inode once Open made it (on the original's device): what the name
  // holds after a commit by rename.
  std::uint64_t NewInode() const { return m_nNewInode; }

 private:
  bool Flush();
  bool Fail(int error, RewriteFailure failure = RewriteFailure::System);
  bool OpenByPath();
  bool GiveOwnerAttributesAndMode();
  bool CopyAttributes();
  bool NameStillNamesOriginal();
  bool OriginalUnwrittenSinceRead();
  bool KeepOriginal(bool inPlace);
  bool WriteInPlace();
  void CloseDescriptors();

  std::string m_strPath;  // for messages: the path, or the entry's name
  std::string m_strName;  // the entry's name in m_dirFd
  std::string m_strTempName;
  std::string m_buffer;
  int m_dirFd = -1;
  int m_origFd = -1;
  int m_fd = -1;
  int m_nError = 0;
  RewriteFailure m_failure = RewriteFailure::None;
  bool m_bRequireAttributes = true;
  bool m_bPrepared = false;  // PrepareRename is done
  COriginalKeeper* m_pKeeper = nullptr;
  std::unique_ptr<CContentHash> m_pHash;  // of every byte written, while a keeper is set
  std::uint32_t m_nMode = 0;
  std::uint32_t m_nUid = 0;
  std::uint32_t m_nGid = 0;
  std::uint64_t m_nLinks = 1;
  std::uint64_t m_nDevice = 0;
  std::uint64_t m_nInode = 0;
  std::uint64_t m_nNewInode = 0;
  // The new file's owner as made (an fstat that fails leaves them unknown: the owner is then
  // given).
  std::uint32_t m_nNewUid = ~std::uint32_t{0};
  std::uint32_t m_nNewGid = ~std::uint32_t{0};
  std::int64_t m_nOldSize = 0;
  FileVersion m_readVersion;  // size -1: not given, Open's is taken
  std::uint64_t m_nBytesWritten = 0;  // to the temporary file
  std::int64_t m_nAtimeSec = 0;
  std::int64_t m_nAtimeNsec = 0;
};

// A second descriptor on the file open at fd, for writing, without resolving any name again
// (through /proc/self/fd). A read-only file of our own is made writable for the opening only.
int ReopenForWriting(int fd, int* error = nullptr);
// Copies every byte of the file at `from` over the start of the file at `to` (neither
// descriptor's offset moves); `to` keeps its length where it was longer.
bool CopyFileBytes(int from, int to, int* error = nullptr);

// One-call form of CFileRewriter.
bool RewriteFile(const std::string& path, std::string_view bytes, int* error = nullptr);

// Every file system a finished rewrite or rename wrote to is noted, and the run ends with
// one syncfs per noted file system instead of an fsync per file. Safe from any thread.
void NoteWrittenFile(const std::string& path);
// The same for the entry name in the open folder folderFd.
void NoteWrittenEntry(int folderFd, const std::string& name);
// The same for the file system of an open folder. knownDevice: the folder's device where
// the caller knows it, so that a file system noted already needs no fstat.
inline constexpr std::uint64_t kUnknownDevice = ~std::uint64_t{0};
void NoteWrittenFolder(int dirFd, std::uint64_t knownDevice = kUnknownDevice);
// Ends the run's writing: one syncfs per noted file system, each then forgotten. An error
// of a background sync (NoteWriteback) is reported here too.
bool SyncWrittenFileSystems(int* error = nullptr);
// bytes were handed to the disk (their writeback started): every so many, the noted file
// systems are synced in the background while the run goes on.
void NoteWriteback(std::uint64_t bytes);

// The folder of the running program (from /proc/self/exe), ending without a separator.
std::string GetProgramFolder();
// GREP_REPS beside the program, or $XDG_DATA_HOME/tarnel/GREP_REPS (default
// ~/.local/share/tarnel/GREP_REPS) where the program's folder is not writable.
std::string GetDefaultListFolder();
// The rule of GetDefaultListFolder with its inputs given (null for an unset variable).
std::string ChooseListFolder(const std::string& programFolder, bool programFolderWritable,
                             const char* xdgDataHome, const char* home);
bool GetCurrentFolder(std::string& out);

}  // namespace tarnel
