// QSEG2 codec speed and size on the 600 dpi A4 pages of A4Pages.h (blank,
// office, photo-like image, noise, repeated lines), in each stream layout
// (1 pixel interleave, 4 plane interleave, 5 symbol separation) with four
// coded bytes a pixel and no tag: encoding throughput in MB/s of raw pixels
// and the compressed size, beside the pages' peers of the Omba2 benchmark
// (zlib levels 1 and 6, libdeflate levels 1 and 6) in the same run.
//
// Each case also reports, from one more pass outside the timing whose planes
// are kept and read back by the test-side QSEG2 decoder (written from the code
// stream's description, not from the encoder): the mix of code forms (single
// runs, run pairs, patterns), whether the page came back pixel for pixel, and
// the plane-file writes a page takes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "A4Pages.h"
#include "BenchPlanes.h"
#include "DeflatePage.h"
#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "EdgeSink2/QSEG2/QSEG2Oracle.h"
#include "OmbaPageCodec.h"
#include "ZlibPage.h"

namespace {

// Encodes the page in the layout into the planes; the bytes of every plane, or -1.
int64_t encodeQSEG2(Engine& e, const Page& page, int32_t layout, BenchPlanes& planes) {
  return encodeCodec2(e, ES_CODEC2_QSEG2, layout, WIDTH, HEIGHT, planes, linesOf(page));
}

// The planes of the layout in plane order, as the decoder reads them.
std::vector<std::vector<uint8_t>> planeFiles(const BenchPlanes& planes) {
  std::vector<std::vector<uint8_t>> files;
  for (int32_t i = 0; i < planes.active && i < 5; ++i) files.push_back(planes.stored[i]);
  return files;
}

// True when the decoded image is the page, pixel for pixel.
bool samePage(const Page& page, const Omba2OracleImage& image) {
  if (!image.ok || image.units.size() != static_cast<size_t>(HEIGHT)) return false;
  std::vector<uint8_t> row(static_cast<size_t>(WIDTH) * BYTES);
  for (int32_t y = 0; y < HEIGHT; ++y) {
    expand(page, y, row.data());
    const auto& units = image.units[static_cast<size_t>(y)];
    if (units.size() != static_cast<size_t>(WIDTH)) return false;
    for (int32_t x = 0; x < WIDTH; ++x)
      if (std::memcmp(units[static_cast<size_t>(x)].data(), &row[static_cast<size_t>(x) * BYTES],
                      BYTES) != 0)
        return false;
  }
  return true;
}

void BM_QSEG2Encode(benchmark::State& state) {
  const Page& page = pageOf(static_cast<Kind>(state.range(0)));
  const auto layout = static_cast<int32_t>(state.range(1));
  Engine e;
  BenchPlanes counted;
  int64_t bytes = 0;
  for (auto _ : state) bytes = encodeQSEG2(e, page, layout, counted);
  if (bytes < 0) {
    state.SkipWithError("the page did not encode");
    return;
  }
  reportPage(state, "qseg2_bytes", bytes);
  state.counters["plane_writes"] = static_cast<double>(counted.totalWrites());

  BenchPlanes kept(true);
  if (encodeQSEG2(e, page, layout, kept) < 0) {
    state.SkipWithError("the page did not encode again");
    return;
  }
  Omba2OracleSetup setup;
  setup.layout = layout;
  setup.units = WIDTH;
  setup.height = HEIGHT;
  setup.pixelType = BENCH_CMYK.type;
  setup.fill = layout == 4 ? 0 : 0xFF;
  setup.farDistance = BENCH_FAR_DISTANCE;
  QSEG2OracleCounts forms;
  const Omba2OracleImage image = QSEG2Decode(setup, planeFiles(kept), &forms);
  state.counters["singles"] = forms.singles;
  state.counters["pairs"] = forms.pairs;
  state.counters["patterns"] = forms.patterns;
  state.counters["decoded_equal"] = samePage(page, image) ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_QSEG2Encode)->Apply(PageLayoutCases);
BENCHMARK(BM_Zlib)->Apply(DeflatePeerCases);
BENCHMARK(BM_Libdeflate)->Apply(DeflatePeerCases);

BENCHMARK_MAIN();
