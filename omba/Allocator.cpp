/*
 * Routes the codec core's allocations through an optional allocate and free callback, each called
 * with its own user value; a missing callback, or a missing allocator record in the free
 * functions, falls back to malloc and free. set replaces all four fields together, and clear
 * empties them.
 */
#include "omba/Allocator.h"

#include <cstdlib>

namespace omba {

void Allocator::clear() {
  allocate_ = nullptr;
  allocate_user_ = nullptr;
  free_ = nullptr;
  free_user_ = nullptr;
}

void Allocator::set(AllocateFunction allocate, void* allocate_user, FreeFunction free,
                    void* free_user) {
  allocate_ = allocate;
  allocate_user_ = allocate_user;
  free_ = free;
  free_user_ = free_user;
}

void* Allocator::allocate(size_t size) const {
  if (allocate_ == nullptr) return std::malloc(size);
  return allocate_(size, allocate_user_);
}

void Allocator::free(void* memory) const {
  // NULL is dropped here, so a custom free callback is never called with NULL.
  if (memory == nullptr) return;
  if (free_ == nullptr) {
    std::free(memory);
    return;
  }
  free_(memory, free_user_);
}

void* allocate_with(const Allocator* allocator, size_t size) {
  // Without a record the C heap is used directly.
  if (allocator == nullptr) return std::malloc(size);
  return allocator->allocate(size);
}

void free_with(const Allocator* allocator, void* memory) {
  if (allocator == nullptr) {
    std::free(memory);
    return;
  }
  allocator->free(memory);
}

}  // namespace omba
