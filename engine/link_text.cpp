/*
 * Converts shell-link strings between UTF-16 and Shift_JIS, and tests whether a Shift_JIS text
 * reads the same in code page 932. Both conversions empty the output, then go on past a character
 * they cannot map, so the caller gets a whole text along with a false result. The two functions
 * that read Shift_JIS step through it with CodeAt, so they split the bytes into characters alike.
 */
#include "engine/link_text.h"

#include <cstdint>

#include "text/code_tables.h"
#include "text/sjis.h"

namespace tarnel {
namespace {

// The character at text[pos] by the readers' rules, without needing a terminator.
CharCode CodeAt(std::string_view text, std::size_t pos) {
  // pos must lie inside text. A lead byte at the end, or before a byte that is no trail, comes
  // back as a one-byte code.
  const unsigned first = static_cast<unsigned char>(text[pos]);
  if (IsSjisLead(first) && pos + 1 < text.size() && IsSjisTrail(static_cast<unsigned char>(text[pos + 1])))
    return MakeCode(first, static_cast<unsigned char>(text[pos + 1]));
  return static_cast<CharCode>(first);
}

void AppendCode(std::string& out, CharCode code) {
  // The first byte sits in the low eight bits of a code: 0x9F88 is written as 88 9F.
  out.push_back(static_cast<char>(code & 0xFF));
  if (code > 0xFF) out.push_back(static_cast<char>(code >> 8));
}

void AppendCodePoint(std::u16string& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  cp -= 0x10000;
  // For 0x20BB7 the remainder 0x10BB7 splits into 0x42 and 0x3B7, giving D842 DFB7.
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

// Cells (1-94) of each JIS X 0208 row that hold a character, as [first, last] ranges.
struct CellRange {
  unsigned char first, last;
};
// Expects a cell from 1 to 94, since full rows accept it unchecked. Rows 9 to 15 and 85 to 94 hold
// nothing here.
bool IsJisX0208Cell(unsigned row, unsigned cell) {
  static constexpr CellRange kRow2[] = {{1, 14}, {26, 33}, {42, 48}, {60, 74}, {82, 89}, {94, 94}};
  static constexpr CellRange kRow3[] = {{16, 25}, {33, 58}, {65, 90}};
  static constexpr CellRange kRow6[] = {{1, 24}, {33, 56}};
  static constexpr CellRange kRow7[] = {{1, 33}, {49, 81}};
  const auto in = [cell](const auto& ranges) {
    for (const CellRange& r : ranges)
      if (cell >= r.first && cell <= r.last) return true;
    return false;
  };
  switch (row) {
    case 1: return true;
    case 2: return in(kRow2);
    case 3: return in(kRow3);
    case 4: return cell <= 83;
    case 5: return cell <= 86;
    case 6: return in(kRow6);
    case 7: return in(kRow7);
    case 8: return cell <= 32;
    case 47: return cell <= 51;
    case 84: return cell <= 6;
    default: return (row >= 16 && row <= 46) || (row >= 48 && row <= 83);
  }
}

bool IsCp932Code(CharCode code) {
  const unsigned lead = code & 0xFF;
  const unsigned trail = code >> 8;
  if (code < 0x80) return true;
  // A lead byte without its trail ends here and fails.
  if (code <= 0xFF) return lead >= 0xA1 && lead <= 0xDF;
  if (lead > 0xEF) return false;
  // Each lead byte covers two rows, and leads jump from 9F to E0. Trail 7F is unused, hence the
  // extra 1 from 80 on. Bytes 88 9F give pair 7, row 16, cell 1.
  const unsigned pair = lead < 0xA0 ? lead - 0x81 : lead - 0xC1;
  const bool evenRow = trail >= 0x9F;
  const unsigned row = pair * 2 + 1 + (evenRow ? 1 : 0);
  const unsigned cell = evenRow ? trail - 0x9E : trail - 0x3F - (trail >= 0x80 ? 1 : 0);
  return row <= 94 && IsJisX0208Cell(row, cell);
}

}  // namespace

bool LinkUtf16ToSjis(std::u16string_view text, std::string& out) {
  out.clear();
  bool exact = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    // An unpaired surrogate keeps its own value and goes to the lookup as it is.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    const CharCode code = UnicodeToSjis(cp);
    // A code that reads back as another character (a table's many-to-one entries) would
    // change the text on its way back into the link.
    if (!HasSjisCode(cp) || SjisToUnicode(code) != cp) {
      exact = false;
      AppendCode(out, SUBSTITUTE_SJIS);
      continue;
    }
    AppendCode(out, code);
  }
  return exact;
}

bool LinkSjisToUtf16(std::string_view text, std::u16string& out) {
  out.clear();
  bool exact = true;
  for (std::size_t pos = 0; pos < text.size();) {
    const CharCode code = CodeAt(text, pos);
    pos += SjisCodeLength(code);
    if (code < 0x80) {
      out.push_back(static_cast<char16_t>(code));
      continue;
    }
    const std::uint32_t cp = SjisToUnicode(code);
    // A middle dot already in the text yields the same code point as a failed lookup; only its
    // code tells them apart.
    if (cp == SUBSTITUTE_CODE_POINT && code != SUBSTITUTE_SJIS) exact = false;
    AppendCodePoint(out, cp);
  }
  return exact;
}

bool HasCp932Form(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const CharCode code = CodeAt(text, pos);
    // One such character decides for the whole text; an empty text passes.
    if (!IsCp932Code(code)) return false;
    pos += SjisCodeLength(code);
  }
  return true;
}

}  // namespace tarnel
