// The pair tree on the lists that make a plain search tree a chain, and the list reader.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lists/list_file.h"
#include "lists/replace_pair_node.h"

namespace tarnel {
namespace {

// The number is zero-padded to eight digits so that byte order equals numeric order: 9 gives
// "k00000009", which sorts before "k00000010". With allEqual each key is "k00000000" while the
// replace texts still count up.
std::vector<ReplacePair> SortedPairs(std::size_t count, bool allEqual) {
  std::vector<ReplacePair> pairs;
  pairs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "k%08zu", allEqual ? 0 : i);
    pairs.push_back({key, std::to_string(i)});
  }
  return pairs;
}

// pairs[0] becomes the root without a check, so the benchmark argument must be at least 1. The
// tree is built anew in each iteration, so the time covers making the nodes, inserting, collecting
// and freeing the whole tree.
void SortPairs(benchmark::State& state, bool allEqual) {
  const auto pairs = SortedPairs(static_cast<std::size_t>(state.range(0)), allEqual);
  for (auto _ : state) {
    auto root = std::make_unique<CReplacePairNode>(pairs[0].search, pairs[0].replace);
    for (std::size_t i = 1; i < pairs.size(); ++i) root->Insert(pairs[i].search, pairs[i].replace);
    // These are plain pointers; root owns the tree and is declared first, so it outlives them
    // within the iteration.
    std::vector<CReplacePairNode*> nodes;
    nodes.reserve(pairs.size());
    root->CollectAscending(nodes);
    benchmark::DoNotOptimize(nodes.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortSortedList(benchmark::State& state) { SortPairs(state, false); }
void BM_SortEqualSearchTexts(benchmark::State& state) { SortPairs(state, true); }
BENCHMARK(BM_SortSortedList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEqualSearchTexts)->Arg(100000)->Unit(benchmark::kMillisecond);

// The list is formatted once before the loop, so only the splitting is timed, and the throughput
// is counted in bytes of list text.
void BM_SplitListLines(benchmark::State& state) {
  const std::string bytes = FormatListFile(SortedPairs(static_cast<std::size_t>(state.range(0)), false));
  for (auto _ : state) benchmark::DoNotOptimize(SplitListLines(bytes, ListLineEnds::Binary));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_SplitListLines)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnel
