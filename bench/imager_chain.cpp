// Attribute commands through the command chain (processor, terminator, page,
// page-manager interface), beside the same commands given to the page state
// directly, in one run. Each iteration is 1000 commands of a mix: line width,
// cap, draw mode, raster operation (reaching the interface), solid colour (a
// brush made and realized), axis (the flip shifts announced) and a dashed line
// type (a dash array allocated and handed over). The counter chain_bytes is
// the display-list pool's bytes held by the processor, its filters and page
// while a page is open.
#include <benchmark/benchmark.h>

#include "ImagerBenchEngine.h"
#include "Imager/src/IMG_CommandProcessor.h"
#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_Page.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "PageManager/src/PM_PageManager.h"

namespace {

constexpr int32_t kWidth = 4800;
constexpr int32_t kHeight = 6800;
constexpr int kPerIteration = 1000;

struct Setup : ImagerBenchEngine {
  Setup() : ImagerBenchEngine(kWidth, kHeight) {
    job.services = services;
    job.context.services = services;
    job.context.pageManager = pm;
    job.context.job = &job;
    job.chain = &IMG_COMMAND_CHAIN_LINKS;
    job.outputResolutionX = job.outputResolutionY = 600;
    pmi = IMG_PageManagerInterface_Create(&job.context, 600, 600);
    job.pageManagerInterface = pmi;
    startPage(pmi);
    before = inUse();
    processor = IMG_CommandProcessor_Create(&job.context, &job, kWidth, kHeight, 0);
  }
  ~Setup() {
    IMG_CommandProcessor_Destroy(processor);
    PM_PageManager_ReleasePage(pm);
    pmi->operations.Destroy(pmi);
  }

  IMG_Job job{};
  IMG_PageManagerInterface* pmi = nullptr;
  IMG_CommandProcessor* processor = nullptr;
  int64_t before = 0;
};

const IMG_Matrix kAxes[2] = {{1, 0, 0, 1, 0, 0}, {0, 1, 1, 0, 0, 0}};
const IMG_SolidColorRecord kColour = {{0x20, 0x40, 0x60}};

void BM_AttributesThroughTheChain(benchmark::State& state) {
  Setup s;
  IMG_CommandProcessor* p = s.processor;
  for (auto _ : state) {
    for (int i = 0; i < kPerIteration; i += 8) {
      IMG_CommandProcessor_SetLineWidth(p, static_cast<float>(i & 7));
      IMG_CommandProcessor_SetLineCap(p, static_cast<uint8_t>(i % 3));
      IMG_CommandProcessor_SetDrawMode(p, static_cast<uint8_t>(i % 3));
      IMG_CommandProcessor_SetRopMode(p, 0, 13);
      IMG_CommandProcessor_SetSolidColor(p, 2, 0, &kColour);
      IMG_CommandProcessor_SetAxis(p, &kAxes[(i >> 3) & 1]);
      IMG_CommandProcessor_SetLineType(p, 4, 0.0f, 0, nullptr);
      IMG_CommandProcessor_SetFillMode(p, i & 1);
    }
  }
  state.counters["commands_per_second"] =
      benchmark::Counter(double(state.iterations()) * kPerIteration, benchmark::Counter::kIsRate);
  state.counters["chain_bytes"] = double(s.inUse() - s.before);
}

void BM_AttributesToThePageDirectly(benchmark::State& state) {
  Setup s;
  IMG_Page* page = IMG_CommandProcessor_GetPage(s.processor);
  for (auto _ : state) {
    for (int i = 0; i < kPerIteration; i += 8) {
      IMG_Page_SetLineWidth(page, static_cast<float>(i & 7));
      IMG_Page_SetLineCap(page, i % 3);
      IMG_Page_SetDrawMode(page, i % 3);
      IMG_Page_SetRopMode(page, 0, 13);
      IMG_Page_SetSolidColor(page, 2, 0, kColour.colour);
      IMG_Page_SetAxis(page, &kAxes[(i >> 3) & 1]);
      auto* dashes = static_cast<float*>(HB_Services_Alloc(s.services, 4 * sizeof(float)));
      dashes[0] = 3.0f;
      dashes[1] = dashes[2] = dashes[3] = 1.0f;
      IMG_Page_SetLineType(page, 4, 0.0f, 4, dashes);
      IMG_Page_SetFillMode(page, i & 1);
    }
  }
  state.counters["commands_per_second"] =
      benchmark::Counter(double(state.iterations()) * kPerIteration, benchmark::Counter::kIsRate);
  state.counters["chain_bytes"] = double(s.inUse() - s.before);
}

BENCHMARK(BM_AttributesThroughTheChain);
BENCHMARK(BM_AttributesToThePageDirectly);

}  // namespace

BENCHMARK_MAIN();
