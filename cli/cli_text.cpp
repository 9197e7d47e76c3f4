#include "cli/cli_text.h"

#include <libintl.h>

#include <clocale>
#include <cstdarg>
#include <vector>

#include "platform/file_system.h"

namespace tarnel {

void InitCliMessages() {
  std::setlocale(LC_ALL, "");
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

void ErrorLine(std::FILE* stream, const std::string& text) {
  std::fprintf(stream, "%s: %s\n", CLI_PROGRAM_NAME, text.c_str());
}

}  // namespace tarnel
