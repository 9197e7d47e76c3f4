/*
 * Checks that shell link bytes survive being split into structures and joined again, and that cut
 * or damaged ones are refused. The fixtures supply whole links as byte strings, which
 * ParseShellLink turns into a ShellLink; its linkInfo bytes then go through ParseLinkInfo for a
 * second level of parts. SerializeShellLink and BuildLinkInfo lead back to bytes, which are
 * compared with the input. The last test follows randomly damaged links that still parse through a
 * field edit as well.
 */
#include "engine/shell_link.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/shortcut_fields.h"
#include "link_fixtures.h"

namespace tarnel {
namespace {

using test::Block;
using test::BuildLink;
using test::FromHex;
using test::MicrosoftExample;
using test::TestLink;

// An ANSI link with link info, all five strings, a console block, a block of unknown kind
// and bytes after the terminal block.
std::string AnsiLinkWithBlocks() {
  TestLink t;
  t.unicode = false;
  t.idList = test::IdListFor('C', {"tools", "run.exe"});
  t.linkInfo = test::LocalLinkInfo("C:\\tools\\run.exe");
  t.strings = {std::string("\x90\xe0\x96\xbe"), std::string(".\\run.exe"), std::string("C:\\tools"),
               std::string("-v"), std::string("C:\\tools\\run.ico")};
  // With the eight bytes of block size and signature, 0xC4 bytes of payload make 0xCC, the size
  // the format gives a console block.
  t.blocks = {Block(LNK_BLOCK_CONSOLE, std::string(0xC4, '\x07')), Block(0x12345678, "unknown payload!")};
  // RefusesEveryTruncation recognises this link by the same four bytes, so a change here must be
  // made there too.
  t.trailing = "tail";
  return BuildLink(t);
}

TEST(ParseShellLink, SplitsTheSampleIntoItsStructures) {
  const std::string bytes = MicrosoftExample();
  ShellLink link;
  ASSERT_TRUE(ParseShellLink(bytes, link));
  // 0x9B sets the bits for ID list, link info, relative path, working directory and Unicode
  // strings; the name bit, 0x04, is clear, so the name below must be absent.
  EXPECT_EQ(link.Flags(), 0x0008009Bu);
  // The + 2 steps over the list's own size field, which idList leaves out; linkInfo and the block
  // bytes keep theirs.
  EXPECT_EQ(link.idList, bytes.substr(test::kExampleIdListOffset + 2, 0xBD));
  EXPECT_EQ(link.linkInfo, bytes.substr(test::kExampleLinkInfoOffset, 0x3C));
  EXPECT_FALSE(link.strings[LNK_STR_NAME].present);
  EXPECT_EQ(link.strings[LNK_STR_RELATIVE_PATH].raw, test::Utf16Le(u".\\a.txt"));
  EXPECT_EQ(link.strings[LNK_STR_WORKING_DIR].raw, test::Utf16Le(u"C:\\test"));
  ASSERT_EQ(link.blocks.size(), 1u);
  EXPECT_EQ(link.blocks[0].signature, LNK_BLOCK_TRACKER);
  EXPECT_EQ(link.blocks[0].bytes, bytes.substr(test::kExampleTrackerOffset, 0x60));

  LinkInfoParts info;
  ASSERT_TRUE(ParseLinkInfo(link.linkInfo, info));
  EXPECT_EQ(info.flags, LI_VOLUME_AND_LOCAL_PATH);
  EXPECT_EQ(info.localBasePath, "C:\\test\\a.txt");
  EXPECT_EQ(info.commonPathSuffix, "");
  // The layout adds up: a header of 0x1C and a volume id of 0x11 put the path at 0x2D, its 14
  // bytes end at 0x3B, and the empty suffix's NUL there completes 0x3C.
  EXPECT_EQ(info.volumeId.size(), 0x11u);
}

TEST(ParseShellLink, WritesUnchangedLinksBackByteForByte) {
  const std::string cases[] = {MicrosoftExample(), AnsiLinkWithBlocks()};
  for (const std::string& bytes : cases) {
    ShellLink link;
    ASSERT_TRUE(ParseShellLink(bytes, link));
    EXPECT_EQ(SerializeShellLink(link), bytes);
  }
}

TEST(ParseShellLink, RebuiltLinkInfoReadsTheSame) {
  const std::string linkInfos[] = {test::LocalLinkInfo("C:\\test\\a.txt"),
                                   test::LocalLinkInfo("C:\\x", u"C:\\x"),
                                   test::NetworkLinkInfo("\\\\server\\share", "dir\\f.txt")};
  for (const std::string& bytes : linkInfos) {
    LinkInfoParts parts;
    ASSERT_TRUE(ParseLinkInfo(bytes, parts));
    // Offsets are part of the comparison, so BuildLinkInfo must lay its parts out in the same
    // order as the fixtures do.
    EXPECT_EQ(BuildLinkInfo(parts), bytes);
  }
}

// Every prefix of a valid link lacks at least its terminal block.
TEST(ParseShellLink, RefusesEveryTruncation) {
  const std::string links[] = {MicrosoftExample(), AnsiLinkWithBlocks()};
  for (const std::string& full : links) {
    // A cut inside the trailing bytes still leaves a complete link, so those lengths are not
    // tried.
    const std::size_t end = full.size() - (full.ends_with("tail") ? 4 : 0);
    for (std::size_t n = 0; n < end; ++n) {
      const std::string cut = full.substr(0, n);
      ShellLink link;
      ShortcutFields fields;
      std::string out;
      EXPECT_FALSE(ParseShellLink(cut, link)) << n;
      EXPECT_FALSE(GetShortcutFields(cut, fields)) << n;
      EXPECT_EQ(EditShortcutFields(cut, "C:\\x", "", "", out), ShortcutEdit::Refused) << n;
    }
  }
}

struct Corruption {
  const char* name;
  std::size_t offset;
  std::string bytes;  // written over the sample at offset
};

TEST(ParseShellLink, RefusesSizesAndOffsetsOutsideTheData) {
  const std::size_t li = test::kExampleLinkInfoOffset;
  // Numbers are little-endian, and several sit right at a limit: the ID list size drops from 0xBD
  // to 0xBC, and the local path offset 0x3C equals the link info size, the first offset outside. A
  // block size of 5 is too large for a terminal block, which is below 4, yet too small for a block
  // header of 8.
  const Corruption cases[] = {
      {"header size", 0, FromHex("4d000000")},
      {"class id", 4, FromHex("02")},
      {"ID list longer than the file", 0x4C, FromHex("ffff")},
      {"ID list shorter than its items", 0x4C, FromHex("bc00")},
      {"item of size one", 0x4E, FromHex("0100")},
      {"item past the list", 0x4E, FromHex("f000")},
      {"link info longer than the file", li, FromHex("ffff0000")},
      {"link info smaller than its header", li, FromHex("10000000")},
      {"link info header size", li + 4, FromHex("20000000")},
      {"volume id outside", li + 12, FromHex("3b000000")},
      {"local path outside", li + 16, FromHex("3c000000")},
      {"suffix without terminator", li + 0x3B, FromHex("41")},
      {"volume id size", li + 0x1C, FromHex("ff000000")},
      {"suffix outside", li + 24, FromHex("40000000")},
      {"string count past the end", test::kExampleStringsOffset, FromHex("ff00")},
      {"block size below a header", test::kExampleTrackerOffset, FromHex("05000000")},
      {"block longer than the file", test::kExampleTrackerOffset, FromHex("00010000")},
  };
  for (const Corruption& c : cases) {
    std::string bytes = MicrosoftExample();
    // Overwriting as many bytes as are written keeps the length, so all later structures stay at
    // their offsets.
    bytes.replace(c.offset, c.bytes.size(), c.bytes);
    ShellLink link;
    EXPECT_FALSE(ParseShellLink(bytes, link)) << c.name;
  }
}

// Damaged links, in the way a bad disk or a hostile file damages them: whatever the parser
// accepts writes back as it was read, and an edit it accepts reads back as asked.
TEST(ParseShellLink, StaysConsistentOnDamagedBytes) {
  TestLink network;
  network.linkInfo = test::NetworkLinkInfo("\\\\server\\share", "dir\\f.txt");
  network.strings[LNK_STR_NAME] = test::Utf16Le(u"net");
  const std::string bases[] = {MicrosoftExample(), AnsiLinkWithBlocks(), BuildLink(network)};
  // The fixed seed repeats the same damage in every run, so a reported round can be reproduced.
  std::mt19937 random(20261216);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = bases[round % 3];
    const int damages = 1 + static_cast<int>(random() % 4);
    for (int d = 0; d < damages; ++d) {
      const std::size_t at = random() % bytes.size();
      // Small values hit the size and offset fields where they hurt most.
      bytes[at] = static_cast<char>(random() % 2 ? random() % 0x100 : random() % 0x08);
    }
    ShellLink link;
    // Refusing a damaged link is a valid outcome; only accepted ones have to keep the promises
    // below.
    if (!ParseShellLink(bytes, link)) continue;
    ASSERT_EQ(SerializeShellLink(link), bytes) << round;
    ShortcutFields fields;
    if (!GetShortcutFields(bytes, fields) || !fields.target.exact) continue;
    // The added letter makes the target differ from the one read, so the edit has something to
    // change.
    const std::string target = fields.target.text + "x";
    std::string out;
    if (EditShortcutFields(bytes, target, "d", fields.workingDir.text, out) != ShortcutEdit::Changed) continue;
    ShortcutFields after;
    ASSERT_TRUE(GetShortcutFields(out, after)) << round;
    EXPECT_EQ(after.target.text, target) << round;
    EXPECT_EQ(after.description.text, "d") << round;
  }
}

}  // namespace
}  // namespace tarnel
