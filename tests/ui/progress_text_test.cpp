#include "ui/progress_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnel {
namespace {

struct TextCase {
  ProgressState state;
  std::uint32_t style;
  std::string windowText;
  std::string expected;
};

TEST(ProgressDisplayText, FollowsTheTextStyle) {
  const TextCase cases[] = {
      {{0, 10, 4}, TPS_POSITION | TPS_TOTAL, "", "5/10 "},
      {{0, 10, 4}, TPS_POSITION | TPS_TOTAL | TPS_HEX, "", "0x00000005/0x0000000A "},
      {{0, 10, 4}, TPS_POSITION, "", "5 "},
      {{2, 10, 4}, TPS_TOTAL, "", "8 "},
      {{0, 10, 4}, 0, "ignored", ""},
      {{0, 10, 4}, TPS_HEX, "", ""},  // no number chosen: no text and no space
      {{0, 0, 0}, TPS_POSITION | TPS_TOTAL, "", "0/0 "},  // an empty range shows 0
      {{0, 10, 4}, TPS_WINDOWTEXT, "/tmp/日本語.txt", "/tmp/日本語.txt"},
      {{0, 10, 4}, TPS_WINDOWTEXT | TPS_POSITION, "as is", "as is"},
      {{0, 10, 4}, TPS_WINDOWTEXT, "", ""},
      {{0, 0xFFFFFFFFu, 0x7FFFFFFFu}, TPS_POSITION | TPS_HEX, "", "0x80000000 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressDisplayText(c.state, c.style, c.windowText), c.expected)
        << c.state.lower << ".." << c.state.upper << " at " << c.state.pos << " style " << c.style;
  }
}

struct FillCase {
  ProgressState state;
  int width;
  int expected;
};

TEST(ProgressFillEnd, CountsThePositionFromOne) {
  const FillCase cases[] = {
      {{0, 100, 0}, 300, 3},     // one hundredth at the first position
      {{0, 100, 99}, 300, 300},  // the last position fills the whole width
      {{0, 100, 49}, 300, 150},
      {{0, 0, 0}, 300, 0},  // empty range: nothing filled
      {{5, 5, 5}, 300, 0},
      {{10, 20, 10}, 100, 10},
      {{0, 3, 0}, 100, 33},  // truncated
      {{0, 100, 100}, 300, 300},  // the upper bound itself stays inside the bar
      {{0, 0xFFFFFFFFu, 0xFFFFFFFEu}, 1000, 1000},  // no overflow on a wide range
      {{0, 100, 50}, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressFillEnd(c.state, c.width), c.expected)
        << c.state.lower << ".." << c.state.upper << " at " << c.state.pos << " width " << c.width;
  }
}

TEST(ProgressTexts, PercentAndDurations) {
  EXPECT_EQ(ProgressPercentText({0, 100, 49}), " 50%");
  EXPECT_EQ(ProgressPercentText({0, 0, 0}), "  0%");
  EXPECT_EQ(ProgressPercentText({0, 100, 99}), " 100%");  // the space flag keeps its place
  EXPECT_EQ(DurationText(5), "5秒");
  EXPECT_EQ(DurationText(120), "2分0秒");
  EXPECT_EQ(DurationText(3723), "1時間2分3秒");
  EXPECT_EQ(DurationText(3600), "1時間0分0秒");
  EXPECT_EQ(DurationText(-4), "0秒");
}

// Columns of a fixed-pitch face: one per ASCII character, two per other character.
int Columns(const std::string& text) {
  int columns = 0;
  for (unsigned char c : text) {
    if (c < 0x80) {
      columns += 1;
    } else if ((c & 0xC0) != 0x80) {
      columns += 2;
    }
  }
  return columns;
}

struct ElideCase {
  std::string text;
  int width;
  std::string expected;
};

TEST(ElidePathText, KeepsTheFileNameAndCutsTheFolderInTheMiddle) {
  const ElideCase cases[] = {
      {"/sub/short.txt", 14, "/sub/short.txt"},  // fits exactly: unchanged
      {"/sub/short.txt", 40, "/sub/short.txt"},
      {"/aaaa/bbbb/cccc/dddd/name.txt", 20, "/aaaa\u2026dddd/name.txt"},
      {"/aaaa/bbbb/cccc/dddd/name.txt", 11, "\u2026/name.txt"},  // no folder character left
      {"/aaaa/bbbb/cccc/dddd/name.txt", 6, "\u2026.txt"},       // the name keeps its end
      {"name-without-folder.txt", 10, "\u2026lder.txt"},
      // Characters of two bytes and more are taken whole, never split.
      {"/仕様書/第二版/報告書.txt", 22, "/仕様\u2026二版/報告書.txt"},
      {"/仕様書/第二版/報告書.txt", 5, "\u2026txt"},
      {"/sub/name.txt", 0, ""},
  };
  for (const ElideCase& c : cases) {
    const std::string shown = ElidePathText(c.text, c.width, Columns);
    EXPECT_EQ(shown, c.expected) << c.text << " in " << c.width;
    EXPECT_LE(Columns(shown), c.width) << c.text;
  }
}

}  // namespace
}  // namespace tarnel
