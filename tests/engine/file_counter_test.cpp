/*
 * Runs CFileCounter over a small real folder tree and compares its total with counts worked out by
 * hand. The fixture builds the tree anew for each test, and Count starts a counter, polls Done
 * until the count ends or a deadline passes, then reads Found. The last test reuses one counter
 * after a stop.
 */
#include "engine/file_counter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tarnel {
namespace {

namespace fs = std::filesystem;

class FileCounterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's tree.
    m_root = fs::temp_directory_path() / ("tarnel_counter_" + std::to_string(::getpid()));
    fs::remove_all(m_root);
    // Folders come first, since ofstream does not create missing parents.
    for (const char* folder : {"sub/deeper", ".git/objects", "build"}) fs::create_directories(m_root / folder);
    for (const char* file : {"a.txt", "b.log", "sub/c.txt", "sub/deeper/d.txt", ".git/objects/e", "build/f.txt"}) {
      std::ofstream(m_root / file) << "x";
    }
    // Links are not followed inside folders, as the run does not follow them.
    fs::create_symlink(m_root / "a.txt", m_root / "link.txt");
    // If the walk followed this link, c.txt and d.txt would be counted twice.
    fs::create_directory_symlink(m_root / "sub", m_root / "sublink");
  }
  void TearDown() override { fs::remove_all(m_root); }

  std::uint64_t Count(std::vector<std::string> targets, bool subfolders, const CEntryFilter& filter) {
    CFileCounter counter;
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
    EXPECT_TRUE(counter.Start(std::move(targets), subfolders, filter));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!counter.Done() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(counter.Done());
    return counter.Found();
  }

  fs::path m_root;
};

TEST_F(FileCounterTest, CountsTheFilesTheWalkWouldMeet) {
  const std::string root = m_root.string();
  const struct {
    const char* what;
    std::vector<std::string> targets;
    bool subfolders;
    CEntryFilter filter;
    // The tree holds five files outside .git. "*.log" removes b.log and "deeper/" removes d.txt,
    // leaving 3; "*.txt" removes only b.log, leaving 4.
    std::uint64_t expected;
  } cases[] = {
      {"whole tree, version control left out", {root}, true, CEntryFilter(), 5},
      {"version control entered", {root}, true, CEntryFilter({}, {}, true), 6},
      {"a folder target without subfolders is not walked", {root}, false, CEntryFilter(), 0},
      {"a file target and a missing one", {root + "/a.txt", root + "/missing"}, true, CEntryFilter(), 1},
      {"a link target is followed", {root + "/sublink"}, true, CEntryFilter(), 2},
      {"excludes", {root}, true, CEntryFilter({"*.log", "deeper/"}, {}, false), 3},
      {"includes", {root}, true, CEntryFilter({}, {"*.txt"}, false), 4},
  };
  for (const auto& c : cases) EXPECT_EQ(Count(c.targets, c.subfolders, c.filter), c.expected) << c.what;
}

// One counter serves run after run: a count stopped half way leaves nothing behind.
TEST_F(FileCounterTest, StartedAgainItCountsAfresh) {
  CFileCounter counter;
  ASSERT_TRUE(counter.Start({m_root.string()}, true, CEntryFilter()));
  counter.Stop();
  ASSERT_TRUE(counter.Start({m_root.string() + "/a.txt"}, true, CEntryFilter()));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!counter.Done() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Files still counted from the first, larger target would push this above 1.
  EXPECT_EQ(counter.Found(), 1u);
}

}  // namespace
}  // namespace tarnel
