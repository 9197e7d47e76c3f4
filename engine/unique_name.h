// The free name for an entry being renamed: the wanted name itself when nothing else holds
// it, else the wanted name numbered "base~N.ext" with the lowest free N (an old numbering
// suffix of the wanted name dropped first). A name that differs from the entry's current one
// only in letter case is taken when it is free or is the entry itself (a file system that
// ignores letter case).
#pragma once

#include <functional>
#include <string>

#include "platform/dir_handle.h"

namespace tarnel {

// How one folder's names are looked up: whether a name is taken, and whether two names are
// one and the same entry.
struct FolderNames {
  std::function<bool(const std::string& name)> taken;
  std::function<bool(const std::string& a, const std::string& b)> sameEntry;
};

// The names of an open folder as they are now.
FolderNames NamesIn(const CDirHandle& folder);

// The name to give the entry now named current (names within one folder, no separators).
std::string UniqueName(const std::string& current, const std::string& wanted, const FolderNames& folder);

// The same on paths: a free path in wanted's folder for the entry at current, as the folder
// is now. wanted itself when its folder cannot be opened.
std::string MakeUniqueName(const std::string& current, const std::string& wanted);

// 0 when the paths are equal once ASCII letters are upper case (in a Shift_JIS path the
// bytes of double-byte characters are compared as they are).
int ComparePathNoCase(const std::string& a, const std::string& b);

}  // namespace tarnel
