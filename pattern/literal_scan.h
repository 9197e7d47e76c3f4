// An any-string followed by a literal, scanned by searching for the literal's bytes
// instead of stepping through every character on the way to it.
#pragma once

#include "pattern/encoding_state.h"
#include "pattern/search_pattern.h"

namespace tarnel::pattern_detail {

enum class LiteralScan {
  Found,     // cur moved to the first step start where the literal matches
  NotFound,  // cur moved to end: the literal matches at no step start before it
  Unusable,  // nothing moved: the literal's bytes do not tell where it may match in state
};

// From cur, a step start of the any-string's scan in state (ENC_SJIS, ENC_EUC or ENC_UTF8),
// finds where the scan that steps by SkipWidth and stops where LiteralVerdict (or, where it
// cannot tell, TryElement of next) says yes would stop, with the same result.
LiteralScan ScanToLiteral(const LiteralCodes& literal, const CPatternElement& next, const char*& cur,
                          const char* end, EncodingState state);

}  // namespace tarnel::pattern_detail
