// libFuzzer target of the caller's data-glyph record. The first byte picks a
// transform; the rest is the record, padded with zeros to what its counts
// declare (the record carries no size of its own: the caller guarantees the
// declared points and rows). Whatever the record, both forms must come back 0
// or 1, stay within the record, and give back every block they took (the same
// record twice takes no more the second time).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fonts/FNT_DataGlyph.h"
#include "fonts/FNT_GlyphCache.h"
#include "fonts/FNT_Rasterizer.h"
#include "services/HB_MemPool.h"
#include "services/HB_Services.h"

namespace {

struct State {
  HB_Services* services;
  FNT_Rasterizer* rasterizer;
  FNT_DataGlyphContext* context;
};

State* state() {
  static State* st = [] {
    auto* s = new State();
    const size_t bytes = size_t{32} << 20;
    void* areas[2] = {std::aligned_alloc(16, bytes), std::aligned_alloc(16, 1 << 20)};
    const size_t sizes[2] = {bytes, 1 << 20};
    s->services = HB_Services_Create(areas, sizes, 2, "/tmp/");
    s->rasterizer = FNT_Rasterizer_Create(s->services, 600, 600);
    s->context = FNT_DataGlyphContext_Create(s->services, s->rasterizer);
    return s;
  }();
  return st;
}

int64_t inUse(HB_Services* services) {
  HB_MemPoolStatistics record;
  HB_MemPool_GetStatistics(services->displayListPool, &record);
  return record.lowTakenBytes - record.lowRing.freeBytes;
}

const double kTransforms[8][6] = {
    {1, 0, 0, 1, 0, 0},  {0, 1, -1, 0, 0, 0}, {-1, 0, 0, -1, 0, 0}, {0, -1, 1, 0, 0, 0},
    {2, 0, 0, 3, 0, 0},  {0.5, 0, 0, 0.5, 0, 0}, {0.8, 0.6, -0.6, 0.8, 0, 0}, {-1, 0, 0, 1, 0, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  State* s = state();
  const double* m = kTransforms[data[0] & 7];
  std::vector<uint8_t> record(data + 1, data + size);
  record.resize(std::max<size_t>(record.size(), 22), 0);
  size_t need = 0;
  uint16_t a, b;
  std::memcpy(&a, &record[12], 2);
  std::memcpy(&b, &record[14], 2);
  if (record[0] == 1) need = 16 + size_t{a} * 8 + (size_t{b} + 1) / 2;
  std::memcpy(&a, &record[16], 2);
  if (record[0] == 2) need = 22 + size_t{a} * record[20];
  if (record.size() < need) record.resize(need, 0);
  // Both forms, each result freed. The rasteriser keeps its work buffers at
  // the largest size asked so far, so a leak shows as growth from the first
  // round to the second on the same record.
  const auto round = [&] {
    FNT_CachedRunList runs;
    int32_t r = FNT_Engine_MakeDataGlyphRuns(s->context, record.data(), &runs, m);
    if (r != 0 && r != 1) std::abort();
    if (r == 0 && runs.lineCounts != nullptr)
      FNT_Allocator_Free(&s->context->runAllocator, runs.lineCounts);
    FNT_CachedMask mask;
    r = FNT_Engine_MakeDataGlyphMask(s->context, record.data(), &mask, m);
    if (r != 0 && r != 1) std::abort();
    if (r == 0) FNT_Allocator_Free(&s->context->maskAllocator, mask.bits);
  };
  round();
  const int64_t before = inUse(s->services);
  round();
  if (inUse(s->services) != before) std::abort();
  return 0;
}
