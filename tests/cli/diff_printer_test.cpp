/*
 * Checks the choices behind a printed diff: whether it is coloured, how paths are spelled in its
 * headers, and how lines in a legacy encoding become UTF-8 for display. Each test passes literal
 * values straight to the functions, so the results depend on no real terminal, environment or
 * file.
 */
#include "cli/diff_printer.h"

#include <gtest/gtest.h>

#include "text/code_tables.h"

namespace tarnel {
namespace {

TEST(DiffPrinterTest, ColourFollowsTheOptionThenNoColorThenTheTerminal) {
  struct Case {
    ColorWhen when;
    bool terminal;
    const char* noColor;
    const char* term;
    bool color;
  };
  const Case cases[] = {
      {ColorWhen::Auto, true, nullptr, "xterm", true},
      {ColorWhen::Auto, false, nullptr, "xterm", false},
      {ColorWhen::Auto, true, "1", "xterm", false},
      {ColorWhen::Auto, true, "", "xterm", true},  // an empty NO_COLOR is unset
      {ColorWhen::Auto, true, nullptr, "dumb", false},
      {ColorWhen::Always, false, "1", "dumb", true},  // asked for on the command line
      {ColorWhen::Never, true, nullptr, "xterm", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UseColor(c.when, c.terminal, c.noColor, c.term), c.color)
        << static_cast<int>(c.when) << " " << c.terminal << " " << (c.noColor ? c.noColor : "-");
  }
  // Left unset, so it is read only after a parse that succeeded; the rejected "yes" is checked by
  // its return value alone.
  ColorWhen when;
  EXPECT_TRUE(ParseColorWhen("never", when));
  EXPECT_EQ(when, ColorWhen::Never);
  EXPECT_FALSE(ParseColorWhen("yes", when));
}

TEST(DiffPrinterTest, PathsAreNamedAsGitNamesThem) {
  // A leading "./" or "/" is dropped before the prefix is joined, so "/tmp/x/a.txt" gives
  // "b/tmp/x/a.txt" with a single slash.
  EXPECT_EQ(DiffPathName('a', "./src/a.txt"), "a/src/a.txt");
  EXPECT_EQ(DiffPathName('b', "/tmp/x/a.txt"), "b/tmp/x/a.txt");
  EXPECT_EQ(DiffPathName('a', "tab\there"), "\"a/tab\\there\"");
  EXPECT_EQ(DiffPathName('a', "q\"\\\n"), "\"a/q\\\"\\\\\\n\"");
  EXPECT_EQ(RenamePathName("./a b.txt"), "a b.txt");
  // A space alone forces quotes here, around the prefix too, while RenamePathName leaves the same
  // path bare.
  EXPECT_EQ(HeaderPathName('a', "./a b.txt"), "\"a/a b.txt\"");
  EXPECT_EQ(HeaderPathName('b', "a\tb c"), "\"b/a\\tb c\"");
}

TEST(DiffPrinterTest, LegacyLinesAreDecodedToUtf8) {
  BuildCodeTables();
  // あ検索 and a half-width ｱ in each encoding; ASCII stays as it is.
  EXPECT_EQ(DecodeForDisplay("\x82\xA0\x8C\x9F\x8D\xF5 \xB1", TextEncoding::ShiftJis),
            "\xE3\x81\x82\xE6\xA4\x9C\xE7\xB4\xA2 \xEF\xBD\xB1");
  // Half-width ｱ takes two bytes here, 8E B1, against the single B1 in Shift_JIS.
  EXPECT_EQ(DecodeForDisplay("\xA4\xA2\xB8\xA1\xBA\xF7 \x8E\xB1", TextEncoding::EucJp),
            "\xE3\x81\x82\xE6\xA4\x9C\xE7\xB4\xA2 \xEF\xBD\xB1");
  EXPECT_EQ(DecodeForDisplay("plain\r", TextEncoding::EucJp), "plain\r");
  EXPECT_EQ(DecodeForDisplay("\xFF\xFE", TextEncoding::Unknown), "\xFF\xFE");
}

}  // namespace
}  // namespace tarnel
