// Finding a short run of bytes (a character's code in one encoding: one to four bytes) in
// a buffer, faster than memmem for the needles matching looks for.
#pragma once

#include <cstddef>

namespace tarnel {

// The first place in [from, end) where the size bytes of needle occur wholly before end;
// null where they do not (or size is 0). Reads nothing at or past end.
const char* FindBytes(const char* from, const char* end, const char* needle, std::size_t size);

}  // namespace tarnel
