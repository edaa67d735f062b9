/*
 * Manages a pool's free blocks in HB_MEM_UNIT units, each with a header holding its size in units
 * (header included) and a link to the unit offset of the next free block. Free blocks form an
 * address-ordered circular ring through a size-0 sentinel. Release inserts a block and merges it
 * with adjacent neighbours; allocation walks from a rover and takes the whole block or its top
 * units. In poisoning builds, headers and free payloads inside the data stay poisoned and are
 * unpoisoned only for the accessor's scope.
 */
#include "services/HB_MemBlock.h"

#include <climits>

#if defined(PK_POOL_POISON)
#include <sanitizer/asan_interface.h>
#endif

void HB_Mem_Poison(const void* address, size_t bytes) {
#if defined(PK_POOL_POISON)
  ASAN_POISON_MEMORY_REGION(address, bytes);
#else
  (void)address;
  (void)bytes;
#endif
}

void HB_Mem_Unpoison(const void* address, size_t bytes) {
#if defined(PK_POOL_POISON)
  ASAN_UNPOISON_MEMORY_REGION(address, bytes);
#else
  (void)address;
  (void)bytes;
#endif
}

// The header sits one HB_MemBlock below the payload. The result counts the header unit too, so a
// size of 3 gives 3·HB_MEM_UNIT bytes.
int64_t HB_MemBlock_BytesOfPayload(const void* address) {
  if (address == nullptr) return 0;
  const HB_MemBlock* block = static_cast<const HB_MemBlock*>(address) - 1;
  HB_Mem_Unpoison(block, sizeof(HB_MemBlock));
  const int32_t units = block->size;
  HB_Mem_Poison(block, sizeof(HB_MemBlock));
  return static_cast<int64_t>(units) * HB_MEM_UNIT;
}

// One unit more than the rounded-up payload, for the header, or -1 when the count would pass
// INT32_MAX.
int32_t HB_MemUnitsFor(size_t bytes) {
  // (b + 7) / 8 + 1 must stay a positive 32-bit unit count.
  if (bytes > static_cast<size_t>(INT32_MAX - 2) * HB_MEM_UNIT) return -1;
  return static_cast<int32_t>((bytes + 7) / HB_MEM_UNIT + 1);
}

namespace {

// Headers of blocks inside the data are poisoned in the sanitizer build; the
// pool touches them only through these accessors. Sentinels live in the pool
// header, below the data, and are never poisoned.
inline bool inData(const HB_MemRing& ring, const HB_MemBlock* block) {
  // The sentinel lies below data, so this test leaves its header unpoisoned.
  return reinterpret_cast<const uint8_t*>(block) >= ring.data;
}

// The header is unpoisoned for the object's lifetime, so every accessor's read or write happens
// inside that window.
struct HeaderAccess {
  const HB_MemRing& ring;
  HB_MemBlock* block;
  HeaderAccess(const HB_MemRing& r, HB_MemBlock* b) : ring(r), block(b) {
    if (inData(ring, block)) HB_Mem_Unpoison(block, sizeof(HB_MemBlock));
  }
  ~HeaderAccess() {
    if (inData(ring, block)) HB_Mem_Poison(block, sizeof(HB_MemBlock));
  }
};

inline int32_t sizeOf(const HB_MemRing& ring, HB_MemBlock* block) {
  HeaderAccess access(ring, block);
  return block->size;
}

inline void setSize(const HB_MemRing& ring, HB_MemBlock* block, int32_t size) {
  HeaderAccess access(ring, block);
  block->size = size;
}

inline int32_t linkOf(const HB_MemRing& ring, HB_MemBlock* block) {
  HeaderAccess access(ring, block);
  return block->link;
}

inline void setLink(const HB_MemRing& ring, HB_MemBlock* block, int32_t link) {
  HeaderAccess access(ring, block);
  block->link = link;
}

// Unlinks block (the successor of prev) and hands out its payload.
void* handOut(const HB_MemRing& ring, HB_MemBlock* block, int32_t units) {
  (void)ring;
  // Only the payload is opened; the header, one unit, stays poisoned.
  HB_Mem_Unpoison(HB_MemBlock_Payload(block), static_cast<size_t>(units - 1) * HB_MEM_UNIT);
  return HB_MemBlock_Payload(block);
}

// Takes n units from the free block chosen after prev: the whole block on an
// exact fit, otherwise its top n units.
void* take(const HB_MemRing& ring, HB_MemBlock* prev, HB_MemBlock* block, int32_t units) {
  // take calls HB_MemRing_Forget before it changes the ring.
  HB_MemRing_Forget(ring);
  int32_t size = sizeOf(ring, block);
  // On an exact fit, prev skips the block. Otherwise the lower part keeps its place and link and
  // only shrinks, and the top becomes the handed-out block: 10 units cut for 4 leaves 6, with a
  // new header at block + 6.
  if (size == units) {
    setLink(ring, prev, linkOf(ring, block));
    return handOut(ring, block, units);
  }
  setSize(ring, block, size - units);
  HB_MemBlock* top = block + (size - units);
  setSize(ring, top, units);
  return handOut(ring, top, units);
}

}  // namespace

HB_MemBlock* HB_MemRing_At(const HB_MemRing& ring, int32_t unit) {
  return reinterpret_cast<HB_MemBlock*>(ring.data + static_cast<ptrdiff_t>(unit) * HB_MEM_UNIT);
}

int32_t HB_MemRing_Offset(const HB_MemRing& ring, const HB_MemBlock* block) {
  return static_cast<int32_t>((reinterpret_cast<const uint8_t*>(block) - ring.data) / HB_MEM_UNIT);
}

HB_MemBlock* HB_MemRing_Next(const HB_MemRing& ring, const HB_MemBlock* block) {
  return HB_MemRing_At(ring, linkOf(ring, const_cast<HB_MemBlock*>(block)));
}

void HB_MemRing_SetNext(const HB_MemRing& ring, HB_MemBlock* block, const HB_MemBlock* next) {
  setLink(ring, block, HB_MemRing_Offset(ring, next));
}

// A sentinel of size 0 is never chosen by either fit, since requests are at least one unit.
// Linking it to itself gives an empty ring.
HB_MemBlock* HB_MemRing_Close(const HB_MemRing& ring) {
  HB_MemRing_Forget(ring);
  ring.sentinel->size = 0;
  HB_MemRing_SetNext(ring, ring.sentinel, ring.sentinel);
  return ring.sentinel;
}

// The walk stops at the gap where block belongs by address, either between p and next or at the
// wrap-around point after the highest block. Then block merges with next and p when they touch it;
// the sentinel never merges. p becomes the new rover.
HB_MemBlock* HB_MemRing_Insert(const HB_MemRing& ring, HB_MemBlock* rover, HB_MemBlock* block) {
  HB_MemRing_Forget(ring);
  HB_MemBlock* p = rover;
  for (;;) {
    HB_MemBlock* next = HB_MemRing_Next(ring, p);
    if (p < block && block < next) break;
    if (p >= next && (block > p || block < next)) break;
    p = next;
  }
  HB_MemBlock* next = HB_MemRing_Next(ring, p);
  int32_t size = sizeOf(ring, block);
  if (next != ring.sentinel && block + size == next) {
    setSize(ring, block, size + sizeOf(ring, next));
    setLink(ring, block, linkOf(ring, next));
    HB_Mem_Poison(next, sizeof(HB_MemBlock));
  } else {
    HB_MemRing_SetNext(ring, block, next);
  }
  int32_t psize = sizeOf(ring, p);
  if (p != ring.sentinel && p + psize == block) {
    setSize(ring, p, psize + sizeOf(ring, block));
    setLink(ring, p, linkOf(ring, block));
  } else {
    HB_MemRing_SetNext(ring, p, block);
  }
  return p;
}

HB_MemBlock* HB_MemRing_Release(const HB_MemRing& ring, HB_MemBlock** rover, void* address) {
  HB_MemBlock* block = HB_MemBlock_OfPayload(address);
  int32_t size = sizeOf(ring, block);
  HB_Mem_Poison(address, static_cast<size_t>(size - 1) * HB_MEM_UNIT);
  // A null rover means no ring exists yet, so the first release builds one.
  if (*rover == nullptr) *rover = HB_MemRing_Close(ring);
  *rover = HB_MemRing_Insert(ring, *rover, block);
  return *rover;
}

HB_MemBlock* HB_MemRing_Carve(const HB_MemRing& ring, int32_t unit, int32_t units) {
  HB_MemBlock* block = HB_MemRing_At(ring, unit);
  setSize(ring, block, units);
  // Link 0 holds only until the block is inserted into the ring.
  setLink(ring, block, 0);
  return block;
}

HB_MemBlock* HB_MemRing_AddFresh(const HB_MemRing& ring, HB_MemBlock** rover, int32_t unit,
                                 int32_t units) {
  HB_MemBlock* block = HB_MemRing_Carve(ring, unit, units);
  return HB_MemRing_Release(ring, rover, HB_MemBlock_Payload(block));
}

void* HB_MemRing_TakeBestFit(const HB_MemRing& ring, HB_MemBlock** rover, int32_t units) {
  HB_MemFitMemo* memo = ring.memo;
  // The walk ends at the first block of this size: no block of a size between
  // the request and it can exist.
  int32_t stopAt = units;
  if (memo != nullptr && memo->units != 0 && units >= memo->units) {
    // Every block other than the cut one is below the request or at least
    // floor, and the cut one is below floor: if it holds the request it is the
    // best fit wherever the walk would start.
    HB_MemBlock* prev = HB_MemRing_At(ring, memo->prev);
    HB_MemBlock* block = HB_MemRing_Next(ring, prev);
    int32_t size = sizeOf(ring, block);
    if (units <= size) {
      // take goes through HB_MemRing_Forget, so the memo is copied first and written back while
      // the cut block stays nonempty.
      HB_MemFitMemo known = *memo;
      *rover = prev;
      void* payload = take(ring, prev, block, units);
      if (size > units) *memo = known;
      return payload;
    }
    if (units < memo->floor) stopAt = memo->floor;
  }
  HB_MemBlock* start = *rover;
  HB_MemBlock* prev = start;
  HB_MemBlock* best = nullptr;
  HB_MemBlock* bestPrev = nullptr;
  int32_t bestSize = 0;
  for (;;) {
    HB_MemBlock* block = HB_MemRing_Next(ring, prev);
    int32_t size = sizeOf(ring, block);
    // The stop size ends the walk at once. Otherwise the smallest block larger than the request is
    // kept: for a request of 5 with blocks 3, 9 and 7, 7 wins and the memo records prev, 5 and 7.
    if (size == stopAt) {
      best = block;
      bestPrev = prev;
      bestSize = size;
      break;
    }
    if (size > units && (best == nullptr || size < bestSize)) {
      best = block;
      bestPrev = prev;
      bestSize = size;
    }
    if (block == start) break;
    prev = block;
  }
  if (best == nullptr) return nullptr;
  *rover = bestPrev;
  void* payload = take(ring, bestPrev, best, units);
  // Every other block is below the request or at least as large as the chosen
  // one was before its top was cut.
  if (memo != nullptr && bestSize > units)
    *memo = HB_MemFitMemo{HB_MemRing_Offset(ring, bestPrev), units, bestSize};
  return payload;
}

// The rover is left at the chosen block's predecessor, so the next search resumes there.
void* HB_MemRing_TakeFirstFit(const HB_MemRing& ring, HB_MemBlock** rover, int32_t units) {
  HB_MemBlock* start = *rover;
  HB_MemBlock* prev = start;
  for (;;) {
    HB_MemBlock* block = HB_MemRing_Next(ring, prev);
    if (sizeOf(ring, block) >= units) {
      *rover = prev;
      return take(ring, prev, block, units);
    }
    if (block == start) return nullptr;
    prev = block;
  }
}

// An open ring reports all zeros. The variance is the population one, E[x²] − mean²: blocks of 16
// and 48 bytes give mean 32 and variance 1280 − 1024 = 256.
void HB_MemRing_Measure(const HB_MemRing& ring, bool closed, HB_MemRingStatistics* out) {
  *out = HB_MemRingStatistics{};
  if (!closed) return;
  double sum = 0.0;
  double sumSquares = 0.0;
  for (HB_MemBlock* block = HB_MemRing_Next(ring, ring.sentinel); block != ring.sentinel;
       block = HB_MemRing_Next(ring, block)) {
    int64_t bytes = static_cast<int64_t>(sizeOf(ring, block)) * HB_MEM_UNIT;
    out->blockCount++;
    out->freeBytes += bytes;
    if (bytes > out->largestBytes) out->largestBytes = bytes;
    if (out->smallestBytes == 0 || bytes < out->smallestBytes) out->smallestBytes = bytes;
    sum += static_cast<double>(bytes);
    sumSquares += static_cast<double>(bytes) * static_cast<double>(bytes);
  }
  if (out->blockCount > 0) {
    out->meanBytes = sum / out->blockCount;
    out->varianceBytes = sumSquares / out->blockCount - out->meanBytes * out->meanBytes;
  }
}
