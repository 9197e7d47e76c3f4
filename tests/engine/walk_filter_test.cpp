// Whole runs with the entry filter, the preview of new contents and a stop: what the walk
// leaves out and tells the host, and where a stopped run ends.
#include <algorithm>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace tarnel::test {
namespace {

TEST(WalkFilter, LeavesOutAndReportsWhatTheFilterRefuses) {
  TempTree tree;
  tree.File("repo/.git/HEAD", "ref: refs/heads/q\n");
  tree.File("repo/sub/.git", "gitdir: ../.git/modules/sub\n");  // a submodule's .git file
  tree.File("repo/keep.txt", "q");
  tree.File("repo/skip.log", "q");
  tree.File("repo/build/out.txt", "q");
  tree.File("repo/q_folder/q.c", "q");
  FakeHost host;
  host.options.excludes = {"*.log", "build/"};
  host.options.includes = {"*.txt", "*.c", "HEAD"};
  host.targets = {tree / "repo", tree / "repo/.git"};
  RunWorker(host, {{"q", "z"}});

  struct Expected {
    const char* path;
    SkipReason reason;
  };
  for (const Expected& e : {Expected{"repo/.git", SkipReason::VcsFolder}, Expected{"repo/sub/.git", SkipReason::VcsFolder},
                            Expected{"repo/skip.log", SkipReason::Excluded},
                            Expected{"repo/build", SkipReason::NotEntered}}) {
    const Skipped* skip = host.FindSkip(tree / e.path);
    ASSERT_NE(skip, nullptr) << e.path;
    EXPECT_EQ(skip->reason, e.reason) << e.path;
  }
  EXPECT_EQ(ReadBytes(tree / "repo/keep.txt"), "z");
  EXPECT_EQ(ReadBytes(tree / "repo/skip.log"), "q");
  EXPECT_EQ(ReadBytes(tree / "repo/build/out.txt"), "q");
  EXPECT_EQ(ReadBytes(tree / "repo/sub/.git"), "gitdir: ../.git/modules/sub\n");
  // Included files below a folder the includes do not name are taken; the folder keeps
  // its name.
  EXPECT_EQ(ReadBytes(tree / "repo/q_folder/z.c"), "z");
  // The second target, named by the user, is processed although it is a .git folder.
  EXPECT_EQ(ReadBytes(tree / "repo/.git/HEAD"), "ref: refs/heads/z\n");
}

TEST(WalkFilter, PreviewShowsTheBytesTheRunWrites) {
  for (const bool dryRun : {true, false}) {
    TempTree tree;
    const std::string changed = tree.File("a.txt", "one x\ntwo\nx");
    tree.File("b.txt", "nothing");
    FakeHost host;
    host.options.bNames = false;
    host.options.bPreview = true;
    host.options.bDryRun = dryRun;
    host.targets = {tree.Root()};
    RunWorker(host, {{"x", "yy"}});
    ASSERT_EQ(host.previews.size(), 1u) << dryRun;
    EXPECT_EQ(host.previews[0].path, changed);
    EXPECT_EQ(host.previews[0].before, "one x\ntwo\nx");
    EXPECT_EQ(host.previews[0].after, "one yy\ntwo\nyy");
    EXPECT_EQ(ReadBytes(changed), dryRun ? "one x\ntwo\nx" : "one yy\ntwo\nyy");
  }
}

// Stops the run from the host once a number of files have been reported.
class StoppingHost : public FakeHost {
 public:
  std::size_t stopAfter = 0;
  void OnFileRewritten(const std::string& path, bool changed, std::size_t replacements) override {
    FakeHost::OnFileRewritten(path, changed, replacements);
    if (rewritten.size() == stopAfter) run->Stop();
  }
};

TEST(WalkFilter, StopEndsTheRunAfterTheFileInHand) {
  TempTree tree;
  constexpr int kFiles = 50;
  for (int i = 0; i < kFiles; ++i) tree.File("f" + std::to_string(i), "old");
  StoppingHost host;
  host.options.bNames = false;
  host.targets = {tree.Root(), tree.File("other/g", "old")};
  host.stopAfter = 5;
  RunWorker(host, {{"old", "new"}});

  // Every file reported is whole and new; no other file changed; the run went no further
  // than the file in hand, and never reached the second target.
  int changed = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string bytes = ReadBytes(tree / ("f" + std::to_string(i)));
    EXPECT_TRUE(bytes == "old" || bytes == "new") << bytes;
    changed += bytes == "new";
  }
  EXPECT_EQ(static_cast<std::size_t>(changed), host.rewritten.size());
  EXPECT_GE(host.rewritten.size(), host.stopAfter);
  EXPECT_LE(host.rewritten.size(), host.stopAfter + 1);
  EXPECT_EQ(host.selected, std::vector<int>{0});
  EXPECT_EQ(ReadBytes(tree / "other/g"), "old");
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(tree.Root())) entries += e.is_regular_file();
  EXPECT_EQ(entries, static_cast<std::size_t>(kFiles)) << "a temporary file was left";
  EXPECT_EQ(host.controlCalls, std::vector<std::string>{"end stopped"});
  EXPECT_EQ(host.report->GetEnd(), CRunReport::End::Stopped);
  EXPECT_EQ(host.report->Tally().filesChanged, host.rewritten.size());
}

}  // namespace
}  // namespace tarnel::test
