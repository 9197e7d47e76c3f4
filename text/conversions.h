// Shift_JIS <-> EUC-JP arithmetic, full-width <-> half-width ASCII and katakana, and the
// full-width letter case mappings. Every conversion takes one code or unit and returns one;
// a value a mapping does not cover comes back unchanged. Pure, reentrant, no allocation.
#pragma once

#include <cstddef>

#include "text/sjis.h"

namespace tarnel {

CharCode NormalizeSjisCode(unsigned code);
CharCode NormalizeEucCode(unsigned code);
// CR LF (0x0A0D) becomes LF; half-width katakana become 8E xx; lead bytes F0-FC become
// s1 - 0x80 followed by the unchanged trail byte.
CharCode SjisToEuc(unsigned code);
// LF becomes CR LF (0x0A0D); 8E xx becomes the half-width katakana xx.
CharCode EucToSjis(unsigned code);
// Number of EUC-JP bytes of a zero-terminated Shift_JIS text (CR LF read as one code);
// writes them and a terminator when dst is not null.
std::size_t SjisToEucString(char* dst, const char* src);

CharUnit ZenToHanAscii(CharUnit code);
CharUnit HanToZenAscii(CharUnit code);
CharUnit KanaToHan(CharUnit unit);
CharUnit KanaToZen(CharUnit unit);
// The mapping of the unit NextSjisUnit reads at p; p moves past the unit.
CharUnit ReadKanaToHan(const char*& p);
CharUnit ReadKanaToZen(const char*& p);
CharUnit ToLowerFullWidth(CharUnit code);
CharUnit ToUpperFullWidth(CharUnit code);

}  // namespace tarnel
