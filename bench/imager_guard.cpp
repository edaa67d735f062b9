// The cost of the floating-point guard every export puts around its call:
// the same cheap Imager operation (a line width refused for lack of a page)
// with and without the guard, in one run.
#include <benchmark/benchmark.h>

#include <cstring>

#include "Imager/src/IMG_Job.h"
#include "platform/PK_FpGuard.h"

namespace {

// A job between pages: no processor, so the call is checked and refused.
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

void BM_LineWidthGuarded(benchmark::State& state) {
  IMG_Job* job = refusingJob();
  float width = 1.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(width);
    PK_FpGuard guard;
    benchmark::DoNotOptimize(IMG_Job_SetLineWidth(job, width));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LineWidthUnguarded);
BENCHMARK(BM_LineWidthGuarded);

}  // namespace

BENCHMARK_MAIN();
