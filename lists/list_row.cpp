/*
 * Builds, splits and renumbers the editor's row texts, and checks whether a text can be held in
 * one. Formatting nests: the pair text is made first, then the number field goes in front. Parsing
 * walks one pointer through the same columns in the same order, so a change to the layout must be
 * made on both sides.
 */
#include "lists/list_row.h"

#include <climits>
#include <cstdio>

#include "text/sjis.h"

namespace tarnel {
namespace {

constexpr CharCode kSeparator = static_cast<unsigned char>(kRowSeparator);

// Moves p to the next DEL or the terminator, appending what it passes to out (when given).
void TakeToSeparator(const char*& p, std::string* out) {
  for (CharCode c = SjisCodeAt(p); c != 0 && c != kSeparator; c = SjisCodeAt(p)) {
    const int length = SjisCodeLength(c);
    if (out != nullptr) out->append(p, static_cast<std::size_t>(length));
    p += length;
  }
}

void StepOverSeparator(const char*& p) {
  if (*p == kRowSeparator) ++p;
}

std::string NumberField(int number) {
  char field[16];
  // The blank flag keeps a place for the sign: 7 gives "  7", but 123 gives " 123", four bytes.
  std::snprintf(field, sizeof field, "% 3d", number);
  return field;
}

int LeadingNumber(const std::string& text) {
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // Checked after each digit, so value cannot overflow however many digits follow.
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

}  // namespace

std::string FormatPair(std::string_view search, std::string_view replace) {
  std::string text(search);
  text += kRowSeparator;
  // The fill stands behind the DEL, so it never becomes part of the search text: "abc" gets 36
  // blanks, a text of 39 bytes or more none.
  if (search.size() < kSearchColumnWidth) text.append(kSearchColumnWidth - search.size(), ' ');
  text += ' ';
  text += kRowSeparator;
  text += replace;
  return text;
}

std::string PrefixNumber(int number, std::string_view text) {
  std::string row = NumberField(number);
  row += kRowSeparator;
  row += ' ';
  row += kRowSeparator;
  row += text;
  return row;
}

std::string FormatRow(int number, std::string_view search, std::string_view replace) {
  return PrefixNumber(number, FormatPair(search, replace));
}

ListRow ParseRow(const std::string& row) {
  ListRow result;
  const char* p = row.c_str();
  while (*p == ' ') ++p;
  std::string number;
  TakeToSeparator(p, &number);
  StepOverSeparator(p);
  TakeToSeparator(p, nullptr);
  StepOverSeparator(p);
  TakeToSeparator(p, &result.search);
  StepOverSeparator(p);
  TakeToSeparator(p, nullptr);
  StepOverSeparator(p);
  // Everything behind the fourth DEL is taken, further DELs included.
  result.replace.assign(p, row.c_str() + row.size());
  result.number = LeadingNumber(number);
  return result;
}

std::string RenumberRowText(const std::string& row, int number) {
  const std::size_t separator = row.find(kRowSeparator);
  // A row without DEL keeps nothing but the new number.
  return NumberField(number) + (separator == std::string::npos ? std::string() : row.substr(separator));
}

RowTextFault CheckRowText(std::string_view text) {
  const std::string terminated(text);
  CharCode last = 0;
  for (const char* p = terminated.c_str(); p < terminated.c_str() + terminated.size();) {
    const CharCode c = SjisCodeAt(p);
    if (c == 0) break;  // no NUL reaches a text; nothing behind one would be kept
    if (c == kSeparator) return RowTextFault::HoldsSeparator;
    if (c == '\r' || c == '\n') return RowTextFault::HoldsLineBreak;
    // Holds whole characters, so a trail byte 0x5C at the end does not count as a backslash.
    last = c;
    p += SjisCodeLength(c);
  }
  return last == '\\' ? RowTextFault::EndsWithBackslash : RowTextFault::None;
}

}  // namespace tarnel
