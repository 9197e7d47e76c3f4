// Where a pattern may begin in text of one encoding, told by the character there and the
// first byte after it. The replacing core fills one per encoding from its patterns' first
// two characters; a position of the step tables' stops that the filter rules out holds a
// character that only copies itself, and the block skip passes it as such instead of
// handing it to the patterns.
//
// The pairs are hashed into 2^16 bits (8 KB, small enough to stay in the nearest cache):
// a position the filter rules out begins no pattern, while a few that begin none are not
// ruled out.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnel {

class CStartFilter {
 public:
  static constexpr unsigned BITS = 16;

  // Turns the filter on, with nothing let through yet.
  void Start() { m_bits.assign((std::size_t{1} << BITS) / 64, 0); }
  void Stop() { m_bits.clear(); }
  bool Enabled() const { return !m_bits.empty(); }

  // A pattern may begin with character (its bytes, the first lowest) followed by a
  // character whose first byte is next.
  void Add(std::uint32_t character, unsigned next) { Set(Hash(character, next)); }
  // A pattern may begin with character whatever follows it.
  void AddAlone(std::uint32_t character) { Set(Hash(character, kAnyNext)); }

  bool MayStart(std::uint32_t character, unsigned next) const {
    return Test(Hash(character, next)) || Test(Hash(character, kAnyNext));
  }

  // The character of width bytes at p, as the filter keys it. p is followed by at least
  // four readable bytes (the readers' padding).
  static std::uint32_t CharacterAt(const char* p, unsigned width) {
    const auto byte = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
    const std::uint32_t bytes = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    return width >= 4 ? bytes : bytes & ((std::uint32_t{1} << (8 * width)) - 1);
  }

 private:
  static constexpr unsigned kAnyNext = 0x100;  // no byte: "whatever follows"

  static unsigned Hash(std::uint32_t character, unsigned next) {
    const std::uint64_t key = character | (static_cast<std::uint64_t>(next) << 32);
    return static_cast<unsigned>((key * 0x9E3779B97F4A7C15ULL) >> (64 - BITS));
  }
  void Set(unsigned bit) { m_bits[bit >> 6] |= std::uint64_t{1} << (bit & 63); }
  bool Test(unsigned bit) const { return (m_bits[bit >> 6] >> (bit & 63)) & 1; }

  std::vector<std::uint64_t> m_bits;
};

}  // namespace tarnel
