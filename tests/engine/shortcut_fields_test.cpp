/*
 * Checks how the three editable texts of a Windows shortcut are read from its bytes, changed in
 * those bytes and saved to disk. Links come from a sample or are built by ToolLink, go through
 * EditShortcutFields, and are parsed again so that texts, raw strings, ID list, link info and
 * extra blocks can be compared with the input. Texts go in and out as Shift_JIS, while a link
 * stores them as code page 932 or UTF-16, and many cases sit on that border. The last tests repeat
 * the main outcomes on real files.
 */
#include "engine/shortcut_fields.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "engine/shell_link.h"
#include "link_fixtures.h"

namespace tarnel {
namespace {

using test::Block;
using test::BuildLink;
using test::FromHex;
using test::MicrosoftExample;
using test::TestLink;
using test::Utf16Le;

const std::string kSetsumei = "\x90\xe0\x96\xbe";                    // 説明
// Built from kSetsumei at start-up, in order of appearance, so kSetsumei has to stay above it.
const std::string kAtarashii = "\x90\x56\x82\xb5\x82\xa2" + kSetsumei;  // 新しい説明
const std::string kShinki = "\x90\x56\x8b\x4b";                      // 新規
// The Shift_JIS tables do give this code a character, U+00E6, so UTF-16 can store it. That makes
// it the probe for a text that an ANSI link cannot hold.
const std::string kAe = "\x85\x7b";                                  // æ: no code page 932 form

// ASSERT macros need a void function, so helpers that return a value use EXPECT: a failed parse is
// recorded and the caller goes on with whatever link holds.
ShellLink Parsed(const std::string& bytes) {
  ShellLink link;
  EXPECT_TRUE(ParseShellLink(bytes, link));
  return link;
}

ShortcutFields Fields(const std::string& bytes) {
  ShortcutFields fields;
  EXPECT_TRUE(GetShortcutFields(bytes, fields));
  return fields;
}

// The target as the ID list alone spells it: the link info switched off.
std::string IdListTarget(std::string bytes) {
  // The flags start at offset 20, low byte first, so bit 0x01 of byte 21 is 0x01 << 8 = 0x100.
  // bytes is a copy, and the caller's link stays as it is.
  bytes[21] = static_cast<char>(bytes[21] | 0x01);  // flag 0x100
  return Fields(bytes).target.text;
}

// For edits that must change something: Unchanged or Refused fails the test here, so tests that
// expect those results call EditShortcutFields directly.
std::string Edit(const std::string& bytes, const std::string& target, const std::string& description,
                 const std::string& workingDir) {
  std::string out;
  EXPECT_EQ(EditShortcutFields(bytes, target, description, workingDir, out), ShortcutEdit::Changed);
  return out;
}

// A link to C:\tools\run.exe with ID list, link info, and the given name and working
// directory strings (already encoded).
TestLink ToolLink(bool unicode, std::string name, std::string workingDir) {
  TestLink t;
  // One flag gives the encoding of all strings in a link. The caller must therefore encode name
  // and workingDir to match unicode; the arguments are encoded to match below.
  t.unicode = unicode;
  t.idList = test::IdListFor('C', {"tools", "run.exe"});
  t.linkInfo = test::LocalLinkInfo("C:\\tools\\run.exe");
  t.strings[LNK_STR_NAME] = std::move(name);
  t.strings[LNK_STR_WORKING_DIR] = std::move(workingDir);
  t.strings[LNK_STR_ARGUMENTS] = unicode ? Utf16Le(u"-v") : std::string("-v");
  return t;
}

// An empty description still counts as exact. Reading the target a second time through the ID list
// shows that both places spell the same path before any edit, which gives the edit tests a sound
// starting point.
TEST(GetShortcutFields, ReadsTheSample) {
  const ShortcutFields fields = Fields(MicrosoftExample());
  EXPECT_EQ(fields.target.text, "C:\\test\\a.txt");
  EXPECT_EQ(fields.description.text, "");
  EXPECT_EQ(fields.workingDir.text, "C:\\test");
  EXPECT_TRUE(fields.target.exact && fields.description.exact && fields.workingDir.exact);
  EXPECT_EQ(IdListTarget(MicrosoftExample()), "C:\\test\\a.txt");
}

// Text and exactness are expected separately, because a field can return a text that does not
// fully stand for what is stored.
struct ReadCase {
  const char* name;
  std::string link;
  std::string target;
  bool targetExact;
  std::string description;
  bool descriptionExact;
};

TEST(GetShortcutFields, ReadsEachFormOfTheFields) {
  TestLink network = ToolLink(true, Utf16Le(u"x"), Utf16Le(u"C:\\"));
  // The ID list still spells C:\tools\run.exe, so the expected share path shows that link info
  // wins over it. The target is the share and the rest of the path joined by a backslash.
  network.linkInfo = test::NetworkLinkInfo("\\\\server\\share", "dir\\f.txt");
  TestLink idListOnly = ToolLink(true, Utf16Le(u"x"), Utf16Le(u"C:\\"));
  idListOnly.linkInfo.clear();
  TestLink unicodeCopy = ToolLink(true, Utf16Le(u"x"), Utf16Le(u"C:\\"));
  // The code page path has question marks for two characters. The expected C:\新規 can come only
  // from the Unicode copy beside it, which therefore has to be preferred.
  unicodeCopy.linkInfo = test::LocalLinkInfo("C:\\??", u"C:\\\u65b0\u898f");
  TestLink noPath = ToolLink(true, Utf16Le(u"x"), Utf16Le(u"C:\\"));
  // With both sources of a path gone, the target is empty and not exact, yet GetShortcutFields
  // still succeeds and the description is read as usual.
  noPath.idList.clear();
  noPath.linkInfo.clear();
  // U+0E01 has no Shift_JIS code, so it is read as 81 45, a middle dot, and the description is not
  // exact, while the two characters after it come through. The target of the same link stays
  // exact: exactness belongs to a field, not to the link.
  const ReadCase cases[] = {
      {"ANSI description", BuildLink(ToolLink(false, kSetsumei, "C:\\")), "C:\\tools\\run.exe", true, kSetsumei,
       true},
      {"UTF-16 description", BuildLink(ToolLink(true, Utf16Le(u"\u8aac\u660e"), Utf16Le(u"C:\\"))),
       "C:\\tools\\run.exe", true, kSetsumei, true},
      {"character without a code", BuildLink(ToolLink(true, Utf16Le(u"\u0e01\u8aac\u660e"), Utf16Le(u"C:\\"))),
       "C:\\tools\\run.exe", true, "\x81\x45" + kSetsumei, false},
      {"network share", BuildLink(network), "\\\\server\\share\\dir\\f.txt", true, "x", true},
      {"ID list only", BuildLink(idListOnly), "C:\\tools\\run.exe", true, "x", true},
      {"Unicode copy of the path", BuildLink(unicodeCopy), "C:\\" + kShinki, true, "x", true},
      {"no path at all", BuildLink(noPath), "", false, "x", true},
  };
  for (const ReadCase& c : cases) {
    const ShortcutFields fields = Fields(c.link);
    EXPECT_EQ(fields.target.text, c.target) << c.name;
    EXPECT_EQ(fields.target.exact, c.targetExact) << c.name;
    EXPECT_EQ(fields.description.text, c.description) << c.name;
    EXPECT_EQ(fields.description.exact, c.descriptionExact) << c.name;
  }
}

TEST(EditShortcutFields, ChangesEachFieldAndKeepsTheRest) {
  struct Case {
    std::string target, description, workingDir;
  };
  // The sample holds C:\test\a.txt, an empty description and C:\test, so the rows change the
  // description, the working directory and the target in turn, one field at a time.
  const Case cases[] = {
      {"C:\\test\\a.txt", kSetsumei, "C:\\test"},
      {"C:\\test\\a.txt", "", "C:\\work"},
      {"C:\\test\\b.txt", "", "C:\\test"},
  };
  const std::string original = MicrosoftExample();
  const ShellLink before = Parsed(original);
  for (const Case& c : cases) {
    const std::string out = Edit(original, c.target, c.description, c.workingDir);
    const ShortcutFields fields = Fields(out);
    EXPECT_EQ(fields.target.text, c.target);
    EXPECT_EQ(fields.description.text, c.description);
    EXPECT_EQ(fields.workingDir.text, c.workingDir);
    const ShellLink after = Parsed(out);
    // Bytes 20 to 23 are the flags, which may change as strings come and go. The expected header
    // takes them from the output and the rest from the input, so a change to a time, size or
    // attribute fails here.
    EXPECT_EQ(after.header, before.header.substr(0, 20) + after.header.substr(20, 4) + before.header.substr(24));
    // With the target kept, these parts must be the same bytes and not just lead to the same path:
    // an ID list or volume record holds details that could not be rebuilt from the path alone.
    if (c.target == "C:\\test\\a.txt") {
      EXPECT_EQ(after.idList, before.idList);
      EXPECT_EQ(after.linkInfo, before.linkInfo);
      EXPECT_EQ(after.strings[LNK_STR_RELATIVE_PATH].raw, before.strings[LNK_STR_RELATIVE_PATH].raw);
      ASSERT_EQ(after.blocks.size(), 1u);
      EXPECT_EQ(after.blocks[0].bytes, before.blocks[0].bytes);
    }
  }
}

TEST(EditShortcutFields, WritesStringsInTheLinksForm) {
  struct Case {
    const char* name;
    bool unicode;
    std::string description;
    std::string expectedRaw;
    bool expectUnicode;
  };
  // 新 is 90 56 in Shift_JIS and U+65B0, so the Unicode row starts with b0 65, low byte first. In
  // the same way kAe becomes e6 00.
  const Case cases[] = {
      {"ANSI stays ANSI", false, kAtarashii, kAtarashii, false},
      {"Unicode stays Unicode", true, kAtarashii, FromHex("b06557304430ac8a0e66"), true},
      {"ANSI without a code page form turns Unicode", false, kAe, FromHex("e600"), true},
  };
  for (const Case& c : cases) {
    const std::string workingDir = c.unicode ? Utf16Le(u"C:\\tools") : std::string("C:\\tools");
    const std::string original = BuildLink(ToolLink(c.unicode, c.unicode ? Utf16Le(u"x") : "x", workingDir));
    // Target and working directory are passed as they stand, so the description is the sole
    // change. When it forces the link to Unicode, the strings nobody edited must be recoded too,
    // because they share the flag: -v grows from 2 bytes to 4.
    const ShellLink out = Parsed(Edit(original, "C:\\tools\\run.exe", c.description, "C:\\tools"));
    EXPECT_EQ(out.strings[LNK_STR_NAME].raw, c.expectedRaw) << c.name;
    EXPECT_EQ((out.Flags() & LNK_IS_UNICODE) != 0, c.expectUnicode) << c.name;
    const std::string expectedDir = c.expectUnicode ? Utf16Le(u"C:\\tools") : std::string("C:\\tools");
    const std::string expectedArgs = c.expectUnicode ? Utf16Le(u"-v") : std::string("-v");
    EXPECT_EQ(out.strings[LNK_STR_WORKING_DIR].raw, expectedDir) << c.name;
    EXPECT_EQ(out.strings[LNK_STR_ARGUMENTS].raw, expectedArgs) << c.name;
  }
}

// Handing back a text just as it was read means that the field is not to change. Here that text
// has a middle dot in place of U+0E01; writing it would lose the character, so the raw string has
// to survive while the working directory is replaced.
TEST(EditShortcutFields, LeavesAFieldWithoutShiftJisCodesAsItWas) {
  const std::string description = Utf16Le(u"\u0e01\u8aac\u660e");
  const std::string original = BuildLink(ToolLink(true, description, Utf16Le(u"C:\\old")));
  const ShortcutFields fields = Fields(original);
  ASSERT_FALSE(fields.description.exact);
  const ShellLink out = Parsed(Edit(original, fields.target.text, fields.description.text, "C:\\new"));
  EXPECT_EQ(out.strings[LNK_STR_NAME].raw, description);
  EXPECT_EQ(out.strings[LNK_STR_WORKING_DIR].raw, Utf16Le(u"C:\\new"));
}

TEST(EditShortcutFields, NewTargetReachesIdListLinkInfoAndRelativePath) {
  struct Case {
    std::string target;
    std::string relative;
    std::size_t keptIdListBytes;  // computer and volume items, plus "test" when it stays
  };
  // The kept items are 0x14 bytes for the computer, 0x19 for the volume and 0x46 for "test".
  // C:\test\b.txt keeps all three (0x73 bytes), C:\docs keeps 0x2D and D: keeps 0x14. In the last
  // row a.txt becomes a folder, so its old item at 0x73 must go although the name stays.
  const Case cases[] = {
      {"C:\\test\\b.txt", ".\\b.txt", 0x14 + 0x19 + 0x46},
      {"C:\\docs\\" + kShinki + "\\b.txt", "..\\docs\\" + kShinki + "\\b.txt", 0x14 + 0x19},
      {"D:\\test\\a.txt", "", 0x14},
      {"C:\\test\\a.txt\\b", ".\\a.txt\\b", 0x14 + 0x19 + 0x46},
  };
  const std::string original = MicrosoftExample();
  const ShellLink before = Parsed(original);
  for (const Case& c : cases) {
    const std::string out = Edit(original, c.target, "", "C:\\test");
    EXPECT_EQ(Fields(out).target.text, c.target);
    EXPECT_EQ(IdListTarget(out), c.target);
    const ShellLink after = Parsed(out);
    EXPECT_EQ(after.idList.substr(0, c.keptIdListBytes), before.idList.substr(0, c.keptIdListBytes)) << c.target;
    // Items below a component that changed describe other files: none of them is kept.
    for (std::size_t start : {0x14, 0x2D, 0x73}) {
      if (start < c.keptIdListBytes) continue;
      // idList begins directly with the first item, and an item begins with its own 16-bit size,
      // low byte first. The sample's items are shorter than 256 bytes, so the low byte is the
      // whole size.
      const std::size_t size = static_cast<unsigned char>(before.idList[start]);
      EXPECT_EQ(after.idList.find(before.idList.substr(start, size)), std::string::npos) << c.target << start;
    }
    LinkInfoParts info;
    ASSERT_TRUE(ParseLinkInfo(after.linkInfo, info));
    EXPECT_EQ(info.localBasePath, c.target);
    // The volume ID follows the 0x1C-byte header of the link info and is 0x11 bytes long. It is
    // expected byte for byte in all four rows, the D: target included.
    EXPECT_EQ(info.volumeId, before.linkInfo.substr(0x1C, 0x11));
    if (c.relative.empty()) {
      EXPECT_FALSE(after.Flags() & LNK_HAS_RELATIVE_PATH) << c.target;
    } else {
      ShortcutFields probe;  // the relative path read back through a link that holds it as description
      // c.relative is Shift_JIS and the raw string is UTF-16; as a description it gets converted
      // by GetShortcutFields, so the two can be compared.
      TestLink t = ToolLink(true, after.strings[LNK_STR_RELATIVE_PATH].raw, Utf16Le(u"C:\\"));
      ASSERT_TRUE(GetShortcutFields(BuildLink(t), probe));
      EXPECT_EQ(probe.description.text, c.relative);
    }
    EXPECT_TRUE(after.blocks.empty());  // the tracker block described the old target
  }
}

// Where the link itself lies is worked out from the old target and the old relative path. For
// C:\a\b\x.txt, ..\b\x.txt puts the link one folder below C:\a, so C:\z\b\x.txt needs a second
// step up, to C:\. When the old relative path does not lead to the old target, or the drive
// changes, there is no answer and the string is dropped.
TEST(EditShortcutFields, WorksOutTheRelativePathAgain) {
  struct Case {
    const char* oldTarget;
    std::u16string relative;
    std::vector<std::string> oldParts;
    const char* newTarget;
    const char* expected;  // empty: the relative path is dropped
  };
  const Case cases[] = {
      {"C:\\a\\b\\x.txt", u"..\\b\\x.txt", {"a", "b", "x.txt"}, "C:\\a\\b\\y.txt", "..\\b\\y.txt"},
      {"C:\\a\\b\\x.txt", u"..\\b\\x.txt", {"a", "b", "x.txt"}, "C:\\z\\b\\x.txt", "..\\..\\z\\b\\x.txt"},
      {"C:\\a\\b", u"..\\..", {"a", "b"}, "C:\\a\\c", "..\\..\\..\\c"},
      {"C:\\a\\x.txt", u".\\x.txt", {"a", "x.txt"}, "C:\\a\\s\\x.txt", ".\\s\\x.txt"},
      {"C:\\a\\b\\x.txt", u"..\\other.txt", {"a", "b", "x.txt"}, "C:\\a\\b\\y.txt", ""},
      {"C:\\a\\x.txt", u".\\x.txt", {"a", "x.txt"}, "D:\\a\\x.txt", ""},
  };
  for (const Case& c : cases) {
    TestLink t = ToolLink(true, Utf16Le(u"x"), Utf16Le(u"C:\\"));
    t.idList = test::IdListFor('C', c.oldParts);
    t.linkInfo = test::LocalLinkInfo(c.oldTarget);
    t.strings[LNK_STR_RELATIVE_PATH] = Utf16Le(c.relative);
    const ShellLink out = Parsed(Edit(BuildLink(t), c.newTarget, "x", "C:\\"));
    const std::string expected = c.expected;
    EXPECT_EQ((out.Flags() & LNK_HAS_RELATIVE_PATH) != 0, !expected.empty()) << c.newTarget;
    // Widening byte by byte is right only for ASCII, which the expected paths are.
    std::u16string wideExpected(expected.begin(), expected.end());
    if (!expected.empty()) {
      EXPECT_EQ(out.strings[LNK_STR_RELATIVE_PATH].raw, Utf16Le(wideExpected)) << c.newTarget;
    }
  }
}

TEST(EditShortcutFields, DropsBlocksOfTheOldTargetAndKeepsTheOthers) {
  const std::string console = Block(LNK_BLOCK_CONSOLE, std::string(0xC4, '\x05'));
  const std::string unknown = Block(0x12345678, "kept exactly as it was");
  TestLink t = ToolLink(true, Utf16Le(u"x"), Utf16Le(u"C:\\"));
  // This flag announces the environment block, so the two must stay or go together; the two edits
  // below check both outcomes.
  t.extraFlags = LNK_HAS_EXP_STRING;
  t.blocks = {Block(LNK_BLOCK_ENVIRONMENT, std::string(0x30C, '\0')), console,
              Block(LNK_BLOCK_SPECIAL_FOLDER, FromHex("2500000021000000")),
              Block(LNK_BLOCK_KNOWN_FOLDER, std::string(20, '\x01')), unknown,
              Block(LNK_BLOCK_VISTA_ID_LIST, FromHex("0000")), Block(LNK_BLOCK_TRACKER, std::string(0x58, '\0'))};
  // Bytes behind the last block belong to no known structure, yet both edits have to carry them
  // over.
  t.trailing = "after the end";
  const std::string original = BuildLink(t);

  // The target is passed as stored, so no block is out of date and all seven stay, in order.
  const ShellLink describedOnly = Parsed(Edit(original, "C:\\tools\\run.exe", "new", "C:\\"));
  ASSERT_EQ(describedOnly.blocks.size(), t.blocks.size());
  for (std::size_t i = 0; i < t.blocks.size(); ++i) EXPECT_EQ(describedOnly.blocks[i].bytes, t.blocks[i]);
  EXPECT_TRUE(describedOnly.Flags() & LNK_HAS_EXP_STRING);
  EXPECT_EQ(describedOnly.trailing, t.trailing);

  // The environment, folder, ID list and tracker blocks could lead back to the old target, so five
  // of the seven go. Console settings and a block of unknown type say nothing known about the
  // target and stay, in their old order.
  const ShellLink retargeted = Parsed(Edit(original, "C:\\tools\\walk.exe", "x", "C:\\"));
  ASSERT_EQ(retargeted.blocks.size(), 2u);
  EXPECT_EQ(retargeted.blocks[0].bytes, console);
  EXPECT_EQ(retargeted.blocks[1].bytes, unknown);
  EXPECT_FALSE(retargeted.Flags() & LNK_HAS_EXP_STRING);
  EXPECT_EQ(retargeted.trailing, t.trailing);
  EXPECT_EQ(retargeted.strings[LNK_STR_ARGUMENTS].raw, Utf16Le(u"-v"));
}

TEST(EditShortcutFields, RewritesNetworkTargets) {
  struct Case {
    std::string target;
    bool shareKept;
  };
  const Case cases[] = {{"\\\\server\\share\\dir\\g.txt", true}, {"\\\\other\\pub\\f.txt", false}};
  TestLink t = ToolLink(true, Utf16Le(u"x"), Utf16Le(u"C:\\"));
  // Without an ID list the link info alone carries the target, so the rewritten path can come from
  // nowhere else.
  t.idList.clear();
  t.linkInfo = test::NetworkLinkInfo("\\\\server\\share", "dir\\f.txt");
  const std::string original = BuildLink(t);
  LinkInfoParts before;
  ASSERT_TRUE(ParseLinkInfo(t.linkInfo, before));
  for (const Case& c : cases) {
    const ShellLink out = Parsed(Edit(original, c.target, "x", "C:\\"));
    // Fields takes bytes, so the parsed link is serialized again first.
    EXPECT_EQ(Fields(SerializeShellLink(out)).target.text, c.target);
    LinkInfoParts after;
    ASSERT_TRUE(ParseLinkInfo(out.linkInfo, after));
    // networkLink describes the share, not the file: g.txt on the same share keeps its bytes,
    // while \\other\pub needs a new one.
    EXPECT_EQ(after.networkLink == before.networkLink, c.shareKept) << c.target;
  }
  // Nothing in this link can say where a drive path is.
  std::string out;
  EXPECT_EQ(EditShortcutFields(original, "C:\\f.txt", "x", "C:\\", out), ShortcutEdit::Refused);
}

TEST(EditShortcutFields, RefusesWhatTheLinkCannotHold) {
  const std::string original = MicrosoftExample();
  const std::string longest(SHORTCUT_MAX_CHARS, 'a');
  struct Case {
    const char* name;
    std::string target, description, workingDir;
    ShortcutEdit expected;
  };
  // The limit is inclusive: SHORTCUT_MAX_CHARS characters pass and one more is refused. In
  // "ab\x85" the last byte opens a two-byte code that never ends, so it has no character. Passing
  // the stored texts again gives Unchanged, which is not a refusal.
  const Case cases[] = {
      {"longest description", "C:\\test\\a.txt", longest, "C:\\test", ShortcutEdit::Changed},
      {"description too long", "C:\\test\\a.txt", longest + "a", "C:\\test", ShortcutEdit::Refused},
      {"working directory too long", "C:\\test\\a.txt", "", "C:\\" + longest, ShortcutEdit::Refused},
      {"target too long", "C:\\" + longest, "", "C:\\test", ShortcutEdit::Refused},
      {"empty target", "", "", "C:\\test", ShortcutEdit::Refused},
      {"relative target", "test\\a.txt", "", "C:\\test", ShortcutEdit::Refused},
      {"code without a code point", "C:\\test\\a.txt", "ab\x85", "C:\\test", ShortcutEdit::Refused},
      {"nothing changed", "C:\\test\\a.txt", "", "C:\\test", ShortcutEdit::Unchanged},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(EditShortcutFields(original, c.target, c.description, c.workingDir, out), c.expected) << c.name;
  }
  // Turning this ANSI link Unicode would have to read its arguments' extension character
  // through the Shift_JIS tables, where code page 932 means another character.
  TestLink ansi = ToolLink(false, "x", "C:\\tools");
  // With plain -v as arguments the same description is accepted and turns the link Unicode, as
  // WritesStringsInTheLinksForm shows, so the refusal is due to this string.
  ansi.strings[LNK_STR_ARGUMENTS] = "-n " + kAe;
  std::string out;
  EXPECT_EQ(EditShortcutFields(BuildLink(ansi), "C:\\tools\\run.exe", kAe, "C:\\tools", out),
            ShortcutEdit::Refused);
}

// ---- Files ----

struct timespec ModificationTime(const std::string& path) {
  // Zeroed first, so that a failed stat yields time 0 and not random bytes.
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mtim;
}

TEST(WriteShortcutFields, LeavesAnUnchangedLinkUntouched) {
  test::TempFolder folder;
  const std::string path = folder.File("same.lnk", MicrosoftExample());
  // Equal bytes alone would not reveal a rewrite. A time far in the past does, since any write to
  // the file would move it to the present.
  const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
  std::string target, description, workingDir;
  ASSERT_TRUE(ReadShortcutFields(path, target, description, workingDir));
  EXPECT_TRUE(WriteShortcutFields(path, target, description, workingDir));
  EXPECT_EQ(test::ReadAll(path), MicrosoftExample());
  EXPECT_EQ(ModificationTime(path).tv_sec, 1000000000);
}

TEST(WriteShortcutFields, SavesAChangedLinkWithItsMode) {
  test::TempFolder folder;
  const std::string path = folder.File("changed.lnk", MicrosoftExample());
  // With the common umask 022 a newly created file gets 0644, so 0640 shows that the save carried
  // the old mode over.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EXPECT_TRUE(WriteShortcutFields(path, "C:\\test\\b.txt", kSetsumei, "C:\\test"));
  ShortcutFields fields;
  ASSERT_TRUE(ReadShortcutFields(path, fields));
  EXPECT_EQ(fields.target.text, "C:\\test\\b.txt");
  EXPECT_EQ(fields.description.text, kSetsumei);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WriteShortcutFields, NeverChangesAFileItCannotUse) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string description;
  };
  const Case cases[] = {
      {"text named .lnk", "C:\\test\\a.txt is not a link\r\n", "x"},
      {"truncated link", MicrosoftExample().substr(0, 300), "x"},
      {"too long a field", MicrosoftExample(), std::string(SHORTCUT_MAX_CHARS + 1, 'd')},
  };
  test::TempFolder folder;
  for (const Case& c : cases) {
    const std::string path = folder.File("x.lnk", c.bytes);
    ShortcutFields fields;
    // Just the last row holds a readable link; there the read succeeds and the write fails on the
    // description alone, one character over the limit. In the other rows both calls must fail.
    EXPECT_EQ(ReadShortcutFields(path, fields), c.bytes == MicrosoftExample()) << c.name;
    EXPECT_FALSE(WriteShortcutFields(path, "C:\\test\\a.txt", c.description, "C:\\test")) << c.name;
    EXPECT_EQ(test::ReadAll(path), c.bytes) << c.name;
  }
  // A missing file is reported as a failure like the others.
  EXPECT_FALSE(WriteShortcutFields(folder.Path() + "/missing.lnk", "C:\\a", "", ""));
}

}  // namespace
}  // namespace tarnel
