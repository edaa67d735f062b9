/*
 * Runs a two-ended allocator inside a caller's area: a header at the start, then `total` units
 * where the low end grows up from unit 0 and the high end grows down from `total`, leaving an
 * untouched middle between them. Alloc takes a best fit from the low ring and, when nothing fits,
 * carves at least 1024 units off the middle and retries, calling the low-memory handler at most
 * once per request. AllocHigh takes a first fit from the high ring and grows downwards within the
 * budget. Rovers stay NULL until a ring is first used, which closes it. While the middle is lent
 * out, both allocators return NULL.
 */
#include "services/HB_MemPool.h"

#include <cstring>

namespace {

// The low ring carries the pool's memo so its best-fit searches can skip walks; the high ring has
// none because it is searched first fit.
inline HB_MemRing lowRing(HB_MemPool* pool) {
  return HB_MemRing{pool->dataStart, &pool->lowSentinel, &pool->lowMemo};
}
inline HB_MemRing highRing(HB_MemPool* pool) {
  return HB_MemRing{pool->dataStart, &pool->highSentinel};
}

// Summed in 64 bits so the test cannot overflow: low 500, high 300, units 1024 and total 1800 give
// 1824, so the middle is too small.
inline bool middleHas(const HB_MemPool* pool, int32_t units) {
  return static_cast<int64_t>(pool->low) + pool->high + units <= pool->total;
}

}  // namespace

bool HB_MemPool_LayHeader(void* area, size_t sizeInBytes, size_t headerBytes, size_t headerAlign,
                          uint8_t** dataStart, int32_t* totalUnits) {
  if (area == nullptr || sizeInBytes < static_cast<size_t>(HB_MEMPOOL_MIN_AREA)) return false;
  // Sizes are kept in 32-bit fields: an area the pool cannot address is refused.
  if (sizeInBytes > static_cast<size_t>(HB_MEMPOOL_MAX_AREA)) return false;
  // The pool header holds the sentinels, whose offsets from the data start must
  // be whole units: the header is laid at the first 8-byte boundary.
  if (reinterpret_cast<uintptr_t>(area) % headerAlign != 0) return false;
  // Clearing the header leaves both sentinels and rovers zero until Init fills them. With a
  // 96-byte header over 102400 bytes, the data holds (102400 - 96) / 8 - 1 = 12787 units.
  std::memset(area, 0, headerBytes);
  *dataStart = static_cast<uint8_t*>(area) + HB_MemPool_RoundHeader(headerBytes);
  *totalUnits = HB_MemPool_TotalUnits(sizeInBytes, headerBytes);
  // The whole data stays poisoned until blocks are carved from it, so a touch of the untouched
  // middle is caught.
  HB_Mem_Poison(*dataStart, static_cast<size_t>(*totalUnits) * HB_MEM_UNIT);
  return true;
}

HB_MemPool* HB_MemPool_Init(void* area, size_t sizeInBytes) {
  uint8_t* dataStart = nullptr;
  int32_t total = 0;
  if (!HB_MemPool_LayHeader(area, sizeInBytes, sizeof(HB_MemPool), alignof(HB_MemPool), &dataStart,
                            &total))
    return nullptr;
  auto* pool = static_cast<HB_MemPool*>(area);
  pool->dataStart = dataStart;
  pool->areaSize = static_cast<int32_t>(sizeInBytes);
  pool->total = total;
  pool->low = 0;
  pool->high = 0;
  pool->lowRover = nullptr;
  pool->highRover = nullptr;
  pool->lowMemo = HB_MemFitMemo{0, 0, 0};
  pool->locked = 0;
  pool->lent = 0;
  pool->budget = -1;
  pool->recorded = -1;
  pool->handler = nullptr;
  pool->handlerArgument = nullptr;
  return pool;
}

// The growth is max(units, 1024), so even a 10-unit request fails when the middle holds only 800
// units. `low` is advanced before AddFresh, and the new block merges with a free block ending at
// the old boundary.
HB_MemBlock* HB_MemPool_Grow(HB_MemPool* pool, int32_t units) {
  int32_t g = HB_MemGrowthFor(units);
  if (!middleHas(pool, g)) return nullptr;
  int32_t unit = pool->low;
  pool->low += g;
  return HB_MemRing_AddFresh(lowRing(pool), &pool->lowRover, unit, g);
}

HB_MemBlock* HB_MemPool_GrowHigh(HB_MemPool* pool, int32_t units) {
  int32_t g = HB_MemGrowthFor(units);
  if (!middleHas(pool, g)) return nullptr;
  // The budget caps the high end's whole size, not this growth alone.
  if (pool->budget >= 0 && static_cast<int64_t>(pool->high) + g > pool->budget) return nullptr;
  // The block is laid just below the current high end: total 12787, high 0 and g 1024 give unit
  // 11763.
  int32_t unit = pool->total - pool->high - g;
  pool->high += g;
  return HB_MemRing_AddFresh(highRing(pool), &pool->highRover, unit, g);
}

void* HB_MemPool_Alloc(HB_MemPool* pool, size_t bytes) {
  if (pool == nullptr || pool->lent) return nullptr;
  int32_t n = HB_MemUnitsFor(bytes);
  // A request of more units than the pool holds could never fit, so it is refused before the ring
  // is touched.
  if (n < 0 || n > pool->total) return nullptr;
  HB_MemRing ring = lowRing(pool);
  if (pool->lowRover == nullptr) pool->lowRover = HB_MemRing_Close(ring);
  bool handlerTried = false;
  for (;;) {
    if (void* payload = HB_MemRing_TakeBestFit(ring, &pool->lowRover, n)) return payload;
    // A successful grow puts the fresh block into the ring, so the next best-fit pass can find it.
    if (HB_MemPool_Grow(pool, n) != nullptr) continue;
    // The middle cannot give max(n, 1024) units: the low-memory handler may make
    // room once per request.
    if (handlerTried || pool->locked || pool->handler == nullptr ||
        pool->handlerArgument == nullptr)
      return nullptr;
    // The handler is skipped when the high units recorded at registration, plus the request, plus
    // the low end reach total. For example, recorded 2000, n 100, low 10000 and total 12787 sum to
    // 12100, so the handler runs.
    if (pool->recorded >= 0 && static_cast<int64_t>(pool->recorded) + n + pool->low >= pool->total)
      return nullptr;
    handlerTried = true;
    // After the handler runs, only one more grow is tried. If it succeeds, the loop retries the
    // fit, and handlerTried stops a second call.
    pool->handler(pool->handlerArgument);
    if (HB_MemPool_Grow(pool, n) == nullptr) return nullptr;
  }
}

void HB_MemPool_Free(HB_MemPool* pool, void* address) {
  if (pool == nullptr || address == nullptr) return;
  // Unlike FreeHigh, this neither checks the lent or locked flags nor gives space back to the
  // middle.
  HB_MemRing_Release(lowRing(pool), &pool->lowRover, address);
}

void* HB_MemPool_AllocHigh(HB_MemPool* pool, size_t bytes) {
  // A locked pool refuses the high end outright, while Alloc only gives up its handler call.
  if (pool == nullptr || pool->lent || pool->locked) return nullptr;
  int32_t n = HB_MemUnitsFor(bytes);
  if (n < 0 || n > pool->total) return nullptr;
  HB_MemRing ring = highRing(pool);
  if (pool->highRover == nullptr) pool->highRover = HB_MemRing_Close(ring);
  for (;;) {
    if (void* payload = HB_MemRing_TakeFirstFit(ring, &pool->highRover, n)) return payload;
    if (HB_MemPool_GrowHigh(pool, n) == nullptr) return nullptr;
  }
}

void HB_MemPool_FreeHigh(HB_MemPool* pool, void* address) {
  if (pool == nullptr || address == nullptr || pool->lent || pool->locked) return;
  HB_MemRing ring = highRing(pool);
  // The ring is address ordered, so the sentinel's successor is the lowest free block.
  HB_MemBlock* p = HB_MemRing_Release(ring, &pool->highRover, address);
  HB_MemBlock* lowest = HB_MemRing_Next(ring, ring.sentinel);
  if (lowest != ring.sentinel && HB_MemRing_Offset(ring, lowest) == pool->total - pool->high) {
    // The lowest free block touches the high boundary: it goes back to the middle.
    HB_MemRing_SetNext(ring, ring.sentinel, HB_MemRing_Next(ring, lowest));
    // The header is poisoned, so it is unpoisoned just long enough to read the size.
    HB_Mem_Unpoison(lowest, sizeof(HB_MemBlock));
    // With total 12787, high 2048 and a free block of 1024 units at unit 10739, high drops to
    // 1024.
    pool->high -= lowest->size;
    HB_Mem_Poison(lowest, sizeof(HB_MemBlock));
    // The rover may have been the unlinked block, so it restarts at the sentinel's successor, or
    // at the sentinel itself when the ring is now empty.
    pool->highRover = HB_MemRing_Next(ring, ring.sentinel);
  } else {
    pool->highRover = p;
  }
}

int32_t HB_MemPool_SetLowMemoryHandler(HB_MemPool* pool, uint32_t budgetInBytes,
                                       HB_LowMemoryHandler handler, void* argument) {
  // The budget is truncated to whole units: 10000 bytes give 1250.
  pool->budget = static_cast<int32_t>(budgetInBytes / HB_MEM_UNIT);
  // Alloc compares against this snapshot of the high end before it calls the handler.
  pool->recorded = pool->high;
  pool->handler = handler;
  pool->handlerArgument = argument;
  return 0;
}

// Locking stops handler calls in Alloc and refuses AllocHigh and FreeHigh.
void HB_MemPool_Lock(HB_MemPool* pool) { pool->locked = 1; }
void HB_MemPool_Unlock(HB_MemPool* pool) { pool->locked = 0; }

void HB_MemPool_LendFreeArea(HB_MemPool* pool, void** address, int32_t* sizeInBytes) {
  HB_MemRing ring = lowRing(pool);
  HB_MemBlock* rover = pool->lowRover;
  // The walk runs only when the rover's successor lies above it. It stops at the block whose link
  // wraps down to the sentinel, which lies below the data.
  if (rover != nullptr && HB_MemRing_Next(ring, rover) > rover) {
    // Walk to the highest free block of the low ring; give it back to the
    // middle when it ends at the low boundary.
    HB_MemBlock* prev = rover;
    HB_MemBlock* cur = HB_MemRing_Next(ring, rover);
    while (HB_MemRing_Next(ring, cur) > cur) {
      prev = cur;
      cur = HB_MemRing_Next(ring, cur);
    }
    HB_Mem_Unpoison(cur, sizeof(HB_MemBlock));
    int32_t size = cur->size;
    int32_t link = cur->link;
    HB_Mem_Poison(cur, sizeof(HB_MemBlock));
    // A top block of 1000 units at unit 9000 with low 10000 ends at the boundary, so low drops to
    // 9000 and the middle widens.
    if (HB_MemRing_Offset(ring, cur) + size == pool->low) {
      // This change is not a best-fit search, so the memo must be dropped before the ring is
      // relinked.
      HB_MemRing_Forget(ring);
      HB_MemRing_SetNext(ring, prev, HB_MemRing_At(ring, link));
      pool->low -= size;
    }
  }
  uint8_t* middle = pool->dataStart + static_cast<ptrdiff_t>(pool->low) * HB_MEM_UNIT;
  // This cannot overflow, since total units times 8 stays below the area, which is at most
  // INT32_MAX bytes.
  int32_t bytes = (pool->total - pool->low - pool->high) * HB_MEM_UNIT;
  if (address != nullptr) *address = middle;
  if (sizeInBytes != nullptr) *sizeInBytes = bytes;
  // Only the first lend unpoisons the middle; the flag then makes Alloc and AllocHigh refuse until
  // the area is returned.
  if (!pool->lent) HB_Mem_Unpoison(middle, static_cast<size_t>(bytes));
  pool->lent = 1;
}

void HB_MemPool_ReturnFreeArea(HB_MemPool* pool) {
  if (pool->lent) {
    // The middle is recomputed from the current boundaries, and it is poisoned again only if it
    // was lent.
    HB_Mem_Poison(pool->dataStart + static_cast<ptrdiff_t>(pool->low) * HB_MEM_UNIT,
                  static_cast<size_t>(pool->total - pool->low - pool->high) * HB_MEM_UNIT);
  }
  pool->lent = 0;
}

// This is the area size given to Init, header included, not the usable units.
int32_t HB_MemPool_GetSize(const HB_MemPool* pool) { return pool->areaSize; }

void HB_MemPool_GetStatistics(const HB_MemPool* pool, HB_MemPoolStatistics* record) {
  if (pool == nullptr || record == nullptr) return;
  // The ring views take a non-const pool; Measure only reads through them.
  auto* self = const_cast<HB_MemPool*>(pool);
  std::memset(record, 0, sizeof(*record));
  record->usableBytes = static_cast<int64_t>(pool->total) * HB_MEM_UNIT;
  record->lowTakenBytes = static_cast<int64_t>(pool->low) * HB_MEM_UNIT;
  record->highTakenBytes = static_cast<int64_t>(pool->high) * HB_MEM_UNIT;
  // A ring whose rover is still NULL was never closed, so its zeroed sentinel is not walked.
  HB_MemRing_Measure(lowRing(self), pool->lowRover != nullptr, &record->lowRing);
  HB_MemRing_Measure(highRing(self), pool->highRover != nullptr, &record->highRing);
  // The untouched middle is not counted as free.
  record->freeBytes = record->lowRing.freeBytes + record->highRing.freeBytes;
}
