#include "cli/terminal_host.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace tarnel {
namespace {

constexpr const char* kEllipsis = "\u2026";

struct LineCase {
  std::uint64_t done, found;
  bool countDone;
  std::uint64_t bytes;
  std::string path;
  std::size_t columns;
  std::string expected;
};

TEST(ProgressLine, CountsBytesAndThePathElidedInTheMiddle) {
  const std::string longPath = "top/" + std::string(40, 'a') + "/" + std::string(40, 'b') + "/end.txt";
  const LineCase cases[] = {
      {0, 0, false, 0, "t/a.txt", 80, "0 files  0 B  t/a.txt"},
      {1, 0, false, 512, "t/a.txt", 80, "1 file  512 B  t/a.txt"},
      {1, 1, true, 2048, "x", 80, "1 of 1 file  2.0 KiB  x"},
      {3, 10, true, 5 << 20, "x", 80, "3 of 10 files  5.0 MiB  x"},
      // More done than counted (files made during the run): never "4 of 3".
      {4, 3, true, 0, "x", 80, "4 of 4 files  0 B  x"},
      // 40 columns: 12 for the counts, 2 spaces, one kept free, 25 for the path.
      {0, 0, false, 0, longPath, 40, "0 files  0 B  top/aaaaaaaa" + std::string(kEllipsis) + "bbbb/end.txt"},
      // No room for a path at all.
      {0, 0, false, 0, longPath, 14, "0 files  0 B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressLine(c.done, c.found, c.countDone, c.bytes, c.path, c.columns), c.expected);
  }
}

TEST(ProgressLine, WideCharactersAndLegacyBytesFitTheTerminal) {
  // 漢 takes two columns; a Shift_JIS name's bytes are shown as "?".
  std::string path;
  for (int i = 0; i < 30; ++i) path += "\xE6\xBC\xA2";
  path += "/\x8C\x9F\x8D\xF5.txt";
  for (std::size_t columns : {40u, 41u, 50u, 200u}) {
    const std::string line = ProgressLine(1, 2, true, 0, path, columns);
    EXPECT_LE(DisplayWidth(line), columns - 1) << line;
    EXPECT_NE(line.find("????.txt"), std::string::npos) << line;  // the end of the path stays
    EXPECT_EQ(line.find('\x8C'), std::string::npos);
  }
  EXPECT_EQ(DisplayWidth("a\xE6\xBC\xA2\xEF\xBD\xB1"), 4u);  // a, 漢 (2), half-width ｱ (1)
}

// A host drawing into a memory stream as if it were a terminal.
class ProgressHost : public ::testing::Test {
 protected:
  void SetUp() override {
    m_stream = open_memstream(&m_buffer, &m_size);
    ASSERT_NE(m_stream, nullptr);
  }
  void TearDown() override {
    if (m_stream != nullptr) std::fclose(m_stream);
    std::free(m_buffer);
  }
  std::string Drawn() {
    std::fflush(m_stream);
    return std::string(m_buffer, m_size);
  }
  CTerminalHost::Streams Streams() {
    CTerminalHost::Streams streams;
    streams.out = m_stream;
    streams.err = m_stream;
    streams.progress = true;
    return streams;
  }

  // An entry added to the run's report and shown to the host, as the worker does it.
  void Tell(CTerminalHost& host, ReportEntry entry) {
    m_report.Add(entry);
    host.OnEntry(entry);
  }

  std::FILE* m_stream = nullptr;
  char* m_buffer = nullptr;
  std::size_t m_size = 0;
  CRunReport m_report;
};

TEST_F(ProgressHost, TheLineMovesWithTheFilesDone) {
  test::TempFolder dir;
  ASSERT_TRUE(test::WriteFile(dir / "a.txt", std::string(100, 'x')));
  CTerminalHost host(RunOptions(), {"t"}, Streams(), false, m_report);
  host.SelectTarget(0);
  host.SetProgressRange(0, 100);
  host.SetProgressText("/a.txt");
  host.SetProgressPos(50);
  ReportEntry untouched;
  untouched.path = dir / "a.txt";
  Tell(host, untouched);
  // Between entries the worker clears its text: the last path stays on the line.
  host.SetProgressText("");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  host.SetProgressText("");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  host.SetProgressRange(0, 20);
  host.SetProgressText("/b.txt");
  host.OnRunEnded();
  const std::string drawn = Drawn();
  EXPECT_NE(drawn.find("\r\033[K0 files  0 B  t/a.txt"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("\r\033[K1 file  100 B  t/a.txt"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("\r\033[K1 file  100 B  t/b.txt"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\033[K");  // the line is gone at the end
}

TEST_F(ProgressHost, RedrawsAtMostTwentyTimesASecond) {
  CTerminalHost host(RunOptions(), {"t"}, Streams(), false, m_report);
  host.SelectTarget(0);
  host.SetProgressRange(0, 1 << 30);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20000; ++i) host.SetProgressPos(i);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::size_t draws = 0;
  const std::string drawn = Drawn();
  for (std::size_t at = drawn.find('\r'); at != std::string::npos; at = drawn.find('\r', at + 1)) ++draws;
  EXPECT_LE(draws, static_cast<std::size_t>(elapsed.count() / 50 + 1));
  EXPECT_GE(draws, 1u);
}

TEST_F(ProgressHost, NothingIsDrawnWithoutATerminalOrWithQuiet) {
  CTerminalHost::Streams pipe = Streams();
  pipe.progress = false;
  CTerminalHost host(RunOptions(), {"t"}, pipe, false, m_report);
  CTerminalHost quiet(RunOptions(), {"t"}, Streams(), true, m_report);
  for (CTerminalHost* h : {&host, &quiet}) {
    h->SelectTarget(0);
    h->SetProgressText("/a.txt");
    h->SetProgressPos(1);
    h->OnRunEnded();
  }
  EXPECT_EQ(Drawn(), "");
}

}  // namespace
}  // namespace tarnel
