// VOLMIRA delta-row encoding and the trapping filter on 600 dpi A4 pages.
//
// Encoding: MB/s of the page's colour raster (3 bytes a pixel) and bytes per
// page on the blank, office and photo pages, beside a per-row PackBits and zlib
// level 1 over the same rows. Encoding includes filling each span line from a
// prepared copy, as a renderer would hand it over; the codes go through the
// formatter's direct stream to a write callback that counts them.
//
// Trapping: MB/s of raw pixels (4 bytes a pixel) through the chain trapping ->
// null encoder -> /dev/null on a white page and on a page of dense colour edges,
// beside the same chain without the filter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "EdgeSink/Codec/src/ES_VOLMIRAEncoder.h"
#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_Stream.h"
#include "bench/A4Pages.h"
#include "bench/ZlibPage.h"
#include "services/SIF_Services.h"

namespace {

const ES_PixelFormat FORMAT{2, 4, 2, 1};
constexpr double RGB_BYTES = static_cast<double>(WIDTH) * HEIGHT * 3;

int64_t gCounted = 0;
int32_t countBytes(int32_t, const void*, uint32_t count, uint32_t* written) {
  gCounted += count;
  *written = count;
  return 1;
}


// One page through the delta-row encoder; the bytes it wrote.
int64_t volmiraPage(Engine& e, const Page& page) {
  ES_LinePool_AddRef(e.pool);
  ES_Stream* stream = ES_Stream_Create(ES_STREAM_DIRECT, 2 * static_cast<int64_t>(WIDTH) * BYTES,
                                       1, countBytes, e.services);
  ES_Encoder* enc = ES_VOLMIRAEncoder_Create(e.pool, stream, nullptr, e.services);
  stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, 1);
  gCounted = 0;
  const ES_PixelFormat coded{2, 3, 0, 0};
  if (enc->ops.BeginPass(enc, WIDTH, HEIGHT, &coded) == 0) {
    for (int32_t y = 0; y < HEIGHT; ++y) {
      ES_SpanLine* line = enc->ops.GetLine(enc);
      fill(line, page.lines[page.order[y]]);
      enc->ops.PutLine(enc, line);
    }
    enc->ops.EndPass(enc);
  }
  stream->ops.Send(stream);
  enc->ops.Destroy(enc);
  stream->ops.Destroy(stream);
  return gCounted;
}

// The page's colour raster row by row (3 bytes a pixel, bytes 2, 1, 0 as the
// codes carry them) handed to code.
template <typename Code>
void rows(const Page& page, Code code) {
  std::vector<uint8_t> row(static_cast<size_t>(WIDTH) * 3);
  for (int32_t y = 0; y < HEIGHT; ++y) {
    const Prepared& p = page.lines[page.order[y]];
    for (const ES_Span& s : p.spans)
      for (int32_t x = s.x0; x <= s.x1; ++x) {
        const uint8_t* px = (s.flags & ES_SPAN_LITERAL) != 0
                                ? &p.pixels[static_cast<size_t>(x) * BYTES]
                                : s.value.color;
        uint8_t* o = &row[static_cast<size_t>(x) * 3];
        o[0] = px[2];
        o[1] = px[1];
        o[2] = px[0];
      }
    code(row, y);
  }
}

// PackBits of one row: runs of 2 to 128 equal bytes as (1 - n, byte), the rest
// as literals of up to 128 bytes (n - 1, bytes).
int64_t packBits(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  out.clear();
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    size_t start = i, n = 0;
    while (i < in.size() && n < 128 && !(i + 1 < in.size() && in[i + 1] == in[i])) ++i, ++n;
    if (n == 0) ++i, ++n;
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), in.begin() + static_cast<int64_t>(start),
               in.begin() + static_cast<int64_t>(start + n));
  }
  return static_cast<int64_t>(out.size());
}

void BM_VolmiraEncode(benchmark::State& state) {
  const Page& page = pageOf(static_cast<Kind>(state.range(0)));
  Engine e(3);
  int64_t bytes = 0;
  for (auto _ : state) bytes = volmiraPage(e, page);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RGB_BYTES));
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

void BM_PackBitsRows(benchmark::State& state) {
  const Page& page = pageOf(static_cast<Kind>(state.range(0)));
  std::vector<uint8_t> out;
  int64_t total = 0;
  for (auto _ : state) {
    total = 0;
    rows(page, [&](const std::vector<uint8_t>& row, int32_t) { total += packBits(row, out); });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RGB_BYTES));
  state.counters["page_bytes"] = static_cast<double>(total);
}

void BM_Zlib1Rows(benchmark::State& state) {
  const Page& page = pageOf(static_cast<Kind>(state.range(0)));
  std::vector<uint8_t> out(1 << 20);
  int64_t total = 0;
  for (auto _ : state) {
    z_stream z{};
    deflateInit(&z, 1);
    total = 0;
    rows(page, [&](const std::vector<uint8_t>& row, int32_t y) {
      total += deflateRow(z, row, y == HEIGHT - 1, out);
    });
    deflateEnd(&z);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RGB_BYTES));
  state.counters["page_bytes"] = static_cast<double>(total);
}

// Trapping pages: white, or dense colour edges (spans of 3 to 9 pixels of
// colours that trap against each other, changing every few rows).
Page trappingPage(bool edges) {
  Page page;
  if (!edges) return makePage(BLANK);
  const uint32_t colours[] = {0x00FA14FA, 0x0014FA14, 0x00000000, 0x00FAFA64, 0x00808080};
  for (int32_t k = 0; k < 64; ++k) {
    Prepared p;
    int32_t x = 0, i = k;
    while (x < WIDTH) {
      const int32_t n = std::min(WIDTH - x, 3 + (i * 7 + k) % 7);
      p.spans.push_back(solid(x, x + n - 1, colours[i % 5], static_cast<uint32_t>(i % 3 == 2 ? 2 : 0)));
      x += n;
      ++i;
    }
    page.lines.push_back(p);
  }
  for (int32_t y = 0; y < HEIGHT; ++y) page.order.push_back((y / 3) % 64);
  return page;
}

void BM_TrappingChain(benchmark::State& state) {
  const bool edges = state.range(0) != 0;
  const bool trapping = state.range(1) != 0;
  const Page page = trappingPage(edges);
  Engine e(8);
  const int fd = open("/dev/null", O_WRONLY);
  ES_Stream* stream = ES_Stream_Create(ES_STREAM_FILEWRITE, static_cast<int64_t>(WIDTH) * BYTES, 1,
                                       nullptr, e.services);
  int32_t ids[ES_SPEC_FILTERS] = {trapping ? ES_FILTER_TRAPPING : 0};
  int32_t parameters[ES_SPEC_FILTERS] = {0};
  int32_t data[ES_SPEC_FILTERS] = {ES_LINE_SPAN};
  ES_LinePool_AddRef(e.pool);
  ES_Encoder* chain = ES_Filter_CreateChain(ids, parameters, data, 0, 0, ES_LINE_SPAN, 8, 0,
                                            &FORMAT, 8, 0, &FORMAT, e.pool, stream, nullptr,
                                            e.services);
  if (chain == nullptr) {
    state.SkipWithError("no chain");
    return;
  }
  chain->ops.SelectDescriptor(chain, 0, nullptr);
  for (auto _ : state) {
    stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, fd);
    if (chain->ops.BeginPass(chain, WIDTH, HEIGHT, &FORMAT) != 0) {
      state.SkipWithError("pass refused");
      break;
    }
    for (int32_t y = 0; y < HEIGHT; ++y) {
      ES_SpanLine* line = ES_LinePool_GetLine(e.pool);
      fill(line, page.lines[page.order[y]]);
      chain->ops.PutLine(chain, line);
    }
    if (chain->ops.EndPass(chain) < 0) state.SkipWithError("pass failed");
  }
  chain->ops.Destroy(chain);
  stream->ops.Destroy(stream);
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RAW_BYTES));
}

}  // namespace

BENCHMARK(BM_VolmiraEncode)->ArgName("page")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackBitsRows)->ArgName("page")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib1Rows)->ArgName("page")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrappingChain)
    ->ArgNames({"edges", "trapping"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
