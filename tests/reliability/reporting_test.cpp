// Every failure told, and names taken as the walk reads them: a report that cannot be
// written, a target that is a link loop or lies behind a folder that may not be searched,
// the rewriter's temporary files met in a folder, and names whose bytes include "\".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "run_tree.h"

namespace tarnel::test {
namespace {

const std::string kOld = TextOf(2, 3, true);
const std::string kNew = TextOf(2, 3, true, kReplace);

bool Reported(const CliResult& r, const std::string& what) { return r.err.find(what) != std::string::npos; }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST(Reporting, StandardOutputThatCannotBeWrittenFailsTheRun) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this system";
  TempFolder tmp;
  const std::string t = tmp / "t";
  ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(t + "/" + kSearch.utf8 + ".txt", kOld));
  const std::string errFile = tmp / "err";
  struct Case {
    const char* what;
    std::string args;
  };
  const Case cases[] = {
      {"dry run report", "-n -s " + Quoted(kSearch.utf8) + " -r x " + Quoted(t)},
      {"help", "--help"},
  };
  for (const auto& c : cases) {
    const std::string command = std::string(CliPath()) + " " + c.args + " >/dev/full 2>" + Quoted(errFile);
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.what;
    const std::string err = ReadFile(errFile);
    EXPECT_NE(err.find("standard output"), std::string::npos) << c.what << ": " << err;
  }
  // The dry run changed nothing.
  EXPECT_EQ(ReadFile(t + "/" + kSearch.utf8 + ".txt"), kOld);
}

TEST(Reporting, TargetsThatCannotBeReachedAreReportedWithTheirOwnReason) {
  TempFolder tmp;
  const std::string t = tmp / "t";
  ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
  ASSERT_EQ(symlink("b", (t + "/a").c_str()), 0);
  ASSERT_EQ(symlink("a", (t + "/b").c_str()), 0);
  ASSERT_EQ(mkdir((t + "/closed").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(t + "/closed/inner.txt", kOld));
  ASSERT_TRUE(GiveToUnprivileged(t));
  ASSERT_EQ(chown((t + "/closed").c_str(), geteuid() == 0 ? kUnprivilegedId : geteuid(), geteuid() == 0 ? kUnprivilegedId : getegid()), 0);
  // Readable, not searchable: its names can be listed, its files not reached.
  ASSERT_EQ(chmod((t + "/closed").c_str(), 0600), 0);

  struct Case {
    const char* what;
    std::string target;
    int error;
  };
  const Case cases[] = {
      {"link loop", t + "/a", ELOOP},
      {"file in a folder that may not be searched", t + "/closed/inner.txt", EACCES},
      {"missing", t + "/none", ENOENT},
  };
  // Root passes every permission check: the run is made as an ordinary user.
  CliSetup setup;
  if (geteuid() == 0) setup.uid = static_cast<int>(kUnprivilegedId);
  for (const auto& c : cases) {
    const CliResult r = RunCli(ReplaceArgs({c.target}), setup);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
    EXPECT_TRUE(Reported(r, c.target + ": cannot read (" + std::strerror(c.error) + ")")) << c.what << "\n" << r.err;
  }
  chmod((t + "/closed").c_str(), 0755);
  EXPECT_EQ(ReadFile(t + "/closed/inner.txt"), kOld);
}

TEST(Reporting, TemporaryFilesOfOtherRunsAreNamedAndLeftAlone) {
  TempFolder tmp;
  const std::string t = tmp / "t";
  ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((t + "/sub").c_str(), 0755), 0);
  const std::string temps[] = {t + "/.tarnel-a1B2c3.tmp", t + "/sub/.tarnel-" + kSearch.utf8.substr(0, 6) + ".tmp"};
  for (const auto& temp : temps) ASSERT_TRUE(WriteFile(temp, kOld));
  ASSERT_TRUE(WriteFile(t + "/sub/f.txt", kOld));

  const CliResult r = RunCli({"-s", kSearch.utf8, "-r", kReplace.utf8, t});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto& temp : temps) {
    EXPECT_EQ(ReadFile(temp), kOld) << temp;  // neither rewritten nor renamed
    EXPECT_TRUE(Reported(r, temp + ": temporary file")) << r.err;
  }
  EXPECT_EQ(ReadFile(t + "/sub/f.txt"), kNew);
}

TEST(Reporting, NamesAreRenamedAsTheWalkReadsThem) {
  const std::string so = "\x83\x5C";     // ソ in Shift_JIS: its trail byte is "\"
  const std::string hyou = "\x95\x5C";   // 表
  struct Case {
    const char* what;
    std::string search;  // UTF-8, as typed
    std::string replace;
    std::string before;  // names, as bytes
    std::string after;
  };
  const Case cases[] = {
      {"Shift_JIS name with a 5C trail byte", kSearch.utf8, kReplace.utf8, so + kSearch.sjis + ".txt",
       so + kReplace.sjis + ".txt"},
      {"Shift_JIS name ending in 表", kSearch.utf8, kReplace.utf8, kSearch.sjis + hyou, kReplace.sjis + hyou},
      {"backslash inside a Linux name", "foo", "bar", "foo\\x.txt", "bar\\x.txt"},
      {"backslash after the match", "x", "y", "foo\\x.txt", "foo\\y.tyt"},
  };
  for (const auto& c : cases) {
    TempFolder tmp;
    const std::string t = tmp / "t";  // a folder name no search text touches
    ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(t + "/" + c.before, "content"));
    const CliResult r = RunCli({"--no-contents", "-s", c.search, "-r", c.replace, t});
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(NamesIn(t), (std::set<std::string>{c.after})) << c.what;
  }
}

}  // namespace
}  // namespace tarnel::test
