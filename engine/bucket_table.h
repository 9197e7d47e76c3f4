// The buckets of the replace core, by a pattern's first character code (0-0xFFFF): a
// two-level table whose blocks of 256 buckets exist only where a code is used. A flat
// array of 65,536 empty vectors was 1.5 MB that every start of the program wrote.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarnel {

class CBucketTable {
 public:
  using Bucket = std::vector<std::uint32_t>;

  // The bucket of code; an empty one where nothing was filed.
  const Bucket& operator[](unsigned code) const {
    const std::unique_ptr<Block>& block = m_blocks[(code >> 8) & 0xFF];
    return block ? (*block)[code & 0xFF] : Empty();
  }
  // The bucket of code, made where it is not (may throw std::bad_alloc, as the vectors do).
  Bucket& Fill(unsigned code) {
    std::unique_ptr<Block>& block = m_blocks[(code >> 8) & 0xFF];
    if (!block) block = std::make_unique<Block>();
    return (*block)[code & 0xFF];
  }
  void Clear() {
    for (std::unique_ptr<Block>& block : m_blocks) block.reset();
  }

 private:
  using Block = std::array<Bucket, 256>;
  static const Bucket& Empty() {
    static const Bucket empty;
    return empty;
  }
  std::array<std::unique_ptr<Block>, 256> m_blocks;
};

}  // namespace tarnel
