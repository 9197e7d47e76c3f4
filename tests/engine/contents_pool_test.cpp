// Files replaced on several content threads at once: the same request over identical
// copies of a tree, with one thread and with several, must report the same entries in the
// same order, record the same journal and leave the same tree. A run stopped while files
// are in hand leaves every file with its old or its new contents, reports and records
// exactly those that are new, and goes no further than a single thread would.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "engine_fixture.h"
#include "platform/run_journal.h"

namespace tarnel::test {
namespace {

namespace fs = std::filesystem;

const std::string kSjis = Bytes({0x8C, 0x9F, 0x8D, 0xF5});                 // 検索
const std::string kEuc = Bytes({0xB8, 0xA1, 0xBA, 0xF7});                  // 検索
const std::string kUtf8 = Bytes({0xE6, 0xA4, 0x9C, 0xE7, 0xB4, 0xA2});      // 検索
const std::string kSjisReplace = Bytes({0x92, 0x75, 0x8A, 0xB7});          // 置換

// Contents of file i: some hold a search text in one encoding, some none.
std::string Contents(int i) {
  std::string text = "line " + std::to_string(i) + "\n";
  switch (i % 5) {
    case 0: text += "abc " + kSjis + " abc\n"; break;
    case 1: text += "euc " + kEuc + "\n"; break;
    case 2: text += "utf " + kUtf8 + " abc\n"; break;
    case 3: text += "nothing to see\n"; break;
    default: text += std::string(3000 + i, 'q') + "abc\n"; break;
  }
  return text;
}

// Writes count files into folder (names with the ASCII search text every few files).
void Files(const TempTree& tree, const std::string& folder, int count, int first = 0) {
  for (int i = first; i < first + count; ++i) {
    const std::string name = (i % 7 == 0 ? "abc-" : "f-") + std::to_string(i) + ".txt";
    tree.File(folder + "/" + name, Contents(i));
  }
}

struct TreeCase {
  const char* name;
  std::function<void(const TempTree&)> make;
  std::vector<std::string> targets;  // below the tree
  bool dryRun = false;
  bool names = true;
  rlim_t fileSizeLimit = 0;  // writes past this fail (a full disk), where not 0
};

const std::vector<TreeCase>& Cases() {
  static const std::vector<TreeCase> cases = {
      {"many files in folders, renamed folders among them",
       [](const TempTree& t) {
         for (int d = 0; d < 6; ++d) Files(t, "top/" + std::string(d % 2 ? "abc-" : "d-") + std::to_string(d), 40, d * 40);
         Files(t, "top/abc-deep/abc-deeper/x", 25, 300);
         Files(t, "top", 10, 400);
       },
       {"top"}},
      {"hard links in one folder and across folders",
       [](const TempTree& t) {
         Files(t, "top/a", 20);
         Files(t, "top/abc-b", 20, 20);
         for (int i = 0; i < 6; ++i) {
           const std::string from = t / ("top/a/f-" + std::to_string(i * 5 + 1) + ".txt");
           ::link(from.c_str(), (t / ("top/abc-b/link-" + std::to_string(i) + ".txt")).c_str());
           ::link(from.c_str(), (t / ("top/a/abc-link-" + std::to_string(i) + ".txt")).c_str());
         }
       },
       {"top"}},
      {"binary files, a pipe, links and a bad shortcut among text",
       [](const TempTree& t) {
         Files(t, "top/x", 30);
         for (int i = 0; i < 8; ++i) {
           t.File("top/x/bin-" + std::to_string(i) + ".dat", std::string("abc\0", 4) + Contents(i));
         }
         ::mkfifo((t / "top/x/pipe-abc").c_str(), 0600);
         ::symlink("f-1.txt", (t / "top/x/link-abc").c_str());
         ::symlink("nowhere", (t / "top/x/dangling").c_str());
         t.File("top/x/abc.lnk", "not a shortcut " + kSjis);
         Files(t, "top/y", 30, 30);
       },
       {"top"}},
      {"a folder and files in it named again as targets",
       [](const TempTree& t) { Files(t, "top/abc-a", 30); },
       {"top", "top/abc-a/f-1.txt", "top/abc-a", "top/abc-a/abc-0.txt"}},
      {"a dry run", [](const TempTree& t) { Files(t, "top/abc-a", 40); Files(t, "top/b", 40, 40); }, {"top"}, true},
      {"contents only", [](const TempTree& t) { Files(t, "top/a", 60); }, {"top"}, false, false},
      {"writes that fail past a size limit",
       [](const TempTree& t) {
         Files(t, "top/a", 40);
         for (int i = 0; i < 5; ++i) t.File("top/a/big-" + std::to_string(i) + ".txt", std::string(40000, 'z') + kSjis);
       },
       {"top"}, false, true, 20000},
  };
  return cases;
}

std::string Relative(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "<root>");
  return text;
}

// Every entry below folder but the runs folder: files by their bytes, links by their
// target, folders and others by their kind.
std::map<std::string, std::string> TreeState(const std::string& folder) {
  std::map<std::string, std::string> state;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    const std::string relative = fs::relative(p, folder).string();
    if (relative.rfind("runs", 0) == 0) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      state[relative] = "-> " + fs::read_symlink(p).string();
    } else if (fs::is_regular_file(status)) {
      state[relative] = ReadBytes(p.string());
    } else {
      state[relative] = fs::is_directory(status) ? "<folder>" : "<other>";
    }
  }
  return state;
}

struct Outcome {
  std::vector<std::string> events;
  std::vector<std::string> journal;
  std::map<std::string, std::string> tree;
  std::size_t reportEntries = 0;
};

Outcome RunCase(const TreeCase& c, unsigned workers) {
  TempTree tree;
  c.make(tree);
  FakeHost host;
  host.options.nContentWorkers = workers;
  host.options.bDryRun = c.dryRun;
  host.options.bNames = c.names;
  for (const std::string& target : c.targets) host.targets.push_back(tree / target);
  const std::string runs = tree / "runs";
  CRunJournal journal;
  RunDescription description;
  description.targets = host.targets;
  EXPECT_TRUE(journal.Begin(runs, description));
  {
    FileSizeLimit limit(c.fileSizeLimit);
    CRun run(RequestFor(host, {{kSjis, kSjisReplace}, {"abc", "xyz"}}), *host.report, &host);
    if (!c.dryRun) run.SetJournal(&journal);
    EXPECT_TRUE(run.Start());
    run.Wait();
  }
  journal.End(false);
  Outcome out;
  for (const std::string& event : host.events) out.events.push_back(Relative(event, tree.Root()));
  out.reportEntries = host.report->Size();
  for (const RunSummary& summary : ListRuns(runs)) {
    RunSummary read;
    std::vector<JournalEntry> entries;
    EXPECT_TRUE(ReadRun(runs, summary.id, read, entries));
    for (const JournalEntry& e : entries) {
      out.journal.push_back(e.kind == JournalEntry::Kind::File
                                ? "file " + Relative(e.path, tree.Root()) + " keep " +
                                      std::to_string(static_cast<int>(e.keep)) + " size " + std::to_string(e.newSize)
                                : "rename " + Relative(e.folder, tree.Root()) + " " + e.oldName + " -> " + e.newName);
    }
  }
  out.tree = TreeState(tree.Root());
  return out;
}

TEST(ContentsPool, SeveralThreadsReportRecordAndLeaveWhatOneDoes) {
  for (const TreeCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Outcome one = RunCase(c, 1);
    const Outcome several = RunCase(c, 4);
    ASSERT_FALSE(one.events.empty());
    EXPECT_EQ(several.events, one.events);
    EXPECT_EQ(several.reportEntries, one.reportEntries);
    EXPECT_EQ(several.journal, one.journal);
    EXPECT_EQ(several.tree, one.tree);
    EXPECT_EQ(one.journal.empty(), c.dryRun);
  }
}

// Stops the run from its own thread once it has reported a number of rewritten files.
class StoppingHost : public FakeHost {
 public:
  explicit StoppingHost(std::size_t after) : m_after(after) {}
  void OnFileRewritten(const std::string& path, bool changed, std::size_t replacements) override {
    FakeHost::OnFileRewritten(path, changed, replacements);
    if (rewritten.size() == m_after && run != nullptr) run->Stop();
  }

 private:
  std::size_t m_after;
};

TEST(ContentsPool, StoppedRunLeavesEveryFileOldOrNewAndReportsTheNewOnes) {
  TempTree tree;
  std::map<std::string, std::string> before;
  for (int d = 0; d < 4; ++d) {
    for (int i = 0; i < 80; ++i) {
      const std::string path = tree.File("top/d" + std::to_string(d) + "/f" + std::to_string(i) + ".txt",
                                         std::string(20000 + i, 'q') + "abc" + kSjis + "\n");
      before[path] = ReadBytes(path);
    }
  }
  const std::string runs = tree / "runs";
  for (const std::size_t stopAfter : {std::size_t{1}, std::size_t{25}}) {
    SCOPED_TRACE(stopAfter);
    for (auto& [path, bytes] : before) {
      tree.File(path.substr(tree.Root().size() + 1), bytes);
    }
    StoppingHost host(stopAfter);
    host.options.nContentWorkers = 4;
    host.options.bNames = false;
    host.targets = {tree / "top"};
    CRunJournal journal;
    ASSERT_TRUE(journal.Begin(runs, RunDescription()));
    {
      CRun run(RequestFor(host, {{kSjis, kSjisReplace}, {"abc", "xyz"}}), *host.report, &host);
      run.SetJournal(&journal);
      host.run = &run;
      ASSERT_TRUE(run.Start());
      run.Wait();
      host.run = nullptr;
    }
    EXPECT_EQ(host.report->GetEnd(), CRunReport::End::Stopped);
    std::set<std::string> reported;
    for (const auto& r : host.rewritten) reported.insert(r.path);
    std::set<std::string> recorded;
    RunSummary summary;
    std::vector<JournalEntry> entries;
    ASSERT_TRUE(ReadRun(runs, journal.Id(), summary, entries));
    for (const JournalEntry& e : entries) recorded.insert(e.path);
    std::size_t stayedOld = 0;
    for (const auto& [path, bytes] : before) {
      std::string expected = bytes;
      expected.replace(expected.find("abc"), 3 + kSjis.size(), "xyz" + kSjisReplace);
      const std::string now = ReadBytes(path);
      if (now == bytes) {
        ++stayedOld;
        EXPECT_EQ(reported.count(path), 0u) << path;
      } else {
        EXPECT_EQ(now, expected) << path;
        EXPECT_EQ(reported.count(path), 1u) << "new but not reported: " << path;
        EXPECT_EQ(recorded.count(path), 1u) << "new but not in the journal: " << path;
      }
    }
    EXPECT_EQ(reported.size(), before.size() - stayedOld);
    // Copies made ahead of the walk's order are not put in place once stopped: the run
    // ends after the file in hand, as a single thread's does.
    EXPECT_GE(reported.size(), stopAfter);
    EXPECT_LE(reported.size(), stopAfter + 1);
    // No new copy is left half-written beside its file.
    for (const auto& [relative, what] : TreeState(tree.Root())) {
      EXPECT_EQ(relative.find(".tarnel-"), std::string::npos) << relative;
    }
  }
}

}  // namespace
}  // namespace tarnel::test
