/*
 * Checks the path helpers against real temporary folders: what a path names, how it is spelled on
 * disk, reserving temporary names, and renaming without replacing or losing anything. Most tests
 * work from tables whose cases describe a folder as a Tree; Build creates it, the helper runs, and
 * the rename tests then compare the result of Scan with the tree expected. Because Scan returns
 * the same notation that Build reads, an entry lost, altered or left over shows as a difference.
 * Names differing only in case stand side by side in some trees, so the temporary folder must be
 * on a case-sensitive file system.
 */
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fileutil/path_utils.h"
#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

namespace tarnel {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// What a folder holds: entry name -> contents, "<dir>" for a folder, "-> x" for a link to x.
using Tree = std::map<std::string, std::string>;

// Creates the entries in the map's sorted order. A folder's name is a prefix of the names inside
// it and so sorts first: "d" is made before "d/x". Folders must therefore be listed themselves, as
// parents are not created on demand. The text after "-> " becomes the link's target as it stands,
// so "docs" is relative to the link's own folder. The first failure ends the work and leaves what
// was already made.
bool Build(const std::string& root, const Tree& tree) {
  for (const auto& [name, what] : tree) {
    const std::string path = root + "/" + name;
    bool ok = true;
    if (what == "<dir>") {
      ok = mkdir(path.c_str(), 0755) == 0;
    } else if (what.rfind("-> ", 0) == 0) {
      ok = symlink(what.substr(3).c_str(), path.c_str()) == 0;
    } else {
      ok = WriteFile(path, what);
    }
    if (!ok) return false;
  }
  return true;
}

// The tree as found, walking into folders but not into links.
Tree Scan(const std::string& root, const std::string& prefix = "") {
  Tree tree;
  std::vector<DirEntry> entries;
  ListFolder(root + "/" + prefix, entries);
  for (const DirEntry& entry : entries) {
    const std::string name = prefix + entry.name;
    const std::string path = root + "/" + name;
    if (entry.kind == EntryKind::Folder) {
      tree[name] = "<dir>";
      // The prefix grows with the depth, so keys stay relative to the root, as Build takes them:
      // "in" found in "d" becomes "d/in".
      const Tree inner = Scan(root, name + "/");
      tree.insert(inner.begin(), inner.end());
    } else if (entry.kind == EntryKind::Symlink) {
      char target[4096];
      const ssize_t n = readlink(path.c_str(), target, sizeof target);
      // readlink does not end the text with a zero byte, so the length it returns has to be used.
      // A failure gives the bare "-> ", which matches no expected tree.
      tree[name] = "-> " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else {
      tree[name] = ReadFile(path);
    }
  }
  return tree;
}

TEST(FileTests, FollowNamedLinksAndTrailingSeparators) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_TRUE(Build(tmp.Path(), {{"docs", "<dir>"},
                                 {"file.txt", "x"},
                                 {"wildcard", "x"},
                                 {"to-docs", "-> docs"},
                                 {"to-file", "-> file.txt"},
                                 {"dangling", "-> nowhere"},
                                 {"x.lnk", "L"},
                                 {"y.Lnk", "L"},
                                 {"z.lnk", "<dir>"}}));
  // Links are followed, so to-docs counts as a folder and dangling as nothing. A separator after a
  // file's name makes the path invalid, while after a folder's it is harmless. A shortcut must be
  // an existing file whose name ends in .lnk in either case: z.lnk is a folder and fails.
  struct Case {
    std::string path;
    bool folder, file, shortcut;
  } const cases[] = {
      {tmp / "docs", true, false, false},
      {tmp / "docs/", true, false, false},
      {tmp / "docs//", true, false, false},
      {"/", true, false, false},
      {tmp / "file.txt", false, true, false},
      {tmp / "file.txt/", false, false, false},
      {tmp / "missing", false, false, false},
      {tmp / "wild*", false, false, false},  // no pattern: there is no entry "wild*"
      {tmp / "to-docs", true, false, false},
      {tmp / "to-file", false, true, false},
      {tmp / "dangling", false, false, false},
      {tmp / "x.lnk", false, true, true},
      {tmp / "y.Lnk", false, true, true},
      {tmp / "z.lnk", true, false, false},
      {tmp / "missing.lnk", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDirectory(c.path), c.folder) << c.path;
    EXPECT_EQ(IsFile(c.path), c.file) << c.path;
    EXPECT_EQ(IsShortcutFile(c.path), c.shortcut) << c.path;
  }
}

TEST(GetActualPathName, SpellsEachElementAsStored) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_TRUE(Build(tmp.Path(), {{"Docs", "<dir>"},
                                 {"Docs/Sub", "<dir>"},
                                 {"Docs/Sub/File.TXT", "x"},
                                 {"Docs/Other.txt", "x"},
                                 {"amb", "<dir>"},
                                 {"amb/abc", "1"},
                                 {"amb/ABC", "2"},
                                 {"back\\slash", "x"},
                                 {"\x83\x41", "x"},  // ア: its trail byte is the code of "A"
                                 {"Link", "-> Docs"}}));
  const std::string r = tmp.Path();
  // An exact spelling wins over one that differs in case, so amb/abc is found although ABC is
  // there too. Where an element is missing or ambiguous, the result is the part resolved so far
  // with its separator. Repeated separators shrink to one, a trailing one is kept, and "." and
  // ".." stay as typed. Elements below a link are looked up through it but keep the link's name.
  struct Case {
    std::string path, want;
  } const cases[] = {
      {r + "/Docs/Sub/File.TXT", r + "/Docs/Sub/File.TXT"},
      {r + "/docs/sub/file.txt", r + "/Docs/Sub/File.TXT"},
      {r + "/DOCS//sub/", r + "/Docs/Sub/"},
      {r + "/DOCS/missing.txt", r + "/Docs/"},
      // Once an element is missing nothing after it is looked up: Other.txt lies in Docs,
      // not in the missing folder.
      {r + "/docs/missing/other.txt", r + "/Docs/"},
      {r + "/amb/abc", r + "/amb/abc"},
      {r + "/amb/Abc", r + "/amb/"},  // two entries equal it but for case
      {r + "/BACK\\SLASH", r + "/back\\slash"},
      {r + "/\x83\x61", r + "/"},  // no case folding inside a double-byte character
      {r + "/link/sub", r + "/Link/Sub"},
      {r + "/Docs/./Sub/../Sub", r + "/Docs/./Sub/../Sub"},
      {"/", "/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetActualPathName(c.path), c.want) << c.path;
}

TEST(GetActualPathName, RelativePathStaysRelative) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_TRUE(Build(tmp.Path(), {{"Docs", "<dir>"}, {"Docs/A.txt", "x"}}));
  std::string previous;
  ASSERT_TRUE(GetCurrentFolder(previous));
  ASSERT_EQ(chdir(tmp.Path().c_str()), 0);
  const std::string spelled = GetActualPathName("docs/a.TXT");
  const std::string missing = GetActualPathName("nothing/a.txt");
  // The current folder belongs to the whole process, so it is put back before the results are
  // checked; later tests then start from the right place.
  ASSERT_EQ(chdir(previous.c_str()), 0);
  EXPECT_EQ(spelled, "Docs/A.txt");
  // With the first element missing nothing has been resolved, and for a relative path that leaves
  // the empty string.
  EXPECT_EQ(missing, "");
}

TEST(MakeTempPathName, ReservesANameBesideTheFileOrInTheFolder) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_TRUE(Build(tmp.Path(), {{"d", "<dir>"}, {"d/f.txt", "x"}}));
  struct Case {
    std::string path, folder;
    bool ok;
  } const cases[] = {
      {tmp / "d/f.txt", tmp / "d/", true},
      {tmp / "d", tmp / "d/", true},
      {tmp / "d/", tmp / "d/", true},
      {tmp / "missing", "", false},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_EQ(MakeTempPathName(c.path, out), c.ok) << c.path;
    if (!c.ok) continue;
    // rfind with position 0 can match only at the start, so this tests that the name begins with
    // the folder and "tmp". For a file the folder is the one beside it, for a folder it is the
    // folder itself, with or without a separator typed.
    EXPECT_EQ(out.rfind(c.folder + "tmp", 0), 0u) << out;
    // The name is reserved by an empty file that really exists, so the caller has to remove it or
    // put it to use.
    EXPECT_TRUE(IsFile(out)) << out;
    EXPECT_EQ(ReadFile(out), "");
    unlink(out.c_str());
  }
  // The first file is left in place, so the second call must come up with another name.
  std::string first, second;
  ASSERT_TRUE(MakeTempPathName(tmp / "d", first));
  ASSERT_TRUE(MakeTempPathName(tmp / "d", second));
  EXPECT_NE(first, second);
}

// One rename and the folder around it, before and after. Where result is false, after equals
// before: a refused rename must leave no trace.
struct RenameCase {
  const char* what;
  Tree before;
  std::string source, target;  // relative to the case's folder
  bool result;
  Tree after;
};

TEST(RenameViaTempName, NeverReplacesAndNeverLosesTheEntry) {
  // Besides plain moves, the cases cover a source typed in another case, which must be found by
  // its stored spelling: ABC.TXT finds abc.txt and makes it Abc.txt. b.txt and B.txt are two files
  // here, so a change of case must not overwrite the other one. For the missing source,
  // GetActualPathName would give just "d/"; a rename that went on with that would move the folder
  // d to e.
  const RenameCase cases[] = {
      {"plain", {{"a.txt", "A"}}, "a.txt", "b.txt", true, {{"b.txt", "A"}}},
      {"letter case only", {{"abc.txt", "A"}}, "abc.txt", "ABC.txt", true, {{"ABC.txt", "A"}}},
      {"source typed in another case",
       {{"abc.txt", "A"}}, "ABC.TXT", "Abc.txt", true, {{"Abc.txt", "A"}}},
      {"nothing to do", {{"a.txt", "A"}}, "a.txt", "a.txt", true, {{"a.txt", "A"}}},
      {"target is the on-disk spelling",
       {{"a.txt", "A"}}, "A.TXT", "a.txt", true, {{"a.txt", "A"}}},
      {"onto an existing name",
       {{"b.txt", "small"}, {"B.txt", "capital"}}, "b.txt", "B.txt", false,
       {{"b.txt", "small"}, {"B.txt", "capital"}}},
      {"onto another existing file",
       {{"x", "X"}, {"y", "Y"}}, "x", "y", false, {{"x", "X"}, {"y", "Y"}}},
      {"onto an existing folder",
       {{"x", "X"}, {"d", "<dir>"}}, "x", "d", false, {{"x", "X"}, {"d", "<dir>"}}},
      {"second step fails: no such folder",
       {{"a.txt", "A"}}, "a.txt", "none/a.txt", false, {{"a.txt", "A"}}},
      {"second step fails: target under a file",
       {{"a.txt", "A"}, {"f", "F"}}, "a.txt", "f/a.txt", false, {{"a.txt", "A"}, {"f", "F"}}},
      {"missing source leaves its folder alone",
       {{"d", "<dir>"}, {"d/x", "X"}}, "d/missing", "e", false, {{"d", "<dir>"}, {"d/x", "X"}}},
      {"folder with contents",
       {{"dir", "<dir>"}, {"dir/in.txt", "I"}}, "dir", "Dir2", true,
       {{"Dir2", "<dir>"}, {"Dir2/in.txt", "I"}}},
      {"folder, letter case only, typed with a separator",
       {{"dir", "<dir>"}, {"dir/in.txt", "I"}}, "dir/", "DIR", true,
       {{"DIR", "<dir>"}, {"DIR/in.txt", "I"}}},
      {"inside a subfolder",
       {{"s", "<dir>"}, {"s/a", "A"}}, "s/a", "s/b", true, {{"s", "<dir>"}, {"s/b", "A"}}},
      {"a link is renamed, not followed",
       {{"t", "T"}, {"l", "-> t"}}, "l", "m", true, {{"t", "T"}, {"m", "-> t"}}},
  };
  for (const auto& c : cases) {
    TempFolder tmp;
    ASSERT_TRUE(tmp.Ok());
    ASSERT_TRUE(Build(tmp.Path(), c.before)) << c.what;
    EXPECT_EQ(RenameViaTempName(tmp / c.source, tmp / c.target), c.result) << c.what;
    // The whole tree is compared, so a temporary name left behind shows as well.
    EXPECT_EQ(Scan(tmp.Path()), c.after) << c.what;
  }
}

TEST(RenameViaTempName, RelativePaths) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_TRUE(Build(tmp.Path(), {{"a", "A"}}));
  std::string previous;
  ASSERT_TRUE(GetCurrentFolder(previous));
  ASSERT_EQ(chdir(tmp.Path().c_str()), 0);
  // Neither name has a separator, so both have to be taken as lying in the current folder.
  const bool renamed = RenameViaTempName("a", "b");
  ASSERT_EQ(chdir(previous.c_str()), 0);
  EXPECT_TRUE(renamed);
  EXPECT_EQ(Scan(tmp.Path()), (Tree{{"b", "A"}}));
}

// A process killed between two renames would leave the entry under a temporary name, so
// where one rename can do it the folder must see nothing but that one move.
TEST(RenameViaTempName, MovesTheEntryInOneStep) {
  const RenameCase cases[] = {
      {"file", {{"a.txt", "A"}}, "a.txt", "b.txt", true, {{"b.txt", "A"}}},
      {"letter case only", {{"abc", "A"}}, "abc", "ABC", true, {{"ABC", "A"}}},
      {"folder", {{"d", "<dir>"}, {"d/in", "I"}}, "d", "e", true, {{"e", "<dir>"}, {"e/in", "I"}}},
      {"link", {{"t", "T"}, {"l", "-> t"}}, "l", "m", true, {{"t", "T"}, {"m", "-> t"}}},
  };
  for (const auto& c : cases) {
    TempFolder tmp;
    ASSERT_TRUE(tmp.Ok());
    ASSERT_TRUE(Build(tmp.Path(), c.before)) << c.what;
    // The watch is set after Build, so it sees only what the rename does. Without blocking, read
    // returns at once even if nothing happened; n is then negative, the loop does not run, and the
    // comparison fails instead of the test hanging.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, tmp.Path().c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO), 0);
    EXPECT_EQ(RenameViaTempName(tmp / c.source, tmp / c.target), c.result) << c.what;

    std::vector<std::string> events;
    // The bytes are read as inotify_event records, so the buffer needs that type's alignment.
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      // A move shows as a from and a to event. A temporary file made or deleted on the way would
      // appear as "other ", and a detour through a second name as an extra pair, so both would
      // break the comparison.
      const char* kind = (e->mask & IN_MOVED_FROM) ? "from " : (e->mask & IN_MOVED_TO) ? "to " : "other ";
      events.push_back(kind + std::string(e->len != 0 ? e->name : ""));
      // Records vary in length: the fixed header is followed by len bytes for the name, padding
      // included.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    close(watch);
    EXPECT_EQ(events, (std::vector<std::string>{"from " + c.source, "to " + c.target})) << c.what;
    EXPECT_EQ(Scan(tmp.Path()), c.after) << c.what;
  }
}

// Permission failures, run as an ordinary user (root would pass every check).
TEST(RenameViaTempName, FoldersThatMayNotBeWritten) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  ASSERT_TRUE(Build(tmp.Path(), {{"w", "<dir>"}, {"w/a", "A"}, {"ro", "<dir>"}, {"ro/b", "B"}}));
  for (const char* folder : {"w", "ro"}) ASSERT_TRUE(test::GiveToUnprivileged(tmp / folder));
  // Done after Build, since b must first be created in there. 0555 still allows listing and
  // entering the folder but not changing its entries. w stays writable, so the first rename is
  // stopped only by its destination.
  ASSERT_EQ(chmod((tmp / "ro").c_str(), 0555), 0);
  const bool ok = test::RunUnprivileged([&] {
    // The second step cannot enter the read-only folder: the entry goes back to its name.
    const bool intoReadOnly = RenameViaTempName(tmp / "w/a", tmp / "ro/a");
    // No temporary name can be made beside b: nothing happens.
    const bool insideReadOnly = RenameViaTempName(tmp / "ro/b", tmp / "ro/c");
    return !intoReadOnly && !insideReadOnly;
  });
  EXPECT_TRUE(ok);
  // Write permission comes back so that the folder's contents can be removed at the end.
  chmod((tmp / "ro").c_str(), 0755);
  EXPECT_EQ(Scan(tmp.Path()), (Tree{{"w", "<dir>"}, {"w/a", "A"}, {"ro", "<dir>"}, {"ro/b", "B"}}));
}

// Unlike RenameViaTempName, this one refuses a folder and leaves it where it was. A symbolic link
// is moved as itself, so m still points to a, and an existing target keeps its contents.
TEST(RenameFileByLink, MovesFilesOnlyAndNeverReplaces) {
  struct Case {
    const char* what;
    Tree before;
    std::string from, to;
    bool result;
    Tree after;
  } const cases[] = {
      {"file", {{"a", "A"}}, "a", "b", true, {{"b", "A"}}},
      {"link", {{"a", "A"}, {"l", "-> a"}}, "l", "m", true, {{"a", "A"}, {"m", "-> a"}}},
      {"existing target", {{"a", "A"}, {"b", "B"}}, "a", "b", false, {{"a", "A"}, {"b", "B"}}},
      {"folder", {{"d", "<dir>"}}, "d", "e", false, {{"d", "<dir>"}}},
  };
  for (const auto& c : cases) {
    TempFolder tmp;
    ASSERT_TRUE(tmp.Ok());
    ASSERT_TRUE(Build(tmp.Path(), c.before)) << c.what;
    EXPECT_EQ(RenameFileByLink(tmp / c.from, tmp / c.to), c.result) << c.what;
    EXPECT_EQ(Scan(tmp.Path()), c.after) << c.what;
  }
}

}  // namespace
}  // namespace tarnel
