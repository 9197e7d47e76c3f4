#include "cli/cli_text.h"

#include <libintl.h>

#include <clocale>
#include <cstdarg>
#include <vector>

#include "platform/file_system.h"

namespace tarnel {

void InitCliMessages() {
  // Only the language of messages and the character set (for the system's own texts, such
  // as strerror): numbers and sorting stay as the engine expects them.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  const std::string programFolder = GetProgramFolder();
  if (!programFolder.empty()) {
    const std::string localeFolder = programFolder + "/../share/locale";
    bindtextdomain(CLI_PROGRAM_NAME, localeFolder.c_str());
  }
  // Paths and texts are written as bytes; the messages themselves are UTF-8.
  bind_textdomain_codeset(CLI_PROGRAM_NAME, "UTF-8");
}

const char* Tr(const char* english) { return dgettext(CLI_PROGRAM_NAME, english); }

const char* TrN(const char* singular, const char* plural, unsigned long count) {
  return dngettext(CLI_PROGRAM_NAME, singular, plural, count);
}

std::string Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

namespace {

// The length of the control character at name[at], or 0: a C0 control or DEL is one byte,
// a C1 control (U+0080 to U+009F) two in UTF-8, and terminals act on both.
std::size_t ControlAt(std::string_view name, std::size_t at) {
  const auto c = static_cast<unsigned char>(name[at]);
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && at + 1 < name.size()) {
    const auto next = static_cast<unsigned char>(name[at + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

bool NeedsQuotes(std::string_view name) {
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (name[at] == '"' || name[at] == '\\' || ControlAt(name, at) != 0) return true;
  }
  return false;
}

// Appends the character at name[at] as it is written between the quotes; returns its length.
std::size_t AppendQuoted(std::string& quoted, std::string_view name, std::size_t at) {
  const char c = name[at];
  if (c == '"' || c == '\\') {
    quoted += '\\';
    quoted += c;
    return 1;
  }
  if (c == '\n' || c == '\t') {
    quoted += c == '\n' ? "\\n" : "\\t";
    return 1;
  }
  const std::size_t control = ControlAt(name, at);
  if (control == 0) {
    quoted += c;
    return 1;
  }
  for (std::size_t i = 0; i < control; ++i) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(name[at + i]));
    quoted += octal;
  }
  return control;
}

}  // namespace

std::string QuotedName(std::string_view name) {
  if (!NeedsQuotes(name)) return std::string(name);
  std::string quoted = "\"";
  for (std::size_t at = 0; at < name.size();) at += AppendQuoted(quoted, name, at);
  return quoted + "\"";
}

void ErrorLine(std::FILE* stream, const std::string& text) {
  std::fprintf(stream, "%s: %s\n", CLI_PROGRAM_NAME, text.c_str());
}

}  // namespace tarnel
