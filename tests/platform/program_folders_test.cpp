/*
 * Pins down which folder the program takes for itself, for its lists and as the current one.
 * ChooseListFolder gets its inputs as arguments, so its rules run through a table of made-up
 * paths, while the other tests compare with the running process and the disk.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

namespace tarnel {
namespace {

TEST(GetProgramFolder, HoldsTheRunningProgram) {
  const std::string folder = GetProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder[0], '/');
  EXPECT_NE(folder.back(), '/');
  EXPECT_EQ(GetEntryKind(folder + "/platform_tests", false), EntryKind::File);
}

// An empty program folder loses even when writable is true, and an XDG_DATA_HOME that is null,
// empty or relative gives way to .local/share under the home folder.
TEST(ChooseListFolder, BesideTheProgramElseInTheDataFolder) {
  struct Case {
    const char* what;
    std::string program;
    bool writable;
    const char* xdg;
    const char* home;
    std::string want;
  } const cases[] = {
      {"writable", "/opt/t", true, "/x", "/home/u", "/opt/t/GREP_REPS"},
      {"installed", "/usr/bin", false, "/data", "/home/u", "/data/tarnel/GREP_REPS"},
      {"no XDG_DATA_HOME", "/usr/bin", false, nullptr, "/home/u", "/home/u/.local/share/tarnel/GREP_REPS"},
      {"empty XDG_DATA_HOME", "/usr/bin", false, "", "/home/u", "/home/u/.local/share/tarnel/GREP_REPS"},
      {"relative XDG_DATA_HOME", "/usr/bin", false, "data", "/home/u", "/home/u/.local/share/tarnel/GREP_REPS"},
      {"unknown program folder", "", true, "/data", "/home/u", "/data/tarnel/GREP_REPS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseListFolder(c.program, c.writable, c.xdg, c.home), c.want) << c.what;
  }
}

TEST(GetDefaultListFolder, BesideAWritableProgramFolder) {
  // The test program's own folder is the build tree, which is writable.
  EXPECT_EQ(GetDefaultListFolder(), GetProgramFolder() + "/GREP_REPS");
}

TEST(GetCurrentFolder, LongerThanAFirstGuess) {
  test::TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  std::string deep = tmp.Path();
  // Twelve levels of 61 bytes each, slash included, add 732 bytes to the temporary path.
  for (int i = 0; i < 12; ++i) {
    deep += "/" + std::string(60, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  std::string previous;
  ASSERT_TRUE(GetCurrentFolder(previous));
  ASSERT_EQ(chdir(deep.c_str()), 0);
  std::string got;
  const bool ok = GetCurrentFolder(got);
  // Goes back before the result is checked, so that a failure can't leave later tests running in
  // the deep folder.
  ASSERT_EQ(chdir(previous.c_str()), 0);
  EXPECT_TRUE(ok);
  // Resolves links in the temporary path, as the system's own answer does.
  char* real = realpath(deep.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(got, std::string(real));
  free(real);
}

}  // namespace
}  // namespace tarnel
