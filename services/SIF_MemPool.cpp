/*
 * One-ended pool over a caller's area. Init lays the header at the area's start and records how
 * many units follow. Alloc searches the free ring for a best fit and, when none fits, draws more
 * units upwards and searches again. Free hands blocks back to the ring.
 */
#include "services/SIF_MemPool.h"

#include <cstring>

#include "services/HB_MemPool.h"

namespace {

// A fresh view of the data start, sentinel and fit memo, built at each call for the ring helpers.
inline HB_MemRing ringOf(SIF_MemPool* pool) {
  return HB_MemRing{pool->dataStart, &pool->sentinel, &pool->memo};
}

}  // namespace

SIF_MemPool* SIF_MemPool_Init(void* area, size_t sizeInBytes) {
  uint8_t* dataStart = nullptr;
  int32_t total = 0;
  if (!HB_MemPool_LayHeader(area, sizeInBytes, sizeof(SIF_MemPool), alignof(SIF_MemPool),
                            &dataStart, &total))
    return nullptr;
  auto* pool = static_cast<SIF_MemPool*>(area);
  pool->dataStart = dataStart;
  pool->rover = nullptr;
  pool->memo = HB_MemFitMemo{0, 0, 0};
  pool->taken = 0;
  pool->total = total;
  return pool;
}

HB_MemBlock* SIF_MemPool_Grow(SIF_MemPool* pool, int32_t units) {
  int32_t g = HB_MemGrowthFor(units);
  // 64-bit sum so that taken + g cannot overflow; the g units computed from the request, not units
  // itself, must fit.
  if (static_cast<int64_t>(pool->taken) + g > pool->total) return nullptr;
  int32_t unit = pool->taken;
  pool->taken += g;
  return HB_MemRing_AddFresh(ringOf(pool), &pool->rover, unit, g);
}

void* SIF_MemPool_Alloc(SIF_MemPool* pool, size_t bytes) {
  if (pool == nullptr) return nullptr;
  int32_t n = HB_MemUnitsFor(bytes);
  // A negative count, or one larger than the whole area, can never be met, so it fails before any
  // growth.
  if (n < 0 || n > pool->total) return nullptr;
  HB_MemRing ring = ringOf(pool);
  // The ring is closed and the rover set on the first allocation.
  if (pool->rover == nullptr) pool->rover = HB_MemRing_Close(ring);
  for (;;) {
    if (void* payload = HB_MemRing_TakeBestFit(ring, &pool->rover, n)) return payload;
    // Each pass finds a fit or grows; the loop ends once taken + g would pass total.
    if (SIF_MemPool_Grow(pool, n) == nullptr) return nullptr;
  }
}

void SIF_MemPool_Free(SIF_MemPool* pool, void* address) {
  if (pool == nullptr || address == nullptr) return;
  HB_MemRing_Release(ringOf(pool), &pool->rover, address);
}

void SIF_MemPool_GetStatistics(const SIF_MemPool* pool, SIF_MemPoolStatistics* record) {
  if (pool == nullptr || record == nullptr) return;
  std::memset(record, 0, sizeof(*record));
  record->usableBytes = static_cast<int64_t>(pool->total) * HB_MEM_UNIT;
  record->takenBytes = static_cast<int64_t>(pool->taken) * HB_MEM_UNIT;
  // A null rover tells the measure the ring was never closed.
  HB_MemRing_Measure(ringOf(const_cast<SIF_MemPool*>(pool)), pool->rover != nullptr, &record->ring);
}
