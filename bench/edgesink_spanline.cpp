// Span-line expand and reorder throughput (MB/s of pixels) on 600 dpi A4
// lines: 4961 pixels in runs of 16 with every fourth run literal.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "EdgeSink/src/ES_SpanLine.h"

namespace {

constexpr int32_t WIDTH = 4961;

struct Line {
  std::vector<ES_Span> spans;
  std::vector<uint8_t> pixels;
  ES_SpanLine line{};

  // Pixels are sized for 4 bytes per pixel whatever the format, and spans for one per pixel, so
  // any format up to 4 bytes and any run of at least 1 fits.
  Line(int32_t bytesPerPixel, int32_t run) : spans(WIDTH), pixels(static_cast<size_t>(WIDTH) * 4) {
    std::mt19937 random(2);
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(random());
    line.spans = line.spanBase = spans.data();
    line.pixels = line.pixelBase = pixels.data();
    load(bytesPerPixel, run);
  }
  // Spans of length run: run 16 gives 311 spans, the last being the single pixel 4960; the low two
  // flag bits cycle 0–3, and each fourth span is literal, pointing at x × bytesPerPixel.
  void load(int32_t bytesPerPixel, int32_t run) {
    int32_t count = 0;
    for (int32_t x = 0; x < WIDTH; x += run) {
      ES_Span& span = spans[count];
      span.x0 = static_cast<int16_t>(x);
      span.x1 = static_cast<int16_t>(std::min(WIDTH - 1, x + run - 1));
      span.flags = static_cast<uint32_t>(count & 3);
      span.value.word = 0x11223344u * static_cast<uint32_t>(count + 1);
      if (count % 4 == 3) {
        span.flags |= ES_SPAN_LITERAL;
        span.value.pixels = pixels.data() + x * bytesPerPixel;
      }
      ++count;
    }
    line.spanCount = count;
  }
};

void BM_Expand(benchmark::State& state) {
  const int32_t bpp = static_cast<int32_t>(state.range(0));
  Line line(bpp, static_cast<int32_t>(state.range(1)));
  for (auto _ : state) {
    ES_SpanLine_Expand(&line.line, bpp);
    benchmark::DoNotOptimize(line.pixels.data());
  }
  // Bytes counted per iteration: WIDTH × bytes per pixel.
  state.SetBytesProcessed(state.iterations() * int64_t{WIDTH} * bpp);
}

void BM_Reorder(benchmark::State& state) {
  const int32_t from = static_cast<int32_t>(state.range(0));
  const int32_t to = static_cast<int32_t>(state.range(1));
  const int32_t there[4] = {2, 1, 0, -3};
  const int32_t back[4] = {2, 1, 0, 3};
  Line line(from, 16);
  for (auto _ : state) {
    // There and back again, so that every iteration starts from the same layout.
    ES_SpanLine_Reorder(&line.line, from, to, there, 0);
    ES_SpanLine_Reorder(&line.line, to, from, back, 0);
    benchmark::DoNotOptimize(line.pixels.data());
  }
  // Both reorders are counted, each at the wider of the two pixel sizes.
  state.SetBytesProcessed(state.iterations() * 2 * int64_t{WIDTH} * std::max(from, to));
}

}  // namespace

// Arguments are (bytes per pixel, run length).
BENCHMARK(BM_Expand)->Args({1, 16})->Args({3, 16})->Args({4, 16})->Args({4, 512});
BENCHMARK(BM_Reorder)->Args({4, 3})->Args({4, 4})->Args({3, 3});

BENCHMARK_MAIN();
