// Strokes into the display list: a 10,000-segment polyline stroked through the
// path, the segmenters, the stroker and its pens, the page-manager interface
// and the real page manager, at widths 1, 4 and 20 with miter and round joins,
// solid and dashed; beside cairo stroking the same path without antialiasing
// on a 1-bit surface of the same size, in the same run. Each iteration strokes
// the whole polyline once on a new page; items are segments.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <vector>

#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "Imager/src/IMG_Path.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "ImagerBenchEngine.h"
#include "PageManager/src/PM_PageManager.h"

namespace {

constexpr int32_t kWidth = 4800;
constexpr int32_t kHeight = 6800;
constexpr int kSegments = 10000;

// A zigzag that wanders over the page in rows.
std::vector<IMG_FloatPoint> polyline() {
  std::vector<IMG_FloatPoint> points;
  for (int i = 0; i <= kSegments; ++i) {
    const int row = i / 200, k = i % 200;
    const float x = 100 + 22.5f * float(row % 2 == 0 ? k : 199 - k);
    const float y = 150 + 130.0f * float(row) + (k % 2 == 0 ? 0.0f : 45.0f) + 7 * std::sin(0.1f * i);
    points.push_back({x, y});
  }
  return points;
}

struct Setup : ImagerBenchEngine {
  Setup() : ImagerBenchEngine(kWidth, kHeight, 64u << 20) {
    context.services = services;
    context.pageManager = pm;
    pmi = IMG_PageManagerInterface_Create(&context, 600, 600);
    filter = IMG_TagFilter2Bit_Create(&context, pmi);
  }
  ~Setup() {
    IMG_TagFilter2Bit_Destroy(filter);
    pmi->operations.Destroy(pmi);
  }
  IMG_JobContext context{};
  IMG_PageManagerInterface* pmi = nullptr;
  IMG_TagFilter2Bit* filter = nullptr;
};

float widthOf(const benchmark::State& state) { return float(state.range(0)); }

void BM_Stroke(benchmark::State& state) {
  Setup s;
  IMG_GraphicsContext gc;
  IMG_GraphicsContext_SetDefaults(&gc);
  float pattern[2] = {3, 1};
  gc.lineWidth = widthOf(state);
  gc.lineJoin = int32_t(state.range(1));
  gc.lineCap = 0;
  gc.miterLimit = 10;
  gc.lineType = state.range(2) != 0 ? 2 : 0;
  gc.dashArray = pattern;
  gc.dashCount = 2;
  const std::vector<IMG_FloatPoint> points = polyline();
  IMG_Path* path = IMG_Path_Create(&s.context, &gc);
  IMG_Path_MoveTo(path, points.data(), int32_t(points.size()), 1);
  for (auto _ : state) {
    s.startPage(s.pmi);
    IMG_TagFilter2Bit_ResetForObject(s.filter);
    if (IMG_Path_Stroke(path, &s.context, s.pmi, s.filter, &gc) != 0) {
      state.SkipWithError("stroke failed");
      break;
    }
    PM_PageDescriptor* page = nullptr;
    PM_PageManager_FinishPage(s.pm, &page);
    PM_PageManager_ReleasePage(s.pm);
  }
  IMG_Path_Destroy(path);
  state.SetItemsProcessed(state.iterations() * kSegments);
}

void BM_CairoStroke(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  const float width = widthOf(state);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, state.range(1) == 0 ? CAIRO_LINE_JOIN_MITER : CAIRO_LINE_JOIN_ROUND);
  cairo_set_miter_limit(cr, 10);
  const double dashes[2] = {9.0 * width, 3.0 * width};
  if (state.range(2) != 0) cairo_set_dash(cr, dashes, 2, 0);
  const std::vector<IMG_FloatPoint> points = polyline();
  for (auto _ : state) {
    cairo_move_to(cr, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
    cairo_stroke(cr);
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * kSegments);
}

void Arguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"width", "join", "dashed"});
  for (int64_t width : {1, 4, 20})
    for (int64_t join : {0, 1})
      for (int64_t dashed : {0, 1}) b->Args({width, join, dashed});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Stroke)->Apply(Arguments);
BENCHMARK(BM_CairoStroke)->Apply(Arguments);

}  // namespace

BENCHMARK_MAIN();
