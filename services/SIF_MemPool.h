// Memory pool of the output layers: one end only, growing upwards from the start
// of the data, with the unit, block format and best-fit rule of HB_MemPool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/HB_MemBlock.h"

struct SIF_MemPool {
  uint8_t* dataStart;
  HB_MemBlock sentinel;
  HB_MemBlock* rover;  // NULL until the first operation
  HB_MemFitMemo memo;  // what the best-fit searches learnt
  int32_t taken;       // units [0, taken) have been drawn from the area
  int32_t total;
};

struct SIF_MemPoolStatistics {
  int64_t usableBytes;
  int64_t takenBytes;
  HB_MemRingStatistics ring;  // free bytes, largest, smallest, count, mean, variance
};

SIF_MemPool* SIF_MemPool_Init(void* area, size_t sizeInBytes);
void* SIF_MemPool_Alloc(SIF_MemPool* pool, size_t bytes);
void SIF_MemPool_Free(SIF_MemPool* pool, void* address);
HB_MemBlock* SIF_MemPool_Grow(SIF_MemPool* pool, int32_t units);
void SIF_MemPool_GetStatistics(const SIF_MemPool* pool, SIF_MemPoolStatistics* record);
