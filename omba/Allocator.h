// Where the codec core takes its memory: an allocate and a free function, each
// with its user value. An absent function means the C heap.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace omba {

using AllocateFunction = void* (*)(size_t size, void* user);
using FreeFunction = void (*)(void* memory, void* user);

class Allocator {
 public:
  Allocator() { clear(); }
  void clear();
  void set(AllocateFunction allocate, void* allocate_user, FreeFunction free, void* free_user);
  void* allocate(size_t size) const;
  void free(void* memory) const;

 private:
  AllocateFunction allocate_;
  void* allocate_user_;
  FreeFunction free_;
  void* free_user_;
};

// An allocator record over a pair of callbacks (absent ones = the C heap).
inline Allocator make_allocator(AllocateFunction allocate, void* allocate_user, FreeFunction free,
                                void* free_user) {
  Allocator a;
  a.set(allocate, allocate_user, free, free_user);
  return a;
}

// Allocation through an optional allocator record (none = the C heap).
void* allocate_with(const Allocator* allocator, size_t size);
void free_with(const Allocator* allocator, void* memory);

// Objects of the core are built in memory of the allocator and destroyed
// through their virtual destructor before the memory goes back.
template <class T, class... Args>
T* create_with(const Allocator* allocator, Args&&... args) {
  void* memory = allocate_with(allocator, sizeof(T));
  if (memory == nullptr) return nullptr;
  return new (memory) T(std::forward<Args>(args)...);
}

template <class T>
void destroy_with(const Allocator* allocator, T* object) {
  if (object == nullptr) return;
  object->~T();
  free_with(allocator, object);
}

}  // namespace omba
