// Writes that fail part way (a full disk, here the file-size limit): the files that could
// not be written keep their bytes, the run goes on with the others and reports them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "run_tree.h"

namespace tarnel::test {
namespace {

constexpr long long kLimit = 64 * 1024;

struct SizedFile {
  const char* name;
  int encoding;
  int lines;
  bool fits;  // its new bytes stay within the limit
};

TEST(FullDisk, FilesThatCannotBeWrittenKeepTheirBytesAndAreReported) {
  // Each line holds the search text once; a Shift_JIS or EUC-JP line grows by 2 bytes when
  // replaced, a UTF-8 line by 3.
  const SizedFile files[] = {
      {"small0.txt", 0, 10, true},
      {"small1.txt", 1, 200, true},
      {"small2.txt", 2, 500, true},
      {"grows-past.txt", 0, 3300, false},  // under the limit before, over it after
      {"big.txt", 2, 6000, false},
      {"small3.txt", 0, 30, true},
      {"big-euc.txt", 1, 4000, false},
      {"small4.txt", 2, 2, true},
  };
  TempFolder tmp;
  for (const auto& f : files) {
    const std::string before = TextOf(f.encoding, f.lines, true);
    const std::string after = TextOf(f.encoding, f.lines, true, kReplace);
    ASSERT_EQ(static_cast<long long>(after.size()) <= kLimit, f.fits) << f.name << " is " << after.size();
    ASSERT_TRUE(WriteFile(tmp / f.name, before));
  }

  CliSetup setup;
  setup.fileSizeLimit = kLimit;
  const CliResult result = RunCli(ReplaceArgs({tmp.Path()}), setup);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 1) << result.err;

  for (const auto& f : files) {
    const std::string expected = TextOf(f.encoding, f.lines, true, f.fits ? kReplace : kSearch);
    EXPECT_EQ(ReadFile(tmp / f.name), expected) << f.name;
    const bool reported = result.err.find(f.name) != std::string::npos;
    EXPECT_EQ(reported, !f.fits) << f.name << " in:\n" << result.err;
  }
  for (const auto& name : NamesIn(tmp.Path())) EXPECT_FALSE(IsRewriterTemp(name)) << name << " left behind";
}

}  // namespace
}  // namespace tarnel::test
