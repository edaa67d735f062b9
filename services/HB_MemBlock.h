// The unit and block header shared by both pool kinds, and the free-ring steps
// they have in common.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t HB_MEM_UNIT = 8;

// One unit: the link to the next free block (a unit offset from the pool's data
// start; meaningful only while the block is free) and the block's size in units,
// header included. Sentinels have size 0.
struct alignas(8) HB_MemBlock {
  int32_t link;
  int32_t size;
};
static_assert(sizeof(HB_MemBlock) == HB_MEM_UNIT);

// What the last best-fit search of a ring learnt, kept while the ring changes
// only by the searches it answers: apart from the block it cut (named by the
// unit offset of its predecessor, the rover), every free block is smaller than
// units or at least floor in size, and the cut block is smaller than floor. A
// request of at least units that the cut block holds is that block, with no
// walk; one it does not hold may end its walk at the first block of floor
// units. units 0: nothing is known.
struct HB_MemFitMemo {
  int32_t prev;
  int32_t units;
  int32_t floor;
};

// A free ring seen through the data start its offsets are counted from, with
// the memo of its best-fit searches (NULL for a ring searched first fit).
struct HB_MemRing {
  uint8_t* data;
  HB_MemBlock* sentinel;
  HB_MemFitMemo* memo = nullptr;
};

// Forgets what the ring's searches learnt; every change of the ring other than
// a best-fit search calls it.
inline void HB_MemRing_Forget(const HB_MemRing& ring) {
  if (ring.memo != nullptr) ring.memo->units = 0;
}

// Units taken by a request of b bytes: floor((b + 7) / 8) + 1, or -1 when the
// request cannot be expressed in a 32-bit unit count.
int32_t HB_MemUnitsFor(size_t bytes);

HB_MemBlock* HB_MemRing_At(const HB_MemRing& ring, int32_t unit);
int32_t HB_MemRing_Offset(const HB_MemRing& ring, const HB_MemBlock* block);
HB_MemBlock* HB_MemRing_Next(const HB_MemRing& ring, const HB_MemBlock* block);
void HB_MemRing_SetNext(const HB_MemRing& ring, HB_MemBlock* block, const HB_MemBlock* next);

// Closes an empty ring on its sentinel; returns the sentinel (the new rover).
HB_MemBlock* HB_MemRing_Close(const HB_MemRing& ring);

// Inserts a block into the address-ordered ring starting the search at the
// rover, merging it with free neighbours; returns the node the block was
// inserted after (or merged into), which becomes the caller's rover.
HB_MemBlock* HB_MemRing_Insert(const HB_MemRing& ring, HB_MemBlock* rover, HB_MemBlock* block);

// Returns the block of a payload to its ring (closing the ring first when it
// was never used): the payload is poisoned and the block inserted with
// coalescing. Returns the insertion point, which is also the new rover.
HB_MemBlock* HB_MemRing_Release(const HB_MemRing& ring, HB_MemBlock** rover, void* address);

// Carves a fresh block of the given size at a unit of the untouched middle.
HB_MemBlock* HB_MemRing_Carve(const HB_MemRing& ring, int32_t unit, int32_t units);

// Least a pool end grows by at once: a request for more grows by its own size.
constexpr int32_t HB_MEM_GROWTH_UNITS = 1024;
inline int32_t HB_MemGrowthFor(int32_t units) {
  return units > HB_MEM_GROWTH_UNITS ? units : HB_MEM_GROWTH_UNITS;
}

// Carves a fresh block at a unit of the untouched middle and gives it to the
// ring with coalescing; returns the insertion point, which is also the new rover.
HB_MemBlock* HB_MemRing_AddFresh(const HB_MemRing& ring, HB_MemBlock** rover, int32_t unit,
                                 int32_t units);

// Best fit over the whole ring from the rover's successor round to the rover
// itself: an exact fit is taken at once; otherwise the block of smallest
// excess (first in scan order) gives up its top n units. Returns the payload
// and moves the rover, or returns NULL when nothing fits. A request the ring's
// memo answers takes the same block without walking the ring.
void* HB_MemRing_TakeBestFit(const HB_MemRing& ring, HB_MemBlock** rover, int32_t units);

// First fit from the rover's successor onwards.
void* HB_MemRing_TakeFirstFit(const HB_MemRing& ring, HB_MemBlock** rover, int32_t units);

// Address just after a block's header, and the header of a payload.
inline void* HB_MemBlock_Payload(HB_MemBlock* block) { return block + 1; }
inline HB_MemBlock* HB_MemBlock_OfPayload(void* address) {
  return static_cast<HB_MemBlock*>(address) - 1;
}
// Bytes the block of a taken payload counts in its pool, header included; 0
// for NULL.
int64_t HB_MemBlock_BytesOfPayload(const void* address);

// Largest area a pool can address: sizes and unit counts are 32-bit.
constexpr int64_t HB_MEMPOOL_MAX_AREA = INT32_MAX;

// Bytes of a pool header of the given size once rounded to whole units, and the
// usable units behind it: floor((area - header) / 8) - 1 (one unit is given up
// to the alignment of the data start).
inline size_t HB_MemPool_RoundHeader(size_t headerBytes) {
  return (headerBytes + HB_MEM_UNIT - 1) / HB_MEM_UNIT * HB_MEM_UNIT;
}
inline int32_t HB_MemPool_TotalUnits(size_t areaBytes, size_t headerBytes) {
  return static_cast<int32_t>((areaBytes - HB_MemPool_RoundHeader(headerBytes)) / HB_MEM_UNIT) - 1;
}

// Figures of one free ring.
struct HB_MemRingStatistics {
  int32_t blockCount;
  int64_t freeBytes;
  int64_t largestBytes;
  int64_t smallestBytes;
  double meanBytes;
  double varianceBytes;
};

// Walks a ring (when it was ever closed) and fills its figures.
void HB_MemRing_Measure(const HB_MemRing& ring, bool closed, HB_MemRingStatistics* out);

// Poisoning of the sanitizer build: free space and block headers are made
// unaddressable so that an engine object writing past its block is caught.
void HB_Mem_Poison(const void* address, size_t bytes);
void HB_Mem_Unpoison(const void* address, size_t bytes);
