// Scan conversion and shapes. Polygons (random star-shaped ones of 4, 64 and
// 1024 vertices, and a 1000-point star of 500 spikes) filled under both rules
// into a null page-manager interface (the scan converter alone) and into the
// display list through the real interface, beside cairo's non-antialiased fill
// of the same polygons into an A8 surface, in one run; items/s are polygons
// per second. peak_pool_bytes is the most the pool held for edges and buckets
// while the polygon was being filled. The shapes: a rectangle and a circle
// filled through the ctm, and the stroker's device circle with its cached
// half circle.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/geometry/IMG_PointPathFill.h"
#include "Imager/src/IMG_CircleShape.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "Imager/src/IMG_RectangleShape.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "ImagerBenchEngine.h"
#include "PageManager/src/PM_PageManager.h"

namespace {

constexpr int32_t kWidth = 2400;
constexpr int32_t kHeight = 2400;
constexpr double kPi = 3.14159265358979323846;

using Polygon = std::vector<IMG_FloatPoint>;

// Vertices at increasing angles about the page's centre, at random radii.
Polygon RandomPolygon(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> radius(200, 1100);
  std::uniform_real_distribution<double> jitter(0, 1);
  Polygon p;
  for (int i = 0; i < n; ++i) {
    const double a = (i + jitter(rng) * 0.9) * 2 * kPi / n;
    const double r = radius(rng);
    p.push_back({float(1200 + r * std::cos(a)), float(1200 + r * std::sin(a))});
  }
  return p;
}

Polygon Star() {
  Polygon p;
  for (int i = 0; i < 1000; ++i) {
    const double a = i * 2 * kPi / 1000;
    const double r = i % 2 == 0 ? 1150 : 700;
    p.push_back({float(1200 + r * std::cos(a)), float(1200 + r * std::sin(a))});
  }
  return p;
}

Polygon ForCase(int which) { return which == 0 ? Star() : RandomPolygon(which, 1609 + which); }

struct Setup : ImagerBenchEngine {
  Setup() : ImagerBenchEngine(kWidth, kHeight, 32u << 20) {
    job.outputResolutionX = job.outputResolutionY = 600;
    context.services = services;
    context.pageManager = pm;
    context.job = &job;
    pmi = IMG_PageManagerInterface_Create(&context, 600, 600);
    nullInterface.operations.DrawRectangle = [](IMG_PageManagerInterface*, IMG_PMIRectangle*,
                                                uint8_t, uint8_t) { return 0; };
    nullInterface.operations.DrawTrapezoid = [](IMG_PageManagerInterface*, IMG_PMITrapezoid*) {
      return peakCheck();
    };
    nullInterface.operations.DrawSpan = [](IMG_PageManagerInterface*, IMG_PMISpan*) { return 0; };
    nullInterface.operations.StartAttribute = [](IMG_PageManagerInterface*, int32_t) { return 0; };
    nullInterface.operations.EndAttribute = [](IMG_PageManagerInterface*) { return 0; };
    IMG_GraphicsContext_SetDefaults(&gc);
    current = this;
  }
  ~Setup() { pmi->operations.Destroy(pmi); }
  static int32_t peakCheck() {
    current->peak = std::max(current->peak, current->inUse());
    return 0;
  }
  void startPage() {
    ImagerBenchEngine::startPage(pmi);
    PM_PageManager_StartAttribute(pm, 0, 0, nullptr, 12);
  }
  void endPage() {
    PM_PageManager_EndAttribute(pm);
    PM_PageDescriptor* page = nullptr;
    PM_PageManager_FinishPage(pm, &page);
    PM_PageManager_ReleasePage(pm);
  }

  IMG_Job job{};
  IMG_JobContext context{};
  IMG_PageManagerInterface* pmi = nullptr;
  IMG_PageManagerInterface nullInterface{};
  IMG_GraphicsContext gc{};
  int64_t peak = 0;
  static Setup* current;
};
Setup* Setup::current = nullptr;

// The polygon of the case as one closed subpath.
IMG_PointPath* PolygonPath(Setup& s, int which) {
  const Polygon polygon = ForCase(which);
  IMG_PointPath* path = IMG_PointPath_Create(&s.context);
  IMG_PointPath_MoveTo(path, polygon.data(), int32_t(polygon.size()));
  IMG_PointPath_CloseSubpath(path);
  return path;
}

// state.range(0): vertices (0: the star); range(1): 0 even-odd, 1 winding.
void BM_FillNull(benchmark::State& state) {
  Setup s;
  s.gc.fillMode = int32_t(state.range(1));
  IMG_PointPath* path = PolygonPath(s, int(state.range(0)));
  const int64_t baseline = s.inUse();
  for (auto _ : state)
    benchmark::DoNotOptimize(IMG_PointPath_Fill(0, path, &s.context, &s.nullInterface, &s.gc));
  state.counters["peak_pool_bytes"] = double(s.peak - baseline);
  state.SetItemsProcessed(state.iterations());
  IMG_PointPath_Destroy(path);
}

// Into the display list: 10 polygons per page.
void BM_FillDisplayList(benchmark::State& state) {
  Setup s;
  s.gc.fillMode = int32_t(state.range(1));
  IMG_PointPath* path = PolygonPath(s, int(state.range(0)));
  for (auto _ : state) {
    s.startPage();
    for (int i = 0; i < 10; ++i) IMG_PointPath_Fill(0, path, &s.context, s.pmi, &s.gc);
    s.endPage();
  }
  state.SetItemsProcessed(state.iterations() * 10);
  IMG_PointPath_Destroy(path);
}

void BM_FillCairo(benchmark::State& state) {
  const Polygon polygon = ForCase(int(state.range(0)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, state.range(1) != 0 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  for (auto _ : state) {
    cairo_move_to(cr, polygon[0].x, polygon[0].y);
    for (size_t i = 1; i < polygon.size(); ++i) cairo_line_to(cr, polygon[i].x, polygon[i].y);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  state.SetItemsProcessed(state.iterations());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void PolygonArgs(benchmark::internal::Benchmark* b) {
  for (int n : {4, 64, 1024, 0})
    for (int rule : {0, 1}) b->Args({n, rule});
}

// Shapes into the display list, 100 per page: 0 rectangle, 1 circle of
// radius 300 through the ctm, 2 the same circle in device space (cached).
void BM_Shapes(benchmark::State& state) {
  Setup s;
  IMG_TagFilter2Bit* filter = IMG_TagFilter2Bit_Create(&s.context, s.pmi);
  IMG_GeometricShape* shape =
      state.range(0) == 0
          ? &IMG_RectangleShape_Create(&s.context, {100.3f, 200.6f}, {1900.2f, 1700.7f}, 0)->head
          : &IMG_CircleShape_Create(&s.context, 300, {1200, 1200}, 0, 360, IMG_CIRCLE_ARC)->head;
  for (auto _ : state) {
    s.startPage();
    for (int i = 0; i < 100; ++i) {
      if (state.range(0) == 2) {
        shape->fillDevice(shape, s.pmi, &s.gc);
      } else {
        IMG_TagFilter2Bit_ResetForObject(filter);
        shape->fill(shape, s.pmi, filter, &s.gc);
      }
    }
    s.endPage();
  }
  state.SetItemsProcessed(state.iterations() * 100);
  shape->destroy(shape);
  IMG_TagFilter2Bit_Destroy(filter);
}

}  // namespace

BENCHMARK(BM_FillNull)->Apply(PolygonArgs);
BENCHMARK(BM_FillDisplayList)->Apply(PolygonArgs);
BENCHMARK(BM_FillCairo)->Apply(PolygonArgs);
BENCHMARK(BM_Shapes)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK_MAIN();
