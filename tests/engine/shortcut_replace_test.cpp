// Shortcut files through whole runs: which fields the pairs reach, the encoding state they
// share, and the links that are left exactly as they were.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/shell_link.h"
#include "engine/shortcut_fields.h"
#include "engine_fixture.h"
#include "link_fixtures.h"

namespace tarnel::test {
namespace {

const std::string kShin = Bytes({0x90, 0x56});         // 新 in Shift_JIS
const std::string kKyu = Bytes({0x8B, 0x8C});          // 旧
// These two bytes are valid in both encodings, so they alone cannot settle which one a text uses.
// The cases about the shared state depend on that.
const std::string kShinEuc = Bytes({0xBF, 0xB7});      // 新 in EUC-JP; ｿﾗ read as Shift_JIS
const std::string kSetsumei = Bytes({0x90, 0xE0, 0x96, 0xBE});  // 説明
const std::string kKaisetsu = Bytes({0x89, 0xF0, 0x90, 0xE0});  // 解説

// A link to target (code page bytes) with a description already in the link's encoding
// and an ASCII working directory.
std::string Link(bool unicode, const std::string& target, const std::string& description,
                 const std::string& workingDir, const std::vector<std::string>& parts) {
  // Widens byte by byte, which is right for ASCII only; description therefore has to arrive
  // already encoded.
  const auto ascii = [unicode](const std::string& text) {
    return unicode ? Utf16Le(std::u16string(text.begin(), text.end())) : text;
  };
  TestLink t;
  t.unicode = unicode;
  // parts must spell the same path below C: as target does, or the ID list and the link info would
  // name different files.
  t.idList = IdListFor('C', parts);
  t.linkInfo = LocalLinkInfo(target);
  t.strings[LNK_STR_NAME] = description;
  t.strings[LNK_STR_WORKING_DIR] = ascii(workingDir);
  t.strings[LNK_STR_ARGUMENTS] = ascii("-v");
  return BuildLink(t);
}

struct RunResult {
  ShortcutFields fields;
  std::string bytes;
  FakeHost host;
};

// Makes one link, runs the worker on it and collects what is left. The folder is local to this
// call, so bytes and fields are read before returning; afterwards the path in host.targets serves
// as a key for looking up reports.
RunResult RunOn(const std::string& link, const std::vector<Pair>& pairs, bool dryRun = false) {
  TempTree tree;
  const std::string path = tree.File("a.lnk", link);
  RunResult result;
  // Name replacement is off, so the link is still found under path after the run.
  result.host.options.bNames = false;
  result.host.options.bDryRun = dryRun;
  result.host.targets = {path};
  RunWorker(result.host, pairs);
  result.bytes = ReadBytes(path);
  GetShortcutFields(result.bytes, result.fields);
  return result;
}

// replacements counts matches over the three fields together: "test" once in the target and once
// in the working directory gives 2.
struct FieldCase {
  const char* name;
  std::string link;
  std::vector<Pair> pairs;
  std::string target, description, workingDir;
  std::size_t replacements;
};

// The last two rows show that the target is searched before the description. In one, 90 56 in the
// target matches as Shift_JIS, so BF B7 in the description is no longer taken for 新 and stays. In
// the other, nothing has matched before, BF B7 is still open to being read as EUC-JP, and it
// becomes x.
TEST(ReplaceShortcut, ReplacesInTheThreeFields) {
  const FieldCase cases[] = {
      {"target and working directory", MicrosoftExample(), {{"test", "work"}}, "C:\\work\\a.txt", "", "C:\\work", 2},
      {"ANSI description", Link(false, "C:\\a.exe", kSetsumei, "C:\\", {"a.exe"}), {{kSetsumei, kKaisetsu}},
       "C:\\a.exe", kKaisetsu, "C:\\", 1},
      {"UTF-16 description", Link(true, "C:\\a.exe", Utf16Le(u"\u8aac\u660e"), "C:\\",
                                  {"a.exe"}),
       {{kSetsumei, kKaisetsu}}, "C:\\a.exe", kKaisetsu, "C:\\", 1},
      // The target's Shift_JIS match fixes the state: the description's bytes are not read
      // as EUC-JP any more.
      {"state fixed by the target", Link(false, "C:\\" + kShin + "\\a.exe", kShinEuc, "C:\\", {kShin, "a.exe"}),
       {{kShin, kKyu}}, "C:\\" + kKyu + "\\a.exe", kShinEuc, "C:\\", 1},
      {"state left open", Link(false, "C:\\a.exe", kShinEuc, "C:\\", {"a.exe"}), {{kShin, "x"}}, "C:\\a.exe", "x",
       "C:\\", 1},
  };
  for (const FieldCase& c : cases) {
    const RunResult r = RunOn(c.link, c.pairs);
    EXPECT_EQ(r.fields.target.text, c.target) << c.name;
    // Compared as hex, so a mismatch prints readable codes instead of broken text.
    EXPECT_EQ(Hex(r.fields.description.text), Hex(c.description)) << c.name;
    EXPECT_EQ(r.fields.workingDir.text, c.workingDir) << c.name;
    ASSERT_EQ(r.host.rewritten.size(), 1u) << c.name;
    EXPECT_TRUE(r.host.rewritten[0].changed) << c.name;
    EXPECT_EQ(r.host.rewritten[0].replacements, c.replacements) << c.name;
    ShellLink before, after;
    ASSERT_TRUE(ParseShellLink(c.link, before) && ParseShellLink(r.bytes, after)) << c.name;
    // The arguments are not among the searched fields, and a replacement that the link's encoding
    // can hold must not switch that encoding.
    EXPECT_EQ(after.strings[LNK_STR_ARGUMENTS].raw, before.strings[LNK_STR_ARGUMENTS].raw) << c.name;
    EXPECT_EQ(after.Flags() & LNK_IS_UNICODE, before.Flags() & LNK_IS_UNICODE) << c.name;
  }
}

TEST(ReplaceShortcut, HandsOverNoFieldWithoutShiftJisCodes) {
  const std::string description = Utf16Le(u"\u0e01\u65b0");  // ก新
  // The description does contain 新, so the first pair would match, but writing the field back from
  // Shift_JIS would lose U+0E01. It is held back, while the second pair still turns C:\new into
  // C:\old in the same link.
  const RunResult r = RunOn(Link(true, "C:\\a.exe", description, "C:\\new", {"a.exe"}),
                            {{kShin, kKyu}, {"new", "old"}});
  ShellLink link;
  ASSERT_TRUE(ParseShellLink(r.bytes, link));
  EXPECT_EQ(link.strings[LNK_STR_NAME].raw, description);
  EXPECT_EQ(r.fields.workingDir.text, "C:\\old");
  // The kept field is told, with its reason; the link still counts as rewritten.
  EXPECT_EQ(r.host.parts, std::vector<std::string>{"description"});
  const Skipped* kept = r.host.FindSkip(r.host.targets[0]);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->reason, SkipReason::FieldNotExact);
  ASSERT_EQ(r.host.rewritten.size(), 1u);

  // A field without codes in which no pair matches is not worth a word.
  const RunResult quiet = RunOn(Link(true, "C:\\a.exe", description, "C:\\new", {"a.exe"}), {{"new", "old"}});
  EXPECT_TRUE(quiet.host.parts.empty());
  EXPECT_TRUE(quiet.host.skipped.empty());
}

struct timespec ModificationTime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mtim;
}

// skipped is compared only for rows with contents on and reported false; the other rows leave it
// at its default.
struct UntouchedCase {
  const char* name;
  std::string bytes;
  std::vector<Pair> pairs;
  bool contents;
  bool dryRun;
  bool reported;  // as rewritten (changed or not); otherwise as skipped
  SkipReason skipped = SkipReason::CannotWrite;  // why, where contents are on
};

TEST(ReplaceShortcut, LeavesLinksAsTheyWere) {
  // The text file contains "test" but is not searched as plain text, because its name marks it as
  // a shortcut. In the third row the four t's of C:\test\a.txt become 200 each, so the target
  // grows from 13 to 809 characters and the edit is turned down, which is reported as CannotWrite.
  const UntouchedCase cases[] = {
      {"no field holds a search text", MicrosoftExample(), {{"zzz", "y"}}, true, false, true},
      {"not a link", "C:\\test\\a.txt", {{"test", "work"}}, true, false, false, SkipReason::NotAShortcut},
      {"a field grows too long", MicrosoftExample(), {{"t", std::string(200, 't')}}, true, false, false},
      {"file contents off", MicrosoftExample(), {{"test", "work"}}, false, false, false},
      {"dry run", MicrosoftExample(), {{"test", "work"}}, true, true, true},
  };
  for (const UntouchedCase& c : cases) {
    TempTree tree;
    const std::string path = tree.File("x.lnk", c.bytes);
    // A write that put back the same bytes would still move this old time, so bytes and time
    // together prove that the file was left alone.
    const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    FakeHost host;
    host.options.bNames = false;
    host.options.bContents = c.contents;
    host.options.bDryRun = c.dryRun;
    host.targets = {path};
    RunWorker(host, c.pairs);
    EXPECT_EQ(ReadBytes(path), c.bytes) << c.name;
    EXPECT_EQ(ModificationTime(path).tv_sec, 1000000000) << c.name;
    EXPECT_EQ(host.FindRewrite(path) != nullptr, c.reported) << c.name;
    // A dry run reports the link as changed although the file keeps its bytes, so its report shows
    // what a real run would do.
    if (c.dryRun) {
      ASSERT_NE(host.FindRewrite(path), nullptr);
      EXPECT_TRUE(host.FindRewrite(path)->changed) << c.name;
    }
    // With contents off no particular skip is required, just that no rewrite is reported.
    if (!c.reported && c.contents) {
      ASSERT_NE(host.FindSkip(path), nullptr) << c.name;
      EXPECT_EQ(host.FindSkip(path)->reason, c.skipped) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarnel::test
