// tarnel-cli on real trees: what a run keeps out (version-control folders, excludes), what
// --diff shows against what a run writes, and a run stopped by a signal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/run_process.h"
#include "tests/support/temp_folder.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProcess;
using test::TempFolder;
using test::WriteFile;

const std::string kCli = TARNEL_CLI_PATH;

// Every entry below root with its bytes ("<dir>" for a folder), by relative path.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // Keys are relative paths, so trees in different folders can be compared with ==, and the map's
  // ordering makes the order of the directory walk irrelevant.
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    entries[rel] = e.is_directory() ? "<dir>" : ReadFile(e.path().string());
  }
  return entries;
}

test::ProcessResult Git(const std::string& repo, std::vector<std::string> args) {
  // The -c settings give git an identity for the commit, so the test does not depend on the user's
  // own configuration.
  args.insert(args.begin(), {"-C", repo, "-c", "user.name=Test", "-c", "user.email=test@example.com"});
  return RunProcess("/usr/bin/git", args);
}

// Each test has its own temporary folder, and runs start there unless another is given. Targets
// and messages can therefore use short relative paths such as repo/.git.
class CliPreview : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.Ok()); }
  std::string P(const std::string& rel) const { return m_dir / rel; }
  test::ProcessResult Run(const std::vector<std::string>& args, const std::string& cwd = {}) {
    return RunProcess(kCli, args, cwd.empty() ? m_dir.Path() : cwd);
  }

  TempFolder m_dir;
};

// The failure of the issue: "add" in a commit id of packed-refs, "master" in HEAD and refs.
TEST_F(CliPreview, GitRepositorySurvivesARunOverItsWorkingTree) {
  const std::string repo = P("repo");
  fs::create_directory(repo);
  ASSERT_EQ(Git(repo, {"init", "-q", "-b", "master"}).status, 0);
  ASSERT_TRUE(WriteFile(repo + "/notes.txt", "add the master plan\n"));
  ASSERT_TRUE(WriteFile(repo + "/master.txt", "master\n"));
  ASSERT_EQ(Git(repo, {"add", "."}).status, 0);
  ASSERT_EQ(Git(repo, {"commit", "-qm", "add master"}).status, 0);
  ASSERT_EQ(Git(repo, {"tag", "v1"}).status, 0);
  // This gathers the refs into the plain text file packed-refs, as commit ids and names. "add"
  // consists of hexadecimal digits only, so it can turn up inside an id.
  ASSERT_EQ(Git(repo, {"pack-refs", "--all"}).status, 0);
  const std::map<std::string, std::string> gitBefore = Snapshot(repo + "/.git");
  const std::string refsBefore = Git(repo, {"show-ref", "--head"}).out;

  // The two runs build on each other: the first makes notes.txt "sum the master plan", the second
  // makes it "sum the sum plan" and renames master.txt to sum.txt.
  for (const char* search : {"add", "master"}) {
    const auto r = Run({"-s", search, "-r", "sum", "repo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("repo/.git: version-control folder, not entered"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Snapshot(repo + "/.git"), gitBefore);
  EXPECT_EQ(Git(repo, {"show-ref", "--head"}).out, refsBefore);
  const auto fsck = Git(repo, {"fsck", "--strict"});
  EXPECT_EQ(fsck.status, 0) << fsck.err;
  const auto status = Git(repo, {"status", "--porcelain"});
  EXPECT_EQ(status.status, 0) << status.err;
  // The tracked files were replaced in (and one renamed): git sees exactly that.
  EXPECT_EQ(ReadFile(repo + "/notes.txt"), "sum the sum plan\n");
  EXPECT_EQ(ReadFile(repo + "/sum.txt"), "sum\n");
  // The second column stands for the working tree: D is a file gone, M one changed. Nothing was
  // staged, so the rename appears as a missing file and an untracked one.
  EXPECT_EQ(status.out, " D master.txt\n M notes.txt\n?? sum.txt\n");

  // Asked for, .git is entered (looked at only: a dry run).
  const auto vcs = Run({"-n", "--vcs", "-s", "master", "-r", "main", "repo"});
  EXPECT_NE(vcs.out.find("repo/.git/HEAD: 1 replacement"), std::string::npos) << vcs.out;
  EXPECT_EQ(vcs.err.find("not entered"), std::string::npos) << vcs.err;
  // A target the user names is processed even when it is a version-control folder.
  const auto named = Run({"-n", "-s", "master", "-r", "main", "repo/.git"});
  EXPECT_NE(named.out.find("repo/.git/HEAD: 1 replacement"), std::string::npos) << named.out;
  // The counts above came from dry runs, so the folder must still hold the bytes it had before the
  // first run.
  EXPECT_EQ(Snapshot(repo + "/.git"), gitBefore);
}

// changed has to be complete: files of the tree that it leaves out are checked to still hold "x".
// errLines must appear in the error output and notInErr must not.
struct FilterCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> changed;  // the files whose "x" became "y"
  std::vector<std::string> errLines;
  std::vector<std::string> notInErr;
};

TEST_F(CliPreview, ExcludeAndIncludeNarrowARun) {
  // src/node_modules.txt begins with the name of the excluded folder but is a file, so the pattern
  // "node_modules/" must not catch it.
  const std::vector<std::string> files = {"a.txt", "b.log", "docs/c.md", "docs/d.txt", "node_modules/e.txt",
                                          "src/node_modules.txt"};
  // The excluded count covers files that were looked at by name, not those in a folder that was
  // never entered: the first row reports 1 for b.log and leaves out node_modules/e.txt. With
  // "*.md" included, one of the six files stays and 5 are excluded. An excluded file is named only
  // with --verbose, which is why the first row forbids "b.log" in the output.
  const FilterCase cases[] = {
      {"exclude by name and folder", {"--exclude", "*.log", "--exclude", "node_modules/"},
       {"a.txt", "docs/c.md", "docs/d.txt", "src/node_modules.txt"},
       {"tree/node_modules: excluded folder, not entered", "; 1 excluded"}, {"b.log"}},
      {"exclude listed with --verbose", {"--exclude", "*.log", "--verbose"},
       {"a.txt", "docs/c.md", "docs/d.txt", "node_modules/e.txt", "src/node_modules.txt"},
       {"tree/b.log: excluded", "; 1 excluded"}, {}},
      {"include by name", {"--include", "*.md"}, {"docs/c.md"}, {"; 5 excluded"}, {"a.txt"}},
      {"include by path below the target", {"--include", "docs/*"}, {"docs/c.md", "docs/d.txt"}, {}, {}},
      {"exclude wins over include", {"--include", "*.txt", "--exclude", "docs/"},
       {"a.txt", "node_modules/e.txt", "src/node_modules.txt"}, {"tree/docs: excluded folder"}, {}},
      {"any depth with **", {"--exclude", "**/docs/*.txt"},
       {"a.txt", "b.log", "docs/c.md", "node_modules/e.txt", "src/node_modules.txt"}, {}, {}},
  };
  for (const FilterCase& c : cases) {
    // A run changes the files, so each row starts from a newly written tree.
    fs::remove_all(P("tree"));
    for (const std::string& f : files) {
      fs::create_directories(fs::path(P("tree/" + f)).parent_path());
      ASSERT_TRUE(WriteFile(P("tree/" + f), "x\n"));
    }
    std::vector<std::string> args = c.options;
    // --no-names is needed because the search text "x" also occurs in ".txt"; with renaming on,
    // the paths checked below would no longer exist.
    args.insert(args.end(), {"--no-names", "-s", "x", "-r", "y", "tree"});
    const auto r = Run(args);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    for (const std::string& f : files) {
      const bool changed = std::find(c.changed.begin(), c.changed.end(), f) != c.changed.end();
      // Checks both directions: the listed files changed and the others did not.
      EXPECT_EQ(ReadFile(P("tree/" + f)), changed ? "y\n" : "x\n") << c.name << ": " << f;
    }
    for (const std::string& line : c.errLines) {
      EXPECT_NE(r.err.find(line), std::string::npos) << c.name << ": " << line << "\n" << r.err;
    }
    for (const std::string& text : c.notInErr) {
      EXPECT_EQ(r.err.find(text), std::string::npos) << c.name << ": " << text << "\n" << r.err;
    }
  }
}

TEST_F(CliPreview, MalformedGlobsAndColorsAreRefused) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--exclude", "[abc", "-s", "x", "."}, {"--include", "", "-s", "x", "."}, {"--color=sometimes", "-s", "x", "."}}) {
    // Each row also has a search text and a target, so the bad option value is what must lead to
    // status 2.
    const auto r = Run(args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find("tarnel-cli: "), std::string::npos) << r.err;
  }
}

// A UTF-8 tree with the awkward cases: a match that eats lines, a file without a last LF,
// CR LF lines, a rename, changes far apart and close together, and a file left as it is.
void WriteUtf8Tree(const std::string& root) {
  // This creates root as well, so callers pass a path that need not exist yet.
  fs::create_directories(root + "/src/deep");
  WriteFile(root + "/eats.c", "int f() {\n  if (a*b) return;\n  what? yes\n  end\n}\n");
  WriteFile(root + "/no_lf.txt", "first ab\nlast ab");
  WriteFile(root + "/crlf.txt", "one\r\ntwo ab\r\nthree\r\n");
  WriteFile(root + "/src/ab_name.txt", "nothing to replace\n");
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += (i % 13 == 0 ? "line ab " : "line ") + std::to_string(i) + "\n";
  WriteFile(root + "/src/deep/long.txt", longText);
  WriteFile(root + "/src/\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE6\x97\xA5 ab \xE6\x9C\xAC\n");
  WriteFile(root + "/same.txt", "no match here\n");
  WriteFile(root + "/src/with space.txt", "a space ab here\n");
  // Contents and name both change: one diff, with the rename in its header.
  WriteFile(root + "/src/ab and space.txt", "more ab here\n");
}

TEST_F(CliPreview, DiffAppliedWithPatchGivesTheTreeARunWrites) {
  // Two equal trees: "run" is previewed and later really changed, "patched" only receives the
  // previewed diff. They must end up the same.
  WriteUtf8Tree(P("run"));
  WriteUtf8Tree(P("patched"));
  const auto before = Snapshot(P("run"));
  const std::vector<std::string> pairs = {"-s", "a*b", "-r", "<X>"};

  std::vector<std::string> args = {"--diff", "-n"};
  args.insert(args.end(), pairs.begin(), pairs.end());
  args.push_back(".");
  // Started inside the tree with "." as target, so the diff's paths are relative to the root and
  // fit the other tree when patch runs there.
  const auto preview = Run(args, P("run"));
  ASSERT_EQ(preview.status, 0) << preview.err;
  EXPECT_EQ(Snapshot(P("run")), before) << "--diff -n wrote something";
  // This file's contents have no match, so its entry is there for the rename alone.
  EXPECT_NE(preview.out.find("rename from src/ab_name.txt\nrename to src/<X>_name.txt\n"), std::string::npos)
      << preview.out;
  EXPECT_NE(preview.out.find("\\ No newline at end of file"), std::string::npos) << preview.out;
  EXPECT_NE(preview.out.find("encoding UTF-8\n"), std::string::npos) << preview.out;
  EXPECT_EQ(preview.out.find("same.txt"), std::string::npos) << preview.out;
  EXPECT_EQ(preview.out.find("\033["), std::string::npos) << "colour on a pipe";

  // The diff is stored beside the trees and not in one, so it does not show up in a snapshot.
  WriteFile(P("preview.diff"), preview.out);
  // -p1 drops the leading a/ or b/ from the paths.
  const auto patched = RunProcess("/usr/bin/patch", {"-p1", "-s", "-i", P("preview.diff")}, P("patched"));
  ASSERT_EQ(patched.status, 0) << patched.out << patched.err;

  args = pairs;
  args.push_back(".");
  const auto run = Run(args, P("run"));
  ASSERT_EQ(run.status, 0) << run.err;
  // Without this check, a patch and a run that both did nothing would pass the comparison below.
  EXPECT_NE(Snapshot(P("run")), before);
  EXPECT_EQ(Snapshot(P("patched")), Snapshot(P("run")));

  // A real run with --diff shows the same changes as it makes them.
  WriteUtf8Tree(P("again"));
  args = {"--diff"};
  args.insert(args.end(), pairs.begin(), pairs.end());
  args.push_back(".");
  const auto shown = Run(args, P("again"));
  EXPECT_EQ(shown.status, 0) << shown.err;
  // The tree is new but equal and the paths are relative, so the output must match the dry run
  // byte for byte.
  EXPECT_EQ(shown.out, preview.out);
  EXPECT_EQ(Snapshot(P("again")), Snapshot(P("run")));
}

TEST_F(CliPreview, DiffShowsLegacyFilesDecodedAndTheRunWritesThemEncoded) {
  struct Case {
    const char* file;
    std::string before, after;
    const char* encoding;
  };
  // 検索 -> 置換 around a kana (あ), in Shift_JIS and EUC-JP.
  const Case cases[] = {
      {"sjis.txt", "\x82\xA0 \x8C\x9F\x8D\xF5\r\n", "\x82\xA0 \x92\x75\x8A\xB7\r\n", "Shift_JIS"},
      {"euc.txt", "\xA4\xA2 \xB8\xA1\xBA\xF7\n", "\xA4\xA2 \xC3\xD6\xB4\xB9\n", "EUC-JP"},
  };
  fs::create_directory(P("tree"));
  for (const Case& c : cases) ASSERT_TRUE(WriteFile(P("tree/") + c.file, c.before));
  // The texts are given in UTF-8 while the files hold other bytes for them, 8C 9F 8D F5 in
  // Shift_JIS and B8 A1 BA F7 in EUC-JP, so a plain byte search would find neither.
  const std::vector<std::string> pair = {"-s", "\xE6\xA4\x9C\xE7\xB4\xA2", "-r", "\xE7\xBD\xAE\xE6\x8F\x9B"};

  std::vector<std::string> args = {"--diff", "-n", "--color=never"};
  args.insert(args.end(), pair.begin(), pair.end());
  args.push_back("tree");
  const auto preview = Run(args);
  ASSERT_EQ(preview.status, 0) << preview.err;
  for (const Case& c : cases) {
    const std::string header = std::string("--- a/tree/") + c.file;
    const std::size_t at = preview.out.find(header);
    ASSERT_NE(at, std::string::npos) << preview.out;
    // The encoding line stands before the "---" line, hence the backward search. It could reach
    // back into an earlier file's entry, but the two cases name different encodings, so that would
    // not match.
    EXPECT_NE(preview.out.rfind(std::string("encoding ") + c.encoding + "\n", at), std::string::npos) << c.file;
    // あ 検索 / あ 置換 in UTF-8 (a CR stays at the end of its line).
    const std::string cr = c.before.back() == '\n' && c.before[c.before.size() - 2] == '\r' ? "\r" : "";
    // cr is one carriage return for sjis.txt and empty for euc.txt, whose line ends in LF alone.
    EXPECT_NE(preview.out.find("-\xE3\x81\x82 \xE6\xA4\x9C\xE7\xB4\xA2" + cr + "\n", at), std::string::npos)
        << c.file << "\n" << preview.out;
    EXPECT_NE(preview.out.find("+\xE3\x81\x82 \xE7\xBD\xAE\xE6\x8F\x9B" + cr + "\n", at), std::string::npos)
        << c.file;
    EXPECT_EQ(ReadFile(P("tree/") + c.file), c.before);
  }

  args = pair;
  args.push_back("tree");
  ASSERT_EQ(Run(args).status, 0);
  // The preview showed UTF-8, but on disk each file must keep its own encoding: 置換 is 92 75 8A B7
  // in one and C3 D6 B4 B9 in the other.
  for (const Case& c : cases) EXPECT_EQ(ReadFile(P("tree/") + c.file), c.after) << c.file;
}

TEST_F(CliPreview, ColorAlwaysColoursAndNeverDoesNot) {
  fs::create_directory(P("tree"));
  ASSERT_TRUE(WriteFile(P("tree/a.txt"), "x\n"));
  const auto always = Run({"--diff", "-n", "--color=always", "-s", "x", "-r", "y", "tree"});
  // Standard output is a pipe here, so the colour comes from the option. Removed lines are red
  // (31) and added ones green (32), with the reset before the line feed.
  EXPECT_NE(always.out.find("\033[31m-x\033[m\n"), std::string::npos) << always.out;
  EXPECT_NE(always.out.find("\033[32m+y\033[m\n"), std::string::npos) << always.out;
  // Here the value is a separate argument, where the call above joins it with an equals sign; both
  // forms must work.
  const auto never = Run({"--diff", "-n", "--color", "never", "-s", "x", "-r", "y", "tree"});
  EXPECT_EQ(never.out.find('\033'), std::string::npos) << never.out;
}

// Starts tarnel-cli with its standard output on a pipe; once the first change is printed,
// sends it signal and reads on to the end.
test::ProcessResult RunAndSignal(const std::vector<std::string>& args, const std::string& cwd, int signal) {
  test::ProcessResult result;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    // _exit ends the forked copy without running the test program's exit handlers or flushing its
    // buffers. Neither 126 nor 127 can be mistaken for the 130 the test expects.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(kCli.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    execv(kCli.c_str(), argv.data());
    _exit(127);
  }
  // The parent must give up its write ends: read reports the end only when no writer is left, so a
  // copy kept open here would make the loops below wait forever.
  close(outPipe[1]);
  close(errPipe[1]);
  // Its standard error is small (skips and the summary); read it after the output.
  bool signalled = false;
  char buffer[4096];
  for (ssize_t n; (n = read(outPipe[0], buffer, sizeof buffer)) > 0;) {
    result.out.append(buffer, static_cast<std::size_t>(n));
    // The whole output so far is searched, not just the last block, so a marker split between two
    // reads is still found. signalled keeps it to a single signal.
    if (!signalled && result.out.find("diff --git") != std::string::npos) {
      kill(child, signal);
      signalled = true;
    }
  }
  for (ssize_t n; (n = read(errPipe[0], buffer, sizeof buffer)) > 0;) {
    result.err.append(buffer, static_cast<std::size_t>(n));
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  // Only a normal exit sets the status. A child killed by the signal itself keeps the default, so
  // 130 has to come from the program's own exit.
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

TEST_F(CliPreview, SignalStopsAfterTheFileInHandWithStatus130) {
  constexpr int kFiles = 2000;
  // Old and new text have the same length, 4011 bytes. With the dotted lines as context, a file's
  // diff is over 4000 bytes and 2000 of them make some 8 MB, far more than a pipe holds, so the
  // program cannot finish before its output is read.
  const std::string oldText = std::string(2000, '.') + "\nold text\n" + std::string(2000, '.') + "\n";
  const std::string newText = std::string(2000, '.') + "\nnew text\n" + std::string(2000, '.') + "\n";
  for (const int signal : {SIGINT, SIGTERM}) {
    fs::remove_all(P("tree"));
    fs::create_directory(P("tree"));
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "f%04d.txt", i);
      ASSERT_TRUE(WriteFile(P("tree/") + name, oldText));
    }
    // --diff shows each file as it is written; the pipe holds the run back until read.
    const auto r = RunAndSignal({"--diff", "--no-names", "-s", "old", "-r", "new", "tree"}, m_dir.Path(), signal);
    // 130 is 128 + 2, the shell's code for SIGINT; the same status is expected after SIGTERM.
    EXPECT_EQ(r.status, 130) << r.err;

    std::size_t changed = 0;
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(P("tree"))) {
      ++entries;
      const std::string name = e.path().filename().string();
      // The names written run from f0000.txt to f1999.txt, nine characters each, so any helper
      // file remaining from an interrupted write fails here.
      EXPECT_TRUE(name.size() == 9 && name[0] == 'f' && name.substr(5) == ".txt") << "left behind: " << name;
      const std::string bytes = ReadFile(e.path().string());
      if (bytes == newText) {
        ++changed;
      } else {
        // A file must be wholly old or wholly new; one cut off in the middle matches neither text.
        EXPECT_EQ(bytes, oldText) << name << " is neither old nor new";
      }
    }
    EXPECT_EQ(entries, static_cast<std::size_t>(kFiles));
    // The signal goes out only after a diff has been seen, so at least one file must have been
    // written.
    EXPECT_GT(changed, 0u);
    EXPECT_LT(changed, static_cast<std::size_t>(kFiles)) << "the signal came too late to test anything";
    // The summary says it stopped, where, and how many files it had done.
    const std::string summary = "stopped in target 1 of 1, after tree/";
    EXPECT_NE(r.err.find(summary), std::string::npos) << r.err;
    const std::string files = changed == 1 ? " file" : " files";
    // Every file holds one match, so both numbers are equal: after seven files the text is ": 7
    // files looked at: 7 changed".
    EXPECT_NE(r.err.find(": " + std::to_string(changed) + files + " looked at: " + std::to_string(changed) + " changed"),
              std::string::npos)
        << "changed on disk: " << changed << "\n" << r.err;
    // Every file it wrote was shown, and no other.
    std::size_t shown = 0;
    // ++at moves one past the start of the last hit; without it find would return the same
    // position forever.
    for (std::size_t at = 0; (at = r.out.find("diff --git", at)) != std::string::npos; ++at) ++shown;
    EXPECT_EQ(shown, changed);
  }
}

}  // namespace
}  // namespace tarnel
