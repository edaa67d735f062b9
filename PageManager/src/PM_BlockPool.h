// Pool of the 16 KB units that hold display-list blocks. Memory comes in chunks
// from the high end of the display-list pool; returned units go on a free
// list; a limit in bytes caps the units in use. A reset gives every chunk but
// the first back to the memory pool.
#pragma once

#include <cstdint>

struct HB_Services;

constexpr int32_t PM_BLOCKPOOL_UNIT_SHIFT = 14;
constexpr int32_t PM_BLOCKPOOL_UNIT_BYTES = 16384;

struct PM_BlockChunk {
  PM_BlockChunk* next;
  int32_t unitsTaken;
  int32_t units;
  int32_t ownsMemory;  // 1 when the pool allocated the memory, 0 for a caller's area
  uint8_t* memory;
};

struct PM_BlockPool {
  HB_Services* services;
  PM_BlockChunk* firstChunk;
  PM_BlockChunk* currentChunk;
  void* freeList;  // returned units, each unit's first word links to the next
  int32_t maximumUnits;
  int32_t unitsInUse;
  int32_t unitsInChunk;
  int32_t chunkBytes;
  int64_t allocatedBytes;
  void* area;  // the caller's area, NULL when the pool allocated its first chunk
};

// With an area, the first chunk lies over it (areaBytes >> 14 units, not owned);
// without one, the first chunk has (chunkBytes >> 14) units of its own memory.
PM_BlockPool* PM_BlockPool_Create(HB_Services* services, void* area, int32_t areaBytes,
                                  int32_t chunkBytes, int32_t limitBytes);
void PM_BlockPool_Destroy(PM_BlockPool* pool);
// A unit whose first word is 0, or NULL at the limit or when no memory is left.
void* PM_BlockPool_Get(PM_BlockPool* pool);
void PM_BlockPool_Put(PM_BlockPool* pool, void* unit);
void PM_BlockPool_Reset(PM_BlockPool* pool);

PM_BlockChunk* PM_BlockPool_NewChunk(HB_Services* services, void* area, int32_t bytes);
void PM_BlockPool_FreeChunk(HB_Services* services, PM_BlockChunk* chunk);
