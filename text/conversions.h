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
// The EUC-JP bytes of one Shift_JIS code as a unit of one to three bytes, first byte lowest:
// plane 1 and half-width katakana as SjisToEuc gives them, lead bytes F0-FC (JIS X 0213
// plane 2) as 8F row cell. No CR LF rule: CR and LF are themselves.
CharUnit SjisToEucJp(CharCode code);
// Whether a plane-2 row of JIS X 0213 (1-94) is the row of the byte after 8F less A0.
bool IsJisX0213Plane2Row(unsigned row);
// The Shift_JIS code of a JIS X 0213 plane-2 character given by row and cell (1-94).
CharCode Plane2ToSjis(unsigned row, unsigned cell);
// Number of EUC-JP bytes of a zero-terminated Shift_JIS text (CR LF read as one code,
// plane 2 as three bytes); writes them and a terminator when dst is not null.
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
