// Building pattern elements from the search text: escapes, brackets (sets, ranges, classes,
// the repeat marker) and the class names.
#include <array>
#include <cstring>
#include <string>

#include "pattern/search_pattern.h"
#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/sjis.h"

namespace tarnel {
namespace {

// Which class bits cover each code 0x00-0x7F.
constexpr std::array<std::uint16_t, 0x80> MakeClassTable() {
  std::array<std::uint16_t, 0x80> table{};
  for (unsigned c = 0; c < 0x80; ++c) {
    unsigned bits = 0;
    if (c >= 'a' && c <= 'f') bits |= CC_LOWER_AF;
    if (c >= 'g' && c <= 'z') bits |= CC_LOWER_GZ;
    if (c >= 'A' && c <= 'F') bits |= CC_UPPER_AF;
    if (c >= 'G' && c <= 'Z') bits |= CC_UPPER_GZ;
    if (c >= '0' && c <= '9') bits |= CC_DIGIT;
    if (c == '_') bits |= CC_UNDERSCORE;
    if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x5E) || c == 0x60 ||
        (c >= 0x7B && c <= 0x7E)) {
      bits |= CC_PUNCT;
    }
    if (c == 0x20) bits |= CC_BLANK;
    if (c >= 0x09 && c <= 0x0D) bits |= CC_WHITESPACE;
    if (c <= 0x08 || (c >= 0x0E && c <= 0x1F) || c == 0x7F) bits |= CC_CONTROL;
    table[c] = static_cast<std::uint16_t>(bits);
  }
  return table;
}
constexpr std::array<std::uint16_t, 0x80> kClassTable = MakeClassTable();

struct ClassName {
  const char* name;
  unsigned bits;
};

// Tried in this order: a name that is a prefix of a later one ("csym" of "csymf") comes
// after it. The one-character names are Shift_JIS double-byte characters.
constexpr ClassName kClassNames[] = {
    {"alpha", 0x00F},    {"alnum", 0x01F}, {"ascii", 0x3FF}, {"cntrl", 0x300}, {"csymf", 0x02F},
    {"csym", 0x03F},     {"digit", 0x010}, {"falpha", 0x005}, {"graph", 0x07F}, {"lower", 0x003},
    {"print", 0x0FF},    {"punct", 0x060}, {"space", 0x180}, {"upper", 0x00C}, {"xdigit", 0x015},
    {"zalpha", 0x00A},
    {"\x82\x79", 0x00A},  // full-width Z
    {"\x82\x77", 0x015},  // full-width X
    {"\x91\xE5", 0x00C},  // "large" (upper)
    {"\x8B\xF3", 0x180},  // "empty" (space)
    {"\x8B\xE6", 0x060},  // "division" (punct)
    {"\x8C\xBB", 0x0FF},  // "visible" (print)
    {"\x8F\xAC", 0x003},  // "small" (lower)
    {"\x8E\xC0", 0x07F},  // "solid" (graph)
    {"\x82\x65", 0x005},  // full-width F
    {"\x90\x94", 0x010},  // "number" (digit)
    {"\x81\x51", 0x020},  // full-width low line
    {"\x90\xA7", 0x300},  // "control" (cntrl)
    {"\x83\x41", 0x3FF},  // katakana A (ascii)
    {"\x89\x70", 0x00F},  // "English" (alpha)
};

// Length of name when it is a prefix of text. ASCII names compare without regard to the
// case of the text's letters; double-byte names compare exactly. text stands on a character
// boundary, so a double-byte character of the text can only meet a double-byte name.
std::size_t NamePrefixLength(const char* text, const char* name) {
  const bool ascii = static_cast<unsigned char>(name[0]) < 0x80;
  std::size_t i = 0;
  for (; name[i] != '\0'; ++i) {
    char t = text[i];
    if (ascii && t >= 'A' && t <= 'Z') t = static_cast<char>(t - 'A' + 'a');
    if (t != name[i]) return 0;
  }
  return i;
}

// Offset of the first character equal to ch (a single byte), stepping by whole characters
// so that a trail byte is never taken for it; npos when there is none.
std::size_t FindCharacter(const std::string& text, char ch) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ch) return i;
    i += SjisCodeLength(SjisCodeAt(text.c_str() + i));
  }
  return std::string::npos;
}

}  // namespace

CPatternElement::CPatternElement(CharCode code) { AddChar(code, PE_LITERAL); }

CPatternElement::CPatternElement(const char*& cursor) { Parse(cursor); }

bool CPatternElement::IsInClass(unsigned code, unsigned bits) const {
  return code < 0x80 && (kClassTable[code] & bits) != 0;
}

CharCode CPatternElement::ReadChar(const char* p, const char** next) const {
  const CharCode c = SjisCodeAt(p);
  if (next != nullptr) *next = p == nullptr ? p : p + (c == 0 ? 0 : SjisCodeLength(c));
  return c;
}

unsigned CPatternElement::ParseClassName(const char* text) const {
  unsigned bits = 0;
  if (text == nullptr) return 0;
  // The closing colon ends the list of names.
  while (*text != '\0' && *text != ':') {
    std::size_t length = 0;
    for (const ClassName& entry : kClassNames) {
      length = NamePrefixLength(text, entry.name);
      if (length != 0) {
        bits |= entry.bits;
        break;
      }
    }
    if (length == 0) length = SjisCodeLength(SjisCodeAt(text));  // not a name: skip it
    text += length;
  }
  return bits;
}

void CPatternElement::Parse(const char*& cursor) {
  m_bRepeat = false;
  m_nKind = PE_LITERAL;
  m_sjisCodes.clear();
  m_eucCodes.clear();
  m_utf8Codes.clear();
  if (cursor == nullptr) return;

  const CharCode c = ReadChar(cursor, &cursor);
  switch (c) {
    case '?':
      m_nKind = PE_ANYCHAR;
      return;
    case '*':
      m_nKind = PE_ANYSTRING;
      return;
    case '\\':
      // Whatever follows is literal; a backslash at the very end gives the code 0 and
      // leaves the cursor on the terminator.
      AddChar(ReadChar(cursor, &cursor), PE_LITERAL);
      return;
    case '[':
      ParseBracket(cursor);
      return;
    default:
      // Not a construct: the character stands for itself.
      AddChar(c, PE_LITERAL);
      return;
  }
}

void CPatternElement::ParseBracket(const char*& cursor) {
  // Whole characters up to the first "]": a trail byte 5D does not close the bracket.
  std::string text;
  for (;;) {
    const CharCode c = SjisCodeAt(cursor);
    if (c == 0) break;
    if (c == ']') {
      ++cursor;
      break;
    }
    const int length = SjisCodeLength(c);
    text.append(cursor, static_cast<std::size_t>(length));
    cursor += length;
  }

  const std::size_t star = FindCharacter(text, '*');
  if (star != std::string::npos) {
    m_bRepeat = true;
    text.erase(star, 1);
  }

  const std::size_t dash = FindCharacter(text, '-');
  if (dash != std::string::npos) {
    const CharCode low = dash == 0 ? 0 : SjisCodeAt(text.c_str());
    const CharCode high = SjisCodeAt(text.c_str() + dash + 1);
    // Bounds in lead-byte-first order, so [z-a] is [a-z].
    const bool swap = SwapCode(high) < SwapCode(low);
    AddChar(swap ? high : low, PE_RANGE);
    AddChar(swap ? low : high, PE_RANGE);
    return;
  }

  if (!text.empty() && text[0] == ':') {
    AddChar(ParseClassName(text.c_str() + 1), PE_CLASS);
    return;
  }

  m_nKind = PE_SET;  // an empty bracket stays an empty set, which matches nothing
  for (const char* p = text.c_str(); *p != '\0';) AddChar(ReadChar(p, &p), PE_SET);
}

void CPatternElement::AddChar(unsigned code, char kind) {
  m_nKind = kind;
  m_sjisCodes.push_back(static_cast<std::uint16_t>(code));
  if (kind == PE_CLASS) {
    // Class bits, not a character: the same number in every encoding.
    m_eucCodes.push_back(code);
    m_utf8Codes.push_back(code);
  } else {
    m_eucCodes.push_back(SjisToEucJp(static_cast<CharCode>(code)));
    m_utf8Codes.push_back(SjisToUtf8(code));
  }
}

void CPatternElement::Assign(const CPatternElement& other) {
  m_bRepeat = other.m_bRepeat;
  m_nKind = other.m_nKind;
  m_sjisCodes = other.m_sjisCodes;
  m_eucCodes = other.m_eucCodes;
  m_utf8Codes = other.m_utf8Codes;
}

}  // namespace tarnel
