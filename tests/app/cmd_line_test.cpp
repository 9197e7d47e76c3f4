/*
 * Pins down how CCmdLineApp turns an argument list into option flags, numbers and a list of
 * targets. The two larger tests are tables: each row is put behind a fixed program path, a new
 * CCmdLineApp is built from it, and its members are compared with the row. The lists in those
 * members are zero-separated, so ZeroList builds the expected bytes from plain vectors. The other
 * tests look at the program path, lookup by index, flags handed in by the caller, and ParseNumber
 * called directly on a cursor.
 */
#include "app/cmd_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tarnel {
namespace {

// Joins texts into the zero-separated form, with the closing empty string.
std::string ZeroList(const std::vector<std::string>& items) {
  // {"a", "b"} gives a\0b\0\0, and an empty vector gives a single zero byte. The result stays a
  // std::string because its == compares the full length, zeros included, so a missing or extra
  // terminator fails a test.
  std::string s;
  for (const auto& item : items) {
    s += item;
    s += '\0';
  }
  s += '\0';
  return s;
}

// In this table a number goes to angle or scale when an option of that kind stands before it, and
// to number when none does; the other two values stay 0.
struct OptionCase {
  std::vector<std::string> args;  // after the program path
  std::uint32_t flags;
  int number;
  double angle;
  double scale;
  bool hasNumber;
};

TEST(CCmdLineApp, ReadsOptionFlagsAndNumbers) {
  // The first letter must be lower case while the rest of a word may be in either case, as
  // "-rENAME" and "-RENAME" show. Letters that form no known word are read one by one, so "-abc"
  // sets three flags but "-center" one. Of the 16-bit rows, "-70000" leaves 4464, and "-40000" has
  // its top bit set and becomes -25536.
  const OptionCase cases[] = {
      {{}, 0, 0, 0, 0, false},
      {{"-abc"}, CL_ANGLE | CL_BOTTOM | CL_CENTER, 0, 0, 0, false},
      {{"-angle30"}, CL_ANGLE, 0, 30, 0, true},
      {{"-a+2.5e1"}, CL_ANGLE, 0, 25, 0, true},
      {{"-s1.5"}, CL_SCALE, 0, 0, 1.5, true},
      {{"-scale2"}, CL_SCALE, 0, 0, 2, true},
      {{"-shift"}, CL_SHIFT, 0, 0, 0, false},
      {{"-12"}, CL_NUMBER, 12, 0, 0, true},
      {{"--12"}, CL_NUMBER, -12, 0, 0, true},
      {{"-70000"}, CL_NUMBER, 70000 - 65536, 0, 0, true},  // low 16 bits, sign-extended
      {{"-40000"}, CL_NUMBER, 40000 - 65536, 0, 0, true},
      {{"-rENAME"}, CL_RENAME, 0, 0, 0, false},
      {{"-RENAME"}, 0, 0, 0, 0, false},
      {{"-rev"}, CL_REVERSE, 0, 0, 0, false},
      {{"-reverse"}, CL_REVERSE, 0, 0, 0, false},
      {{"-right"}, CL_RIGHT, 0, 0, 0, false},
      {{"-r"}, CL_RIGHT, 0, 0, 0, false},
      {{"-center"}, CL_CENTER, 0, 0, 0, false},
      {{"-convert"}, CL_CONVERT, 0, 0, 0, false},
      {{"-copy"}, CL_COPY, 0, 0, 0, false},
      {{"-control"}, CL_CONTROL, 0, 0, 0, false},
      {{"-ctrl"}, CL_CONTROL, 0, 0, 0, false},
      {{"-color"}, CL_COLOR, 0, 0, 0, false},
      {{"-cOLOR"}, CL_COLOR, 0, 0, 0, false},
      {{"-delete"}, CL_DELETE, 0, 0, 0, false},
      {{"-del"}, CL_DELETE, 0, 0, 0, false},
      {{"-d"}, CL_D, 0, 0, 0, false},
      {{"-find"}, CL_FIND, 0, 0, 0, false},
      {{"-fhkmp"}, CL_F | CL_H | CL_K | CL_M | CL_P, 0, 0, 0, false},
      {{"-move"}, CL_MOVE, 0, 0, 0, false},
      {{"-o"}, 0, 0, 0, 0, false},
      {{"-option"}, CL_OPTION, 0, 0, 0, false},
      {{"-quit"}, CL_QUIT, 0, 0, 0, false},
      {{"-q"}, CL_QUIT, 0, 0, 0, false},
      {{"-left", "-top"}, CL_LEFT | CL_TOP, 0, 0, 0, false},
      {{"-bottom"}, CL_BOTTOM, 0, 0, 0, false},
      {{"-v"}, CL_REVERSE, 0, 0, 0, false},
      {{"-vsplit"}, CL_COLOR, 0, 0, 0, false},
      {{"-zxy"}, 0, 0, 0, 0, false},
      {{"-l-t"}, CL_LEFT | CL_TOP, 0, 0, 0, false},
      {{"-3-4"}, CL_NUMBER, 4, 0, 0, true},  // the second "-" only separates
      {{"-h", "-5"}, CL_H | CL_NUMBER, 5, 0, 0, true},
      // A multibyte character is skipped whole, so its trailing bytes are never letters:
      // Shift_JIS 82 61 (Ａ) and UTF-8 E3 81 82 (あ) followed by "a".
      {{"-\x82\x61"}, 0, 0, 0, 0, false},
      {{"-\xE3\x81\x82" "a"}, CL_ANGLE, 0, 0, 0, false},
      {{"-angle"}, CL_ANGLE, 0, 0, 0, false},
      {{"-a."}, CL_ANGLE, 0, 0, 0, true},  // a number was present, though it converts to 0
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"/usr/bin/tarnel"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The 0 passes no key flags, so m_dwFlags comes from the row's text alone.
    CCmdLineApp app(args, 0);
    // front() on an empty vector is undefined, so the row without arguments needs its own label.
    const std::string what = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(app.m_dwFlags, c.flags) << what;
    EXPECT_EQ(app.m_nNumber, c.number) << what;
    EXPECT_DOUBLE_EQ(app.m_dAngle, c.angle) << what;
    EXPECT_DOUBLE_EQ(app.m_dScale, c.scale) << what;
    EXPECT_EQ(app.m_bHasNumber, c.hasNumber) << what;
    // Options leave nothing in the target list: whatever the row holds, only the program path
    // remains.
    EXPECT_EQ(app.m_strParams, ZeroList({"/usr/bin/tarnel"})) << what;
  }
}

// Both expected lists leave out the program path, which the loop puts in front. They differ only
// where an unquoted option is present: {"-h", "dir"} has "dir" in params but both in allArgs.
struct ArgumentCase {
  std::vector<std::string> args;  // after the program path
  std::vector<std::string> params;
  std::vector<std::string> allArgs;
};

TEST(CCmdLineApp, SeparatesTargetsFromOptions) {
  // The quotes are characters of the arguments themselves, as no shell strips them on the way to
  // CCmdLineApp. The row with an empty quoted argument expects the path followed by three zeros:
  // one ends the path, one ends the empty target, one closes the list.
  const ArgumentCase cases[] = {
      {{}, {}, {}},
      {{"a.txt", "b.txt"}, {"a.txt", "b.txt"}, {"a.txt", "b.txt"}},
      {{"-h", "dir"}, {"dir"}, {"-h", "dir"}},
      {{"\"-h\""}, {"-h"}, {"-h"}},            // quoted: a target even with a minus
      {{"'-x' tail"}, {"-x"}, {"-x"}},         // text after the closing quote is dropped
      {{"\"open ended"}, {"open ended"}, {"open ended"}},
      {{"\"mixed'"}, {"mixed'"}, {"mixed'"}},  // only the same quote closes
      {{"\"\""}, {""}, {""}},
      {{"日本語/ファイル.txt"}, {"日本語/ファイル.txt"}, {"日本語/ファイル.txt"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"/opt/t/tarnel"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CCmdLineApp app(args, 0);
    std::vector<std::string> params{"/opt/t/tarnel"};
    params.insert(params.end(), c.params.begin(), c.params.end());
    std::vector<std::string> all{"/opt/t/tarnel"};
    all.insert(all.end(), c.allArgs.begin(), c.allArgs.end());
    const std::string what = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(app.m_strParams, ZeroList(params)) << what;
    EXPECT_EQ(app.m_strArgs, ZeroList(all)) << what;
  }
}

// The first element is the program path by position, so its minus sets nothing, although letters
// such as a and b set flags in the table above.
TEST(CCmdLineApp, ProgramPathIsNeverAnOption) {
  CCmdLineApp app({"-bash", "x"}, 0);
  EXPECT_EQ(app.m_dwFlags, 0u);
  EXPECT_EQ(app.GetArgument(0), "-bash");
  EXPECT_EQ(app.GetArgument(1), "x");
}

// Indexes count the program path and the targets but skip options, so "two" has index 2 and not 3.
// Index 3 is the first one past the end.
TEST(CCmdLineApp, GetArgumentStopsAtTheEnd) {
  CCmdLineApp app({"prog", "one", "-q", "two"}, 0);
  EXPECT_EQ(app.GetArgument(0), "prog");
  EXPECT_EQ(app.GetArgument(1), "one");
  EXPECT_EQ(app.GetArgument(2), "two");
  EXPECT_EQ(app.GetArgument(3), "");
  EXPECT_EQ(app.GetArgument(50), "");
}

TEST(CCmdLineApp, KeyFlagsJoinOptionFlags) {
  EXPECT_EQ(KeyFlags(false, false), 0u);
  EXPECT_EQ(KeyFlags(true, false), CL_SHIFT);
  EXPECT_EQ(KeyFlags(false, true), CL_CONTROL);
  // The caller's key flags and the flags read from the text are joined in one member, so three
  // bits are expected here.
  CCmdLineApp app({"prog", "-h"}, KeyFlags(true, true));
  EXPECT_EQ(app.m_dwFlags, CL_SHIFT | CL_CONTROL | CL_H);
}

TEST(CCmdLineApp, ProgramPathIsTheRunningFileInItsTrueCase) {
  CCmdLineApp app({"whatever-name-was-given"}, 0);
  char buffer[4096] = {};
  // readlink writes no terminating zero, so the string below is built from the returned length n.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(app.m_strExePath, std::string(buffer, static_cast<std::size_t>(n)));
  ASSERT_FALSE(app.m_strExeFolder.empty());
  EXPECT_EQ(app.m_strExeFolder.back(), '/');
  EXPECT_EQ(app.m_strExePath.rfind(app.m_strExeFolder, 0), 0u);
  // With the two checks above this fixes the folder exactly: for /a/b/prog only /a/b/ passes,
  // because /a/ is also a prefix but leaves a later slash.
  EXPECT_EQ(app.m_strExePath.find('/', app.m_strExeFolder.size()), std::string::npos);
}

struct NumberCase {
  const char* text;
  double value;
  bool taken;
  std::size_t consumed;
};

TEST(ParseNumber, CollectsNumberCharacters) {
  // Characters are collected first and converted afterwards, so the cursor can move further than
  // the conversion gets: "1-2" consumes three characters and yields 1, while "e" and ".." count as
  // taken with the value 0.
  const NumberCase cases[] = {
      {"30", 30, true, 2},    {"1.5x", 1.5, true, 3}, {"-2e2,", -200, true, 4},
      {"+7", 7, true, 2},     {"x", 0, false, 0},     {"", 0, false, 0},
      {"e", 0, true, 1},      {"1-2", 1, true, 3},    {"..", 0, true, 2},
  };
  for (const auto& c : cases) {
    const char* cursor = c.text;
    // No row expects -1, so a call that leaves value untouched fails; "x" must set it to 0
    // although nothing is taken.
    double value = -1;
    EXPECT_EQ(ParseNumber(cursor, value), c.taken) << c.text;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    EXPECT_EQ(static_cast<std::size_t>(cursor - c.text), c.consumed) << c.text;
  }
}

}  // namespace
}  // namespace tarnel
