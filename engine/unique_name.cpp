#include "engine/unique_name.h"

#include <algorithm>

#include "platform/file_system.h"
#include "text/code_tables.h"
#include "text/sjis.h"

namespace tarnel {

namespace {

// Names on this system are bytes, usually UTF-8; a name that is not valid UTF-8 is taken
// as Shift_JIS, whose trail bytes may look like ASCII letters or "~".
bool ReadAsUtf8(const std::string& text) { return IsValidUtf8(text); }

std::string UpperAsciiLetters(const std::string& text, bool utf8) {
  std::string out = text;
  for (std::size_t i = 0; i < out.size();) {
    if (!utf8) {
      const CharCode code = SjisCodeAt(out.c_str() + i);
      if (code > 0xFF) {
        i += 2;
        continue;
      }
    }
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    ++i;
  }
  return out;
}

// Position of the last "~" of a name that is a character of its own, or npos.
std::size_t LastTilde(const std::string& name) {
  if (ReadAsUtf8(name)) return name.rfind('~');
  std::size_t found = std::string::npos;
  for (std::size_t i = 0; i < name.size();) {
    const CharCode code = SjisCodeAt(name.c_str() + i);
    if (code == '~') found = i;
    i += code > 0xFF ? 2 : 1;
  }
  return found;
}

bool IsAsciiDigits(const std::string& text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Both names in folder are one and the same entry (a file system that ignores letter case).
bool IsSameEntry(const CDirHandle& folder, const std::string& a, const std::string& b) {
  EntryIdentity idA;
  EntryIdentity idB;
  return folder.StatChild(a, false, &idA) != EntryKind::Missing &&
         folder.StatChild(b, false, &idB) != EntryKind::Missing && idA == idB;
}

// A name's base and extension as the path splitter parts them: the extension from the
// last "." on (a "." is never a trail byte of a double-byte character).
void SplitName(const std::string& name, std::string& base, std::string& ext) {
  const std::size_t dot = name.rfind('.');
  base = dot == std::string::npos ? name : name.substr(0, dot);
  ext = dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

FolderNames NamesIn(const CDirHandle& folder) {
  FolderNames names;
  names.taken = [&folder](const std::string& name) { return folder.StatChild(name, false) != EntryKind::Missing; };
  names.sameEntry = [&folder](const std::string& a, const std::string& b) { return IsSameEntry(folder, a, b); };
  return names;
}

std::string UniqueName(const std::string& current, const std::string& wanted, const FolderNames& folder) {
  // A name that differs from the current one only in letter case may be used when it is
  // free, or when the file system sees it as the current entry itself. Where letter case
  // matters it can be another entry, which must not be taken.
  const auto caseVariantIsFree = [&](const std::string& candidate) {
    return ComparePathNoCase(current, candidate) == 0 && (!folder.taken(candidate) || folder.sameEntry(current, candidate));
  };
  if (caseVariantIsFree(wanted) || !folder.taken(wanted)) return wanted;

  std::string base;
  std::string ext;
  SplitName(wanted, base, ext);
  // An old numbering suffix ("~", "~3") is dropped before numbering anew.
  const std::size_t tilde = LastTilde(base);
  if (tilde != std::string::npos && IsAsciiDigits(base, tilde + 1)) base.erase(tilde);

  std::string candidate = base + ext;
  if (caseVariantIsFree(candidate) || !folder.taken(candidate)) return candidate;
  for (unsigned long i = 1;; ++i) {
    candidate = base + "~" + std::to_string(i) + ext;
    if (!folder.taken(candidate)) return candidate;
  }
}

std::string MakeUniqueName(const std::string& current, const std::string& wanted) {
  const std::string folderPath = KernelFolderOf(wanted);
  CDirHandle folder;
  if (!folder.OpenPath(folderPath)) return wanted;
  const std::string currentName = current.substr(std::min(current.size(), KernelFolderOf(current).size()));
  return folderPath + UniqueName(currentName, wanted.substr(folderPath.size()), NamesIn(folder));
}

int ComparePathNoCase(const std::string& a, const std::string& b) {
  const bool utf8 = ReadAsUtf8(a) && ReadAsUtf8(b);
  return UpperAsciiLetters(a, utf8).compare(UpperAsciiLetters(b, utf8));
}

}  // namespace tarnel
