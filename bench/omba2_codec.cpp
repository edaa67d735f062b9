// Omba2 codec speed and size on 600 dpi A4 pages (A4Pages.h: blank, office,
// photo-like image, noise, repeated lines), in each stream layout (pixel
// interleave, plane interleave, symbol separation) with four coded bytes a
// pixel: encoding throughput in MB/s of raw pixels (4 bytes a pixel) and the
// compressed size, beside zlib levels 1 and 6, libdeflate levels 1 and 6 and
// the landed Omba codec on the same rasters. Encoding includes filling each
// span line from a prepared copy, as a renderer would hand it over; the planes
// are counted, not stored.
//
// BM_Omba2Spans: time per page of 1000 lines with 200 spans a line at widths
// 1000 and 10000: the cost follows the spans, not the pixels.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "A4Pages.h"
#include "BenchPlanes.h"
#include "DeflatePage.h"
#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "OmbaPageCodec.h"
#include "ZlibPage.h"

namespace {

// Encodes height lines of width pixels, line y from lineOf(y); the bytes of every plane.
template <typename LineOf>
int64_t encodeOmba2(Engine& e, int32_t layout, int32_t width, int32_t height, LineOf lineOf) {
  BenchPlanes planes;
  return encodeCodec2(e, ES_CODEC2_OMBA2, layout, width, height, planes, lineOf);
}

void BM_Omba2Encode(benchmark::State& state) {
  const Page& page = pageOf(static_cast<Kind>(state.range(0)));
  const auto layout = static_cast<int32_t>(state.range(1));
  Engine e;
  int64_t bytes = 0;
  for (auto _ : state) bytes = encodeOmba2(e, layout, WIDTH, HEIGHT, linesOf(page));
  if (bytes < 0) state.SkipWithError("the page did not encode");
  reportPage(state, "omba2_bytes", bytes);
}

// 1000 lines of 200 spans (solid, alternating colours; on every fourth line
// eight of them begin with a literal image span of 2 pixels) at the given width.
void BM_Omba2Spans(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0));
  constexpr int32_t LINES = 1000, SPANS = 200;
  std::vector<Prepared> lines(4);
  for (int32_t k = 0; k < 4; ++k) {
    Prepared& p = lines[static_cast<size_t>(k)];
    p.pixels.assign(static_cast<size_t>(width) * BYTES, 0);
    for (int32_t i = 0; i < SPANS; ++i) {
      const int32_t x0 = static_cast<int32_t>(int64_t{width} * i / SPANS);
      const int32_t x1 = static_cast<int32_t>(int64_t{width} * (i + 1) / SPANS) - 1;
      const uint32_t ink = 0x10203040u * static_cast<uint32_t>(k + 1);
      ES_Span s = solid(x0, x1, i % 2 == 0 ? 0xFFFFFFFFu : ink, 0);
      if (k == 3 && i % 25 == 0) {
        s.x1 = static_cast<int16_t>(x0 + 1);
        s.flags = ES_SPAN_LITERAL | 2;
        for (int32_t x = x0; x <= x0 + 1; ++x)
          std::memset(&p.pixels[static_cast<size_t>(x) * BYTES], x * 7, BYTES);
        p.spans.push_back(s);
        s = solid(x0 + 2, x1, 0x80808080u, 0);
        p.pixelData = ES_PIXELS_SOME;
      }
      p.spans.push_back(s);
    }
  }
  Engine e;
  int64_t bytes = 0;
  ES_LinePool_Release(e.pool);
  ES_StageCaps needs{1, 0, 3, 0, 32, 3, 1, 1};
  e.pool = ES_LinePool_Create(e.services, width, LINES, BYTES, &needs);
  for (auto _ : state)
    bytes = encodeOmba2(e, 1, width, LINES, [&](int32_t y) -> const Prepared& {
      return lines[static_cast<size_t>(y % 4)];
    });
  if (bytes < 0) state.SkipWithError("the page did not encode");
  state.counters["omba2_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_Omba2Encode)->Apply(PageLayoutCases);
BENCHMARK(BM_OmbaEncode)
    ->ArgName("page")
    ->DenseRange(0, 4)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib)->Apply(DeflatePeerCases);
BENCHMARK(BM_Libdeflate)->Apply(DeflatePeerCases);
BENCHMARK(BM_Omba2Spans)->ArgName("width")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
