#include "ui/path_text.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(PathToDisplay, DecodesUtf8ElseShiftJis) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"/tmp/a.txt", "/tmp/a.txt"},
      {"/tmp/検索.txt", "/tmp/検索.txt"},
      {"/tmp/\x8C\x9F\x8D\xF5.txt", "/tmp/検索.txt"},  // Shift_JIS bytes of a legacy name
      {"/tmp/\xB1\xB2", "/tmp/ｱｲ"},                    // half-width katakana
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PathToDisplay(c.bytes), c.shown) << c.shown;
}

TEST(CPathField, KeepsTheBytesUntilTheTextIsEdited) {
  CPathField field;
  const std::string legacy = "/d/\x8C\x9F\x8D\xF5";
  field.SetBytes(legacy);
  EXPECT_EQ(field.Display(), "/d/検索");
  EXPECT_EQ(field.BytesFor("/d/検索"), legacy);  // shown unchanged: the name's own bytes
  EXPECT_EQ(field.BytesFor("/d/検索2"), "/d/検索2");  // edited: what the user typed, as UTF-8
  EXPECT_EQ(field.BytesFor("/d/検索"), "/d/検索");   // the legacy bytes are gone once edited
}

}  // namespace
}  // namespace tarnel
