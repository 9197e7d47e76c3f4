/*
 * Turns the process arguments into flags, numbers and two zero-separated lists. The constructor
 * passes the arguments after the program path to ParseArgument, which strips quotes, records the
 * text and sends those starting with "-" to ParseOptionArgument. That one loops over ParseOption
 * and ParseNumber, which move one shared cursor, so a single argument can hold several options in
 * a row. GetArgument later walks the list of plain arguments.
 */
#include "app/cmd_line.h"

#include <unistd.h>

#include <charconv>
#include <cstring>

#include "text/sjis.h"

namespace tarnel {
namespace {

struct Keyword {
  const char* text;  // the whole keyword, first letter included
  std::uint32_t flag;
};

struct LetterElement {
  char letter;
  std::uint32_t flag;            // the letter on its own
  std::vector<Keyword> keywords;  // tried in this order before the single letter
};

// Letters whose element is followed by a number.
bool ReadsNumber(std::uint32_t flag) { return flag == CL_ANGLE || flag == CL_SCALE; }

// ParseOption takes the first keyword that fits, so a longer one has to stand before its own
// beginning. With "del" ahead of "delete", "-delete" would leave "ete", whose "t" sets CL_TOP. A
// zero flag, as for a lone "o", sets nothing.
const std::vector<LetterElement>& Elements() {
  static const std::vector<LetterElement> elements = {
      {'a', CL_ANGLE, {{"angle", CL_ANGLE}}},
      {'b', CL_BOTTOM, {{"bottom", CL_BOTTOM}}},
      {'c',
       CL_CENTER,
       {{"center", CL_CENTER},
        {"convert", CL_CONVERT},
        {"copy", CL_COPY},
        {"control", CL_CONTROL},
        {"color", CL_COLOR},
        {"ctrl", CL_CONTROL}}},
      {'d', CL_D, {{"delete", CL_DELETE}, {"del", CL_DELETE}}},
      {'f', CL_F, {{"find", CL_FIND}}},
      {'h', CL_H, {}},
      {'k', CL_K, {}},
      {'l', CL_LEFT, {{"left", CL_LEFT}}},
      {'m', CL_M, {{"move", CL_MOVE}}},
      {'o', 0, {{"option", CL_OPTION}}},
      {'p', CL_P, {}},
      {'q', CL_QUIT, {{"quit", CL_QUIT}}},
      {'r', CL_RIGHT, {{"reverse", CL_REVERSE}, {"rev", CL_REVERSE}, {"right", CL_RIGHT}, {"rename", CL_RENAME}}},
      {'s', CL_SCALE, {{"scale", CL_SCALE}, {"shift", CL_SHIFT}}},
      {'t', CL_TOP, {{"top", CL_TOP}}},
      {'v', CL_REVERSE, {{"vsplit", CL_COLOR}}},
  };
  return elements;
}

char FoldKeywordChar(char c) {
  if (c == '\\') return '/';
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// The keyword's first letter has already matched exactly; the rest ignores case.
bool StartsWithKeyword(const char* p, const char* keyword) {
  for (std::size_t i = 1; keyword[i] != '\0'; ++i) {
    if (p[i] == '\0' || FoldKeywordChar(p[i]) != FoldKeywordChar(keyword[i])) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::uint32_t ReadDigits(const char*& p) {
  // Overflow wraps modulo 2^32, which leaves the low 16 bits that ParseOption keeps correct.
  std::uint32_t value = 0;
  while (IsDigit(*p)) {
    value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    ++p;
  }
  return value;
}

// Bytes of the character at p: a whole UTF-8 sequence where one stands, otherwise a
// Shift_JIS character.
std::size_t CharacterLength(const char* p) {
  const auto lead = static_cast<unsigned char>(*p);
  int length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  bool utf8 = length > 0;
  // A terminating zero is no continuation byte, so a cut-off sequence ends the loop before
  // anything behind the text is read.
  for (int i = 1; utf8 && i < length; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    utf8 = b >= 0x80 && b <= 0xBF;
  }
  if (utf8) return static_cast<std::size_t>(length);
  return static_cast<std::size_t>(SjisCodeLength(SjisCodeAt(p)));
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

}  // namespace

std::uint32_t ParseOption(const char*& cursor) {
  if (*cursor == '-') ++cursor;
  const char c = *cursor;
  if (c == '\0') return 0;
  if (IsDigit(c)) {
    // Only the low 16 bits are kept beside the flag: 70000 comes back as 4464.
    return CL_NUMBER | (ReadDigits(cursor) & 0xFFFF);
  }
  if (c == '-') {
    ++cursor;
    // The first "-" was stepped over above, so "--5" gets here and gives 0xFFFB in the low 16
    // bits, which ParseOptionArgument turns back into -5.
    const std::uint32_t negated = 0u - ReadDigits(cursor);
    return CL_NUMBER | (negated & 0xFFFF);
  }
  for (const auto& element : Elements()) {
    if (element.letter != c) continue;
    for (const auto& keyword : element.keywords) {
      if (StartsWithKeyword(cursor, keyword.text)) {
        cursor += std::strlen(keyword.text);
        return keyword.flag;
      }
    }
    // No keyword fits, so one letter is used up and the next call goes on behind it: "-df" gives
    // CL_D, then CL_F.
    ++cursor;
    return element.flag;
  }
  cursor += CharacterLength(cursor);
  return 0;
}

bool ParseNumber(const char*& cursor, double& value) {
  static constexpr char kNumberChars[] = "+-.0123456789Ee";
  const char* start = cursor;
  while (*cursor != '\0' && std::strchr(kNumberChars, *cursor) != nullptr) ++cursor;
  // Stays 0 when the conversion fails or is out of range. from_chars may stop early although the
  // cursor has passed the whole run: "1.5.2" gives 1.5 and the rest is dropped.
  value = 0;
  const char* first = start;
  if (first < cursor && *first == '+') ++first;  // from_chars takes no plus sign
  double parsed = 0;
  const auto result = std::from_chars(first, cursor, parsed, std::chars_format::general);
  if (result.ec == std::errc()) value = parsed;
  return cursor != start;
}

// The same bits as the "shift" and "control" keywords, so a held key and an option look alike in
// m_dwFlags.
std::uint32_t KeyFlags(bool shiftHeld, bool controlHeld) {
  return (shiftHeld ? CL_SHIFT : 0u) | (controlHeld ? CL_CONTROL : 0u);
}

std::string ResolveProgramPath(const std::string& fallback) {
  std::string path(4096, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return fallback;
    // readlink cuts a long path without an error, so a completely filled buffer may hold only a
    // part; it is doubled and read again.
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

CCmdLineApp::CCmdLineApp(const std::vector<std::string>& args, std::uint32_t keyFlags) {
  m_dwFlags = keyFlags;
  // The program path is never read as an option or a quoted text, whatever it looks like
  // (a login shell starts it with "-").
  if (!args.empty()) {
    m_strArgs += args.front();
    m_strParams += args.front();
    m_strParams += '\0';
    m_strArgs += '\0';
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    ParseArgument(args[i]);
    m_strArgs += '\0';
  }
  // With the arguments "tool", "-d" and "x", m_strParams becomes "tool", zero, "x", zero, zero.
  m_strArgs += '\0';
  m_strParams += '\0';

  m_strExePath = ResolveProgramPath(args.empty() ? std::string() : args.front());
  m_strExeFolder = FolderOf(m_strExePath);
}

CCmdLineApp::~CCmdLineApp() = default;

bool CCmdLineApp::InitInstance() { return true; }

int CCmdLineApp::ExitInstance() { return 0; }

void CCmdLineApp::ParseArgument(const std::string& arg) {
  const char first = arg.empty() ? '\0' : arg.front();
  if (first == '"' || first == '\'') {
    const auto close = arg.find(first, 1);
    // The length close - 1 drops the second quote and whatever follows it. A quoted text is not
    // read as options even when it starts with "-".
    const std::string inner = arg.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    m_strArgs += inner;
    m_strParams += inner;
    m_strParams += '\0';
  } else if (first == '-') {
    m_strArgs += arg;
    ParseOptionArgument(arg);
  } else {
    m_strArgs += arg;
    m_strParams += arg;
    m_strParams += '\0';
  }
}

void CCmdLineApp::ParseOptionArgument(const std::string& arg) {
  const char* cursor = arg.c_str();
  while (*cursor != '\0') {
    const std::uint32_t element = ParseOption(cursor);
    if ((element & 0xFFFF0000u) == CL_NUMBER) {  // no other flag has these high bits
      m_dwFlags |= CL_NUMBER;
      m_nNumber = static_cast<std::int16_t>(element & 0xFFFF);
      m_bHasNumber = true;
    } else if (ReadsNumber(element)) {
      // Without number characters the value is 0 and m_bHasNumber is left alone, though the flag
      // is still set. In "-a-45.5r" ParseNumber takes "-45.5" and the next round reads "r".
      double value = 0;
      if (ParseNumber(cursor, value)) m_bHasNumber = true;
      (element == CL_ANGLE ? m_dAngle : m_dScale) = value;
      m_dwFlags |= element;
    } else {
      m_dwFlags |= element;
    }
  }
}

// The view points into m_strParams and is invalid once that string changes. An empty string counts
// as the end of the list.
std::string_view CCmdLineApp::GetArgument(int n) const {
  std::size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    const std::size_t end = m_strParams.find('\0', pos);
    if (end == std::string::npos || end == pos) return std::string_view();
    pos = end + 1;
  }
  if (pos >= m_strParams.size()) return std::string_view();
  const std::size_t end = m_strParams.find('\0', pos);
  return std::string_view(m_strParams).substr(pos, end - pos);
}

}  // namespace tarnel
