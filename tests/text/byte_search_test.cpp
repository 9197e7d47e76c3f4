#include "text/byte_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace tarnel {
namespace {

// Against std::search, in buffers of exactly their length (so that a read past the end is
// caught under AddressSanitizer), across the 16-byte blocks and the bytes left after them:
// filler of near misses (the needle's first or last byte alone, the two without its middle,
// the needle cut short) with the needle put at every place or nowhere.
TEST(FindBytes, FindsTheFirstWholeOccurrenceAndReadsNothingPastTheEnd) {
  const std::string needles[] = {"\xCC", "\x82\xCC", "\xE3\x81\xAE", "\xF0\x9F\x98\x80", "\x82\x82"};
  for (const std::string& needle : needles) {
    const std::string miss = needle.size() > 1 ? needle.substr(0, needle.size() - 1) + "x" : "x";
    for (std::size_t length = 0; length <= 70; ++length) {
      std::string filler;
      const std::string ends =
          needle.size() > 2 ? needle.front() + std::string(needle.size() - 2, 'z') + needle.back() : "";
      while (filler.size() < length) filler += miss + needle.back() + 'y' + ends + needle.front();
      filler.resize(length);
      for (std::size_t at = 0; at <= length; ++at) {
        std::string text = filler;
        if (at < length) text.replace(at, std::min(needle.size(), length - at), needle.substr(0, length - at));
        const std::unique_ptr<char[]> buffer(new char[text.size()]);
        std::copy(text.begin(), text.end(), buffer.get());
        const char* const begin = buffer.get();
        const char* const end = begin + text.size();
        const char* expected = std::search(begin, end, needle.begin(), needle.end());
        if (expected == end) expected = nullptr;
        ASSERT_EQ(FindBytes(begin, end, needle.data(), needle.size()), expected)
            << "needle of " << needle.size() << " bytes, length " << length << ", placed at " << at;
      }
    }
  }
}

TEST(FindBytes, NothingToFind) {
  const std::string text = "abc";
  EXPECT_EQ(FindBytes(text.data(), text.data() + text.size(), "", 0), nullptr);
  EXPECT_EQ(FindBytes(text.data(), text.data() + 2, "bc", 2), nullptr);  // cut off by the end
  EXPECT_EQ(FindBytes(text.data(), text.data(), "a", 1), nullptr);
}

}  // namespace
}  // namespace tarnel
