// Tarn21 codec speed and size on the 600 dpi A4 pages of A4Pages.h (4-byte
// pixels, fourth byte last) and on a 1-byte page made from the office page:
// MB/s of raw pixels and bytes per page per mode (0-3) and pixel kind (4: no
// tag, 31: tag byte), in the plain and the SSE forms, beside zlib levels 1 and
// 6 and libdeflate level 6 on the same rasters; the worst re-encode, a page
// that passes through every mode and set before the last one fits; and the
// span coders' kernels (modes 0 and 1) plain and fast side by side.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <time.h>

#include <algorithm>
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
std::vector<uint8_t> table(bool worst, int32_t distance, int32_t quality = 0) {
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
      for (int32_t v : {quality, distance, 0x1E, 0x1E, 0, 1}) put(static_cast<uint32_t>(v));
  }
  return out;
}

std::vector<uint8_t> gTable;
void* resource(int32_t, int32_t) { return gTable.data(); }
int32_t number(int32_t, int32_t) { return 0; }
// FNV-1a of every byte the page sends, to tell whether two codings agree.
uint64_t gSent = 0;
int32_t discard(int32_t, const void* data, uint32_t count, uint32_t* written) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < count; ++i) gSent = (gSent ^ p[i]) * 0x100000001B3ull;
  *written = count;
  return 1;
}

// The 1-byte pages: the first byte of every pixel of the office or photo page.
struct GreyPage {
  std::vector<Prepared> lines;
  std::vector<int32_t> order;
};
GreyPage makeGrey(Kind kind) {
  const Page& source = pageOf(kind);
  GreyPage g;
  g.order = source.order;
  for (const Prepared& p : source.lines) {
    Prepared q = p;
    q.pixels.clear();
    for (size_t i = 0; i < p.pixels.size(); i += BYTES) q.pixels.push_back(p.pixels[i]);
    g.lines.push_back(q);
  }
  return g;
}
const GreyPage& greyPage(Kind kind) {
  static const GreyPage office = makeGrey(OFFICE);
  if (kind != PHOTO) return office;
  static const GreyPage photo = makeGrey(PHOTO);
  return photo;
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
Result code(Engine& e, int32_t kind, Kind pageKind, uint32_t word, bool worst,
            int32_t quality = 0) {
  const ES_PixelFormat grey{0, 1, 0, 0};
  const ES_PixelFormat colour{2, 3, 0, 0};
  const ES_PixelFormat greyPass{0, 1, 0, 0};
  const ES_PixelFormat colourPass{2, 4, 2, 0};
  const ES_PixelFormat& descriptor = kind == 0 ? grey : colour;
  const ES_PixelFormat& pass = kind == 0 ? greyPass : colourPass;
  const int32_t tagMode = kind == 31 ? 8 : 0;
  gTable = table(worst, kind == 0 ? 8 : 1, quality);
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
        fillGrey(line, greyPage(pageKind).lines[static_cast<size_t>(greyPage(pageKind).order[y])]);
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
  // The pages are made before the clock runs.
  if (kind == 0) greyPage(page);
  pageOf(page);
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

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The span coders' kernels plain and fast on the same page, alternating which
// goes first: each iteration codes the page once in each form. Counters: the
// median CPU milliseconds of each form, their ratio, and whether every coding
// of both forms sent the same bytes (1) or not (0).
// range(0): page, range(1): kind, range(2): mode (0 or 1), range(3): quality.
void BM_Tarn21StageKernels(benchmark::State& state) {
  const Kind page = static_cast<Kind>(state.range(0));
  const int32_t kind = static_cast<int32_t>(state.range(1));
  const int32_t mode = static_cast<int32_t>(state.range(2));
  const int32_t quality = static_cast<int32_t>(state.range(3));
  Engine e(8);
  if (kind == 0) greyPage(page);
  pageOf(page);
  std::vector<double> plain;
  std::vector<double> fast;
  uint64_t reference = 0;
  bool same = true;
  Result r;
  int64_t round = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < 2; ++k) {
      const bool usePlain = (k == 0) == (round % 2 == 0);
      if (usePlain) TN21_DisableProcessorFlags(TN21_CPU_MMX | TN21_CPU_SSE);
      gSent = 0xCBF29CE484222325ull;
      const double start = threadSeconds();
      r = code(e, kind, page, modeWord(mode), false, quality);
      (usePlain ? plain : fast).push_back(1e3 * (threadSeconds() - start));
      TN21_EnableProcessorFlags(TN21_CPU_MMX | TN21_CPU_SSE);
      if (reference == 0) reference = gSent;
      same = same && gSent == reference && r.bytes >= 0;
    }
    ++round;
  }
  if (r.bytes < 0) state.SkipWithError("the page was not coded");
  state.counters["plain_ms"] = median(plain);
  state.counters["fast_ms"] = median(fast);
  state.counters["speedup"] = median(plain) / median(fast);
  state.counters["same_bytes"] = same ? 1 : 0;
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

// zlib on the 1-byte office page.
void BM_ZlibGrey(benchmark::State& state) {
  const GreyPage& page = greyPage(OFFICE);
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
// The office pages take a fraction of a second a coding: more pairs of them.
BENCHMARK(BM_Tarn21StageKernels)
    ->ArgNames({"page", "kind", "mode", "quality"})
    ->ArgsProduct({{OFFICE}, {4, 31, 0}, {0}, {0}})
    ->ArgsProduct({{OFFICE}, {4, 31}, {1}, {0, 300}})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tarn21StageKernels)
    ->ArgNames({"page", "kind", "mode", "quality"})
    ->ArgsProduct({{PHOTO}, {4, 31, 0}, {0}, {0}})
    ->ArgsProduct({{PHOTO}, {4, 31, 0}, {1}, {0, 300}})
    ->Iterations(5)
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
