#include "text/byte_search.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnel {

const char* FindBytes(const char* from, const char* end, const char* needle, std::size_t size) {
  if (size == 0 || from == nullptr || end - from < static_cast<std::ptrdiff_t>(size)) return nullptr;
  if (size == 1) return static_cast<const char*>(std::memchr(from, needle[0], static_cast<std::size_t>(end - from)));
  const char* p = from;
#if defined(__SSE2__)
  // glibc's memmem goes about a byte at a time for needles this short. Comparing the first
  // and the last byte of 16 places side by side leaves few places to compare whole: in
  // Japanese text the first byte of a code is common, the pair rarely.
  constexpr std::ptrdiff_t kLanes = 16;
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[size - 1]);
  const std::ptrdiff_t reach = static_cast<std::ptrdiff_t>(size) - 1;
  for (; end - p >= kLanes + reach; p += kLanes) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + reach));
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(both));
    for (; mask != 0; mask &= mask - 1) {
      const char* at = p + __builtin_ctz(mask);
      if (size <= 2 || std::memcmp(at + 1, needle + 1, size - 2) == 0) return at;
    }
  }
#endif
  const std::size_t left = static_cast<std::size_t>(end - p);
  return static_cast<const char*>(memmem(p, left, needle, size));
}

}  // namespace tarnel
