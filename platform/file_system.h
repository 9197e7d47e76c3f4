// The POSIX layer that stands in for the Windows and framework file services the engine
// needs: folder listings, file tests, whole-file reading and the safe file rewriter.
// Paths are byte strings, never converted. No function throws; failures come back as
// false with the errno value in *error (when given).
#pragma once

#include <cstddef>
#include <cstdint>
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
// The name of one of the rewriter's temporary files (".tarnel-XXXXXX.tmp"): a file of a run
// in progress or one a killed run left. The walk never takes it for an ordinary file.
bool IsRewriterTempName(std::string_view name);
// The folder part of a path as the kernel reads it: up to and including the last "/" that
// is not trailing; empty for a name in the current folder.
std::string KernelFolderOf(const std::string& path);

// Rewrites a file through a temporary file in its own folder: the new bytes are written
// whole, flushed, given the original's mode (and owner and group where permitted), then
// renamed over the original. A file with several hard links gets the new bytes copied back
// into it instead, so its links stay. Any failure removes the temporary file and leaves the
// original untouched.
class CFileRewriter {
 public:
  explicit CFileRewriter(std::string path);
  ~CFileRewriter();  // abandons an uncommitted rewrite
  CFileRewriter(const CFileRewriter&) = delete;
  CFileRewriter& operator=(const CFileRewriter&) = delete;

  bool Open();
  bool Write(const char* data, std::size_t size);
  // Writes out what Write still holds; Commit then only puts the file in place.
  bool FlushWrites() { return Flush(); }
  bool Commit();
  void Abort();
  int Error() const { return m_nError; }
  const std::string& Path() const { return m_strPath; }
  // True when Commit renames the new file over the path itself: the path is no link and
  // the file has no other hard links (those get their bytes copied back in place).
  bool ReplacesByRename() const { return m_nLinks <= 1 && m_strTarget == m_strPath; }
  // The original file's device and inode, as Open found them.
  std::uint64_t OriginalDevice() const { return m_nDevice; }
  std::uint64_t OriginalInode() const { return m_nInode; }
  // Set only when copying the new bytes back into a file with several links failed part
  // way: the original is then damaged and this file holds the only whole copy, so it is kept.
  const std::string& KeptCopyPath() const { return m_strKeptCopy; }

 private:
  bool Flush();
  bool Fail(int error);
  bool GiveOwnerAndMode();
  bool CopyBackIntoOriginal();

  std::string m_strPath;
  std::string m_strTarget;  // the file rewritten: m_strPath, or what a link there points to
  std::string m_strTempPath;
  std::string m_strKeptCopy;
  std::string m_buffer;
  int m_fd = -1;
  int m_nError = 0;
  std::uint32_t m_nMode = 0;
  std::uint32_t m_nUid = 0;
  std::uint32_t m_nGid = 0;
  std::uint64_t m_nLinks = 1;
  std::uint64_t m_nDevice = 0;
  std::uint64_t m_nInode = 0;
  std::int64_t m_nOldSize = 0;
};

// One-call form of CFileRewriter.
bool RewriteFile(const std::string& path, std::string_view bytes, int* error = nullptr);

// Every file system a finished rewrite or rename wrote to is noted, and the run ends with
// one syncfs per noted file system instead of an fsync per file. Safe from any thread.
void NoteWrittenFile(const std::string& path);
// The same for the entry name in the open folder folderFd.
void NoteWrittenEntry(int folderFd, const std::string& name);
bool SyncWrittenFileSystems(int* error = nullptr);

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
