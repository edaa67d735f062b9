/*
 * Hands out fixed 16 KB units carved in order from a chain of chunks, reusing returned units from
 * an intrusive free list first. Each chunk comes from the services' high memory, except that the
 * first may lie over a caller's area. Get checks the unit limit, then the free list, then the
 * current chunk, adding a chunk when that one is full. Reset frees every chunk after the first and
 * forgets the free list. Destroy resets, then frees the first chunk and the pool.
 */
#include "PageManager/src/PM_BlockPool.h"

#include <cstring>

#include "services/HB_Services.h"

namespace {

// Zeroes only the pointer-sized first word, which serves as the free-list link.
void setFirstWord(void* unit) { std::memset(unit, 0, sizeof(void*)); }

void* nextOf(void* unit) {
  void* next;
  std::memcpy(&next, unit, sizeof(void*));
  return next;
}

}  // namespace

PM_BlockChunk* PM_BlockPool_NewChunk(HB_Services* services, void* area, int32_t bytes) {
  if (services == nullptr || bytes < 0) return nullptr;
  auto* chunk = static_cast<PM_BlockChunk*>(HB_Services_AllocHigh(services, sizeof(PM_BlockChunk)));
  if (chunk == nullptr) return nullptr;
  chunk->next = nullptr;
  chunk->unitsTaken = 0;
  // Trailing bytes short of a whole unit are dropped, so 40000 bytes gives 2 units, of which 32768
  // bytes are used.
  chunk->units = bytes >> PM_BLOCKPOOL_UNIT_SHIFT;
  if (area != nullptr) {
    chunk->ownsMemory = 0;
    chunk->memory = static_cast<uint8_t*>(area);
    return chunk;
  }
  chunk->ownsMemory = 1;
  size_t memoryBytes = static_cast<size_t>(chunk->units) << PM_BLOCKPOOL_UNIT_SHIFT;
  chunk->memory = nullptr;
  // Fewer than 16384 bytes gives 0 units and no memory, a chunk that Get can never carve from.
  if (memoryBytes > 0) {
    chunk->memory = static_cast<uint8_t*>(HB_Services_AllocHigh(services, memoryBytes));
    if (chunk->memory == nullptr) {
      HB_Services_FreeHigh(services, chunk);
      return nullptr;
    }
  }
  return chunk;
}

void PM_BlockPool_FreeChunk(HB_Services* services, PM_BlockChunk* chunk) {
  if (services == nullptr || chunk == nullptr) return;
  if (chunk->ownsMemory && chunk->memory != nullptr) HB_Services_FreeHigh(services, chunk->memory);
  HB_Services_FreeHigh(services, chunk);
}

PM_BlockPool* PM_BlockPool_Create(HB_Services* services, void* area, int32_t areaBytes,
                                  int32_t chunkBytes, int32_t limitBytes) {
  if (services == nullptr || chunkBytes < 0 || areaBytes < 0 || limitBytes < 0) return nullptr;
  auto* pool = static_cast<PM_BlockPool*>(HB_Services_AllocHigh(services, sizeof(PM_BlockPool)));
  if (pool == nullptr) return nullptr;
  pool->services = services;
  pool->area = area;
  pool->chunkBytes = chunkBytes;
  pool->firstChunk =
      PM_BlockPool_NewChunk(services, area, area != nullptr ? areaBytes : chunkBytes);
  if (pool->firstChunk == nullptr) {
    HB_Services_FreeHigh(services, pool);
    return nullptr;
  }
  pool->currentChunk = pool->firstChunk;
  pool->unitsInChunk = pool->firstChunk->units;
  // Counts only chunk bytes the pool allocated, so a caller's area adds 0.
  pool->allocatedBytes = area != nullptr ? 0 : chunkBytes;
  pool->freeList = nullptr;
  pool->unitsInUse = 0;
  // A limitBytes below 16384 gives maximumUnits 0, and every Get then returns NULL.
  pool->maximumUnits = limitBytes >> PM_BLOCKPOOL_UNIT_SHIFT;
  return pool;
}

void* PM_BlockPool_Get(PM_BlockPool* pool) {
  if (pool == nullptr) return nullptr;
  if (pool->unitsInUse >= pool->maximumUnits) return nullptr;
  // Returned units are reused first, the most recently returned one first.
  if (pool->freeList != nullptr) {
    void* unit = pool->freeList;
    pool->freeList = nextOf(unit);
    setFirstWord(unit);
    pool->unitsInUse++;
    return unit;
  }
  PM_BlockChunk* chunk = pool->currentChunk;
  if (chunk->unitsTaken >= chunk->units) {
    PM_BlockChunk* fresh = PM_BlockPool_NewChunk(pool->services, nullptr, pool->chunkBytes);
    if (fresh == nullptr) return nullptr;
    if (fresh->units <= 0) {
      // A chunk size below one unit can never give a unit.
      PM_BlockPool_FreeChunk(pool->services, fresh);
      return nullptr;
    }
    chunk->next = fresh;
    pool->currentChunk = fresh;
    pool->unitsInChunk = fresh->units;
    pool->allocatedBytes += pool->chunkBytes;
    chunk = fresh;
  }
  // Units are carved in address order: the nth unit starts n * 16384 bytes into the chunk.
  void* unit = chunk->memory + (static_cast<size_t>(chunk->unitsTaken) << PM_BLOCKPOOL_UNIT_SHIFT);
  chunk->unitsTaken++;
  setFirstWord(unit);
  pool->unitsInUse++;
  return unit;
}

void PM_BlockPool_Put(PM_BlockPool* pool, void* unit) {
  if (pool == nullptr || unit == nullptr) return;
  // The current head is stored in the unit's first word, which pushes the unit onto the free list.
  std::memcpy(unit, &pool->freeList, sizeof(void*));
  pool->freeList = unit;
  pool->unitsInUse--;
}

void PM_BlockPool_Reset(PM_BlockPool* pool) {
  if (pool == nullptr) return;
  // Later chunks are given back newest first, so that the high end of the
  // memory pool shrinks back towards the middle as each one is freed.
  PM_BlockChunk* reversed = nullptr;
  PM_BlockChunk* chunk = pool->firstChunk->next;
  while (chunk != nullptr) {
    PM_BlockChunk* next = chunk->next;
    chunk->next = reversed;
    reversed = chunk;
    chunk = next;
  }
  while (reversed != nullptr) {
    PM_BlockChunk* next = reversed->next;
    PM_BlockPool_FreeChunk(pool->services, reversed);
    reversed = next;
  }
  pool->firstChunk->next = nullptr;
  pool->firstChunk->unitsTaken = 0;
  pool->currentChunk = pool->firstChunk;
  pool->unitsInChunk = pool->firstChunk->units;
  // Free-list entries may lie in chunks just freed, so the list is dropped rather than kept.
  pool->freeList = nullptr;
  pool->unitsInUse = 0;
  pool->allocatedBytes = pool->area != nullptr ? 0 : pool->chunkBytes;
}

void PM_BlockPool_Destroy(PM_BlockPool* pool) {
  if (pool == nullptr) return;
  PM_BlockPool_Reset(pool);
  // The first chunk frees its memory only when it owns it; a caller's area stays with the caller.
  PM_BlockPool_FreeChunk(pool->services, pool->firstChunk);
  HB_Services_FreeHigh(pool->services, pool);
}
