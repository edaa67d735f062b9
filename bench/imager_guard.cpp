// The cost of the export layer around a cheap call: HB_SetLineWidth refused for
// lack of a page, beside the same Imager work without the export (no handle
// check, no floating-point guard), in one run.
#include <benchmark/benchmark.h>

#include <cstring>

#include "Imager/src/IMG_Job.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"

namespace {

// A job between pages: no processor, so the call is checked and refused the
// same way an initialised engine's is.
IMG_Job* refusingJob() {
  static IMG_Job job;
  std::memset(&job, 0, sizeof(job));
  job.chain = &IMG_COMMAND_CHAIN_LINKS;
  return &job;
}

void BM_LineWidthUnguarded(benchmark::State& state) {
  IMG_Job* job = refusingJob();
  float width = 1.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(width);
    benchmark::DoNotOptimize(IMG_Job_SetLineWidth(job, width));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LineWidthExport(benchmark::State& state) {
  HB_Handle handle{};
  handle.imagerJob = refusingJob();
  float width = 1.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(width);
    benchmark::DoNotOptimize(HB_SetLineWidth(&handle, width));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LineWidthUnguarded);
BENCHMARK(BM_LineWidthExport);

}  // namespace

BENCHMARK_MAIN();
