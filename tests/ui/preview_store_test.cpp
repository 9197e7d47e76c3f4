/*
 * Checks how the old and new bytes of a file become decoded preview lines, and how the store keeps
 * them by path. MakePreviewFile is tested directly for encodings and binary content. The line
 * limit is tested through CPreviewStore, by Add and then Find.
 */
#include "ui/preview_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnel {
namespace {

// A line as the results view lays it out: kind, old and new numbers, text.
std::string Shown(const PreviewLine& line) {
  return std::string(1, line.kind) + " " + std::to_string(line.oldNumber) + " " + std::to_string(line.newNumber) +
         " " + line.text;
}

TEST(PreviewFile, DecodesTheChangedLinesFromTheFilesOwnEncoding) {
  const struct {
    const char* what;
    std::string before;
    std::string after;
    const char* encoding;
    std::vector<std::string> lines;
  } cases[] = {
      {"Shift_JIS with CR LF",
       "a\r\n\x8C\x9F\x8D\xF5\r\nb\r\n",
       "a\r\n\x92\x75\x8A\xB7\r\nb\r\n",
       "Shift_JIS",
       {"@ 0 0 @@ -1,3 +1,3 @@", "  1 1 a", "- 2 0 検索", "+ 0 2 置換", "  3 3 b"}},
      {"EUC-JP", "\xB8\xA1\xBA\xF7\n", "\xC3\xD6\xB4\xB9\n", "EUC-JP", {"@ 0 0 @@ -1 +1 @@", "- 1 0 検索", "+ 0 1 置換"}},
      {"mixed: each line read as it reads best (a Shift_JIS line, a UTF-8 line)",
       "\x8C\x9F\x8D\xF5\n置換\n",
       "\x92\x75\x8A\xB7\n置換\n",
       "mixed/unknown",
       {"@ 0 0 @@ -1,2 +1,2 @@", "- 1 0 検索", "+ 0 1 置換", "  2 2 置換"}},
      {"ASCII, a line added at the end without LF", "x\n", "x\ny", "ASCII", {"@ 0 0 @@ -1 +1,2 @@", "  1 1 x", "+ 0 2 y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PreviewFile file = MakePreviewFile(c.before, c.after);
    EXPECT_FALSE(file.binary);
    EXPECT_EQ(file.encoding, c.encoding);
    std::vector<std::string> lines;
    for (const PreviewLine& line : file.lines) lines.push_back(Shown(line));
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(PreviewFile, ABinaryFileHasNoLines) {
  // The explicit length 3 is needed because a literal without it would end at the NUL.
  const PreviewFile file = MakePreviewFile(std::string("a\0b", 3), std::string("c\0b", 3));
  EXPECT_TRUE(file.binary);
  EXPECT_TRUE(file.lines.empty());
}

TEST(PreviewFile, KeepsALimitedNumberOfLines) {
  std::string before;
  std::string after;
  // No line is common to both texts, so the full difference would be 20,000 lines.
  for (int i = 0; i < 10000; ++i) {
    before += "old " + std::to_string(i) + "\n";
    after += "new " + std::to_string(i) + "\n";
  }
  CPreviewStore store;
  store.Add("/big", before, after);
  PreviewFile file;
  ASSERT_TRUE(store.Find("/big", file));
  EXPECT_TRUE(file.truncated);
  EXPECT_LE(file.lines.size(), CPreviewStore::MAX_LINES_PER_FILE + 1);
  EXPECT_FALSE(store.Find("/other", file));
}

}  // namespace
}  // namespace tarnel
