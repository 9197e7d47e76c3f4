/*
 * Checks the text form of a list row, in which a number, a search text and a replace text are
 * joined by DEL bytes and blanks. Rows built by FormatRow are parsed back by ParseRow, so the two
 * must agree on the layout. Further tests parse odd or broken rows, change the number of a
 * finished row, and check which texts are refused for a row and why.
 */
#include "lists/list_row.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnel {
namespace {

const std::string D(1, '\x7f');
// ソ (83 5C) and 表 (95 5C): their second byte is the backslash code; 検 (8C 9F).
const std::string kSo = "\x83\x5C";
const std::string kHyo = "\x95\x5C";
const std::string kKen = "\x8C\x9F";

TEST(ListRow, FormatsTheRowText) {
  struct Case {
    const char* name;
    int number;
    std::string search;
    std::string replace;
    std::string row;
  };
  // The number takes at least two columns after one blank: 99 gives three bytes, 100 gives four.
  // Filler brings the search text up to 39 bytes, so "abc" gets 36 blanks, and one more blank
  // follows at any length.
  const Case cases[] = {
      {"example row", 1, "abc", "xyz", "  1" + D + " " + D + "abc" + D + std::string(36, ' ') + " " + D + "xyz"},
      {"two digits", 99, "a", "", " 99" + D + " " + D + "a" + D + std::string(38, ' ') + " " + D},
      {"four columns", 100, "a", "b", " 100" + D + " " + D + "a" + D + std::string(38, ' ') + " " + D + "b"},
      {"five columns", 12345, "a", "b", " 12345" + D + " " + D + "a" + D + std::string(38, ' ') + " " + D + "b"},
      {"38 bytes get one filler", 1, std::string(38, 's'), "r",
       "  1" + D + " " + D + std::string(38, 's') + D + "  " + D + "r"},
      {"39 bytes get no filler", 1, std::string(39, 's'), "r",
       "  1" + D + " " + D + std::string(39, 's') + D + " " + D + "r"},
      {"longer texts get no filler", 2, std::string(50, 's'), "r",
       "  2" + D + " " + D + std::string(50, 's') + D + " " + D + "r"},
      {"two-byte characters count their bytes", 3, kKen + kSo, "x",
       "  3" + D + " " + D + kKen + kSo + D + std::string(35, ' ') + " " + D + "x"},
      {"empty search text", 4, "", "x", "  4" + D + " " + D + D + std::string(39, ' ') + " " + D + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatRow(c.number, c.search, c.replace), c.row);
    // Putting the number in front of a pair formatted earlier must give the same bytes as
    // FormatRow.
    EXPECT_EQ(PrefixNumber(c.number, FormatPair(c.search, c.replace)), c.row);
    const ListRow parsed = ParseRow(c.row);
    EXPECT_EQ(parsed, (ListRow{c.number, c.search, c.replace}));
  }
}

TEST(ListRow, ParsesRowsByCharacters) {
  struct Case {
    const char* name;
    std::string row;
    ListRow expected;
  };
  // The replace text is all that follows the fourth DEL, further DELs included. A search text of
  // "a", DEL, "b" makes five: "a" is read as the search text, "b" is dropped in the filler's
  // place, and the real filler lands in the replace text.
  const Case cases[] = {
      // Blanks inside the texts are theirs; only the filler and the blank before DEL go.
      {"blanks in the texts", FormatRow(5, " a b ", " c "), {5, " a b ", " c "}},
      {"second bytes of 0x5C and blanks stay in their characters", FormatRow(6, kSo + kHyo, kHyo + " "),
       {6, kSo + kHyo, kHyo + " "}},
      {"a separator inside a text breaks the row apart", FormatRow(7, "a" + D + "b", "c"),
       {7, "a", std::string(36, ' ') + " " + D + "c"}},
      {"no number", D + " " + D + "s" + D + " " + D + "r", {0, "s", "r"}},
      {"number with letters after its digits", "12x" + D + " " + D + "s" + D + " " + D + "r", {12, "s", "r"}},
      {"no separators at all", "  42", {42, "", ""}},
      {"empty row", "", {0, "", ""}},
      {"huge number stays in range", "99999999999999" + D + " " + D + "s" + D + " " + D, {2147483647, "s", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseRow(c.row), c.expected);
  }
}

TEST(ListRow, RenumbersOnlyTheNumberField) {
  const std::string row = FormatRow(7, "a", "b");
  // From 7 to 100 the number field grows from three bytes to four, and from 100 to 3 it shrinks
  // again, so the rest of the row has to move with it.
  EXPECT_EQ(RenumberRowText(row, 100), FormatRow(100, "a", "b"));
  EXPECT_EQ(RenumberRowText(FormatRow(100, "a", "b"), 3), FormatRow(3, "a", "b"));
}

TEST(ListRow, TellsTextsThatCannotBeKept) {
  struct Case {
    const char* name;
    std::string text;
    RowTextFault fault;
  };
  // The check must step through whole characters: "a" followed by 83 5C passes although its last
  // byte is 5C. The DEL literal is split because the hex escape would otherwise take the b as
  // another digit.
  const Case cases[] = {
      {"plain", "abc", RowTextFault::None},
      {"empty", "", RowTextFault::None},
      {"backslash inside", "a\\b", RowTextFault::None},
      {"ends with backslash", "ab\\", RowTextFault::EndsWithBackslash},
      {"only a backslash", "\\", RowTextFault::EndsWithBackslash},
      {"ends with a two-byte character whose second byte is 0x5C", "a" + kSo, RowTextFault::None},
      {"DEL", "a\x7f" "b", RowTextFault::HoldsSeparator},
      {"line feed", "a\nb", RowTextFault::HoldsLineBreak},
      {"carriage return", "a\r", RowTextFault::HoldsLineBreak},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckRowText(c.text), c.fault);
  }
}

}  // namespace
}  // namespace tarnel
