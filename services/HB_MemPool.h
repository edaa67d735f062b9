// Memory pool of the imaging layers: a header laid over the start of an area,
// serving a low end (ordinary objects, best fit, growing upwards) and a high end
// (display-list blocks and stored rasters, first fit, growing downwards).
//
// Blocks are counted in 8-byte units. Each block starts with a one-unit header:
// a 32-bit link (unit offset of the next free block from the data start, signed,
// so that the sentinels kept in the pool header below the data can be named) and
// a 32-bit size in units, header included.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/HB_MemBlock.h"

typedef void (*HB_LowMemoryHandler)(void* argument);

struct HB_MemPool {
  uint8_t* dataStart;
  HB_MemBlock lowSentinel;
  HB_MemBlock highSentinel;
  HB_MemBlock* lowRover;   // NULL until the first operation on the low end
  HB_MemBlock* highRover;  // NULL until the first operation on the high end
  HB_MemFitMemo lowMemo;   // what the low end's best-fit searches learnt
  int32_t areaSize;        // bytes, as given to HB_MemPool_Init
  int32_t low;             // units [0, low) belong to the low end
  int32_t high;            // units [total - high, total) belong to the high end
  int32_t total;
  int32_t locked;
  int32_t lent;
  int32_t budget;    // high-end budget in units, -1 for none
  int32_t recorded;  // high units when the handler was registered, -1 for none
  HB_LowMemoryHandler handler;
  void* handlerArgument;
};

struct HB_MemPoolStatistics {
  int64_t usableBytes;  // total units x 8
  int64_t lowTakenBytes;
  int64_t highTakenBytes;
  int64_t freeBytes;  // free bytes of both rings
  HB_MemRingStatistics lowRing;
  HB_MemRingStatistics highRing;
};

// Smallest area a pool accepts.
constexpr int32_t HB_MEMPOOL_MIN_AREA = 102400;

// How both pool kinds lay their header over an area: an area that is missing,
// smaller than HB_MEMPOOL_MIN_AREA, larger than HB_MEMPOOL_MAX_AREA or not
// aligned for the header is refused (false). Otherwise the header (headerBytes
// at the start of the area) is cleared, the data behind it poisoned, and its
// start and usable units given.
bool HB_MemPool_LayHeader(void* area, size_t sizeInBytes, size_t headerBytes, size_t headerAlign,
                          uint8_t** dataStart, int32_t* totalUnits);

HB_MemPool* HB_MemPool_Init(void* area, size_t sizeInBytes);
void* HB_MemPool_Alloc(HB_MemPool* pool, size_t bytes);
void HB_MemPool_Free(HB_MemPool* pool, void* address);
void* HB_MemPool_AllocHigh(HB_MemPool* pool, size_t bytes);
void HB_MemPool_FreeHigh(HB_MemPool* pool, void* address);
HB_MemBlock* HB_MemPool_Grow(HB_MemPool* pool, int32_t units);
HB_MemBlock* HB_MemPool_GrowHigh(HB_MemPool* pool, int32_t units);
int32_t HB_MemPool_SetLowMemoryHandler(HB_MemPool* pool, uint32_t budgetInBytes,
                                       HB_LowMemoryHandler handler, void* argument);
void HB_MemPool_Lock(HB_MemPool* pool);
void HB_MemPool_Unlock(HB_MemPool* pool);
void HB_MemPool_LendFreeArea(HB_MemPool* pool, void** address, int32_t* sizeInBytes);
void HB_MemPool_ReturnFreeArea(HB_MemPool* pool);
int32_t HB_MemPool_GetSize(const HB_MemPool* pool);
void HB_MemPool_GetStatistics(const HB_MemPool* pool, HB_MemPoolStatistics* record);
