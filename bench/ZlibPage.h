// zlib over an A4 page of A4Pages.h, line by line through one deflate stream,
// for the codec and edge-sink benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "A4Pages.h"

// Deflates one row of a page into the stream, finishing the stream on the
// page's last row; the compressed bytes it gave, passed through out.
inline int64_t deflateRow(z_stream& z, const std::vector<uint8_t>& row, bool last,
                          std::vector<uint8_t>& out) {
  z.next_in = const_cast<uint8_t*>(row.data());
  z.avail_in = static_cast<uInt>(row.size());
  const int flush = last ? Z_FINISH : Z_NO_FLUSH;
  int64_t total = 0;
  do {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    total += static_cast<int64_t>(out.size() - z.avail_out);
  } while (z.avail_in > 0 || (flush == Z_FINISH && z.avail_out == 0));
  return total;
}

// The compressed bytes of the page at the level.
inline int64_t deflatePage(const Page& page, int level) {
  std::vector<uint8_t> raster(static_cast<size_t>(WIDTH) * BYTES);
  std::vector<uint8_t> out(1 << 20);
  z_stream z{};
  deflateInit(&z, level);
  int64_t total = 0;
  for (int32_t y = 0; y < HEIGHT; ++y) {
    expand(page, y, raster.data());
    total += deflateRow(z, raster, y == HEIGHT - 1, out);
  }
  deflateEnd(&z);
  return total;
}

// zlib over the page of range(0) at the level of range(1).
inline void BM_Zlib(benchmark::State& state) {
  const Page& page = pageOf(static_cast<Kind>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  int64_t total = 0;
  for (auto _ : state) total = deflatePage(page, level);
  reportPage(state, "zlib_bytes", total);
}
