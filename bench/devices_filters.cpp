// The device filters on lines of a 600 dpi A4 page (4961 pixels): the screen
// filter's lines per second with its run writers beside the threshold rule
// applied pixel by pixel to the same lines, on text-like lines (long solid
// runs) and photo-like lines (literal pixels), for a 32-pixel screen and a
// 16-pixel one; and the cost per line of each other filter (DFax, Trim, TRC,
// DigitalFilter, EdgeEnhance, Trapping) on four-byte lines.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "EdgeSink/src/ES_LinePool.h"
#include "devices/src/SIF_ES_Registry.h"
#include "interface/HB_JobContext.h"
#include "services/SIF_Services.h"

namespace {

// Each source line holds exactly this many pixels, and span bounds are stored as int16_t, so the
// last pixel index 4960 fits.
constexpr int32_t WIDTH = 4961;
constexpr int32_t LINES = 64;  // distinct lines, fed round and round
// Rig and runFilter pick GRAY when a line has one byte per pixel and CMYK for any other width.
const ES_PixelFormat GRAY{0, 1, 0, 0};
const ES_PixelFormat CMYK{4, 4, 0, 1};

// Resource tables keyed by (type, number), built once by makeTables and handed to the filters
// through getBuffer; nothing is inserted or resized after the first fill, so the data() pointers
// returned stay valid for the whole run.
std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> tables;

// Installed as the job's resourceGetBuffer: returns the bytes of a table built here, or nullptr
// for any pair that makeTables did not create.
void* getBuffer(int32_t type, int32_t number) {
  auto it = tables.find({type, number});
  return it == tables.end() ? nullptr : it->second.data();
}

// Runs its body only while the map is empty, so every Rig and runRule may call it and the tables
// are built once; the fixed seed makes the threshold bytes the same in every run.
void makeTables() {
  if (!tables.empty()) return;
  std::mt19937 random(1);
  for (const int32_t w : {32, 16}) {
    // Layout of a threshold table: a 12-byte header with w at offsets 0 and 2 and 5 at offset 4,
    // then w × w random bytes (1036 bytes in all for w = 32); runRule reads the thresholds from
    // offset 12.
    std::vector<uint8_t> t(12, 0);
    t[0] = static_cast<uint8_t>(w);
    t[2] = static_cast<uint8_t>(w);
    t[4] = 5;
    for (int32_t i = 0; i < w * w; ++i) t.push_back(static_cast<uint8_t>(random()));
    tables[{102, 3000 + w}] = t;
  }
  // Three int32_t values copied into a 12-byte buffer in host byte order.
  std::vector<int32_t> fax = {2, 1728, 0};
  std::vector<uint8_t> faxBytes(sizeof(int32_t) * 3);
  std::memcpy(faxBytes.data(), fax.data(), faxBytes.size());
  tables[{108, 0}] = faxBytes;
  // 40 bytes: four 8-byte groups from offset 4, each the same four int16_t taps, so offsets 28–35
  // hold the last group and 36–39 stay zero.
  std::vector<uint8_t> digital(40, 0);
  for (int32_t c = 0; c < 4; ++c) {
    const int16_t taps[4] = {2048, 768, 256, 0};
    std::memcpy(digital.data() + 4 + 8 * c, taps, sizeof(taps));
  }
  tables[{106, 1}] = digital;
  // 1068 bytes: four 8-byte groups at offsets 8–39, a 256-entry ramp of four bytes each at
  // 40–1063, and two more bytes at 1064 and 1065.
  std::vector<uint8_t> edge(1068, 0);
  edge[4] = 0xE0;
  for (int32_t c = 0; c < 4; ++c) {
    edge[static_cast<size_t>(8 + 8 * c)] = 20;
    edge[static_cast<size_t>(9 + 8 * c)] = 60;
    edge[static_cast<size_t>(12 + 8 * c)] = 120;
    edge[static_cast<size_t>(14 + 8 * c)] = 80;
  }
  // Integer ramp, the same for all four channels: entry 200 holds 200 * 9 / 10 = 180, and entry
  // 255 holds 229.
  for (int32_t v = 0; v < 256; ++v)
    for (int32_t c = 0; c < 4; ++c)
      edge[static_cast<size_t>(40 + 4 * v + c)] = static_cast<uint8_t>(v * 9 / 10);
  edge[1064] = 0x20;
  edge[1065] = 0x03;
  tables[{105, 1}] = edge;
  // 28 bytes, zero except the bytes set below.
  std::vector<uint8_t> trap(28, 0);
  trap[4] = 0x6;
  trap[8] = 200;
  trap[9] = 40;
  trap[10] = 30;
  trap[11] = 100;
  trap[12] = 60;
  trap[16] = 0x20;
  trap[17] = 0x03;
  tables[{104, 1}] = trap;
}

// The next stage: takes lines and gives them back.
struct Drain {
  ES_Encoder base;
  ES_LinePool* pool;
};
Drain* drain(ES_Encoder* e) { return reinterpret_cast<Drain*>(e); }
// These four accept every call and report 0, so the filter's own work is all that is measured.
int32_t zero2(ES_Encoder*, int32_t, const void*) { return 0; }
int32_t zeroRelease(ES_Encoder*, int32_t) { return 0; }
int32_t zeroBegin(ES_Encoder*, int32_t, int32_t, const ES_PixelFormat*) { return 0; }
int64_t zeroEnd(ES_Encoder*) { return 0; }
// Gives the filter a fresh line from the same pool that runFilter draws from.
ES_SpanLine* lineOf(ES_Encoder* e) { return ES_LinePool_GetLine(drain(e)->pool); }
// Puts every line the filter passes on back into the pool instead of encoding it, so lines keep
// circulating while the loop draws new ones.
int64_t takeLine(ES_Encoder* e, ES_SpanLine* line) {
  ES_LinePool_PutLine(drain(e)->pool, line);
  return 0;
}
int64_t takePlanar(ES_Encoder* e, ES_PlanarLine* line) {
  ES_LinePool_PutPlanarLine(drain(e)->pool, line);
  return 0;
}
// Used for two of the ops slots; it always reports 0.
int32_t keep(ES_Encoder*) { return 0; }

// A prepared source line: spans with their x ranges and values, and WIDTH × bpp bytes that literal
// spans copy from.
struct Line {
  std::vector<ES_Span> spans;
  std::vector<uint8_t> pixels;
};

// Text-like: runs of 20 to 400 pixels of a few levels; photo-like: literal.
std::vector<Line> makeLines(int32_t bpp, bool photo) {
  // A different fixed seed per kind keeps each set of 64 lines reproducible.
  std::mt19937 random(photo ? 7 : 3);
  std::vector<Line> lines(LINES);
  for (Line& l : lines) {
    l.pixels.resize(static_cast<size_t>(WIDTH) * bpp);
    // All bytes are random, but only literal spans read them.
    for (uint8_t& b : l.pixels) b = static_cast<uint8_t>(random());
    for (int32_t x = 0; x < WIDTH;) {
      ES_Span s{};
      s.x0 = static_cast<int16_t>(x);
      // Photo lines use one literal span covering the whole line; text lines use runs of 20 to 399
      // pixels.
      const int32_t run = photo ? WIDTH : 20 + static_cast<int32_t>(random() % 380);
      // The last run is clipped to the line: x = 4900 with run 100 gives x1 = min(4960, 4999) =
      // 4960.
      s.x1 = static_cast<int16_t>(std::min(WIDTH - 1, x + run - 1));
      if (photo)
        s.flags = ES_SPAN_LITERAL | 2;
      else
        s.value.word = static_cast<uint32_t>(random() % 4) * 0x40404040u;
      l.spans.push_back(s);
      x = s.x1 + 1;
    }
  }
  return lines;
}

// Copies a prepared line into a pool line; it needs room for all of l's spans and WIDTH × bpp
// pixel bytes, and it marks pixelData SOME only when at least one span is literal.
void load(const Line& l, ES_SpanLine* line, int32_t bpp) {
  line->spanCount = static_cast<int32_t>(l.spans.size());
  line->pixelData = ES_PIXELS_NONE;
  for (size_t i = 0; i < l.spans.size(); ++i) {
    ES_Span s = l.spans[i];
    if ((s.flags & ES_SPAN_LITERAL) != 0) {
      // The copied span points into the pool line's own pixels at the same x offset, not into the
      // source vector.
      s.value.pixels = line->pixels + static_cast<ptrdiff_t>(s.x0) * bpp;
      std::memcpy(s.value.pixels, l.pixels.data() + static_cast<size_t>(s.x0) * bpp,
                  static_cast<size_t>(s.x1 - s.x0 + 1) * bpp);
      line->pixelData = ES_PIXELS_SOME;
    }
    line->spans[i] = s;
  }
}

// Owns the memory area, the services built on it, the line pool, the drain stage and the filter
// under test; the destructor takes them down in reverse.
struct Rig {
  void* area;
  SIF_Services* services;
  ES_LinePool* pool;
  Drain next{};
  HB_JobContext job{};
  ES_Encoder* filter = nullptr;

  Rig(int32_t type, int32_t parameter, int32_t bpp, int32_t flag) {
    makeTables();
    // 64 MiB of backing memory for the services; it must outlive them, so it is freed last.
    const size_t bytes = size_t{64} << 20;
    area = std::malloc(bytes);
    void* const areas[1] = {area};
    const size_t sizes[1] = {bytes};
    services = SIF_Services_Create(areas, sizes, 1, "/tmp/");
    const ES_StageCaps needs{0, 0, 4, 3, 0, 0, 1, 1};
    pool = ES_LinePool_Create(services, 5000, 1, bpp, &needs);
    // Aggregate initialisation, so the order of these functions must match the order of the
    // members of the ES_Encoder ops table.
    next.base.ops = {zero2, zeroRelease, zeroBegin,  zeroEnd, lineOf,
                     keep,  takeLine,    takePlanar, keep};
    next.pool = pool;
    job.outputResolutionX = 200;
    job.outputResolutionY = 200;
    job.formatterId = 0x6201;
    // Filters ask for their tables through this hook, which reads the map filled by makeTables.
    job.resourceGetBuffer = &getBuffer;
    const ES_PixelFormat& format = bpp == 1 ? GRAY : CMYK;
    // type and parameter choose the filter; next.base is its downstream stage and pool supplies
    // its lines.
    filter = SIF_ES2_CreateFilter(type, parameter, 1, 8, &format, 8, &format, &next.base, pool,
                                  services);
    filter->ops.SelectDescriptor(filter, flag, &job);
    // A pass height of 2^30 lines is far more than any run feeds; the pass is left open and the
    // destructor follows without EndPass.
    filter->ops.BeginPass(filter, WIDTH, 1 << 30, &format);
  }
  ~Rig() {
    // The filter goes first because it uses the pool and the services, and the area goes last
    // because the services live in it.
    filter->ops.Destroy(filter);
    ES_LinePool_Release(pool);
    SIF_Services_Destroy(services);
    std::free(area);
  }
};

// The lines are built before the timed loop, but load runs inside it, so copying literal pixels
// counts in each measured line.
void runFilter(benchmark::State& state, int32_t type, int32_t parameter, int32_t bpp, int32_t flag,
               bool photo) {
  const std::vector<Line> lines = makeLines(bpp, photo);
  Rig rig(type, parameter, bpp, flag);
  size_t i = 0;
  for (auto _ : state) {
    ES_SpanLine* line = ES_LinePool_GetLine(rig.pool);
    load(lines[i++ % LINES], line, bpp);
    benchmark::DoNotOptimize(rig.filter->ops.PutLine(rig.filter, line));
  }
  // kIsRate divides the iteration count by the elapsed time, which gives lines per second.
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The threshold rule one pixel at a time, into a packed line.
void runRule(benchmark::State& state, int32_t w, bool photo) {
  makeTables();
  const std::vector<Line> lines = makeLines(1, photo);
  // Skips the 12-byte table header to reach the w × w thresholds.
  const uint8_t* t = tables[{102, 3000 + w}].data() + 12;
  std::vector<uint8_t> out((WIDTH + 7) / 8);
  std::vector<uint8_t> samples(WIDTH);
  int32_t n = 0;
  for (auto _ : state) {
    const Line& l = lines[static_cast<size_t>(n) % LINES];
    // Literal spans take each pixel's own byte; solid spans repeat the first byte of their colour.
    for (const ES_Span& s : l.spans)
      for (int32_t x = s.x0; x <= s.x1; ++x)
        samples[static_cast<size_t>(x)] =
            (s.flags & ES_SPAN_LITERAL) != 0 ? l.pixels[static_cast<size_t>(x)] : s.value.color[0];
    // Row r of the table, with a start column that moves 5 per row: w = 32 and n = 33 give r = 1
    // and c0 = 5, so pixel 0 is compared with t[37].
    const int32_t r = n % w;
    const int32_t c0 = r * 5 % w;
    // Bits are only ever ORed in, so the line must be cleared first.
    std::fill(out.begin(), out.end(), 0);
    for (int32_t x = 0; x < WIDTH; ++x)
      if (samples[static_cast<size_t>(x)] >= t[r * w + (c0 + x) % w])
        out[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    benchmark::DoNotOptimize(out.data());
    ++n;
  }
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Arguments: type, parameter, bytes per pixel, descriptor flag, photo lines.
void BM_Halftone32Text(benchmark::State& s) { runFilter(s, 0x3005, 32, 1, 1, false); }
void BM_Halftone32Photo(benchmark::State& s) { runFilter(s, 0x3005, 32, 1, 1, true); }
void BM_Halftone16Text(benchmark::State& s) { runFilter(s, 0x3005, 16, 1, 1, false); }
void BM_Halftone16Photo(benchmark::State& s) { runFilter(s, 0x3005, 16, 1, 1, true); }
// Same screen as BM_Halftone32Text, but on four-byte CMYK lines with descriptor flag 0.
void BM_Halftone32TextFourPlanes(benchmark::State& s) { runFilter(s, 0x3005, 32, 4, 0, false); }
void BM_Rule32Text(benchmark::State& s) { runRule(s, 32, false); }
void BM_Rule32Photo(benchmark::State& s) { runRule(s, 32, true); }
void BM_Rule16Text(benchmark::State& s) { runRule(s, 16, false); }
// The remaining filters all run on four-byte lines with flag 0.
void BM_Trim(benchmark::State& s) { runFilter(s, 0x3006, 4800, 4, 0, true); }
void BM_DFax(benchmark::State& s) { runFilter(s, 0x3007, 0, 4, 0, true); }
void BM_TRC(benchmark::State& s) { runFilter(s, 0x3003, 90, 4, 0, true); }
void BM_DigitalFilter(benchmark::State& s) { runFilter(s, 0x3004, 0x0101, 4, 0, true); }
void BM_EdgeEnhanceText(benchmark::State& s) { runFilter(s, 0x3002, 1, 4, 0, false); }
void BM_EdgeEnhancePhoto(benchmark::State& s) { runFilter(s, 0x3002, 1, 4, 0, true); }
void BM_TrappingText(benchmark::State& s) { runFilter(s, 0x3001, 1, 4, 0, false); }
void BM_TrappingPhoto(benchmark::State& s) { runFilter(s, 0x3001, 1, 4, 0, true); }

// Each halftone case is registered next to its threshold-rule case, so the two appear side by side
// in the output.
BENCHMARK(BM_Halftone32Text);
BENCHMARK(BM_Rule32Text);
BENCHMARK(BM_Halftone32Photo);
BENCHMARK(BM_Rule32Photo);
BENCHMARK(BM_Halftone16Text);
BENCHMARK(BM_Rule16Text);
BENCHMARK(BM_Halftone16Photo);
BENCHMARK(BM_Halftone32TextFourPlanes);
BENCHMARK(BM_Trim);
BENCHMARK(BM_DFax);
BENCHMARK(BM_TRC);
BENCHMARK(BM_DigitalFilter);
BENCHMARK(BM_EdgeEnhanceText);
BENCHMARK(BM_EdgeEnhancePhoto);
BENCHMARK(BM_TrappingText);
BENCHMARK(BM_TrappingPhoto);

}  // namespace

BENCHMARK_MAIN();
