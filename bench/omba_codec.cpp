// Omba codec speed and size on 600 dpi A4 pages (4960 x 7016 pixels) in the
// base-page format (4-byte pixels, fourth byte last, tag mode 255): encode and
// decode throughput in MB/s of raw pixels (4 bytes a pixel), and the
// compressed size beside zlib levels 1 and 6 on the same raster.
//
// Pages: blank (one white span a line), office (text-like short runs in rows,
// rules, margins), photo (every pixel literal, smooth tones with noise).
// Encoding includes filling each span line from a prepared copy, as a renderer
// would hand it over.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/Codec/Omba/src/ES_OmbaEncoder.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_Stream.h"
#include "bench/BenchPages.h"
#include "services/SIF_Services.h"

namespace {

using namespace bench_pages;

const ES_PixelFormat FORMAT{2, 4, 2, 1};
constexpr int32_t TAG_MODE = 255;


// Encodes the page into fd; the page's bytes, or -1.
int64_t encode(Engine& e, const Page& page, int fd) {
  ES_LinePool_AddRef(e.pool);
  ES_Stream* stream =
      ES_Stream_Create(ES_STREAM_FILEWRITE, 2 * WIDTH * BYTES, 1, nullptr, e.services);
  ES_Encoder* enc = ES_OmbaEncoder_Create(0, 8, TAG_MODE, &FORMAT, 8, TAG_MODE, &FORMAT, e.pool,
                                          stream, nullptr, e.services);
  stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, fd);
  enc->ops.SelectDescriptor(enc, 1, nullptr);
  int64_t bytes = -1;
  if (enc->ops.BeginPass(enc, WIDTH, HEIGHT, &FORMAT) == 0) {
    for (int32_t y = 0; y < HEIGHT; ++y) {
      ES_SpanLine* line = enc->ops.GetLine(enc);
      fill(line, page.lines[page.order[y]]);
      enc->ops.PutLine(enc, line);
    }
    bytes = enc->ops.EndPass(enc);
  }
  enc->ops.Destroy(enc);
  stream->ops.Destroy(stream);
  return bytes;
}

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

constexpr double RAW_BYTES = static_cast<double>(WIDTH) * HEIGHT * BYTES;

void BM_OmbaEncode(benchmark::State& state) {
  const Page& page = pageOf(static_cast<Kind>(state.range(0)));
  Engine e(3);
  const int fd = open("/dev/null", O_WRONLY);
  int64_t bytes = 0;
  for (auto _ : state) bytes = encode(e, page, fd);
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RAW_BYTES));
  state.counters["omba_bytes"] = static_cast<double>(bytes);
  state.counters["ratio"] = RAW_BYTES / static_cast<double>(bytes);
}

void BM_OmbaDecode(benchmark::State& state) {
  const Page& page = pageOf(static_cast<Kind>(state.range(0)));
  Engine e(3);
  const int fd = memfd_create("omba-bench", 0);
  const int64_t bytes = encode(e, page, fd);
  int32_t lines = 0;
  for (auto _ : state) lines = decode(e, fd);
  close(fd);
  if (lines != HEIGHT) state.SkipWithError("the page did not decode");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RAW_BYTES));
  state.counters["omba_bytes"] = static_cast<double>(bytes);
}

// zlib on the same raster, line by line through one deflate stream.
void BM_Zlib(benchmark::State& state) {
  const Page& page = pageOf(static_cast<Kind>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  std::vector<uint8_t> raster(static_cast<size_t>(WIDTH) * BYTES);
  std::vector<uint8_t> out(1 << 20);
  int64_t total = 0;
  for (auto _ : state) {
    z_stream z{};
    deflateInit(&z, level);
    total = 0;
    for (int32_t y = 0; y < HEIGHT; ++y) {
      const Prepared& p = page.lines[page.order[y]];
      for (const ES_Span& s : p.spans)
        for (int32_t x = s.x0; x <= s.x1; ++x)
          std::memcpy(&raster[static_cast<size_t>(x) * BYTES],
                      (s.flags & ES_SPAN_LITERAL) != 0 ? &p.pixels[static_cast<size_t>(x) * BYTES]
                                                       : s.value.color,
                      BYTES);
      z.next_in = raster.data();
      z.avail_in = static_cast<uInt>(raster.size());
      const int flush = y == HEIGHT - 1 ? Z_FINISH : Z_NO_FLUSH;
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        total += static_cast<int64_t>(out.size() - z.avail_out);
      } while (z.avail_in > 0 || (flush == Z_FINISH && z.avail_out == 0));
    }
    deflateEnd(&z);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RAW_BYTES));
  state.counters["zlib_bytes"] = static_cast<double>(total);
  state.counters["ratio"] = RAW_BYTES / static_cast<double>(total);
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
