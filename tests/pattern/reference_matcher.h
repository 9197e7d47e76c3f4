// The plain walk of a pattern, as matching was written before it kept a memo: every call
// scans and repeats from scratch. Its results are what the memo must never change.
#pragma once

#include "pattern/match_steps.h"
#include "pattern/search_pattern.h"

namespace tarnel::testing_support {

inline MatchResult ReferenceMatchAt(const CSearchPattern& pattern, const char* p, const char* end,
                                    EncodingState state) {
  using pattern_detail::SkipWidth;
  using pattern_detail::StateAfter;
  using pattern_detail::TryElement;
  const auto lengthOf = [](std::uint32_t result) { return result & MATCH_LENGTH; };
  const auto& elements = pattern.m_elements;
  if (elements.empty() || p == nullptr || end == nullptr || p >= end) return {};
  EncodingState s = state == ENC_SJIS || state == ENC_EUC || state == ENC_UTF8 ? state : ENC_NONE;
  const char* cur = p;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const CPatternElement& e = elements[i];
    if (e.m_nKind == PE_ANYSTRING) {
      if (i + 1 == elements.size()) {
        cur = end;
        break;
      }
      const CPatternElement& next = elements[i + 1];
      if (next.m_nKind == PE_ANYSTRING) continue;
      while (lengthOf(TryElement(next, cur, end, s)) == 0) {
        if (cur >= end) return {};
        cur += SkipWidth(cur, end, s);
      }
      continue;
    }
    std::uint32_t result = TryElement(e, cur, end, s);
    if (lengthOf(result) == 0) return {};
    s = StateAfter(result, s);
    cur += lengthOf(result);
    if (e.m_bRepeat) {
      while (lengthOf(result = TryElement(e, cur, end, s)) != 0) {
        s = StateAfter(result, s);
        cur += lengthOf(result);
      }
    }
  }
  return {static_cast<std::size_t>(cur - p), s};
}

}  // namespace tarnel::testing_support
