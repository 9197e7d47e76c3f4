// The single steps of matching a whole pattern, shared by CSearchPattern::MatchAt and the
// tests that compare it with a plain walk: one element tried at a position, and the width
// an any-string moves on by.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pattern/search_pattern.h"

namespace tarnel::pattern_detail {

// One element at p: in the state's encoding, or while there is none in each encoding in
// turn, where the first reading that fixes an encoding wins. An element result word.
std::uint32_t TryElement(const CPatternElement& e, const char* p, const char* end, EncodingState state);

// How far an any-string moves on when its successor does not match at p: one character of
// the state's encoding; while there is none, the widest of the three readings. Never past
// end, always at least 1.
std::ptrdiff_t SkipWidth(const char* p, const char* end, EncodingState state);

// The state after an element's result word: its encoding bit, or the state as it was.
EncodingState StateAfter(std::uint32_t result, EncodingState state);

}  // namespace tarnel::pattern_detail
