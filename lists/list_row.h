// The text of one row of the list editor: the row number, the search text and the replace
// text in one byte string, kept apart by DEL bytes (0x7F), so that the rows can be shown in
// a fixed-pitch font with their columns lined up:
//
//   "% 3d" number, DEL, blank, DEL, search text, DEL, blanks filling the search column to
//   39 bytes, blank, DEL, replace text.
//
// The texts are Shift_JIS bytes. A text that holds DEL cannot be kept apart in a row; a
// text that holds a line break, or ends with "\" (which the list file would read back as an
// escaped ")"), cannot be kept in a list file: RowTextFault tells such texts apart.
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

inline constexpr char kRowSeparator = '\x7f';
// The width in bytes to which the search column is filled.
inline constexpr std::size_t kSearchColumnWidth = 39;

struct ListRow {
  int number = 0;
  std::string search;
  std::string replace;

  bool operator==(const ListRow&) const = default;
};

// Search column, separators and replace column: everything of a row after the number's
// separators.
std::string FormatPair(std::string_view search, std::string_view replace);
// The number field, DEL, blank, DEL, then text.
std::string PrefixNumber(int number, std::string_view text);
// PrefixNumber(number, FormatPair(search, replace)).
std::string FormatRow(int number, std::string_view search, std::string_view replace);
// Splits a row text into its parts. Characters are read as Shift_JIS, so the bytes of a
// two-byte character are never taken for a blank or DEL. The number is the leading digits of
// the number field (0 when there are none).
ListRow ParseRow(const std::string& row);
// The row with its number field (the bytes before the first DEL) replaced by number.
std::string RenumberRowText(const std::string& row, int number);

enum class RowTextFault {
  None,
  HoldsSeparator,      // holds DEL: the row would break apart
  HoldsLineBreak,      // holds CR or LF: the list file's line would break apart
  EndsWithBackslash,   // the list file would read its closing ")" as escaped
};
// Whether a Shift_JIS text can be held in a row and survive a save and reload of the list.
// A two-byte character whose second byte is 0x5C is not a backslash.
RowTextFault CheckRowText(std::string_view text);

}  // namespace tarnel
