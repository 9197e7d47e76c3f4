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
#include <functional>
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
  std::string search;      // the first field ("" when there is none), Shift_JIS
  std::string replace;     // the second field ("" when there is none), Shift_JIS
  // In a list read as UTF-8: the second field as it stood in the file (UTF-8). Empty for a
  // Shift_JIS list.
  std::string replaceUtf8{};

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
// The largest list file read: a list is held whole in memory, several times over once its
// pairs are compiled, so a larger file (or one that never ends) is refused, not read.
inline constexpr std::size_t MAX_LIST_FILE_BYTES = 64u << 20;

// Why a list file could not be taken.
enum class ListProblem {
  None,
  CannotRead,        // could not be opened or read (error holds errno)
  NotRegularFile,    // a folder, pipe, device or socket: never read
  TooLarge,          // more than MAX_LIST_FILE_BYTES
  NoMemory,          // the lines did not fit in memory
  NotRepresentable,  // a UTF-8 list holds a character without a Shift_JIS X 0213 code
};

struct ListFileRead {
  ListProblem problem = ListProblem::None;
  int error = 0;            // errno, for CannotRead; EISDIR or EINVAL for NotRegularFile
  bool bUtf8 = false;       // the file was read as UTF-8
  std::size_t line = 0;     // NotRepresentable: the number of the first such line
  std::string character;    // NotRepresentable: that character as UTF-8 ("\xNN" for a byte
                            // that is not UTF-8)
};

// Whether a list file's bytes are read as UTF-8: well-formed UTF-8 with a byte above 7F,
// or anything that begins with a UTF-8 byte-order mark. Other files are Shift_JIS.
bool IsUtf8ListFile(std::string_view bytes);
// The lines of a UTF-8 list (the byte-order mark already removed), their fields converted
// to Shift_JIS with the program's tables. A line whose fields hold a character without a
// Shift_JIS X 0213 code (or bytes that are not UTF-8) keeps its number but no fields; the
// first such line is told in result.
std::vector<ListLine> SplitUtf8ListLines(std::string_view bytes, ListLineEnds ends, ListFileRead& result);
// Reads a list file for a run: a regular file of at most MAX_LIST_FILE_BYTES (a pipe or
// device is refused without being read), Shift_JIS or UTF-8. A refusal leaves lines empty,
// except for NotRepresentable, where they are filled as SplitUtf8ListLines fills them.
ListFileRead ReadListFileChecked(const std::string& path, ListLineEnds ends, std::vector<ListLine>& lines);
// ReadListFileChecked without keeping the lines: each is handed to lineRead as it is read
// (which may take its texts), so that a long list is not held twice over. expected (may be
// empty) is told first how many lines there are at most, the file's size in bytes, and
// whether it is read as UTF-8. Lines handed over before a refusal found later (NoMemory, NotRepresentable) are
// the caller's to drop. lineRead may throw std::bad_alloc: the read then ends as NoMemory.
using ListLinesExpected = std::function<void(std::size_t lines, std::size_t bytes, bool utf8)>;
using ListLineRead = std::function<void(ListLine& line)>;
ListFileRead ReadListFileLines(const std::string& path, ListLineEnds ends, const ListLinesExpected& expected,
                               const ListLineRead& lineRead);
// ReadListFileChecked for a reader that shows what it can (the editor): a UTF-8 line that
// cannot be held comes without fields; every other refusal is false with errno in *error
// (EISDIR a folder, EINVAL another file that is not regular, EFBIG too large, ENOMEM).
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
