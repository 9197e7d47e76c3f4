// Two runs over one folder at the same time: each file is locked while it is read and
// replaced, so every file ends with both runs' changes, never a copy cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "run_tree.h"
#include "tests/support/temp_folder.h"

namespace tarnel::test {
namespace {

constexpr int kFiles = 12;
constexpr int kLines = 60000;  // about 1.4 MB a file: both runs are busy at once

std::string Text(const char* first, const char* second) {
  std::string text;
  text.reserve(static_cast<std::size_t>(kLines) * 24);
  for (int i = 0; i < kLines; ++i) {
    text += first;
    text += " and ";
    text += second;
    text += " line ";
    text += std::to_string(i);
    text += "\n";
  }
  return text;
}

TEST(ConcurrentRuns, BothRunsChangesSurviveInEveryFile) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  TempFolder state;
  setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
  const std::string old = Text("alpha", "beta");
  const std::string both = Text("ALPHA-A", "BETA-B");
  for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(WriteFile(tmp / ("f" + std::to_string(i)), old));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    CliProcess a({"-q", "--no-names", "-F", "-s", "alpha", "-r", "ALPHA-A", tmp.Path()});
    CliProcess b({"-q", "--no-names", "-F", "-s", "beta", "-r", "BETA-B", tmp.Path()});
    ASSERT_TRUE(a.Started());
    ASSERT_TRUE(b.Started());
    const CliResult ra = a.Wait();
    const CliResult rb = b.Wait();
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = tmp / ("f" + std::to_string(i));
      const std::string bytes = ReadFile(path);
      EXPECT_EQ(bytes.size(), both.size()) << path;
      EXPECT_TRUE(bytes == both) << path << " lost a run's changes";
    }
    EXPECT_EQ(NamesIn(tmp.Path()).size(), static_cast<std::size_t>(kFiles));  // no temporary file left
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(WriteFile(tmp / ("f" + std::to_string(i)), old));
  }
  unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace tarnel::test
