// tarnel-cli on a shortcut with a field it must leave alone: the field is named on standard
// error with the reason, and the run ends with status 1.
#include <gtest/gtest.h>

#include <string>

#include "engine/shell_link.h"
#include "engine/shortcut_fields.h"
#include "tests/cli/run_process.h"
#include "tests/engine/link_fixtures.h"

namespace tarnel {
namespace {

TEST(CliShortcut, FieldWithoutShiftJisFormIsNamedWithItsReason) {
  test::TempFolder dir;
  ASSERT_FALSE(dir.Path().empty());
  test::TestLink link;
  link.unicode = true;
  link.idList = test::IdListFor('C', {"a.exe"});
  link.linkInfo = test::LocalLinkInfo("C:\\a.exe");
  // ก has no Shift_JIS code; 新 does. The working directory holds 新 as well.
  link.strings[LNK_STR_NAME] = test::Utf16Le(u"\u0e01\u65b0");
  link.strings[LNK_STR_WORKING_DIR] = test::Utf16Le(u"C:\\\u65b0");
  const std::string path = dir.File("a.lnk", test::BuildLink(link));

  const auto r = test::RunProcess(TARNEL_CLI_PATH, {"-s", "\xE6\x96\xB0", "-r", "\xE6\x97\xA7", path});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("tarnel-cli: " + path + ": description kept: its text has no exact Shift_JIS form\n"),
            std::string::npos)
      << r.err;
  // The other field was still replaced in.
  ShortcutFields fields;
  ASSERT_TRUE(ReadShortcutFields(path, fields));
  EXPECT_EQ(fields.workingDir.text, "C:\\\x8B\x8C");  // 旧
  EXPECT_FALSE(fields.description.exact);
}

}  // namespace
}  // namespace tarnel
