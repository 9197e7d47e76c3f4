// Which entries below a target a run takes: version-control folders are left out unless
// asked for, and --exclude / --include globs narrow the rest. Pure: it looks only at the
// path relative to the target and whether the entry is a folder, never at the disk.
//
// Glob rules (as ripgrep's -g and fd's --exclude read them, gitignore style):
//   - A glob without "/" matches an entry's name at any depth: "*.log", "build".
//   - A glob with a "/" inside or at the front matches the path below the target:
//     "docs/*.md", "/README.md" (only at the top). A leading "/" is only an anchor.
//   - A trailing "/" matches folders only: "build/".
//   - "**" as a whole part matches any number of folders: "**/tmp", "src/**/*.c", and
//     "src/**" (everything inside src, not src itself).
//   - "*" matches any run of characters but "/", "?" one character (a UTF-8 character, or a
//     byte of a name that is not UTF-8), "[abc]", "[a-z]", "[!a]" or "[^a]" one of a set;
//     "\" takes the next character literally. Letters are compared as they are.
// An excluded folder is not entered. With include globs, a file is taken only when one of
// them matches; folders are still entered (so "*.txt" finds text files at any depth), and a
// folder's own name is changed only when an include glob matches the folder. Exclude wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// One compiled glob.
class CEntryGlob {
 public:
  explicit CEntryGlob(std::string_view glob);
  // relPath: the entry's path below the target, parts joined by "/", without a leading
  // "/"; its last part is the entry's name.
  bool Matches(std::string_view relPath, bool isFolder) const;

 private:
  std::vector<std::string> m_parts;  // of the glob, split at "/"
  bool m_bFolderOnly = false;        // it ended in "/"
  bool m_bNameOnly = false;          // no "/" in it: matched against the name alone
};

// Empty when the glob is well formed, else why not (an unclosed "[", a "\" at the end,
// an empty glob).
std::string GlobError(std::string_view glob);

enum class FilterVerdict {
  Take,          // walk it as usual
  Excluded,      // an exclude glob matches (a folder is not entered)
  NotIncluded,   // include globs are given and none matches this file
  VcsFolder,     // a version-control folder, not entered without --vcs
};

// True for the names of version-control folders (.git, .hg, .svn, .bzr, _darcs, CVS).
// Check leaves out folders of these names, and a ".git" of any kind (the ".git" file of a
// worktree or submodule names the real one and is as fragile).
bool IsVcsFolderName(std::string_view name);

class CEntryFilter {
 public:
  CEntryFilter() = default;
  CEntryFilter(const std::vector<std::string>& excludes, const std::vector<std::string>& includes,
               bool enterVcs);

  // The verdict for an entry met below a target (never for a target itself). isFolder:
  // a folder (a link to one is not a folder here: links are not followed).
  FilterVerdict Check(std::string_view relPath, bool isFolder) const;
  // With include globs, whether a folder's own name may change (it is entered either way).
  bool FolderNameIncluded(std::string_view relPath) const;
  bool HasIncludes() const { return !m_includes.empty(); }

 private:
  std::vector<CEntryGlob> m_excludes;
  std::vector<CEntryGlob> m_includes;
  bool m_bEnterVcs = false;
};

}  // namespace tarnel
