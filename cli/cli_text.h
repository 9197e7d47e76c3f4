// The messages of tarnel-cli: English texts looked up in the "tarnel-cli" gettext
// catalogue, so a Japanese locale shows them in Japanese. Every line written to standard
// error goes through ErrorLine, which gives it the program's prefix.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tarnel {

inline constexpr const char* CLI_PROGRAM_NAME = "tarnel-cli";

// Takes the locale from the environment and finds the catalogue: share/locale beside the
// program's bin folder (the build tree is laid out the same way).
void InitCliMessages();

// The translation of an English message (the message itself where there is none).
const char* Tr(const char* english);
// The singular or plural form for count, translated.
const char* TrN(const char* singular, const char* plural, unsigned long count);

// printf into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A path or name as tarnel-cli prints it: as it is, unless it holds a control character
// (C0, DEL, or a C1 control written in UTF-8), a double quote or a backslash; then in
// double quotes, those written as C escapes git reads back (\n, \t, \", \\, else three
// octal digits). A name from the disk can then neither break a line of output nor send the
// terminal an escape sequence.
std::string QuotedName(std::string_view name);

// Writes "tarnel-cli: " + text + "\n" to stream.
void ErrorLine(std::FILE* stream, const std::string& text);

}  // namespace tarnel
