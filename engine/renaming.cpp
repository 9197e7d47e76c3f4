// The name step of the walk: the new name, a free path for it ("%s~%d" numbering), and the
// rename.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "engine/tarnel_thread.h"
#include "fileutil/path_utils.h"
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

// Both paths name one and the same entry (a file system that ignores letter case).
bool IsSameEntry(const std::string& a, const std::string& b) {
  struct stat infoA;
  struct stat infoB;
  if (::lstat(a.c_str(), &infoA) != 0 || ::lstat(b.c_str(), &infoB) != 0) return false;
  return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

}  // namespace

bool CTarnelThread::EntryExists(const std::string& path) const {
  if (m_dryRunTaken.count(path) != 0) return true;
  return PathExists(path) && m_dryRunFreed.count(path) == 0;
}

// A name that differs from the current one only in letter case may be used when it is free,
// or when the file system sees it as the current entry itself. Where letter case matters
// it can be another entry, which must not be taken.
bool CTarnelThread::CaseVariantIsFree(const std::string& current, const std::string& candidate) const {
  return !EntryExists(candidate) || IsSameEntry(current, candidate);
}

bool PathExists(const std::string& path) {
  return !path.empty() && GetEntryKind(path, false) != EntryKind::Missing;
}

int ComparePathNoCase(const std::string& a, const std::string& b) {
  const bool utf8 = ReadAsUtf8(a) && ReadAsUtf8(b);
  return UpperAsciiLetters(a, utf8).compare(UpperAsciiLetters(b, utf8));
}

bool IsUsableName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string CTarnelThread::MakeUniqueName(const std::string& current, const std::string& wanted) {
  if (ComparePathNoCase(current, wanted) == 0 && CaseVariantIsFree(current, wanted)) return wanted;
  if (!EntryExists(wanted)) return wanted;

  PathParts parts = SplitPathToBuffers(wanted);
  // An old numbering suffix ("~", "~3") is dropped before numbering anew.
  const std::size_t tilde = LastTilde(parts.base);
  if (tilde != std::string::npos && IsAsciiDigits(parts.base, tilde + 1)) parts.base.erase(tilde);

  std::string candidate = JoinPath(parts.head, parts.folder, parts.base, parts.ext);
  if (ComparePathNoCase(current, candidate) == 0 && CaseVariantIsFree(current, candidate)) {
    return candidate;
  }
  if (!EntryExists(candidate)) return candidate;
  for (unsigned long i = 1;; ++i) {
    candidate = JoinPath(parts.head, parts.folder, parts.base + "~" + std::to_string(i), parts.ext);
    if (!EntryExists(candidate)) return candidate;
  }
}

void CTarnelThread::RenameEntry(const std::string& path) {
  const PathParts parts = SplitPathToBuffers(path);
  // The whole name is one text: a match may cover the dot and change the extension.
  const std::string name = parts.base + parts.ext;
  if (name.empty() || name == "." || name == "..") return;

  std::string newName;
  if (!ReplaceInText(name, newName)) return;  // the run flag went off
  if (newName == name) return;
  if (!IsUsableName(newName)) {
    ReportSkipped(path, SkipReason::NameUnusable, 0);
    return;
  }
  GiveNewName(path, parts, name, newName, false);
}

void CTarnelThread::GiveNewName(const std::string& path, const PathParts& parts, const std::string& name,
                                const std::string& newName, bool keepCaseVariant) {
  // The rewrite of this entry's contents, or of one in this folder, must be in place first.
  FinishPendingRewrite();
  // The entry stays in its folder: the path up to its name is kept byte for byte.
  const bool endsWithName =
      path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0;
  const std::string wanted = endsWithName ? path.substr(0, path.size() - name.size()) + newName
                                          : JoinPath(parts.head, parts.folder, newName, std::string());
  std::string target = MakeUniqueName(path, wanted);
  if (keepCaseVariant && target.size() == wanted.size() &&
      PathPrefixLength(target.c_str(), wanted.c_str()) == wanted.size()) {
    target = wanted;
  }
  if (target == path) return;
  if (m_options.bDryRun) {
    // Later names must see this one as taken and the old one as free, as a real run would.
    m_dryRunFreed.insert(path);
    m_dryRunFreed.erase(target);
    m_dryRunTaken.insert(target);
    m_dryRunTaken.erase(path);
    ReportRenamed(path, target);
    return;
  }
  errno = 0;
  if (RenameViaTempName(path, target)) {
    ReportRenamed(path, target);
  } else {
    ReportSkipped(path, SkipReason::CannotRename, errno);
  }
}

}  // namespace tarnel
