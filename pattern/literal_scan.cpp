#include "pattern/literal_scan.h"

#include <cstdint>
#include <cstring>

#include "pattern/bounded_reading.h"
#include "pattern/match_steps.h"
#include "text/byte_search.h"
#include "text/code_tables.h"
#include "text/sjis.h"

namespace tarnel::pattern_detail {

namespace {

// What a place must hold for the scan to stop there: the literal's bytes in the reading,
// or (EUC-JP) the lead 8F of a three-byte code, which is tried as a whole element.
struct StopBytes {
  char bytes[4] = {};
  std::size_t size = 0;  // 0: the literal's own bytes never stop the scan
  bool threeByteLead = false;
};

// False where a place holding other bytes may stop the scan too (a UTF-8 sequence of
// another code point with the same Shift_JIS code).
bool StopBytesOf(const LiteralCodes& literal, EncodingState state, StopBytes& stop) {
  stop.size = LiteralBytes(literal, state, stop.bytes);
  // A three-byte code never equals a two-byte reading: those places are the 8F leads.
  stop.threeByteLead = state == ENC_EUC && literal.sjis >= 0x80;
  return stop.size != 0 || stop.threeByteLead;
}

// The widest character a scan stepping by SkipWidth can take from byte b in state.
int WidestFrom(unsigned b, EncodingState state) {
  switch (state) {
    case ENC_SJIS: return IsSjisLead(b) ? 2 : 1;
    case ENC_EUC: return b == 0x8F ? 3 : IsEucLead(b) ? 2 : 1;
    default: return Utf8Length(b) > 1 ? Utf8Length(b) : 1;
  }
}

// A step start in [at, q] for a scan that began at the step start at: the nearest place
// after a byte j that ends whatever character holds it, because no byte from j - 3 to j
// (and from at on) can begin a character reaching past j. Walking back a few bytes from q
// and stepping forward from there lands where stepping all the way from at would.
const char* StepStartBefore(const char* at, const char* q, EncodingState state) {
  for (std::ptrdiff_t j = q - at - 1; j >= 0; --j) {
    bool ends = true;
    for (std::ptrdiff_t k = 0; k < 4 && k <= j && ends; ++k) {
      ends = WidestFrom(ByteAt(at + j - k), state) <= k + 1;
    }
    if (ends) return at + j + 1;
  }
  return at;
}

}  // namespace

LiteralScan ScanToLiteral(const LiteralCodes& literal, const CPatternElement& next, const char*& cur,
                          const char* end, EncodingState state) {
  StopBytes stop;
  if (!StopBytesOf(literal, state, stop)) return LiteralScan::Unusable;
  // The next place of the bytes at or after at, searched again only once at has passed
  // it; 8F is looked for only up to there, and never twice over the same bytes. The
  // buffer is so searched about once.
  const char* at = cur;
  const char* nextBytes = nullptr;
  bool bytesAhead = stop.size != 0;
  const char* nextLead = nullptr;  // an 8F at or after at, when found
  const char* leadFreeTo = at;     // no 8F from at up to here
  for (;;) {
    if (bytesAhead && (nextBytes == nullptr || nextBytes < at)) {
      nextBytes = FindBytes(at, end, stop.bytes, stop.size);
      bytesAhead = nextBytes != nullptr;
    }
    const char* q = bytesAhead ? nextBytes : end;
    if (stop.threeByteLead) {
      if (nextLead != nullptr && nextLead < at) nextLead = nullptr;
      if (leadFreeTo < at) leadFreeTo = at;
      if (nextLead == nullptr && leadFreeTo < q) {
        nextLead = static_cast<const char*>(std::memchr(leadFreeTo, 0x8F, static_cast<std::size_t>(q - leadFreeTo)));
        leadFreeTo = nextLead != nullptr ? nextLead : q;
      }
      if (nextLead != nullptr && nextLead < q) q = nextLead;
    }
    if (q >= end) {
      cur = end;  // where the steps end: none passes end
      return LiteralScan::NotFound;
    }
    // Between at and q no place holds the bytes: the scan steps through without stopping.
    const char* step = StepStartBefore(at, q, state);
    while (step < q) step += SkipWidth(step, end, state);
    if (step == q) {
      std::ptrdiff_t width = 1;
      const int verdict = LiteralVerdict(literal, q, end, state, width);
      if (verdict > 0 || (verdict < 0 && (TryElement(next, q, end, state) & MATCH_LENGTH) != 0)) {
        cur = q;
        return LiteralScan::Found;
      }
      step = q + width;
    }
    at = step;  // q lay inside a character, or did not match: on from the next step start
  }
}

}  // namespace tarnel::pattern_detail
