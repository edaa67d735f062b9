// Pool allocation against the C heap on a display-list-like pattern: many small
// low-end objects (40-200 bytes, most of them freed again soon) and 16 KB
// high-end blocks kept for the page, everything released at page end.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "services/HB_MemPool.h"

namespace {

constexpr size_t kArea = 64u << 20;
constexpr int kSmallPerPage = 20000;
constexpr int kBlocksPerPage = 400;

struct Pattern {
  std::vector<size_t> sizes;
  std::vector<bool> freeSoon;
  Pattern() {
    std::mt19937 rng(7);
    for (int i = 0; i < kSmallPerPage; ++i) {
      // Sizes run from 40 to 200 bytes, since rng() % 161 yields 0 to 160.
      sizes.push_back(40 + rng() % 161);
      // About three objects in four are marked to be freed soon.
      freeSoon.push_back(rng() % 4 != 0);
    }
  }
};

const Pattern& pattern() {
  // Built once on first use with the fixed seed 7, so both benchmarks replay the same sequence.
  static Pattern p;
  return p;
}

template <typename Alloc, typename Free, typename AllocBlock, typename FreeBlock>
void runPage(Alloc alloc, Free release, AllocBlock allocBlock, FreeBlock releaseBlock,
             std::vector<void*>& kept, std::vector<void*>& blocks) {
  const Pattern& p = pattern();
  // clear() keeps the capacity reserved by the caller, so vector growth stays out of the timed
  // loop.
  kept.clear();
  blocks.clear();
  void* pending = nullptr;
  for (int i = 0; i < kSmallPerPage; ++i) {
    void* object = alloc(p.sizes[static_cast<size_t>(i)]);
    // Freeing the previous short-lived object only after the next allocation keeps at most two of
    // them live at once.
    if (pending) release(pending);
    pending = nullptr;
    if (p.freeSoon[static_cast<size_t>(i)])
      pending = object;
    else
      kept.push_back(object);
    // The interval is 20000 / 400 = 50, so i = 0, 50, …, 19950 gives exactly 400 blocks of 16384
    // bytes.
    if (i % (kSmallPerPage / kBlocksPerPage) == 0) blocks.push_back(allocBlock(16384));
  }
  if (pending) release(pending);
  // High-end blocks go back before the kept small objects.
  for (void* b : blocks) releaseBlock(b);
  for (void* o : kept) release(o);
}

void BM_PoolBothEnds(benchmark::State& state) {
  void* area = std::aligned_alloc(16, kArea);
  HB_MemPool* pool = HB_MemPool_Init(area, kArea);
  std::vector<void*> kept, blocks;
  kept.reserve(kSmallPerPage);
  blocks.reserve(kBlocksPerPage + 1);
  for (auto _ : state) {
    runPage([pool](size_t n) { return HB_MemPool_Alloc(pool, n); },
            [pool](void* a) { HB_MemPool_Free(pool, a); },
            [pool](size_t n) { return HB_MemPool_AllocHigh(pool, n); },
            [pool](void* a) { HB_MemPool_FreeHigh(pool, a); }, kept, blocks);
  }
  // Each small object and each block costs one allocation and one free, so an iteration counts 2 ×
  // (20000 + 400) = 40800 items.
  state.SetItemsProcessed(state.iterations() * 2 * (kSmallPerPage + kBlocksPerPage));
  std::free(area);
}
BENCHMARK(BM_PoolBothEnds)->Unit(benchmark::kMillisecond);

void BM_CHeapSamePattern(benchmark::State& state) {
  std::vector<void*> kept, blocks;
  kept.reserve(kSmallPerPage);
  blocks.reserve(kBlocksPerPage + 1);
  for (auto _ : state) {
    runPage([](size_t n) { return std::malloc(n); }, [](void* a) { std::free(a); },
            [](size_t n) { return std::malloc(n); }, [](void* a) { std::free(a); }, kept, blocks);
  }
  state.SetItemsProcessed(state.iterations() * 2 * (kSmallPerPage + kBlocksPerPage));
}
BENCHMARK(BM_CHeapSamePattern)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
