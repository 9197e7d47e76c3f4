/*
 * Checks how a path is cut into head, folder, base and extension, and how such parts are put back
 * together. Most tests walk a table, pass each row to the function under test and stream the input
 * into the check, so a failure names its row. The split tests compare all four parts through one
 * shared helper, while the later tests call the functions for tails, heads, joining and parent
 * folders directly. Several tables hold Shift_JIS bytes, because a two-byte character may contain
 * the backslash code.
 */
#include <gtest/gtest.h>

#include <string>

#include "fileutil/path_utils.h"

namespace tarnel {
namespace {

struct SplitCase {
  std::string path;
  PathParts want;
};

// EXPECT rather than ASSERT lets one run report all four parts, which shows where a wrongly placed
// cut moved the text.
void ExpectParts(const PathParts& got, const PathParts& want, const std::string& path) {
  EXPECT_EQ(got.head, want.head) << path;
  EXPECT_EQ(got.folder, want.folder) << path;
  EXPECT_EQ(got.base, want.base) << path;
  EXPECT_EQ(got.ext, want.ext) << path;
}

TEST(SplitPath, DriveAndPlainPaths) {
  // The extension starts at the last dot after the last separator and keeps that dot:
  // "name.tar.gz" gives "name.tar" and ".gz", and "name." gives ".". The folder keeps its closing
  // separator, and a drive without one, as in "C:name.txt", leaves the folder empty.
  const SplitCase cases[] = {
      {"C:\\dir\\name.txt", {"C:", "\\dir\\", "name", ".txt"}},
      {"C:name.txt", {"C:", "", "name", ".txt"}},
      {"C:\\dir.old\\name", {"C:", "\\dir.old\\", "name", ""}},  // a dot in the folder part
      {"C:\\dir\\.cfg", {"C:", "\\dir\\", "", ".cfg"}},
      {"/home/user/name.tar.gz", {"", "/home/user/", "name.tar", ".gz"}},
      {"/home/user.d/name", {"", "/home/user.d/", "name", ""}},
      {"dir/sub\\name.", {"", "dir/sub\\", "name", "."}},
      {"dir/", {"", "dir/", "", ""}},
      {"/", {"", "/", "", ""}},
      {"name", {"", "", "name", ""}},
      {"", {"", "", "", ""}},
      {"/a//b.txt", {"", "/a//", "b", ".txt"}},  // "//" at 2: no URL position
      {"ab://x/y", {"", "ab://x/", "y", ""}},    // "//" at 3
      {"https://host/x", {"", "https://host/", "x", ""}},  // at 6: never a URL position
      {"/tmp/\xE6\x97\xA5\xE6\x9C\xAC/\xE5\x90\x8D.txt",
       {"", "/tmp/\xE6\x97\xA5\xE6\x9C\xAC/", "\xE5\x90\x8D", ".txt"}},  // UTF-8 names
  };
  for (const auto& c : cases) ExpectParts(SplitPathToBuffers(c.path), c.want, c.path);
}

TEST(SplitPath, UncAndUrlHeads) {
  // A server head takes two names, server and share, but a URL head ends after the host. Schemes
  // match in either case and with either separator, yet the head keeps the spelling of the input.
  // Here "//" stands at 4 for ftp, at 5 for http, file and wais, and at 7 for gopher, telnet and
  // mailto.
  const SplitCase cases[] = {
      {"//srv/share/dir/name.txt", {"//srv/share", "/dir/", "name", ".txt"}},
      {"\\\\srv\\share\\dir\\name.txt", {"\\\\srv\\share", "\\dir\\", "name", ".txt"}},
      {"//srv/share", {"//srv/share", "", "", ""}},
      {"//srv", {"//srv", "", "", ""}},
      {"//srv/share/x:y", {"//srv/share", "/", "x:y", ""}},
      {"ftp://host/dir/page.htm", {"ftp://host", "/dir/", "page", ".htm"}},
      {"FTP://Host/x", {"FTP://Host", "/", "x", ""}},
      {"http://host/a.b/c", {"http://host", "/a.b/", "c", ""}},
      {"HTTP:\\\\host\\x.y", {"HTTP:\\\\host", "\\", "x", ".y"}},
      {"file://host/f", {"file://host", "/", "f", ""}},
      {"wais://host", {"wais://host", "", "", ""}},
      {"gopher://host/g.txt", {"gopher://host", "/", "g", ".txt"}},
      {"telnet://host/", {"telnet://host", "/", "", ""}},
      {"mailto://someone/m", {"mailto://someone", "/", "m", ""}},
  };
  for (const auto& c : cases) ExpectParts(SplitPathToBuffers(c.path), c.want, c.path);
}

TEST(SplitPath, DoubleSeparatorWhereNoSchemeFitsGivesNothing) {
  // At these positions an unknown scheme empties all four parts, even for a local path:
  // "/tmp//x.txt" is rejected, while "/a//b.txt" with its pair at 2 splits normally.
  const std::string cases[] = {
      "abcd://x/y",        // at 4 but not ftp
      "C:\\ab\\\\x",       // a doubled separator at 5
      "/tmp//x.txt",       // likewise at 4
      "abcdef://x/y",      // at 7, no scheme
      "ftps://host/x",     // at 5, no five-byte scheme
  };
  const PathParts empty;
  for (const auto& path : cases) ExpectParts(SplitPathToBuffers(path), empty, path);
}

// 表 is 95 5C and ソ is 83 5C: their trail byte is the code of "\".
TEST(SplitPath, TrailBytesAreNeverSeparatorsOrHeads) {
  // In the first row 95 5C is one character and the next 5C is the separator. A bytewise scan
  // would find a doubled separator at 4 and reject the path.
  const SplitCase cases[] = {
      {"C:\\\x95\\\\x.txt", {"C:", "\\\x95\\\\", "x", ".txt"}},
      {"\x83\\.txt", {"", "", "\x83\\", ".txt"}},
      {"dir/\x95\\", {"", "dir/", "\x95\\", ""}},
      {"//srv\x95\\/share\\x", {"//srv\x95\\/share", "\\", "x", ""}},
      {"C:\\\x82", {"C:", "\\", "\x82", ""}},  // a lone lead byte at the end
  };
  for (const auto& c : cases) ExpectParts(SplitPathToBuffers(c.path), c.want, c.path);
}

TEST(SplitPath, LongPartsAreKeptWhole) {
  // No part may be cut to a fixed size: the folder has 603 bytes, the extension 301 and the second
  // head 608.
  const std::string folder = "/" + std::string(300, 'f') + "/" + std::string(300, 'g') + "/";
  const std::string base(254, 'b');
  const std::string ext = "." + std::string(300, 'e');
  ExpectParts(SplitPathToBuffers(folder + base + ext), {"", folder, base, ext}, "long");
  const std::string host(600, 'h');
  ExpectParts(SplitPathToBuffers("//" + host + "/share/x"), {"//" + host + "/share", "/", "x", ""}, "long head");
}

TEST(SplitPath, OutputsAreClearedFirst) {
  std::string head = "h", folder = "f", base = "b", ext = "e";
  // This path is rejected, so no part is found that could overwrite the old letters. Only clearing
  // the outputs empties them.
  SplitPath("abcd://x/y", head, folder, base, ext);
  EXPECT_EQ(head + folder + base + ext, "");
}

// There is no head output here, so a drive goes to the front of the folder: "c:n.x" gives "c:" and
// "n". The "?" values show that each output is overwritten, even for an empty tail.
TEST(SplitPathTail, DriveJoinsTheFolder) {
  struct Case {
    std::string tail, folder, base, ext;
  } const cases[] = {
      {"/dir/name.txt", "/dir/", "name", ".txt"},
      {"c:\\dir\\n", "c:\\dir\\", "n", ""},
      {"c:n.x", "c:", "n", ".x"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    std::string folder = "?", base = "?", ext = "?";
    SplitPathTail(c.tail, folder, base, ext);
    EXPECT_EQ(folder, c.folder) << c.tail;
    EXPECT_EQ(base, c.base) << c.tail;
    EXPECT_EQ(ext, c.ext) << c.tail;
  }
}

// The count says how many names after the two leading separators belong to the head, which stops
// before the separator that follows the last of them. Input with fewer names comes back whole, so
// "//srv/" with 2 keeps its final slash.
TEST(GetPathHead, ServerShareAndHost) {
  struct Case {
    std::string path;
    int count;
    std::string head;
  } const cases[] = {
      {"//srv/share/dir", 2, "//srv/share"},
      {"//srv/share/dir", 1, "//srv"},
      {"\\\\srv\\share\\dir", 2, "\\\\srv\\share"},
      {"\\/srv\\share", 2, "\\/srv\\share"},
      {"//srv/", 2, "//srv/"},
      {"//srv", 2, "//srv"},
      {"//", 2, "//"},
      {"/", 1, "/"},
      {"//h\x95\\x/y", 1, "//h\x95\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetPathHead(c.path, c.count), c.head) << c.path << " " << c.count;
}

// A non-empty folder without a closing separator gets "/", even among backslashes, and an
// extension without a dot gets one. Nothing is put between head and folder or name, hence
// "sharen".
TEST(JoinPath, AddsSeparatorAndDot) {
  struct Case {
    std::string head, folder, base, ext, want;
  } const cases[] = {
      {"C:", "\\dir", "name", "txt", "C:\\dir/name.txt"},
      {"C:", "\\dir\\", "name", ".txt", "C:\\dir\\name.txt"},
      {"Cxyz", "", "f", "", "C:f"},  // only the drive letter is used
      {"//srv/share", "\\dir\\", "name", ".txt", "//srv/share\\dir\\name.txt"},
      {"\\\\srv\\share", "", "n", "", "\\\\srv\\sharen"},
      {"ftp://host", "/d/", "p", "htm", "ftp://host/d/p.htm"},
      {"", "/home/u", "f", ".txt", "/home/u/f.txt"},
      {"", "/", "f", "", "/f"},
      {"", "", "f", "", "f"},
      {"", "", "", "", ""},
      {"", "d", "", ".x", "d/.x"},
      {"", "\x95\\", "x", "", "\x95\\/x"},  // a trail byte does not end the folder
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.head, c.folder, c.base, c.ext), c.want) << c.want;
}

// The round trip is exact because split folders keep their closing separator and extensions their
// dot, leaving nothing to add. A rejected path could not come back, since its parts are empty.
TEST(JoinPath, UndoesSplitPath) {
  const std::string paths[] = {
      "C:\\dir\\name.txt", "//srv/share/dir/name.txt", "ftp://host/dir/page.htm", "/home/u/a.b.c",
      "rel/x", "/", "dir/", "C:\\\x95\\\\x.txt", "/a//b"};
  for (const auto& path : paths) {
    const PathParts parts = SplitPathToBuffers(path);
    EXPECT_EQ(JoinPath(parts.head, parts.folder, parts.base, parts.ext), path);
  }
}

// The result is head plus folder, less one closing separator, so "dir//f" gives "dir/". An empty
// result means either a bare name or a rejected path.
TEST(GetParentFolder, DropsOneTrailingSeparator) {
  struct Case {
    std::string path, want;
  } const cases[] = {
      {"C:\\dir\\name.txt", "C:\\dir"},
      {"C:\\name.txt", "C:"},
      {"name.txt", ""},
      {"/home/u/f.txt", "/home/u"},
      {"/f.txt", "/"},  // the root, not the current folder
      {"/", "/"},
      {"dir/sub/", "dir/sub"},
      {"dir//f", "dir/"},
      {"//srv/share/dir/x", "//srv/share/dir"},
      {"//srv/share/x", "//srv/share"},
      {"ftp://host/d/p.htm", "ftp://host/d"},
      {"abcd://x/y", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetParentFolder(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace tarnel
