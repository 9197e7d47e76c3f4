// The content loop allocates nothing per step: a run costs the same number of allocations
// whatever the file holds, as long as its size is the same.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "engine_fixture.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// The replaced operators pair malloc with free; g++ cannot see that and warns where they
// are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tarnel::test {
namespace {

long AllocationsForRun(const std::string& contents) {
  TempTree tree;
  const std::string path = tree.File("f.txt", contents);
  FakeHost host;
  host.options.bNames = false;
  host.targets = {path};
  host.events.reserve(16);
  host.rewritten.reserve(16);
  host.progressTexts.reserve(64);
  const long before = g_allocations.load();
  RunWorker(host, {{"\x8C\x9F\x8D\xF5", "\x92\x75\x8A\xB7"}, {"abc", "xyz"}});
  return g_allocations.load() - before;
}

TEST(ContentLoop, AllocatesNothingPerStepOrMatch) {
  const std::size_t size = 300000;
  std::string ascii(size, 'q');
  ascii.replace(0, 3, "abc");  // one match, the rest are quick one-byte steps
  std::string sjis;
  while (sjis.size() < size) sjis += "\x82\xA0\x8C\x9F\x8D\xF5";  // あ検索: full steps, many matches
  sjis.resize(size);
  std::string matches;
  while (matches.size() < size) matches += "abc-";
  matches.resize(size);
  // The first run in the process also builds tables kept for the whole process.
  (void)AllocationsForRun(matches);
  const long asciiCount = AllocationsForRun(ascii);
  EXPECT_EQ(AllocationsForRun(sjis), asciiCount);
  EXPECT_EQ(AllocationsForRun(matches), asciiCount);
}

}  // namespace
}  // namespace tarnel::test
