// The recovery store: a private folder of kept originals and of records of the changes that
// need them. It serves the in-place writes of files with several hard links (a whole copy
// of the original and a record of the write, kept until the write is done, so a run killed
// half way can be rolled back), and is built to hold the originals of an undo journal too:
// an original may be kept by a hard link (no copy) where the store lies on its file system,
// and a store can be made at the top of another file system (<top>/.tarnel-undo-<uid>/, the
// way the freedesktop trash keeps a folder per volume).
//
// Safety: a store folder is used only when it is a real folder (not a link), owned by the
// user and closed to everyone else (mode 0700; it is made so). Everything in it is reached
// through the folder's descriptor with O_NOFOLLOW, and records name their kept files only by
// entry names the store made itself, which are checked when read: nothing a record says can
// point outside the store. No function throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel {

// A live in-place write: its record stays locked (flock) until it ends, so another run
// never takes it for the leftover of a killed one.
struct CInPlaceWrite {
  std::string id;
  std::string path;  // the written file, as recorded
  int originalFd = -1;  // not owned: the file being written
  int recordFd = -1;    // owned while the write lasts
  int copyFd = -1;      // owned while the write lasts
};

enum class RecoveryResult {
  Restored,  // the original's bytes are back in the file
  Changed,   // the path no longer names the written file: the kept copy is left in the store
  Failed,    // the restore failed (error says why); record and copy stay for another try
};

struct RecoveryOutcome {
  std::string path;      // the file the record names
  RecoveryResult result;
  int error = 0;
  std::string keptCopy;  // where the original's copy is, when it was not restored
};

class CRecoveryStore {
 public:
  CRecoveryStore() = default;
  ~CRecoveryStore();
  CRecoveryStore(const CRecoveryStore&) = delete;
  CRecoveryStore& operator=(const CRecoveryStore&) = delete;

  // $XDG_STATE_HOME/tarnel/recovery (default ~/.local/state/tarnel/recovery).
  static std::string DefaultFolder();
  // Opens the store at folder, making it (mode 0700) and its missing parents as needed.
  bool Open(const std::string& folder, int* error = nullptr);
  // Opens the store of the file system that holds pathOnVolume: <top>/.tarnel-undo-<uid>/,
  // where <top> is that file system's top folder.
  // With create false a missing store is not made (ENOENT).
  bool OpenOnVolume(const std::string& pathOnVolume, int* error = nullptr, bool create = true);
  // Opens the folder name (an entry name) inside the open store parent as a store of its
  // own, under the same checks; made first when create is true.
  bool OpenChild(const CRecoveryStore& parent, const std::string& name, bool create, int* error = nullptr);
  bool IsOpen() const { return m_dirFd >= 0; }
  const std::string& Folder() const { return m_strFolder; }
  int FolderFd() const { return m_dirFd; }

  // Keeps the original open at fd under a new entry: by a hard link to its inode where the
  // store is on its file system (KeepLink), or as a whole copy (KeepCopy). entry: its name.
  bool KeepLink(int fd, std::string& entry, int* error = nullptr);
  bool KeepCopy(int fd, std::string& entry, int* error = nullptr);
  // True for a name the store may have made (checked on every name a record gives).
  static bool IsEntryName(std::string_view name);

  // Keeps a whole copy of the file open at originalFd (the entry `name` of dirFd) and a
  // record of the write about to be made, both on disk before this returns.
  bool BeginInPlaceWrite(int dirFd, const std::string& name, int originalFd, CInPlaceWrite& write,
                         int* error = nullptr);
  // Puts the kept copy back into the file of a live write (a write that failed half way).
  RecoveryResult RestoreInPlaceWrite(const CInPlaceWrite& write, int* error = nullptr);
  // The write is done: its record and copy are removed.
  void EndInPlaceWrite(CInPlaceWrite& write);
  // The write is abandoned unfinished: record and copy stay for a later recovery.
  void Release(CInPlaceWrite& write);

  // Finds the records of writes that killed runs left unfinished (a live write's record is
  // locked and passed over), restores each original and clears the records it restored.
  std::vector<RecoveryOutcome> RecoverUnfinished();

 private:
  bool OpenChecked(int parentFd, const std::string& name, const std::string& shown, int* error);
  bool NewEntry(const char* suffix, std::string& id, int& fd, int* error);
  void RemoveEntry(const std::string& name);
  // Removes leftovers of writes that never began; returns the records of dead writes
  // (name and a descriptor holding the record's lock).
  std::vector<std::pair<std::string, int>> CollectDeadRecords();

  std::string m_strFolder;
  int m_dirFd = -1;
};

// $XDG_STATE_HOME/tarnel (default ~/.local/state/tarnel); empty where there is no home.
std::string TarnelStateFolder();

// The real path of an open folder, from the kernel's record of it. False, with the reason
// in error, for a folder already removed (ENOENT) or one whose path is longer than the
// kernel will name (ENAMETOOLONG).
bool FolderPathOf(int dirFd, std::string& path, int* error = nullptr);
// Record values are bytes: everything but printable ASCII other than "%" goes as %XX, so
// a value never holds a space or a line end. Unescape refuses a cut or malformed escape.
std::string EscapeRecordValue(std::string_view bytes);
bool UnescapeRecordValue(std::string_view text, std::string& out);

// Restores what killed runs left written half way, in the default store. Empty when there
// was nothing to do or no store.
std::vector<RecoveryOutcome> RecoverUnfinishedWrites();

}  // namespace tarnel
