// The allocator record every rasteriser and cache object allocates through: a
// C-heap flag (always 0 in the engine: blocks come from the imaging pool) and the
// services that own the pool.
#pragma once

#include <cstddef>
#include <cstdint>

struct HB_Services;

struct FNT_Allocator {
  int32_t cHeap;
  HB_Services* services;
};

// A block of at least bytes bytes from the imaging pool, or NULL.
void* FNT_Allocator_Alloc(FNT_Allocator* allocator, size_t bytes);
// Returns a block; NULL is ignored.
void FNT_Allocator_Free(FNT_Allocator* allocator, void* block);
// Makes room for count elements of size bytes in *array, which holds *capacity of
// them (keeping the first used ones): grows to at least count, by half again at
// least. 0, or 1 when the pool cannot serve (the old array is kept).
int FNT_Allocator_Reserve(FNT_Allocator* allocator, void** array, size_t* capacity, size_t used,
                          size_t count, size_t size);
