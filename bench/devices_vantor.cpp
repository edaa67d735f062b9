// Pages of 600 dpi A4 CMYK through the Vantor EdgeSink2 sink (0x6200, Omba2,
// symbol separation) beside the Omba2 plane formatter (0x6100) on the same
// pages in the same run, and through the Vantor sink with every page over its
// budget (1 MiB), so that each page is coded again by the page recompressor.
// Counters: the bytes sent per page and the output pool in use during the
// pass (its peak: the codec's and the recompressor's memory are all taken by
// the time the pass has begun).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "A4Pages.h"
#include "EdgeSink/src/ES_Distributor.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "EdgeSink2/src/ES_PlaneReadStream.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "EdgeSink2/src/ES_PlaneSpoolOutput.h"
#include "EdgeSink2/src/ES_PlaneWriteStream.h"
#include "interface/HB_JobContext.h"
#include "services/SIF_MemPool.h"
#include "support/SecondarySinkSpec.h"

namespace {

// Globals, because the output callback has no user pointer; sentBytes is reset at the start of
// each page.
int64_t sentBytes = 0;
// Set by runPages before the manager is created and read back through budget().
int32_t budgetMiB = 0;

// Accepts and counts every byte, reports all of them as written and always returns 1.
int32_t discard(int32_t, const void*, uint32_t count, uint32_t* written) {
  sentBytes += count;
  *written = count;
  return 1;
}

// Ignores both arguments, so any number asked of the resource library comes back as budgetMiB.
int32_t budget(int32_t, int32_t) { return budgetMiB; }

// Pool bytes in use: bytes taken, less those free in the ring.
int64_t inUse(SIF_Services* services) {
  SIF_MemPoolStatistics s;
  SIF_MemPool_GetStatistics(services->pool, &s);
  return s.takenBytes - s.ring.freeBytes;
}

// formatter 0x6200 or 0x6100; budget: MiB given by the resource library (0: none).
void runPages(benchmark::State& state, int32_t formatter, int32_t pageBudget) {
  const Page& page = pageOf(static_cast<Kind>(state.range(0)));
  // 160 MiB is a multiple of the 64-byte alignment, which std::aligned_alloc requires.
  const size_t areaBytes = size_t{160} << 20;
  void* area = std::aligned_alloc(64, areaBytes);
  // mkdtemp overwrites the XXXXXX in place, so the name must be a writable array.
  char directory[] = "/tmp/devices_vantor_XXXXXX";
  if (area == nullptr || mkdtemp(directory) == nullptr) {
    state.SkipWithError("no memory or no temporary directory");
    std::free(area);
    return;
  }
  const std::string dir = std::string(directory) + "/";
  void* areas[1] = {area};
  size_t sizes[1] = {areaBytes};
  SIF_Services* services = SIF_Services_Create(areas, sizes, 1, dir.c_str());
  ES_PlaneStream* streams[4][5];
  ES_PlaneSet* sets[4];
  // Groups 0 and 2 are write sets and groups 1 and 3 read sets; groups 0 and 1 share the files
  // A0–A4 and groups 2 and 3 share B0–B4, so each read set reads the files of the write set before
  // it.
  for (int g = 0; g < 4; ++g) {
    for (int i = 0; i < 5; ++i) {
      const std::string path = dir + (g < 2 ? "A" : "B") + std::to_string(i);
      streams[g][i] = g % 2 == 0 ? ES_PlaneWriteStream_Create(services, path.c_str())
                                 : ES_PlaneReadStream_Create(services, path.c_str());
    }
    sets[g] = g % 2 == 0 ? ES_PlaneWriteSet_Create(services, 5, streams[g])
                         : ES_PlaneReadSet_Create(services, 5, streams[g]);
  }
  ES_PageOutput* output = ES_PlaneSpoolOutput_Create(&discard, 1, 5, services);
  HB_JobContext job{};
  job.resourceGetNumber = &budget;
  budgetMiB = pageBudget;
  ES_Codec2Parameter parameters[2] = {{5, 8, {31, 31, 3, 31}, 0}, {5, 1, {31, 31, 3, 31}, 0}};
  const ES_PixelFormat cmyk{4, 4, 0, 1};
  ES_SinkSpec spec{};
  spec.formatterId = formatter;
  spec.codecId = 0x2001;
  spec.codecParameter = 5;
  spec.descriptor1 = {8, 0, cmyk};
  spec.descriptor0 = {8, 0, cmyk};
  spec.last = 1;
  const ES_SinkSpec secondary = SecondarySinkSpec_Make();
  // The four sets are passed as write A, read A, write B, read B.
  ES_EdgeSink2Mgr* manager =
      ES_EdgeSink2Mgr_Create(WIDTH, HEIGHT, 4, 600, 600, &spec, &secondary, parameters, sets[0],
                             sets[1], sets[2], sets[3], 0, output, services, &job);
  if (manager == nullptr) {
    state.SkipWithError("no manager");
  } else {
    ES_Distributor* distributor = ES_EdgeSink2Mgr_GetDistributor(manager);
    int32_t handle = 1;
    ES_EdgeSink2Mgr_StartJob(manager, &handle, 0);
    // 1 MiB lent to the distributor at each BeginPass.
    std::vector<uint8_t> lent(1 << 20);
    const int32_t noBase[2] = {-1, -1};
    const int32_t outputs[2] = {1, -1};
    uint8_t record[52] = {};
    int64_t peak = 0, perPage = 0;
    for (auto _ : state) {
      sentBytes = 0;
      ES_EdgeSink2Mgr_StartPage(manager, 0, record);
      if (ES_Distributor_BeginPass(distributor, ES_PASS_PRIMARY, lent.data(),
                                   static_cast<int64_t>(lent.size()), WIDTH, HEIGHT, &cmyk,
                                   noBase, outputs, 0) != 0) {
        state.SkipWithError("pass refused");
        break;
      }
      // Sampled once per page, just after the pass has begun; the largest sample is kept.
      peak = std::max(peak, inUse(services));
      for (int32_t y = 0; y < HEIGHT; ++y) {
        ES_SpanLine* line = ES_Distributor_GetLine(distributor);
        // page.order maps each output row to one of the page's prepared lines.
        fill(line, page.lines[static_cast<size_t>(page.order[static_cast<size_t>(y)])]);
        ES_Distributor_PutLine(distributor);
      }
      if (ES_Distributor_EndPass(distributor) != 0) state.SkipWithError("pass failed");
      ES_EdgeSink2Mgr_EndPage(manager, 0);
      // Only the last page's byte count is reported.
      perPage = sentBytes;
    }
    ES_EdgeSink2Mgr_EndJob(manager, 0);
    ES_EdgeSink2Mgr_Destroy(manager);
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["sent_bytes"] = static_cast<double>(perPage);
    state.counters["pool_in_use_in_pass"] = static_cast<double>(peak);
  }
  // Teardown runs output, then sets, then the streams with the read groups 1 and 3 before the
  // write groups 0 and 2, then the services, and the area last.
  output->ops.Destroy(output);
  for (ES_PlaneSet* set : sets) set->ops.Destroy(set);
  for (int g : {1, 3, 0, 2})
    for (ES_PlaneStream* s : streams[g]) s->ops.Destroy(s);
  SIF_Services_Destroy(services);
  std::remove(directory);
  std::free(area);
}

void BM_VantorSink(benchmark::State& state) { runPages(state, 0x6200, 0); }
void BM_Omba2Formatter(benchmark::State& state) { runPages(state, 0x6100, 0); }
void BM_VantorSinkOverBudget(benchmark::State& state) { runPages(state, 0x6200, 1); }

}  // namespace

// Exactly two pages per case, for the office and photo pages.
BENCHMARK(BM_VantorSink)->ArgName("page")->Arg(OFFICE)->Arg(PHOTO)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Omba2Formatter)->ArgName("page")->Arg(OFFICE)->Arg(PHOTO)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VantorSinkOverBudget)->ArgName("page")->Arg(OFFICE)->Arg(PHOTO)->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
