/*
 * Checks how a tarnel-cli command line becomes a CliOptions and which command lines are refused.
 * Parse puts a program name in front and calls ParseCliOptions as main would, and the tests then
 * compare the fields or look for an error text. The last two tests read the help text and hold it
 * against the option names and the kConversionOperators table, so the table, the help and
 * ConversionOperatorCode have to change together.
 */
#include "cli/cli_options.h"
#include "engine/conversion.h"

#include <gtest/gtest.h>

#include <string>

#include <vector>

namespace tarnel {
namespace {

// args is a copy, so the caller's row keeps its first option at args[0] for the failure messages.
// No null pointer ends the array, so the parser has to go by the count.
bool Parse(std::vector<const char*> args, CliOptions& options, std::string& error) {
  args.insert(args.begin(), "tarnel-cli");
  return ParseCliOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(CliOptions, DefaultsAreTheMainWindows) {
  CliOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"-s", "abc", "dir"}, o, error)) << error;
  EXPECT_EQ(o.search, "abc");
  EXPECT_EQ(o.replace, "");
  EXPECT_TRUE(o.contents && o.names && o.subfolders && o.regex);
  EXPECT_FALSE(o.binary || o.dryRun || o.quiet || o.ListMode());
  EXPECT_EQ(o.targets, std::vector<std::string>{"dir"});
}

TEST(CliOptions, ReadsEveryForm) {
  CliOptions o;
  std::string error;
  // "-rx" carries its value x in the same argument. After "--" everything is a target, so "-t2" is
  // no option there.
  ASSERT_TRUE(Parse({"--search=a b", "-rx", "--no-contents", "--no-names", "--no-subfolders",
                     "--no-regex", "--binary", "-n", "-q", "t1", "--", "-t2", "-"},
                    o, error))
      << error;
  EXPECT_EQ(o.search, "a b");
  EXPECT_EQ(o.replace, "x");
  EXPECT_FALSE(o.contents || o.names || o.subfolders || o.regex);
  EXPECT_TRUE(o.binary && o.dryRun && o.quiet);
  EXPECT_EQ(o.targets, (std::vector<std::string>{"t1", "-t2", "-"}));
}

TEST(CliOptions, CombinedShortOptionsAndAttachedValues) {
  CliOptions o;
  std::string error;
  // "-nqF" is three flags, while in "-sC:\temp" the s takes the rest of the argument as its value.
  // "--list-folder=/l=x" splits at the first equals sign only.
  ASSERT_TRUE(Parse({"-nqF", "-sC:\\temp", "-r", "-x", "--list-folder=/l=x", "--", "--no-names"}, o,
                    error))
      << error;
  EXPECT_TRUE(o.dryRun && o.quiet && o.literal);
  EXPECT_EQ(o.search, "C:\\temp");
  EXPECT_EQ(o.replace, "-x");  // a value is taken even when it looks like an option
  EXPECT_EQ(o.listFolder, "/l=x");
  EXPECT_TRUE(o.names);
  EXPECT_EQ(o.targets, std::vector<std::string>{"--no-names"});
}

TEST(CliOptions, TextsKeepSpacesAndTheLastReplaceWins) {
  CliOptions o;
  std::string error;
  // The later "--replace" wins even with an empty text, whereas a second "-s" is refused in the
  // table of malformed command lines.
  ASSERT_TRUE(Parse({"-s", " a ", "-r", "x", "--replace", "", "t"}, o, error)) << error;
  EXPECT_EQ(o.search, " a ");
  EXPECT_EQ(o.replace, "");
}

TEST(CliOptions, ListModes) {
  CliOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"-l", "names", "--list-folder", "/tmp/l", "x"}, o, error)) << error;
  EXPECT_TRUE(o.ListMode());
  EXPECT_EQ(o.listName, "names");
  EXPECT_EQ(o.listFolder, "/tmp/l");
  // A new object keeps the list name of the first command line out of the second.
  CliOptions f;
  ASSERT_TRUE(Parse({"--list-file=a b.txt", "x"}, f, error)) << error;
  EXPECT_TRUE(f.ListMode());
  EXPECT_EQ(f.listFile, "a b.txt");
}

TEST(CliOptions, RefusesMalformedCommandLines) {
  // The last three rows are well formed option by option and fail on the combination: a search
  // given twice, two list sources, or a search beside a list.
  const std::vector<std::vector<const char*>> cases = {
      {"--frobnicate"},
      {"-x"},
      {"-s"},                      // missing value
      {"--search"},                // missing value
      {"--dry-run=yes"},           // a flag with a value
      {"-nx"},                     // an unknown letter in a bundle
      {"-F", "--list", "a"},       // a list keeps its escapes
      {"-s", "a", "-s", "b"},      // twice
      {"-l", "a", "--list-file", "b"},
      {"-s", "a", "-l", "b"},
  };
  for (const auto& args : cases) {
    CliOptions o;
    std::string error;
    EXPECT_FALSE(Parse(args, o, error)) << args[0];
    // A refusal must also say something, so false with an empty message fails.
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

TEST(CliOptions, HelpNamesEveryOptionAndOperator) {
  const std::string help = CliHelpText();
  for (const char* word : {"--search", "--replace", "--list", "--list-file", "--list-folder",
                           "--no-contents", "--no-names", "--no-subfolders", "--no-regex",
                           "--binary", "--literal", "--dry-run", "--quiet", "--help", "--version",
                           "[:euc2sjis:]", "[:kana2zen:]", "[:kz:]", "[:sjis2utf:]"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

// Each operator the recogniser takes is in --help with both its forms and what it does, in
// one line, so that the text cannot name an operator the engine does not know or miss one.
TEST(CliOptions, HelpDescribesEveryConversionOperatorOnItsLine) {
  const std::string help = CliHelpText();
  // The search for operators starts at this heading, so a mention earlier in the help cannot
  // satisfy it.
  const std::size_t block = help.find("Conversion operators");
  ASSERT_NE(block, std::string::npos);
  for (const ConversionOperator& op : kConversionOperators) {
    const std::string longForm = std::string("[:") + op.longForm + ":]";
    const std::size_t at = help.find(longForm, block);
    ASSERT_NE(at, std::string::npos) << longForm;
    // rest runs from the long form to the end of its line. On a last line without a line feed find
    // gives npos, and substr cuts the huge count down to what is there.
    const std::string rest = help.substr(at, help.find('\n', at) - at);
    const std::string shortForm = std::string("[:") + op.shortForm + ":]";
    // The three spaces are part of the expected layout, so a change to the column spacing of the
    // help has to be made here too.
    EXPECT_NE(rest.find(shortForm + "   " + op.description), std::string::npos) << rest;
    EXPECT_EQ(ConversionOperatorCode(longForm), op.code) << longForm;
    EXPECT_EQ(ConversionOperatorCode(shortForm), op.code) << shortForm;
  }
}

}  // namespace
}  // namespace tarnel
