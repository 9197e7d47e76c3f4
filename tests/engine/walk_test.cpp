// Whole runs over real trees: which entries are visited, in what order, with which
// options; links; dry runs; the life of a run as the host sees it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace tarnel::test {
namespace {

// An event that is absent gives events.size(), one past the last index, so it cannot be mistaken
// for a real position: in a list of six events a missing one gives 6.
std::size_t IndexOf(const std::vector<std::string>& events, const std::string& event) {
  const auto it = std::find(events.begin(), events.end(), event);
  return it == events.end() ? events.size() : static_cast<std::size_t>(it - events.begin());
}

// lstat looks at the entry itself; stat would follow the link and describe what it points to. A
// path that cannot be examined counts as no link.
bool IsLink(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

TEST(Walk, RunBeginsAtTheSelectedEntry) {
  struct Case {
    int selection;
    std::vector<int> processed;
  };
  // A selection of 2 among five targets processes 2, 3 and 4, and the last entry alone gives just
  // that one. With -1, nothing selected, the run takes the list from the top.
  for (const Case& c : {Case{2, {2, 3, 4}}, Case{-1, {0, 1, 2, 3, 4}}, Case{4, {4}}}) {
    TempTree tree;
    FakeHost host;
    host.options.bNames = false;
    for (int i = 0; i < 5; ++i) host.targets.push_back(tree.File("f" + std::to_string(i), "a"));
    host.selection = c.selection;
    RunWorker(host, {{"a", "b"}});
    EXPECT_EQ(host.selected, c.processed);
    // The disk is checked beside the host's record: a file before the selection must still hold
    // "a". With selection 2, f0 and f1 keep "a" while f2, f3 and f4 become "b".
    for (int i = 0; i < 5; ++i) {
      const bool wanted = std::find(c.processed.begin(), c.processed.end(), i) != c.processed.end();
      EXPECT_EQ(ReadBytes(host.targets[static_cast<std::size_t>(i)]), wanted ? "b" : "a") << i;
    }
    // The selection rests on the last entry.
    EXPECT_EQ(host.selection, 4);
  }
}

TEST(Walk, HostSeesTheLifeOfARun) {
  TempTree tree;
  FakeHost host;
  host.targets = {tree.File("x.txt", "abc")};
  RunWorker(host, {{"b", "X"}});
  EXPECT_TRUE(host.showsText);
  // The host hears of the end once, when the report holds everything and its end.
  EXPECT_EQ(host.controlCalls, (std::vector<std::string>{"end finished"}));
  // The report must hold as many entries as the host was told of events, so neither side may miss
  // one or count one twice.
  EXPECT_EQ(host.report->Size(), host.events.size());
  // The progress display is left reset: no text and position 0, with the range still set to
  // 0..100.
  EXPECT_EQ(host.progressText, "");
  EXPECT_EQ(host.rangeLower, 0);
  EXPECT_EQ(host.rangeUpper, 100);
  EXPECT_EQ(host.pos, 0);
}

// A default request names no host and no targets, and the run must still start, finish as Finished
// rather than Stopped, and leave the report empty. The report is declared before the run that
// refers to it, so it is destroyed after it.
TEST(Walk, RunWithoutHostOrTargetsEndsAtOnce) {
  CRunReport report;
  CRun run(RunRequest(), report);
  ASSERT_TRUE(run.Start());
  EXPECT_TRUE(run.WaitFor(std::chrono::seconds(10)));
  EXPECT_FALSE(run.IsRunning());
  EXPECT_EQ(report.GetEnd(), CRunReport::End::Finished);
  EXPECT_EQ(report.Size(), 0u);
}

TEST(Walk, FolderIsRenamedAfterEverythingInside) {
  TempTree tree;
  const std::string dir = tree.Folder("dira");
  tree.File("dira/a1.txt", "a");
  tree.File("dira/suba/a2.txt", "aa");
  FakeHost host;
  host.targets = {dir};
  RunWorker(host, {{"a", "b"}});

  EXPECT_EQ(ReadBytes(tree / "dirb/b1.txt"), "b");
  EXPECT_EQ(ReadBytes(tree / "dirb/subb/b2.txt"), "bb");
  EXPECT_FALSE(Exists(tree / "dira"));
  EXPECT_TRUE(host.skipped.empty());

  // Everything is handled under its old path; a folder's name changes last.
  const std::vector<std::string>& e = host.events;
  // The events are looked up by the paths as they were before the run, because the entries inside
  // are handled while dira and suba still have their old names. Renaming a folder first would make
  // the paths below it invalid.
  const std::size_t a2Contents = IndexOf(e, "contents " + tree / "dira/suba/a2.txt");
  const std::size_t a2Name = IndexOf(e, "rename " + tree / "dira/suba/a2.txt -> " + tree / "dira/suba/b2.txt");
  const std::size_t subName = IndexOf(e, "rename " + tree / "dira/suba -> " + tree / "dira/subb");
  const std::size_t a1Contents = IndexOf(e, "contents " + tree / "dira/a1.txt");
  const std::size_t a1Name = IndexOf(e, "rename " + tree / "dira/a1.txt -> " + tree / "dira/b1.txt");
  const std::size_t dirName = IndexOf(e, "rename " + tree / "dira -> " + tree / "dirb");
  // Two files give a contents and a rename event each, and the two folders a rename each: 2 * 2 +
  // 2 = 6. The exact count rules out repeated or extra events, and makes 5 the last index, where
  // the rename of dira must stand. The order of suba against a1.txt is left open, since it depends
  // on how the folder is listed.
  ASSERT_EQ(e.size(), 6u);
  EXPECT_LT(a2Contents, a2Name);
  EXPECT_LT(a2Name, subName);
  EXPECT_LT(a1Contents, a1Name);
  EXPECT_EQ(dirName, 5u);
  // The target list keeps the old text.
  EXPECT_EQ(host.targets[0], dir);
}

// With subfolders off the folder's own name is still replaced, but nothing below it is touched:
// a.txt keeps both its name and its "a", and is now reached through dirb. That is why the old path
// of the file no longer exists although the file was not renamed.
TEST(Walk, SubfoldersOffLeavesTheFolderUnentered) {
  TempTree tree;
  const std::string dir = tree.Folder("dira");
  const std::string inside = tree.File("dira/a.txt", "a");
  FakeHost host;
  host.options.bSubfolders = false;
  host.targets = {dir};
  RunWorker(host, {{"a", "b"}});
  EXPECT_FALSE(Exists(inside));
  EXPECT_EQ(ReadBytes(tree / "dirb/a.txt"), "a");
  EXPECT_EQ(host.events, (std::vector<std::string>{"rename " + dir + " -> " + tree / "dirb"}));
}

// The name to replace is the last real element, "dira", and not the empty one after the separator.
TEST(Walk, TargetWithTrailingSeparatorIsThatFolder) {
  TempTree tree;
  const std::string dir = tree.Folder("dira");
  tree.File("dira/a.txt", "a");
  FakeHost host;
  host.targets = {dir + "/"};
  RunWorker(host, {{"a", "b"}});
  EXPECT_EQ(ReadBytes(tree / "dirb/b.txt"), "b");
}

TEST(Walk, ProgressShowsThePathBelowTheTarget) {
  TempTree tree;
  const std::string dir = tree.Folder("top");
  tree.File("top/sub/f.txt", "x");
  FakeHost host;
  host.options.bNames = false;
  host.targets = {dir};
  // The pair matches nothing here, so the test also shows that entries which do not change appear
  // in the progress. The target's own path is cut off, leaving "/sub/f.txt" for the file and
  // "/sub" for its folder.
  RunWorker(host, {{"q", "r"}});
  const auto& texts = host.progressTexts;
  EXPECT_NE(std::find(texts.begin(), texts.end(), "/sub/f.txt"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "/sub"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), dir + "/sub/f.txt"), texts.end());
}

TEST(Walk, MissingTargetIsReportedAndTheRunGoesOn) {
  TempTree tree;
  FakeHost host;
  // The missing target stands first, so the result for a.txt proves that the run went on past the
  // failure.
  host.targets = {tree / "gone.txt", tree.File("a.txt", "a")};
  RunWorker(host, {{"a", "b"}});
  const Skipped* skip = host.FindSkip(tree / "gone.txt");
  ASSERT_NE(skip, nullptr);
  EXPECT_EQ(skip->reason, SkipReason::CannotRead);
  EXPECT_EQ(ReadBytes(tree / "b.txt"), "b");
}

TEST(Walk, LinksInsideFoldersAreNotFollowed) {
  TempTree tree;
  const std::string outsideFile = tree.File("outside/target.txt", "a");
  const std::string outsideDir = tree.Folder("outside/dir");
  const std::string outsideInner = tree.File("outside/dir/a.txt", "a");
  const std::string dir = tree.Folder("tree");
  tree.File("tree/real.txt", "a");
  // Three links cover the ways out of the tree: alink to a file outside, dlink to a folder
  // outside, and loop to the folder that holds it, in which a walk that followed links would go
  // round.
  ASSERT_EQ(::symlink(outsideFile.c_str(), (tree / "tree/alink").c_str()), 0);
  ASSERT_EQ(::symlink(outsideDir.c_str(), (tree / "tree/dlink").c_str()), 0);
  ASSERT_EQ(::symlink((tree / "tree").c_str(), (tree / "tree/loop").c_str()), 0);

  FakeHost host;
  host.targets = {dir};
  RunWorker(host, {{"a", "b"}});

  // Both outside files hold "a", so a replacement made through alink or dlink would show here.
  EXPECT_EQ(ReadBytes(outsideFile), "a");
  EXPECT_EQ(ReadBytes(outsideInner), "a");
  EXPECT_EQ(ReadBytes(tree / "tree/rebl.txt"), "b");
  // A link's own name is handled like any name; it stays a link to the same place.
  EXPECT_TRUE(IsLink(tree / "tree/blink"));
  // The stored target path contains an "a" itself, in "target.txt", and must come through
  // unchanged: only the link's name is subject to the pairs.
  EXPECT_EQ(std::filesystem::read_symlink(tree / "tree/blink").string(), outsideFile);
  EXPECT_TRUE(IsLink(tree / "tree/dlink"));
  ASSERT_NE(host.FindSkip(tree / "tree/dlink"), nullptr);
  EXPECT_EQ(host.FindSkip(tree / "tree/dlink")->reason, SkipReason::SymbolicLink);
  // The skip is recorded under the old path, although the link is called blink by the end of the
  // run.
  ASSERT_NE(host.FindSkip(tree / "tree/alink"), nullptr);
}

// A link the user names as a target is followed, unlike one met inside a folder. The new contents
// must reach real/f.txt while flink stays a link; writing a new file over the link would leave the
// real file with "a". Names are off, so the paths checked afterwards stay the same.
TEST(Walk, LinkNamedAsTargetIsFollowed) {
  TempTree tree;
  const std::string file = tree.File("real/f.txt", "a");
  const std::string inner = tree.File("real/dir/g.txt", "a");
  ASSERT_EQ(::symlink(file.c_str(), (tree / "flink").c_str()), 0);
  ASSERT_EQ(::symlink((tree / "real/dir").c_str(), (tree / "dlink").c_str()), 0);
  FakeHost host;
  host.options.bNames = false;
  host.targets = {tree / "flink", tree / "dlink"};
  RunWorker(host, {{"a", "b"}});
  EXPECT_EQ(ReadBytes(file), "b");
  EXPECT_TRUE(IsLink(tree / "flink"));
  EXPECT_EQ(ReadBytes(inner), "b");
  EXPECT_TRUE(host.skipped.empty());
}

TEST(Walk, DryRunChangesNothingAndReportsEverything) {
  TempTree tree;
  const std::string dir = tree.Folder("dira");
  const std::string file = tree.File("dira/a.txt", "xax");
  const std::string other = tree.File("dira/none.txt", "nothing");
  // The inode is noted before the run because equal bytes alone would not show that a file had
  // been replaced by a new copy of itself.
  struct stat before;
  ::lstat(file.c_str(), &before);
  FakeHost host;
  host.options.bDryRun = true;
  host.targets = {dir};
  RunWorker(host, {{"a", "b"}});

  EXPECT_EQ(ReadBytes(file), "xax");
  EXPECT_EQ(ReadBytes(other), "nothing");
  struct stat after;
  ::lstat(file.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(Exists(tree / "dirb"));

  ASSERT_NE(host.FindRewrite(file), nullptr);
  EXPECT_TRUE(host.FindRewrite(file)->changed);
  // "xax" holds one "a", so one replacement is counted even though nothing is written. The file
  // without a match is reported too, as not changed.
  EXPECT_EQ(host.FindRewrite(file)->replacements, 1u);
  ASSERT_NE(host.FindRewrite(other), nullptr);
  EXPECT_FALSE(host.FindRewrite(other)->changed);
  // Entries inside a folder that would be renamed keep their real paths.
  std::vector<std::pair<std::string, std::string>> renames = host.renamed;
  // Sorting makes the comparison independent of the order of the events. The folder comes first,
  // since its path is a prefix of the file's.
  std::sort(renames.begin(), renames.end());
  EXPECT_EQ(renames, (std::vector<std::pair<std::string, std::string>>{
                         {dir, tree / "dirb"}, {file, tree / "dira/b.txt"}}));
}

// Both a.txt and b.txt want to become c.txt, and c~1.txt exists, so the second one gets c~2.txt.
// In the dry run no c.txt ever appears on disk, so the run has to take into account the names it
// has already given out. Which file gets the plain name is not checked, only the set of new names.
TEST(Walk, DryRunGivesTheNamesARealRunGives) {
  std::vector<std::string> dryNames;
  std::vector<std::string> realNames;
  for (const bool dry : {true, false}) {
    TempTree tree;
    const std::string dir = tree.Folder("d");
    tree.File("d/a.txt", "");
    tree.File("d/b.txt", "");
    tree.File("d/c~1.txt", "");  // the first numbered name is taken already
    FakeHost host;
    host.options.bDryRun = dry;
    host.targets = {dir};
    RunWorker(host, {{"a", "c"}, {"b", "c"}});
    std::vector<std::string>& names = dry ? dryNames : realNames;
    // Each pass has its own temporary tree, so the folder's path is cut off to make the names
    // comparable: what remains is "/c.txt".
    for (const auto& rename : host.renamed) names.push_back(rename.second.substr(dir.size()));
    std::sort(names.begin(), names.end());
  }
  EXPECT_EQ(dryNames, (std::vector<std::string>{"/c.txt", "/c~2.txt"}));
  EXPECT_EQ(dryNames, realNames);
}

TEST(Walk, PathsLongerThanAnyFixedBuffer) {
  TempTree tree;
  std::string relative;
  // Six folders of 120 characters and a separator make 726 characters, while each element stays
  // under the usual limit of 255 for one name. The letters run from c to h, so the pair a to b
  // finds nothing in the folder names and only the file is renamed.
  for (int i = 0; i < 6; ++i) relative += std::string(120, static_cast<char>('c' + i)) + "/";
  const std::string file = tree.File("top/" + relative + "a.txt", "a");
  ASSERT_GT(file.size(), 750u);
  FakeHost host;
  host.targets = {tree / "top"};
  RunWorker(host, {{"a", "b"}});
  EXPECT_EQ(ReadBytes(tree / ("top/" + relative + "b.txt")), "b");
  EXPECT_TRUE(host.skipped.empty());
}

// Records the targets handed to the conversion walk.
class ConversionRecorder : public CTarnelThread {
 public:
  // The vector belongs to the test, because the recorder itself is handed over to the run and
  // cannot be asked for its results afterwards.
  explicit ConversionRecorder(std::vector<std::string>* seen) : m_seen(seen) {}
  // The base method is not called, so a target is noted down and left as it is on disk.
  void ConvertTarget(const std::string& path, EntryKind) override { m_seen->push_back(path); }

 private:
  // Not owned; it has to outlive the run.
  std::vector<std::string>* m_seen;
};

// The request still carries the pair a to b, yet the files keep their "a" and the host hears of no
// event: once a conversion code is accepted, the targets go to ConvertTarget instead of the
// pattern replacement.
TEST(Walk, ConversionCodeSendsEveryTargetToTheConversionWalk) {
  TempTree tree;
  FakeHost host;
  host.targets = {tree.File("a.txt", "a"), tree.File("b.txt", "a")};
  std::vector<std::string> converted;
  RunRequest request = RequestFor(host, {{"a", "b"}});
  ASSERT_EQ(request.AddConversionOperator("[:zh:]"), 1);
  RunRequestOn(host, std::move(request), [&] { return std::make_unique<ConversionRecorder>(&converted); });
  EXPECT_EQ(converted, host.targets);
  EXPECT_EQ(ReadBytes(host.targets[0]), "a");
  EXPECT_TRUE(host.events.empty());
}

TEST(Walk, OnlyCompletePairsBecomePatterns) {
  TempTree tree;
  FakeHost host;
  host.options.bNames = false;
  host.targets = {tree.File("f.txt", "abc")};
  // The request starts without pairs and its two lists are filled by hand, because a list of pairs
  // cannot express three search texts against two replacements. The third search text has no
  // partner and is dropped, so "abc" becomes "12c".
  RunRequest request = RequestFor(host, {});
  request.searchTexts = {"a", "b", "c"};
  request.replaceTexts = {"1", "2"};
  RunRequestOn(host, std::move(request));
  EXPECT_EQ(ReadBytes(host.targets[0]), "12c");
}

}  // namespace
}  // namespace tarnel::test
