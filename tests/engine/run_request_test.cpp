// The Start button's checks as one function: what a ready request holds, and what a
// refusal says in each language.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "engine/conversion.h"
#include "engine/run_request.h"
#include "engine_fixture.h"
#include "text/code_tables.h"

namespace tarnel::test {
namespace {

const std::string kSjisKen = "\x8C\x9F";  // 検

struct ReadyCase {
  const char* what;
  RunInput input;
  std::vector<std::string> search;
  std::vector<std::string> replace;
  std::vector<int> codes;
};

RunInput Typed(std::string search, std::string replace, bool literal = false) {
  RunInput input;
  input.search = std::move(search);
  input.replace = std::move(replace);
  input.literal = literal;
  input.targets = {"t"};
  return input;
}

TEST(PrepareRun, TypedTextsBecomeThePairOrTheOperator) {
  BuildCodeTables();
  const ReadyCase cases[] = {
      {"escapes decoded, UTF-8 to Shift_JIS", Typed("\xE6\xA4\x9C\\t", "a\\sb"), {kSjisKen + "\t"}, {"a b"}, {}},
      {"empty replace text", Typed("x", ""), {"x"}, {""}, {}},
      // The operator takes no replace text, so one that could not be searched for is no reason to refuse.
      {"operator ignores its replace text", Typed("[:kz:]", "\xF0\x9F\x98\x80"), {}, {}, {CONV_KANA2ZEN}},
      {"literal: no operator, no escapes", Typed("[:kz:]", "a\\t", true), {"[:kz:]"}, {"a\\t"}, {}},
  };
  for (const ReadyCase& c : cases) {
    RunRequest request;
    const auto refusal = PrepareRun(c.input, request);
    ASSERT_FALSE(refusal) << c.what << ": " << refusal->Japanese();
    EXPECT_EQ(request.searchTexts, c.search) << c.what;
    EXPECT_EQ(request.replaceTexts, c.replace) << c.what;
    EXPECT_EQ(request.conversionCodes, c.codes) << c.what;
  }
}

TEST(PrepareRun, ListLinesInFileOrder) {
  TempTree tree;
  tree.File("lists/pairs.txt", "(a)\t(b)\r\n\n([:zh:])\t(ignored)\n(only)\n(c\\t)\t(d)\n");
  RunInput input;
  input.useList = true;
  input.listName = "pairs";
  input.listFolder = tree / "lists";
  input.targets = {"one", "two", "three"};
  input.startIndex = 2;
  input.options.bNames = false;
  RunRequest request;
  ASSERT_FALSE(PrepareRun(input, request));
  EXPECT_EQ(request.searchTexts, (std::vector<std::string>{"a", "c\t"}));
  EXPECT_EQ(request.replaceTexts, (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(request.conversionCodes, std::vector<int>{CONV_ZEN2HAN});
  EXPECT_EQ(request.targets, input.targets);
  EXPECT_EQ(request.startIndex, 2u);
  EXPECT_FALSE(request.options.bNames);

  // A list file named by its path is read the same way.
  input.listPath = tree / "lists/pairs.txt";
  input.listFolder = "/nonexistent";
  RunRequest byPath;
  ASSERT_FALSE(PrepareRun(input, byPath));
  EXPECT_EQ(byPath.searchTexts, request.searchTexts);
}

TEST(PrepareRun, RefusalLeavesNoHalfFilledRequest) {
  BuildCodeTables();
  RunRequest request;
  request.searchTexts = {"stale"};
  // The search text converts; the replace text holds a character without a code.
  const auto refusal = PrepareRun(Typed("abc", "x\xE0\xB8\x81y"), request);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->Japanese(), "置換文字の「\xE0\xB8\x81」は Shift_JIS (JIS X 0213) で表せない文字です。");
  EXPECT_TRUE(request.searchTexts.empty());
  EXPECT_TRUE(request.targets.empty());
}

const char* Upper(const char* english) {
  // A stand-in catalogue: every text it knows comes back in capitals.
  static std::vector<std::string> kept;
  std::string text = english;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 0 || text[i - 1] != '%') text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  }
  kept.push_back(text);
  return kept.back().c_str();
}

TEST(PrepareRun, RefusalIsLocalizedPartByPart) {
  BuildCodeTables();
  struct Case {
    RunInput input;
    std::string localized;
    bool missingInput;
  };
  RunInput noTargets = Typed("a", "b");
  noTargets.targets.clear();
  RunInput badName;
  badName.useList = true;
  badName.listName = "a/b";
  badName.targets = {"t"};
  const Case cases[] = {
      {noTargets, "NO TARGETS WERE GIVEN.", true},
      // The name is put in as it is; only the message around it is translated.
      {badName, "THE LIST NAME a/b CANNOT BE USED (\"/\", \"\\\", \".\" AND \"..\" MAKE NO LIST NAMES).", false},
      // Both the message and the name of the text are translated.
      {Typed("\xF0\x9F\x98\x80", ""),
       "THE SEARCH TEXT HOLDS \"\xF0\x9F\x98\x80\", A CHARACTER WITHOUT A SHIFT_JIS (JIS X 0213) CODE.", false},
  };
  for (const Case& c : cases) {
    RunRequest request;
    const auto refusal = PrepareRun(c.input, request);
    ASSERT_TRUE(refusal) << c.localized;
    EXPECT_EQ(refusal->Localized(Upper), c.localized);
    EXPECT_EQ(refusal->missingInput, c.missingInput) << c.localized;
  }
}

}  // namespace
}  // namespace tarnel::test
