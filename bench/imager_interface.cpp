// Primitives through the page-manager interface into the real page manager
// (spans, rectangles, trapezoids), beside the same primitives given to the
// page manager directly, in one run. Each iteration is one page of 1000
// primitives in one attribute, finished and released; the counter bytes_per_page
// is the display-list pool's bytes (both ends) held by the finished page.
#include <benchmark/benchmark.h>

#include "ImagerBenchEngine.h"
#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "PageManager/src/PM_PageManager.h"

namespace {

constexpr int32_t kWidth = 4800;
constexpr int32_t kHeight = 6800;
constexpr int kPerPage = 1000;

struct Setup : ImagerBenchEngine {
  Setup() : ImagerBenchEngine(kWidth, kHeight) {
    context.services = services;
    context.pageManager = pm;
    pmi = IMG_PageManagerInterface_Create(&context, 600, 600);
  }
  ~Setup() { pmi->operations.Destroy(pmi); }
  void startPage() { ImagerBenchEngine::startPage(pmi); }
  // FinishPage runs before the reading and ReleasePage after it, so the counter holds what the
  // finished page keeps beyond the baseline; each iteration overwrites it, and the last page's
  // value is reported.
  void endPage(benchmark::State& state) {
    PM_PageDescriptor* page = nullptr;
    PM_PageManager_FinishPage(pm, &page);
    state.counters["bytes_per_page"] = double(inUse() - baseline);
    PM_PageManager_ReleasePage(pm);
  }

  IMG_JobContext context{};
  IMG_PageManagerInterface* pmi = nullptr;
  int64_t baseline = 0;
};

template <int Kind, bool Direct>
void BM_Primitives(benchmark::State& state) {
  Setup s;
  // The baseline is taken once, after the engine and interface exist but before any page, so their
  // own pool use is not counted.
  s.baseline = s.inUse();
  for (auto _ : state) {
    s.startPage();
    // Direct opens the attribute on the page manager with a packed colour value; the interface
    // path sets the solid colour first and then opens attribute 1 through its operations table.
    if (Direct) {
      PM_PageManager_StartAttribute(s.pm, 0, 0x20406000, nullptr, 12);
    } else {
      s.pmi->operations.SetSolidColor(s.pmi, IMG_PMIColour{0x20, 0x40, 0x60, 0});
      s.pmi->operations.StartAttribute(s.pmi, 1);
    }
    for (int i = 0; i < kPerPage; ++i) {
      // Positions keep each primitive inside the page. For example, i = 999 gives y = 6993 % 6760
      // = 233 and x = 12987 % 4500 = 3987, so x + 200 = 4187 < 4800.
      const int32_t y = (i * 7) % (kHeight - 40);
      const float x = float((i * 13) % (kWidth - 300));
      if (Kind == 0) {
        IMG_PMISpan span = {y, x, x + 200};
        const PM_Span pmSpan = {y, x, x + 200};
        // Both structs are built with the same values, and Direct, a template constant, picks
        // which one is drawn.
        Direct ? PM_PageManager_DrawSpan(s.pm, &pmSpan) : s.pmi->operations.DrawSpan(s.pmi, &span);
      } else if (Kind == 1) {
        IMG_PMIRectangle r = {y, y + 20, x, x + 200};
        const PM_Rectangle pmR = {y, y + 20, x, x + 200};
        Direct ? PM_PageManager_DrawRectangle(s.pm, &pmR)
               : s.pmi->operations.DrawRectangle(s.pmi, &r, 1, 1);
      } else {
        IMG_PMITrapezoid t = {y, y + 20, x, x + 200, 0.5f, -0.25f};
        // The same six values, as floats for the interface and doubles for the page manager.
        const PM_Trapezoid pmT = {y, y + 20, x, x + 200, 0.5, -0.25};
        Direct ? PM_PageManager_DrawTrapezoid(s.pm, &pmT)
               : s.pmi->operations.DrawTrapezoid(s.pmi, &t);
      }
    }
    // The attribute is closed on the same path that opened it, before endPage finishes the page.
    Direct ? PM_PageManager_EndAttribute(s.pm) : s.pmi->operations.EndAttribute(s.pmi);
    s.endPage(state);
  }
  state.SetItemsProcessed(state.iterations() * kPerPage);
}

BENCHMARK(BM_Primitives<0, false>)->Name("Span/interface");
BENCHMARK(BM_Primitives<0, true>)->Name("Span/direct");
BENCHMARK(BM_Primitives<1, false>)->Name("Rectangle/interface");
BENCHMARK(BM_Primitives<1, true>)->Name("Rectangle/direct");
BENCHMARK(BM_Primitives<2, false>)->Name("Trapezoid/interface");
BENCHMARK(BM_Primitives<2, true>)->Name("Trapezoid/direct");

}  // namespace

BENCHMARK_MAIN();
