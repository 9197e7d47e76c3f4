// The file-system side of the path utilities, over POSIX: the kernel sees only "/" as a
// separator, so these functions walk a path by "/" (a "\" is part of a Linux name).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>
#include <vector>

#include "fileutil/path_utils.h"
#include "platform/dir_handle.h"
#include "platform/file_system.h"
#include "text/sjis.h"

namespace tarnel {
namespace {

inline unsigned Byte(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Both paths name one and the same entry (taken without following links).
bool IsSameEntry(const std::string& a, const std::string& b) {
  struct stat infoA;
  struct stat infoB;
  if (lstat(a.c_str(), &infoA) != 0 || lstat(b.c_str(), &infoB) != 0) return false;
  return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned b = Byte(s, i);
    std::size_t n = 0;
    unsigned min = 0;
    unsigned code = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1, min = 0x80, code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2, min = 0x800, code = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3, min = 0x10000, code = b & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const unsigned c = Byte(s, i + k);
      if ((c & 0xC0) != 0x80) return false;
      code = (code << 6) | (c & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// A name with its ASCII letters in lower case. In a name that is not UTF-8 a Shift_JIS trail
// byte that happens to be a letter code is part of its character and is not folded.
std::string FoldAsciiCase(std::string_view name) {
  std::string folded(name);
  const bool utf8 = IsValidUtf8(name);
  for (std::size_t i = 0; i < folded.size(); ++i) {
    if (!utf8 && i + 1 < folded.size() && IsSjisLead(Byte(name, i)) && IsSjisTrail(Byte(name, i + 1))) {
      ++i;
      continue;
    }
    char& c = folded[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return folded;
}

// The spelling of name in folder (which is empty or ends with "/"): as typed when it exists
// so, else the one entry equal to it without regard to ASCII letter case.
bool FindEntry(const std::string& folder, const std::string& name, std::string& spelled) {
  struct stat st;
  if (lstat((folder + name).c_str(), &st) == 0) {
    spelled = name;
    return true;
  }
  std::vector<DirEntry> entries;
  if (!ListFolder(folder.empty() ? std::string(".") : folder, entries)) return false;
  const std::string key = FoldAsciiCase(name);
  int matches = 0;
  for (const DirEntry& entry : entries) {
    if (entry.name.size() == name.size() && FoldAsciiCase(entry.name) == key) {
      spelled = entry.name;
      ++matches;
    }
  }
  return matches == 1;
}

// GetActualPathName, telling whether every element was found.
bool ActualPath(const std::string& path, std::string& out) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) == 0) {
    out = path;  // every element exists as typed
    return !path.empty();
  }
  out.clear();
  std::size_t i = 0;
  while (i < path.size() && path[i] == '/') out += path[i++];
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string spelled;
    if (!FindEntry(out, path.substr(i, end - i), spelled)) return false;
    out += spelled;
    if (end == path.size()) break;
    out += '/';
    i = end;
    while (i < path.size() && path[i] == '/') ++i;
  }
  return true;
}

}  // namespace

bool IsDirectory(const std::string& path) {
  return !path.empty() && GetEntryKind(path, true) == EntryKind::Folder;
}

bool IsFile(const std::string& path) {
  if (path.empty()) return false;
  const EntryKind kind = GetEntryKind(path, true);
  return kind != EntryKind::Folder && kind != EntryKind::Missing;
}

bool IsShortcutFile(const std::string& path) {
  if (!IsFile(path)) return false;
  std::string ext = SplitPathToBuffers(path).ext;
  for (char& c : ext) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return ext == ".LNK";
}

std::string GetActualPathName(const std::string& path) {
  std::string out;
  ActualPath(path, out);
  return out;
}

bool MakeTempPathName(const std::string& path, std::string& out) {
  const std::string folder = IsFile(path) ? KernelFolderOf(path) : path;
  return CreateUniqueFile(folder, "tmp", ".tmp", out);
}

bool RenameViaTempName(const std::string& source, const std::string& target) {
  std::string actual;
  // A source that is not there has nothing to rename; its folder must not be taken for it.
  if (!ActualPath(source, actual)) return false;
  if (actual == target) return true;
  std::string item = actual;
  while (item.size() > 1 && item.back() == '/') item.pop_back();
  const std::string folder = KernelFolderOf(item);
  const std::string name = item.substr(folder.size());
  if (name.empty() || name == "/" || name == "." || name == "..") return false;

  // One rename where the system allows it: a run killed between two renames would leave
  // the entry under the temporary name. The detour is only for a name that differs in
  // letter case on a file system that takes both spellings for the same entry.
  int error = 0;
  if (RenameNoReplace(item, target, &error)) {
    NoteWrittenFile(target);
    return true;
  }
  if (error != EEXIST || !IsSameEntry(item, target)) return false;

  std::string temp;
  if (!MakeTempPathName(folder, temp)) return false;
  unlink(temp.c_str());  // the empty file that reserved the name
  if (!RenameNoReplace(item, temp)) return false;
  if (!RenameNoReplace(temp, target)) {
    RenameNoReplace(temp, item);
    return false;
  }
  NoteWrittenFile(target);
  return true;
}

bool RenameInFolder(const CDirHandle& folder, const std::string& from, const std::string& to, int* error) {
  int e = 0;
  if (folder.RenameChild(from, to, &e)) return true;
  EntryIdentity source;
  EntryIdentity existing;
  if (e != EEXIST || folder.StatChild(from, false, &source) == EntryKind::Missing ||
      folder.StatChild(to, false, &existing) == EntryKind::Missing || !(source == existing)) {
    if (error != nullptr) *error = e;
    return false;
  }
  // Both names are the entry itself: rename it away and back under the wanted spelling.
  std::random_device random;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = "tmp";
    for (int i = 0; i < 6; ++i) temp += kLetters[random() % (sizeof kLetters - 1)];
    temp += ".tmp";
    if (!folder.RenameChild(from, temp, &e)) {
      if (e == EEXIST) continue;
      break;
    }
    if (folder.RenameChild(temp, to, &e)) return true;
    folder.RenameChild(temp, from);
    break;
  }
  if (error != nullptr) *error = e;
  return false;
}

}  // namespace tarnel
