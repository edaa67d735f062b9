// Display-list build rate (primitives per second) and bytes per object for
// rectangles, trapezoids, span streams and masks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "BenchAreas.h"
#include "PageManager/src/PM_DLGenerator.h"
#include "PageManager/src/PM_Generator.h"

namespace {

constexpr int32_t WIDTH = 4800;
constexpr int32_t HEIGHT = 6800;
constexpr int32_t FORMAT[4] = {3, 4, 2, 1};

struct Bench {
  // 64 MiB of backing memory; the generator is created on its services.
  BenchAreas areas{64u << 20};
  PM_Generator* generator = nullptr;

  Bench() {
    static int renderer;
    generator = PM_Generator_Create(areas.services, reinterpret_cast<RND_Renderer*>(&renderer),
                                    nullptr, WIDTH, HEIGHT, PM_GENERATOR_DISPLAY_LIST);
  }
  ~Bench() { PM_Generator_Destroy(generator); }

  // Bytes of blocks in use: full blocks plus the current fill.
  int64_t listBytes() const {
    PM_DLGenerator* g = PM_DLGenerator_Of(generator);
    int64_t bytes = 0;
    for (PM_DLBlock* b = g->firstBlock; b != nullptr;
         b = static_cast<PM_DLBlock*>(PM_DL_Pointer(g->base, b->next)))
      bytes += b == g->currentBlock ? g->fill : b->used;
    return bytes;
  }
  // Sums the length of every line's object chain over all lines of the descriptor.
  int64_t objects() const {
    PM_DLGenerator* g = PM_DLGenerator_Of(generator);
    int64_t n = 0;
    for (int32_t y = 0; y < g->descriptor->height; ++y)
      for (PM_DLRef r = g->lineTable->heads[y]; r != PM_DLREF_NONE;
           r = static_cast<PM_DLObject*>(PM_DL_Pointer(g->base, r))->next)
        ++n;
    return n;
  }
};

// Runs one page of `count` primitives drawn by `draw` per iteration.
template <typename Draw>
void runPages(benchmark::State& state, int count, Draw draw) {
  Bench bench;
  int64_t primitives = 0, bytes = 0, objects = 0;
  // Timed per page: StartPage and the drawing; measuring, finishing and releasing the page are
  // untimed.
  for (auto _ : state) {
    PM_Generator_StartPage(bench.generator, WIDTH, HEIGHT, 0, FORMAT);
    for (int i = 0; i < count; ++i) draw(bench.generator, i);
    state.PauseTiming();
    // Taken before FinishPage and ReleasePage; only the last page's values are reported.
    bytes = bench.listBytes();
    objects = bench.objects();
    PM_PageDescriptor* page = nullptr;
    PM_Generator_FinishPage(bench.generator, &page);
    PM_Generator_ReleasePage(bench.generator);
    state.ResumeTiming();
    // Accumulated, so the rate counter gives primitives per second of timed work.
    primitives += count;
  }
  state.counters["primitives/s"] =
      benchmark::Counter(static_cast<double>(primitives), benchmark::Counter::kIsRate);
  state.counters["objects"] = static_cast<double>(objects);
  // Guards the division when no object was found.
  state.counters["bytes/object"] = objects > 0 ? static_cast<double>(bytes) / objects : 0;
}

void BM_Rectangles(benchmark::State& state) {
  std::mt19937 random(1);
  std::vector<PM_Rectangle> rects(4096);
  for (PM_Rectangle& r : rects) {
    // y0 is in 0–6759 and heights are 5–34; x0 is a whole number plus 0.25, and widths are 10–159.
    r.y0 = static_cast<int32_t>(random() % (HEIGHT - 40));
    r.y1 = r.y0 + 5 + static_cast<int32_t>(random() % 30);
    r.x0 = random() % (WIDTH - 200) + 0.25;
    r.x1 = r.x0 + 10 + random() % 150;
  }
  runPages(state, 20000, [&](PM_Generator* g, int i) {
    // Each primitive gets its own third argument, i shifted left by 8.
    PM_Generator_StartAttribute(g, 0, static_cast<uint32_t>(i) << 8, nullptr, 12);
    // 20000 primitives cycle through the 4096 prepared rectangles.
    PM_Generator_FillRectangle(g, &rects[static_cast<size_t>(i) % rects.size()]);
    PM_Generator_EndAttribute(g);
  });
}
BENCHMARK(BM_Rectangles)->Unit(benchmark::kMillisecond);

void BM_Trapezoids(benchmark::State& state) {
  std::mt19937 random(2);
  std::vector<PM_Trapezoid> traps(4096);
  for (PM_Trapezoid& t : traps) {
    t.y0 = static_cast<int32_t>(random() % (HEIGHT - 40));
    t.y1 = t.y0 + 5 + static_cast<int32_t>(random() % 30);
    // xLeft is in 100–4499 and widths are 50–149; every trapezoid has the same fixed edge slopes.
    t.xLeft = 100 + random() % (WIDTH - 400);
    t.xRight = t.xLeft + 50 + random() % 100;
    t.dxLeft = -0.7;
    t.dxRight = 0.9;
  }
  runPages(state, 20000, [&](PM_Generator* g, int i) {
    PM_Generator_StartAttribute(g, 0, static_cast<uint32_t>(i) << 8, nullptr, 12);
    PM_Generator_FillTrapezoid(g, &traps[static_cast<size_t>(i) % traps.size()]);
    PM_Generator_EndAttribute(g);
  });
}
BENCHMARK(BM_Trapezoids)->Unit(benchmark::kMillisecond);

// A filled circle of radius 300 as one span per line: one attribute each.
void BM_SpanStreams(benchmark::State& state) {
  runPages(state, 200, [&](PM_Generator* g, int i) {
    PM_Generator_StartAttribute(g, 0, static_cast<uint32_t>(i) << 8, nullptr, 12);
    // Centres stay 400 away from every edge, so a radius of 300 fits: cx is in 400–4399 and cy in
    // 400–6399.
    const int cx = 400 + (i * 97) % (WIDTH - 800), cy = 400 + (i * 61) % (HEIGHT - 800);
    for (int dy = -300; dy <= 300; ++dy) {
      // Gives 601 spans per circle: half is 300 at dy = 0 and 0 at dy = ±300, a single pixel.
      int half = static_cast<int>(std::sqrt(300.0 * 300.0 - dy * dy));
      PM_SpanInt s{static_cast<int16_t>(cy + dy), static_cast<int16_t>(cx - half),
                   static_cast<int16_t>(cx + half)};
      PM_Generator_FillSpanInt(g, &s);
    }
    PM_Generator_EndAttribute(g);
  });
}
BENCHMARK(BM_SpanStreams)->Unit(benchmark::kMillisecond);

// Glyph-sized 1-bit masks (32 x 40, random ink).
void BM_Masks(benchmark::State& state) {
  std::mt19937 random(3);
  // 64 masks of 160 bytes each (4 bytes × 40 rows); ANDing two random words leaves about a quarter
  // of the bits set.
  std::vector<uint8_t> bits(4 * 40 * 64);
  for (uint8_t& b : bits) b = static_cast<uint8_t>(random() & random());
  runPages(state, 5000, [&](PM_Generator* g, int i) {
    PM_Generator_StartAttribute(g, 1, 0, nullptr, 12);
    PM_Mask m{(i * 37) % (WIDTH - 40),
              (i * 53) % (HEIGHT - 50),
              40,
              32,
              1,
              bits.data() + static_cast<size_t>(i % 64) * 160};
    PM_Generator_DrawMask(g, &m);
    PM_Generator_EndAttribute(g);
  });
}
BENCHMARK(BM_Masks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
