// Matching runs at every position of every file: it must never allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "pattern/search_pattern.h"
#include "pattern_test_support.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tarnel {
namespace {

using namespace testing_support;  // NOLINT: test helpers only

TEST(MatchAt, NeverAllocates) {
  const std::string searches[] = {
      "abc", kJi.sjis, "x*y", "x*", "?", "[xyz*]", "[" + kA.sjis + "-" + kN.sjis + "*]",
      "[:alpha:][:space:]", "x?*[0-9]",
  };
  const Text3 data = "xabc" + kJi + "b" + kA + kN + "z 7y" + kHanTe + "\n";
  for (const std::string& search : searches) {
    const CSearchPattern pattern = Compiled(search);
    for (EncodingState state : {ENC_NONE, ENC_SJIS, ENC_EUC, ENC_UTF8}) {
      const std::string& bytes = data.In(state == ENC_NONE ? ENC_SJIS : state);
      const ExactBuffer buffer(bytes);
      const long before = g_allocations.load();
      std::uint32_t any = 0;
      for (const char* p = buffer.begin(); p < buffer.end(); ++p) any |= Word(pattern.MatchAt(p, buffer.end(), state));
      EXPECT_EQ(g_allocations.load(), before) << search;
      EXPECT_NE(any, 0u) << search;  // the data holds a match of every pattern somewhere
    }
  }
}

}  // namespace
}  // namespace tarnel
