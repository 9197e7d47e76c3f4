// The POSIX layer that stands in for the Windows and framework file services the engine
// needs: folder listings, file tests, whole-file reading and the safe file rewriter.
// Paths are byte strings, never converted. No function throws; failures come back as
// false with the errno value in *error (when given).
#pragma once

#include <cstddef>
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
bool ReadWholeFile(const std::string& path, std::string& bytes, int* error = nullptr);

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
  bool Commit();
  void Abort();
  int Error() const { return m_nError; }
  const std::string& Path() const { return m_strPath; }

 private:
  bool Flush();

  std::string m_strPath;
  std::string m_strTempPath;
  std::string m_buffer;
  int m_fd = -1;
  int m_nError = 0;
};

// One-call form of CFileRewriter.
bool RewriteFile(const std::string& path, std::string_view bytes, int* error = nullptr);

// The folder of the running program (from /proc/self/exe), ending without a separator.
std::string GetProgramFolder();
// GREP_REPS beside the program, or $XDG_DATA_HOME/tarnel/GREP_REPS (default
// ~/.local/share/tarnel/GREP_REPS) where the program's folder is not writable.
std::string GetDefaultListFolder();
bool GetCurrentFolder(std::string& out);

}  // namespace tarnel
