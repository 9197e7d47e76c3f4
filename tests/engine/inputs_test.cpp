// What a worker is given before it starts: decoded escapes, conversion operators, and the
// buckets its pairs are filed in.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/replace_core.h"
#include "engine/run_request.h"
#include "engine/run_start.h"
#include "engine_fixture.h"
#include "lists/list_file.h"

namespace tarnel::test {
namespace {

TEST(DecodeEscapes, DecodesTheEightLettersOnly) {
  const std::string sjisA = Bytes({0x82, 0xA0});    // あ
  const std::string sjisHyo = Bytes({0x95, 0x5C});  // 表: its trail byte is "\"
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a\\tb", "a\tb"},
      {"a\\Tb", "a\tb"},
      {"\\a\\b\\f\\n\\r\\s\\t\\v", "\a\b\f\n\r \t\v"},
      {"\\A\\B\\F\\N\\R\\S\\T\\V", "\a\b\f\n\r \t\v"},
      {"\\\\n", "\\\n"},
      {"a\\", "a\\"},
      {"\\x", "\\x"},
      {"\\0", "\\0"},
      {"\\" + sjisA, "\\" + sjisA},
      {sjisHyo + "n", sjisHyo + "n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(DecodeEscapes(c.in)), Hex(c.out)) << c.in;

  // In UTF-8 no byte above 7F is the lead of a pair: あ (E3 81 82) before "\t" would read as
  // Shift_JIS E3 81 and 82 5C, hiding the escape.
  const Case utf8Cases[] = {
      {"\xE3\x81\x82\\t", "\xE3\x81\x82\t"},
      {"\xE8\xA1\xA8\\n\\x", "\xE8\xA1\xA8\n\\x"},
      {"\\S\xC3\xA9\\", " \xC3\xA9\\"},
  };
  for (const Case& c : utf8Cases) EXPECT_EQ(Hex(DecodeUtf8Escapes(c.in)), Hex(c.out)) << Hex(c.in);
}

// A replace text typed in UTF-8 is written as typed into UTF-8 text; text of another
// encoding, and pairs of a Shift_JIS list, get the tables' form. 〜 (U+301C, E3 80 9C) and
// ～ (U+FF5E, EF BD 9E) share the code 81 60.
TEST(TypedReplaceText, Utf8TextGetsTheCharactersAsTyped) {
  const std::string wave = "\xE3\x80\x9C";
  const std::string tilde = "\xEF\xBD\x9E";
  const std::string sjisWave = Bytes({0x81, 0x60});
  RunRequest request;
  request.AddTypedPair("x", sjisWave + "\\t", wave + "\\t");
  // As tarnel-cli -F gives it: both forms byte for byte.
  RunInput literal;
  literal.search = "w";
  literal.replace = wave + "\\t";
  literal.literal = true;
  literal.targets = {"t"};
  RunRequest literalRequest;
  ASSERT_FALSE(PrepareRun(literal, literalRequest).has_value());
  ASSERT_EQ(literalRequest.replaceUtf8Texts.size(), 1u);
  request.searchTexts.push_back(literalRequest.searchTexts[0]);
  request.replaceTexts.push_back(literalRequest.replaceTexts[0]);
  request.SetLastReplaceUtf8(literalRequest.replaceUtf8Texts[0]);
  request.AddTypedPair("[:sjis2utf:]", "", wave);  // an operator: no pair, no form
  std::vector<ListLine> lines(3);
  lines[0] = {1, 2, "y", sjisWave, wave};  // a UTF-8 list's line
  lines[1] = {2, 2, "z", sjisWave, ""};    // a Shift_JIS list's line
  lines[2] = {3, 2, "v", "", ""};          // deletes
  request.AddListLines(lines);
  ASSERT_EQ(request.searchTexts.size(), 5u);
  CReplaceCore core;
  core.Build(request.searchTexts, request.replaceTexts, true, request.replaceUtf8Texts);
  CReplaceCore::Cursor cursor;
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"x", wave + "\t"},  // escapes decoded in both forms
      {"w", wave + "\\t"},
      {"y", wave},
      {"z", tilde},
      {"v", ""},
      {"a-x" + wave, "a-" + wave + "\t" + wave},
      // テx in Shift_JIS: the Shift_JIS form.
      {Bytes({0x83, 0x65}) + "x", Bytes({0x83, 0x65}) + sjisWave + "\t"},
      {Bytes({0x83, 0x65}) + "y", Bytes({0x83, 0x65}) + sjisWave},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(core.ReplaceInText(cursor, c.text, out)) << Hex(c.text);
    EXPECT_EQ(Hex(out), Hex(c.expected)) << Hex(c.text);
  }
}

TEST(AddConversionOperator, RecognisesEverySpellingAndNothingElse) {
  const std::string fullK = Bytes({0x82, 0x8B});      // ｋ
  const std::string fullZUpper = Bytes({0x82, 0x79});  // Ｚ
  const std::string fullE = Bytes({0x82, 0x64});       // Ｅ
  const std::string fullS = Bytes({0x82, 0x93});       // ｓ
  struct Case {
    std::string text;
    int code;  // 0: no operator
  };
  const Case cases[] = {
      {"[:euc2sjis:]", CONV_EUC2SJIS},
      {"[:EUC2SJIS:]", CONV_EUC2SJIS},
      {"[:Es:]", CONV_EUC2SJIS},
      {"[:" + fullE + fullS + ":]", CONV_EUC2SJIS},
      {"[:sjis2utf:]", CONV_SJIS2UTF},
      {"[:su:]", CONV_SJIS2UTF},
      {"[:ul:]", CONV_UPR2LOW},
      {"[:low2upr:]", CONV_LOW2UPR},
      {"[:zh:]", CONV_ZEN2HAN},
      {"[:hz:]", CONV_HAN2ZEN},
      {"[:kh:]", CONV_KANA2HAN},
      {"[:kz:]", CONV_KANA2ZEN},
      {"[:KZ:]", CONV_KANA2ZEN},
      {"[:Kz:]", CONV_KANA2ZEN},
      {"[:" + fullK + fullZUpper + ":]", CONV_KANA2ZEN},
      {"[:" + fullK + "z:]", 0},
      {" [:kz:]", 0},
      {"[:kz:] ", 0},
      {"kz", 0},
      {"[:alpha:]", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    RunRequest request;
    EXPECT_EQ(request.AddConversionOperator(c.text), c.code != 0 ? 1 : 0) << c.text;
    if (c.code != 0) {
      EXPECT_EQ(request.conversionCodes, std::vector<int>{c.code}) << c.text;
    } else {
      EXPECT_TRUE(request.conversionCodes.empty()) << c.text;
    }
  }
}

TEST(Buckets, EachSearchTextIsFiledWhereItCanMatch) {
  struct Case {
    std::string search;
    bool regex;
    int bucket;  // -1: the general bucket
  };
  const Case cases[] = {
      {"abc", true, 'a'},
      {"a[0-9]", true, -1},
      {"[x]", false, -1},
      {Bytes({0x82, 0xA0, 'x'}), true, 0xA082},
      {"?x", true, -1},
      {"*x", true, -1},
      {"\\?", true, -1},
      {"?x", false, '?'},
      {"\\?", false, '\\'},
  };
  auto core = std::make_unique<CReplaceCore>();
  for (const Case& c : cases) {
    // Built over what the case before left: nothing of it may stay.
    core->Build({c.search}, {"r"}, c.regex);
    if (c.bucket < 0) {
      EXPECT_EQ(core->GeneralBucket().size(), 1u) << c.search;
    } else {
      EXPECT_TRUE(core->GeneralBucket().empty()) << c.search;
      EXPECT_EQ(core->BucketOf(static_cast<unsigned>(c.bucket)).size(), 1u) << c.search;
      EXPECT_TRUE(core->IsBucketUsed(static_cast<unsigned>(c.bucket))) << c.search;
    }
    for (const Case& other : cases) {
      if (other.bucket >= 0 && other.bucket != c.bucket) {
        EXPECT_FALSE(core->IsBucketUsed(static_cast<unsigned>(other.bucket))) << c.search << " " << other.search;
      }
    }
  }
  core->Clear();
  EXPECT_TRUE(core->GeneralBucket().empty());
  for (const Case& c : cases) {
    if (c.bucket < 0) continue;
    EXPECT_FALSE(core->IsBucketUsed(static_cast<unsigned>(c.bucket))) << c.search;
    EXPECT_TRUE(core->BucketOf(static_cast<unsigned>(c.bucket)).empty()) << c.search;
  }
}

TEST(ReplaceInText, ReadsANameInItsOneEncoding) {
  auto core = std::make_unique<CReplaceCore>();
  core->Build({"abc", "x?y", "e", Bytes({0xE0, 0x41})},             // ... 譌 (E0 41)
              {Bytes({0x93, 0xFA, 0x96, 0x7B}), "Q", "E", "X"}, true);  // 日本
  CReplaceCore::Cursor cursor;
  struct Case {
    const char* what;
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII is UTF-8", "abc.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
      {"UTF-8 after the match", "abc\xE3\x81\x82", "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\x82"},
      {"? covers a UTF-8 character", "x\xE6\x97\xA5y.txt", "Q.txt"},
      {"no byte of a UTF-8 character is read alone", "Gr\xC3\xB6\xC3\x9F" "e.txt", "Gr\xC3\xB6\xC3\x9F" "E.txt"},
      // 日本 in UTF-8 holds E6 97 A5 E6: no Shift_JIS reading inside it.
      {"UTF-8 is never read as Shift_JIS", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      // テabc in Shift_JIS: the Shift_JIS form.
      {"Shift_JIS name", "\x83\x65" "abc", "\x83\x65\x93\xFA\x96\x7B"},
      {"Shift_JIS kanji E0 41", "\x83\x65\xE0\x41", "\x83\x65X"},
  };
  for (const Case& c : cases) {
    std::string out = "old";
    EXPECT_TRUE(core->ReplaceInText(cursor, c.name, out)) << c.what;
    EXPECT_EQ(Hex(out), Hex(c.expected)) << c.what;
  }
  const std::atomic<bool> keepGoing{false};
  std::string out;
  EXPECT_FALSE(core->ReplaceInText(cursor, "abc", out, &keepGoing));
}

// A worker given its run by hand, stepped without a thread.
class PreparedWorker : public CTarnelThread {
 public:
  using CTarnelThread::Prepare;
};

// The worker's names go through its core, and only while the run goes on.
TEST(ReplaceInText, WorkerStopsWithTheRun) {
  FakeHost host;
  RunRequest request;
  request.options.bRegex = true;
  request.searchTexts = {"x?y"};
  request.replaceTexts = {"Q"};
  auto worker = std::make_unique<PreparedWorker>();
  worker->Prepare(std::move(request), nullptr, &host);
  ASSERT_TRUE(worker->InitInstance());
  std::string out;
  EXPECT_TRUE(worker->ReplaceInText("axzy", out));
  EXPECT_EQ(out, "aQ");
  worker->Stop();
  EXPECT_FALSE(worker->ReplaceInText("axzy", out));
  worker->ExitInstance();
}

}  // namespace
}  // namespace tarnel::test
