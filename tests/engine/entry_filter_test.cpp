/*
 * Checks which paths a run takes, using tables of paths with the expected answer. Single globs go
 * through CEntryGlob first, then GlobError sorts well-formed patterns from malformed ones, and
 * last come whole filters, where excludes, includes and the version control flag meet in Check's
 * verdict. The tests create no files: whether an entry is a folder comes from the isFolder flag in
 * its row.
 */
#include "engine/entry_filter.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

// In the table, "build/" matches the folder build but not a file build, while "build" matches
// both.
struct GlobCase {
  const char* glob;
  const char* path;  // below the target
  bool isFolder;
  bool matches;
};

TEST(EntryGlobTest, MatchesNamesAndPathsAsGitignoreGlobsDo) {
  const GlobCase cases[] = {
      // No "/": the name at any depth.
      {"*.log", "a.log", false, true},
      {"*.log", "deep/er/a.log", false, true},
      {"*.log", "a.log.txt", false, false},
      {"*.log", "logs.d/readme", false, false},
      {"build", "src/build", true, true},
      {"build", "src/build", false, true},
      {"*", ".hidden", false, true},  // "*" takes a leading dot
      // "/" inside or at the front: the path below the target.
      {"docs/*.md", "docs/a.md", false, true},
      {"docs/*.md", "x/docs/a.md", false, false},
      {"docs/*.md", "docs/sub/a.md", false, false},  // "*" never crosses "/"
      {"/README.md", "README.md", false, true},
      {"/README.md", "sub/README.md", false, false},
      // Trailing "/": folders only.
      {"build/", "build", true, true},
      {"build/", "build", false, false},
      {"build/", "a/build", true, true},
      // "**".
      {"**/tmp", "tmp", true, true},
      {"**/tmp", "a/b/tmp", true, true},
      {"src/**/*.c", "src/a.c", false, true},
      {"src/**/*.c", "src/x/y/a.c", false, true},
      {"src/**/*.c", "lib/src/a.c", false, false},
      {"src/**", "src/a/b", false, true},
      {"src/**", "src", true, false},  // the folder itself is not inside itself
      {"**", "anything/at/all", false, true},
      // Wildcards and sets.
      {"?.txt", "a.txt", false, true},
      {"?.txt", "ab.txt", false, false},
      {"?.txt", "日.txt", false, true},  // one UTF-8 character, not one byte
      {"[abc].txt", "b.txt", false, true},
      {"[abc].txt", "d.txt", false, false},
      {"[a-c]x", "cx", false, true},
      {"[!a-c]x", "cx", false, false},
      {"[^a-c]x", "dx", false, true},
      {"[]]", "]", false, true},
      {"a*b*c", "aXXbYYc", false, true},
      {"a*b*c", "aXXbYY", false, false},
      {"\\*.txt", "*.txt", false, true},
      {"\\*.txt", "a.txt", false, false},
      {"*.TXT", "a.txt", false, false},  // bytes as they are: no case folding
      {"[a", "[a", false, true},  // an unclosed set is a literal "["
  };
  for (const GlobCase& c : cases) {
    EXPECT_EQ(CEntryGlob(c.glob).Matches(c.path, c.isFolder), c.matches)
        << "glob " << c.glob << " path " << c.path << (c.isFolder ? " (folder)" : "");
  }
}

TEST(EntryGlobTest, ReportsMalformedGlobs) {
  EXPECT_EQ(GlobError("*.txt"), "");
  EXPECT_EQ(GlobError("[a-z]*/"), "");
  EXPECT_EQ(GlobError("a\\*"), "");
  // Reported although the table above lets "[a" match as literal text: an error here does not mean
  // that the glob matches nothing.
  EXPECT_NE(GlobError("[abc"), "");
  // The glob ends in one backslash with nothing after it to escape, unlike the complete escape in
  // the check before.
  EXPECT_NE(GlobError("abc\\"), "");
  EXPECT_NE(GlobError(""), "");
  EXPECT_NE(GlobError("/"), "");
}

struct FilterCase {
  const char* path;
  bool isFolder;
  FilterVerdict verdict;
};

// The whole last name is compared, so .gitignore and .github pass. A .git entry is caught as file
// or folder, CVS only as a folder.
TEST(EntryFilterTest, VersionControlFoldersAreLeftOutUnlessAskedFor) {
  const CEntryFilter filter({}, {}, false);
  const FilterCase cases[] = {
      {".git", true, FilterVerdict::VcsFolder},
      {"sub/module/.git", false, FilterVerdict::VcsFolder},  // a worktree's .git file
      {"a/.hg", true, FilterVerdict::VcsFolder},
      {".svn", true, FilterVerdict::VcsFolder},
      {".bzr", true, FilterVerdict::VcsFolder},
      {"_darcs", true, FilterVerdict::VcsFolder},
      {"CVS", true, FilterVerdict::VcsFolder},
      {"CVS", false, FilterVerdict::Take},  // a file of that name is the user's
      {".gitignore", false, FilterVerdict::Take},
      {".github", true, FilterVerdict::Take},
      {"git", true, FilterVerdict::Take},
  };
  for (const FilterCase& c : cases) {
    EXPECT_EQ(filter.Check(c.path, c.isFolder), c.verdict) << c.path;
  }
  const CEntryFilter withVcs({}, {}, true);
  EXPECT_EQ(withVcs.Check(".git", true), FilterVerdict::Take);
  EXPECT_EQ(withVcs.Check("a/CVS", true), FilterVerdict::Take);
}

// lib/app.min.js fits both the exclude "*.min.js" and the include "*.js" and comes out Excluded. A
// file named vendor escapes the exclude, then matches no include.
TEST(EntryFilterTest, ExcludesWinAndIncludesNarrowFilesOnly) {
  const CEntryFilter filter({"*.min.js", "vendor/"}, {"*.js", "*.html", "site/"}, false);
  const FilterCase cases[] = {
      {"app.js", false, FilterVerdict::Take},
      {"lib/app.min.js", false, FilterVerdict::Excluded},
      {"vendor", true, FilterVerdict::Excluded},
      {"a/vendor", true, FilterVerdict::Excluded},
      {"vendor", false, FilterVerdict::NotIncluded},  // "vendor/" is for folders
      {"style.css", false, FilterVerdict::NotIncluded},
      {"src", true, FilterVerdict::Take},  // folders are still entered
      {"src/deep/index.html", false, FilterVerdict::Take},
      {".git", true, FilterVerdict::VcsFolder},
  };
  for (const FilterCase& c : cases) {
    EXPECT_EQ(filter.Check(c.path, c.isFolder), c.verdict) << c.path;
  }
  // Check takes src so that files below it can be reached; this call asks instead whether the
  // folder's own name passes the includes.
  EXPECT_TRUE(filter.FolderNameIncluded("site"));
  EXPECT_FALSE(filter.FolderNameIncluded("src"));
  // Without includes the same name passes.
  EXPECT_TRUE(CEntryFilter({}, {}, false).FolderNameIncluded("src"));
}

}  // namespace
}  // namespace tarnel
