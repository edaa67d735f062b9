/*
 * Every font allocation goes through the services' pool. Alloc and Free do nothing without an
 * allocator or services. Reserve grows arrays on top of them: it gets the new block, copies the
 * used prefix into it and only then frees the old one.
 */
#include "fonts/FNT_Allocator.h"

#include <cstring>

#include "services/HB_Services.h"

void* FNT_Allocator_Alloc(FNT_Allocator* allocator, size_t bytes) {
  if (allocator == nullptr || allocator->services == nullptr) return nullptr;
  // Sizes are computed in 64 bits by the callers; the pool counts in 32 bits.
  if (bytes > 0x7FFF0000u) return nullptr;
  return HB_Services_Alloc(allocator->services, bytes);
}

void FNT_Allocator_Free(FNT_Allocator* allocator, void* block) {
  if (allocator == nullptr || allocator->services == nullptr || block == nullptr) return;
  HB_Services_Free(allocator->services, block);
}

int FNT_Allocator_Reserve(FNT_Allocator* allocator, void** array, size_t* capacity, size_t used,
                          size_t count, size_t size) {
  if (count <= *capacity && *array != nullptr) return 0;
  // A capacity of 20 asked to hold 25 grows to 30; an empty array starts at 16.
  size_t grown = *capacity + *capacity / 2;
  if (grown < count) grown = count;
  if (grown < 16) grown = 16;
  // Keeps grown * size under the pool's limit without overflowing the product.
  if (grown > 0x7FFF0000u / size) return 1;
  void* fresh = FNT_Allocator_Alloc(allocator, grown * size);
  if (fresh == nullptr) return 1;
  if (*array != nullptr) {
    if (used > 0) std::memcpy(fresh, *array, used * size);
    FNT_Allocator_Free(allocator, *array);
  }
  *array = fresh;
  *capacity = grown;
  return 0;
}
