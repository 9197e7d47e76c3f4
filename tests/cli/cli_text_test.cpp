#include "cli/cli_text.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(QuotedName, ControlCharactersQuotesAndBackslashesAreQuotedAsGitQuotesThem) {
  struct Case {
    std::string name;
    std::string printed;
  };
  const Case cases[] = {
      {"plain/a b.txt", "plain/a b.txt"},
      {"\xE6\xA4\x9C\xE7\xB4\xA2.txt", "\xE6\xA4\x9C\xE7\xB4\xA2.txt"},  // UTF-8 as it is
      {"ls\x95\x5C.txt", "\"ls\x95\\\\.txt\""},                           // a Shift_JIS 表: its 0x5C is a backslash
      {"a\nb", "\"a\\nb\""},
      {"tab\t", "\"tab\\t\""},
      {"q\"", "\"q\\\"\""},
      {"\033[2Jx\x7F", "\"\\033[2Jx\\177\""},
      {"csi\xC2\x9B" "2J", "\"csi\\302\\2332J\""},  // U+009B, a C1 control in UTF-8
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},             // U+00A0 is printable
      {"end\xC2", "end\xC2"},                       // a lone lead byte is no control
  };
  for (const Case& c : cases) EXPECT_EQ(QuotedName(c.name), c.printed) << c.name;
}

}  // namespace
}  // namespace tarnel
