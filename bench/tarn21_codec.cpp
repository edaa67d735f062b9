// Tarn21 codec speed and size on the 600 dpi A4 pages of A4Pages.h (4-byte
// pixels, fourth byte last) and on a 1-byte page made from the office page:
// MB/s of raw pixels and bytes per page per mode (0-3) and pixel kind (4: no
// tag, 31: tag byte), in the plain and the SSE forms, beside zlib levels 1 and
// 6 and libdeflate level 6 on the same rasters; and the worst re-encode, a
// page that passes through every mode and set before the last one fits.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstring>
#include <vector>

#include "A4Pages.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21Encoder.h"
#include "EdgeSink/Codec/Tarn21/src/TN21_ProcessorFlags.h"
#include "EdgeSink/src/ES_Stream.h"
#include "ZlibPage.h"
#include "interface/HB_JobContext.h"

namespace {

// Rate tables: 816 bytes, little-endian; every mode lossless without limits,
// or (worst) every mode failing its page target but mode 3's last set.
std::vector<uint8_t> table(bool worst, int32_t distance) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v) {
    for (int32_t k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  for (int32_t m = 0; m < 4; ++m) {
    const float line = 1e-4f;
    const float page = worst && m < 3 ? 1e30f : 1e-4f;
    uint32_t bits;
    std::memcpy(&bits, &line, 4);
    put(bits);
    std::memcpy(&bits, &page, 4);
    put(bits);
    put(worst ? 2 : 1);
    for (int32_t s = 0; s < 8; ++s)
      for (int32_t v : {0, distance, 0x1E, 0x1E, 0, 1}) put(static_cast<uint32_t>(v));
  }
  return out;
}

std::vector<uint8_t> gTable;
void* resource(int32_t, int32_t) { return gTable.data(); }
int32_t number(int32_t, int32_t) { return 0; }
int32_t discard(int32_t, const void*, uint32_t count, uint32_t* written) {
  *written = count;
  return 1;
}

// The 1-byte page: the office page's first byte of every pixel.
struct GreyPage {
  std::vector<Prepared> lines;
  std::vector<int32_t> order;
};
const GreyPage& greyPage() {
  static const GreyPage page = [] {
    const Page& office = pageOf(OFFICE);
    GreyPage g;
    g.order = office.order;
    for (const Prepared& p : office.lines) {
      Prepared q = p;
      q.pixels.clear();
      for (size_t i = 0; i < p.pixels.size(); i += BYTES) q.pixels.push_back(p.pixels[i]);
      g.lines.push_back(q);
    }
    return g;
  }();
  return page;
}

void fillGrey(ES_SpanLine* line, const Prepared& p) {
  std::memcpy(line->spans, p.spans.data(), p.spans.size() * sizeof(ES_Span));
  line->spanCount = static_cast<int32_t>(p.spans.size());
  line->pixelData = p.pixelData;
  if (!p.pixels.empty()) {
    std::memcpy(line->pixels, p.pixels.data(), p.pixels.size());
    for (int32_t i = 0; i < line->spanCount; ++i)
      if ((line->spans[i].flags & ES_SPAN_LITERAL) != 0)
        line->spans[i].value.pixels = line->pixels + line->spans[i].x0;
  }
}

struct Result {
  int64_t bytes = -1;
  int32_t passes = 0;
};

// Codes the page (kind 0 takes the 1-byte page) in the mode word; the page's bytes.
Result code(Engine& e, int32_t kind, Kind pageKind, uint32_t word, bool worst) {
  const ES_PixelFormat grey{0, 1, 0, 0};
  const ES_PixelFormat colour{2, 3, 0, 0};
  const ES_PixelFormat greyPass{0, 1, 0, 0};
  const ES_PixelFormat colourPass{2, 4, 2, 0};
  const ES_PixelFormat& descriptor = kind == 0 ? grey : colour;
  const ES_PixelFormat& pass = kind == 0 ? greyPass : colourPass;
  const int32_t tagMode = kind == 31 ? 8 : 0;
  gTable = table(worst, kind == 0 ? 8 : 1);
  static HB_JobContext context;
  std::memset(static_cast<void*>(&context), 0, sizeof(context));
  context.resourceGetBuffer = resource;
  context.resourceGetNumber = number;
  ES_LinePool_AddRef(e.pool);
  ES_Stream* stream =
      ES_Stream_Create(ES_STREAM_TEMPFILE, 4 * WIDTH * BYTES, 1, discard, e.services);
  ES_Encoder* enc = ES_Encoder_Create(ES_ENCODER_TN21, static_cast<int32_t>(word), ES_LINE_SPAN,
                                      8, tagMode, &descriptor, 8, tagMode, &descriptor, e.pool,
                                      stream, nullptr, e.services);
  ES_TN21Encoder_SetJobContext(enc, &context);
  stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, 1);
  enc->ops.SelectDescriptor(enc, 1, nullptr);
  Result r;
  if (enc->ops.BeginPass(enc, WIDTH, HEIGHT, &pass) == 0) {
    for (int32_t y = 0; y < HEIGHT; ++y) {
      ES_SpanLine* line = enc->ops.GetLine(enc);
      if (kind == 0)
        fillGrey(line, greyPage().lines[static_cast<size_t>(greyPage().order[y])]);
      else
        fill(line, pageOf(pageKind).lines[static_cast<size_t>(pageOf(pageKind).order[y])]);
      enc->ops.PutLine(enc, line);
    }
    r.bytes = enc->ops.EndPass(enc);
    const auto* record = reinterpret_cast<const ES_TN21Encoder*>(enc);
    r.passes = 1 + record->mode * 2 + record->set - (record->mode >= 2 && tagMode == 0 ? 2 : 0);
    if (r.bytes >= 0) stream->ops.Send(stream);
  }
  enc->ops.ReleaseDescriptor(enc, 0);
  enc->ops.Destroy(enc);
  stream->ops.Destroy(stream);
  return r;
}

uint32_t modeWord(int32_t mode) {
  const uint32_t m = mode == 0 ? 15 : static_cast<uint32_t>(mode);
  return m << 28 | m << 24 | 0x00FF0000u;
}

// range(0): page, range(1): kind, range(2): mode, range(3): 1 for the SSE forms.
void BM_Tarn21Encode(benchmark::State& state) {
  const Kind page = static_cast<Kind>(state.range(0));
  const int32_t kind = static_cast<int32_t>(state.range(1));
  const int32_t mode = static_cast<int32_t>(state.range(2));
  if (state.range(3) == 0) TN21_DisableProcessorFlags(TN21_CPU_MMX | TN21_CPU_SSE);
  Engine e(8);
  Result r;
  for (auto _ : state) r = code(e, kind, page, modeWord(mode), false);
  TN21_EnableProcessorFlags(TN21_CPU_MMX | TN21_CPU_SSE);
  if (r.bytes < 0) state.SkipWithError("the page was not coded");
  // Raw bytes: 4 a pixel, 1 on the 1-byte page.
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) *
                                               RAW_BYTES / (kind == 0 ? BYTES : 1)));
  state.counters["tarn21_bytes"] = static_cast<double>(r.bytes);
}

// The office page coded through modes 0 to 3, two sets each, before mode 3's
// first set fits: passes and time per page.
void BM_Tarn21WorstReencode(benchmark::State& state) {
  Engine e(8);
  Result r;
  for (auto _ : state) r = code(e, 4, OFFICE, 0, true);
  if (r.bytes < 0) state.SkipWithError("the page was not coded");
  state.counters["tarn21_bytes"] = static_cast<double>(r.bytes);
  state.counters["passes"] = r.passes;
}

// zlib on the 1-byte page.
void BM_ZlibGrey(benchmark::State& state) {
  const GreyPage& page = greyPage();
  const int level = static_cast<int>(state.range(0));
  int64_t total = 0;
  std::vector<uint8_t> row(WIDTH);
  std::vector<uint8_t> out(1 << 20);
  for (auto _ : state) {
    z_stream z{};
    deflateInit(&z, level);
    total = 0;
    for (int32_t y = 0; y < HEIGHT; ++y) {
      const Prepared& p = page.lines[static_cast<size_t>(page.order[y])];
      for (const ES_Span& s : p.spans)
        for (int32_t x = s.x0; x <= s.x1; ++x)
          row[static_cast<size_t>(x)] =
              (s.flags & ES_SPAN_LITERAL) != 0 ? p.pixels[static_cast<size_t>(x)] : s.value.color[0];
      total += deflateRow(z, row, y == HEIGHT - 1, out);
    }
    deflateEnd(&z);
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) *
                                               RAW_BYTES / BYTES));
  state.counters["zlib_bytes"] = static_cast<double>(total);
}

// libdeflate level 6 over the whole raster of a page.
void BM_Libdeflate(benchmark::State& state) {
  const Page& page = pageOf(static_cast<Kind>(state.range(0)));
  std::vector<uint8_t> raster(static_cast<size_t>(RAW_BYTES));
  for (int32_t y = 0; y < HEIGHT; ++y)
    expand(page, y, raster.data() + static_cast<size_t>(y) * WIDTH * BYTES);
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, raster.size()));
  size_t total = 0;
  for (auto _ : state)
    total = libdeflate_deflate_compress(c, raster.data(), raster.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  reportPage(state, "libdeflate_bytes", static_cast<int64_t>(total));
}

}  // namespace

BENCHMARK(BM_Tarn21Encode)
    ->ArgNames({"page", "kind", "mode", "sse"})
    ->ArgsProduct({{BLANK, OFFICE, PHOTO}, {4}, {0, 1, 2, 3}, {0, 1}})
    ->ArgsProduct({{OFFICE, PHOTO}, {31}, {0, 1, 2}, {1}})
    ->ArgsProduct({{OFFICE}, {0}, {0, 2, 3}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tarn21WorstReencode)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib)
    ->ArgNames({"page", "level"})
    ->ArgsProduct({{0, 1, 2}, {1, 6}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibGrey)->ArgName("level")->Arg(1)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libdeflate)->ArgName("page")->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
