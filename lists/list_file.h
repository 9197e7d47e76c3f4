// The search/replace list file: one pair per line, written as "(search) (replace)" CR LF
// with "(" and ")" in the texts escaped by "\", in the texts' own Shift_JIS bytes. An empty
// list is a file of 0 bytes.
//
// Reading is lenient, as the file may be written by hand: a field is the text between a
// "(" and its matching ")" (nesting counted, "\(" and "\)" taken as plain parentheses);
// whatever stands outside the fields is ignored, and a field that is not closed takes the
// rest of the line. No function throws; failures come back as false with errno in *error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

struct ReplacePair {
  std::string search;
  std::string replace;

  bool operator==(const ReplacePair&) const = default;
};

// ---- Writing ----
// The text with every "(" and ")" preceded by "\"; nothing else is escaped. A text that
// ends with "\" therefore does not read back as itself (its last ")" reads as escaped), and
// a line feed or NUL byte in a text cannot be held by a line at all.
std::string EscapeListText(std::string_view text);
// One line, CR LF included.
std::string FormatListLine(std::string_view search, std::string_view replace);
// The bytes of a whole list file (empty for no pairs).
std::string FormatListFile(const std::vector<ReplacePair>& pairs);
// Saves a whole list with the platform's file rewriter (a temporary file in the same folder,
// renamed over the old one), so a failed save leaves the old list as it was; a missing file
// is created. A list file that is a symbolic link stays one: its target is rewritten.
bool WriteListFile(const std::string& path, const std::vector<ReplacePair>& pairs,
                   int* error = nullptr);

// ---- Reading ----
// Reads the next field of a zero-terminated line: skips to the next "(" and returns the
// field's text. The cursor ends just behind the field's closing ")", or at the terminator
// when the field is not closed or the line holds no further "(" (the result is then
// empty). A two-byte character is one character, so its second byte is never taken for
// "\" or a parenthesis.
std::string ReadListField(const char*& cursor);

// How a file's lines end as its reader sees them. Binary: each line loses only its line
// feed, so a CR before it stays at the line's end (after the fields, where it is never
// looked at). Text: CR LF also counts as a line end.
enum class ListLineEnds { Binary, Text };

// One non-empty line of a list file. A line whose first field is a conversion operator is
// no pair: callers test search first, as read, before taking the line as a pair.
struct ListLine {
  std::size_t number = 0;  // 1 for the file's first line
  int fields = 0;          // fields found on the line: 0, 1 or 2 (more are ignored)
  std::string search;      // the first field ("" when there is none)
  std::string replace;     // the second field ("" when there is none)

  // Only a line with both fields is a pair. A lone field is not taken as a search text
  // with an empty replace text: such a pair would delete every match of it, and a line
  // that lost its second field by mistake must not do that.
  bool HasPair() const { return fields == 2; }
};

// Every non-empty line of the bytes in file order (lines of length 0 are skipped). A NUL
// byte ends what the fields are read from on its line.
std::vector<ListLine> SplitListLines(std::string_view bytes, ListLineEnds ends);
// The pairs of the lines that hold one, in order.
std::vector<ReplacePair> ListPairs(const std::vector<ListLine>& lines);
// Reads the whole file and splits it.
bool ReadListFile(const std::string& path, ListLineEnds ends, std::vector<ListLine>& lines,
                  int* error = nullptr);

// ---- Names ----
// A list name is used as a file name in the list folder, so it must not reach outside it:
// an empty name, ".", "..", and a name holding "/", "\" or a NUL byte are refused.
bool IsValidListName(std::string_view name);
// The list folder, "/", the name and ".txt"; empty for a name that IsValidListName refuses,
// so no file operation can reach a file outside the folder through it.
std::string GetListFilePath(std::string_view listFolder, std::string_view name);

}  // namespace tarnel
