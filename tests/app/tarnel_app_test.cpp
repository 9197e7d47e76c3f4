/*
 * Checks what CTarnelApp derives from its arguments: the zero-separated list of initial targets
 * and the folder where the pickers open. The fixture makes a small tree in a temporary folder, and
 * each table row becomes a command line of paths below it. A last test builds an app without
 * targets and tries the code tables and the list field reader.
 */
#include "app/tarnel_app.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "text/code_tables.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;

class InitialTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so this must be a writable array.
    char pattern[] = "/tmp/tarnel_app_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    fs::create_directories(m_root + "/data");
    std::ofstream(m_root + "/data/a.txt") << "a";
    std::ofstream(m_root + "/data/b.txt") << "b";
  }
  void TearDown() override { fs::remove_all(m_root); }

  std::string m_root;
};

struct FolderCase {
  std::vector<std::string> targets;  // below m_root
  std::string folder;                // below m_root; "<cwd>" for the current folder
};

TEST_F(InitialTargets, PickersOpenWhereTheFirstTargetIs) {
  const FolderCase cases[] = {
      {{}, "<cwd>"},
      {{"/data/a.txt"}, "/data"},
      {{"/data"}, "/data"},
      {{"/data/"}, "/data/"},
      {{"/data/a.txt", "/other"}, "/data"},
      {{"/other", "/data/a.txt"}, "/other"},     // a missing path is taken as written
      {{"/data/missing.txt"}, "/data/missing.txt"},
  };
  std::string cwd(4096, '\0');
  ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
  cwd.resize(cwd.find('\0'));
  for (const auto& c : cases) {
    std::vector<std::string> args{"/usr/bin/tarnel"};
    std::string expectedTargets;
    for (const auto& t : c.targets) {
      args.push_back(m_root + t);
      expectedTargets += m_root + t + std::string(1, '\0');
    }
    // Without targets the loop adds nothing and this closing zero is the whole list.
    expectedTargets += '\0';
    CTarnelApp app(args, 0);
    EXPECT_EQ(app.m_strInitialTargets, expectedTargets);
    EXPECT_EQ(app.m_strInitialFolder, c.folder == "<cwd>" ? cwd : m_root + c.folder);
    // The app lives for one round of the loop, so TarnelApp() must follow each new one and be null
    // after the last is destroyed.
    EXPECT_EQ(TarnelApp(), &app);
  }
  EXPECT_EQ(TarnelApp(), nullptr);
}

TEST(CTarnelApp, BuildsTheCodeTablesAndReadsListFields) {
  CTarnelApp app({"prog"}, 0);
  // The two bytes of the code are 82 A0, held with the lead byte in the low half.
  EXPECT_EQ(UnicodeToSjis(0x3042), 0xA082);  // あ
  EXPECT_EQ(app.m_strInitialTargets, std::string(1, '\0'));
  const std::string line = "(abc)\t(x\\)y)\r";
  const char* cursor = line.c_str();
  EXPECT_EQ(app.ReadListField(cursor), "abc");
  EXPECT_EQ(app.ReadListField(cursor), "x)y");
  EXPECT_EQ(app.ReadListField(cursor), "");
}

}  // namespace
}  // namespace tarnel
