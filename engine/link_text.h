// Text conversions for shell-link strings. Link strings are code page 932 bytes or UTF-16;
// the program's texts are Shift_JIS. ASCII passes through unchanged in both directions
// (the link's path separators are backslashes, whatever a table would make of 5C).
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// UTF-16 to Shift_JIS. False when a character has no Shift_JIS code, or its code reads
// back as a different character; out then holds the text with middle dots in their place.
bool LinkUtf16ToSjis(std::u16string_view text, std::string& out);
// Shift_JIS to UTF-16. False when a character has no code point (out holds U+30FB there).
bool LinkSjisToUtf16(std::string_view text, std::u16string& out);
// True when every character of the Shift_JIS text means the same character in code page
// 932: ASCII, half-width katakana and the JIS X 0208 repertoire. The extension rows, where
// the two encodings put different characters on the same codes, do not count.
bool HasCp932Form(std::string_view text);

}  // namespace tarnel
