// libdeflate over an A4 page of A4Pages.h, for the codec benchmarks. It
// compresses whole buffers: the page's raster is built once, outside the
// timing, and compressed in one call. With the cases the second-generation
// codec benchmarks run it and zlib (ZlibPage.h) at.
#pragma once

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <vector>

#include "A4Pages.h"

// libdeflate over the page of range(0) at the level of range(1).
inline void BM_Libdeflate(benchmark::State& state) {
  const Page& page = pageOf(static_cast<Kind>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  std::vector<uint8_t> raster(static_cast<size_t>(RAW_BYTES));
  for (int32_t y = 0; y < HEIGHT; ++y)
    expand(page, y, raster.data() + static_cast<size_t>(y) * WIDTH * BYTES);
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, raster.size()));
  size_t total = 0;
  for (auto _ : state)
    total = libdeflate_deflate_compress(c, raster.data(), raster.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  reportPage(state, "libdeflate_bytes", static_cast<int64_t>(total));
}

// The deflate peers' cases: the five pages at levels 1 and 6, one iteration each.
inline void DeflatePeerCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"page", "level"})
      ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 6}})
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}
