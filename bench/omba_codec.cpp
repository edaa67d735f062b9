// Omba codec speed and size on 600 dpi A4 pages (4960 x 7016 pixels) in the
// base-page format (4-byte pixels, fourth byte last, tag mode 255): encode and
// decode throughput in MB/s of raw pixels (4 bytes a pixel), and the
// compressed size beside zlib levels 1 and 6 on the same raster.
//
// Pages: blank, office and photo of A4Pages.h. Encoding includes filling each
// span line from a prepared copy, as a renderer would hand it over.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "A4Pages.h"
#include "ZlibPage.h"
#include "OmbaPageCodec.h"
#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/Codec/Omba/src/ES_OmbaEncoder.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_Stream.h"
#include "services/SIF_Services.h"

namespace {

// Decodes the page from fd; the lines handed out.
int32_t decode(Engine& e, int fd) {
  lseek(fd, 0, SEEK_SET);
  ES_LinePool_AddRef(e.pool);
  ES_Stream* stream =
      ES_Stream_Create(ES_STREAM_FILEREAD, 2 * WIDTH * BYTES, 1, nullptr, e.services);
  ES_Encoder* dec = ES_OmbaDecoder_Create(8, TAG_MODE, &FORMAT, 8, TAG_MODE, &FORMAT, e.pool,
                                          stream, nullptr, e.services);
  stream->ops.Open(stream, nullptr, 0, ES_STREAM_READ, fd);
  dec->ops.SelectDescriptor(dec, 1, nullptr);
  int32_t lines = 0;
  if (dec->ops.BeginPass(dec, WIDTH, HEIGHT, &FORMAT) == 0) {
    while (ES_SpanLine* line = dec->ops.GetLine(dec)) {
      ++lines;
      dec->ops.PutLine(dec, line);
    }
  }
  dec->ops.EndPass(dec);
  dec->ops.Destroy(dec);
  stream->ops.Destroy(stream);
  return lines;
}

void BM_OmbaDecode(benchmark::State& state) {
  const Page& page = pageOf(static_cast<Kind>(state.range(0)));
  Engine e;
  const int fd = memfd_create("omba-bench", 0);
  const int64_t bytes = encode(e, page, fd);
  int32_t lines = 0;
  for (auto _ : state) lines = decode(e, fd);
  close(fd);
  if (lines != HEIGHT) state.SkipWithError("the page did not decode");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RAW_BYTES));
  state.counters["omba_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_OmbaEncode)->ArgName("page")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OmbaDecode)->ArgName("page")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib)
    ->ArgNames({"page", "level"})
    ->ArgsProduct({{0, 1, 2}, {1, 6}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
