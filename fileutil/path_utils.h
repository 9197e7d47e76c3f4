// Path and file utilities: splitting and joining paths (drive, UNC and URL heads, "\" and
// "/" both separators), folder/file/shortcut tests, the on-disk spelling of a path, and a
// rename through a temporary name. Paths are byte strings, exactly as the file system
// stores them. Nothing here shows a message; failure is reported through results.
#pragma once

#include <string>

namespace tarnel {

class CDirHandle;

struct PathParts {
  std::string head;    // drive ("C:"), UNC head ("//srv/share"), URL head ("ftp://host"), or empty
  std::string folder;  // with its leading and trailing separators as written
  std::string base;    // last element without its extension
  std::string ext;     // with its dot, or empty
};

void SplitPath(const std::string& path, std::string& head, std::string& folder, std::string& base,
               std::string& ext);
PathParts SplitPathToBuffers(const std::string& path);
void SplitPathTail(const std::string& tail, std::string& folder, std::string& base, std::string& ext);
std::string GetPathHead(const std::string& path, int count);
std::string JoinPath(const std::string& head, const std::string& folder, const std::string& base,
                     const std::string& ext);
// Head and folder without one trailing separator; "/" for an element of the root.
std::string GetParentFolder(const std::string& path);
// The path as typed when it exists; else each "/"-separated element as typed or as the one
// entry that differs from it only in ASCII letter case. At the first element not found the
// result ends, after the separator of the folder that was found (empty for a relative path).
std::string GetActualPathName(const std::string& path);

bool IsDirectory(const std::string& path);
bool IsFile(const std::string& path);
bool IsShortcutFile(const std::string& path);

// Reserves a new empty file "tmp*.tmp" in path's folder (path itself when it is a folder).
bool MakeTempPathName(const std::string& path, std::string& out);
// Never replaces an existing entry; on a failed second step the entry goes back under its
// old name and the result is false.
bool RenameViaTempName(const std::string& source, const std::string& target);
// Renames the entry from to to inside one open folder, by exact names (no letter-case
// look-up: an entry gone is ENOENT), never replacing an entry. Where the file system takes
// both names for the same entry (a change of letter case where case is ignored), the
// rename goes through a temporary name in the folder. False with *error on failure; the
// entry then keeps its name.
bool RenameInFolder(const CDirHandle& folder, const std::string& from, const std::string& to, int* error = nullptr);

}  // namespace tarnel
