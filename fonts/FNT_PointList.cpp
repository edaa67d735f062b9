/*
 * Keeps an outline as a growable array of point entries owned through the list's allocator. Add
 * appends one zero-filled entry stamped with the current contour number, and NextContour moves
 * that number on. AddPath turns byte-coded commands into those two calls, and Transform rewrites
 * every stored point in place.
 */
#include "fonts/FNT_PointList.h"

#include <cstring>

#include "fonts/FNT_Allocator.h"

FNT_PointList* FNT_PointList_Create(FNT_Allocator* allocator, size_t capacity) {
  auto* list = static_cast<FNT_PointList*>(FNT_Allocator_Alloc(allocator, sizeof(FNT_PointList)));
  if (list == nullptr) return nullptr;
  std::memset(list, 0, sizeof(*list));
  list->allocator = allocator;
  // With capacity 0, entries stays NULL and capacity 0, and the first Add reserves the room.
  if (capacity > 0) {
    list->entries = static_cast<FNT_PointEntry*>(
        FNT_Allocator_Alloc(allocator, capacity * sizeof(FNT_PointEntry)));
    if (list->entries == nullptr) {
      FNT_Allocator_Free(allocator, list);
      return nullptr;
    }
    list->capacity = capacity;
  }
  return list;
}

void FNT_PointList_Destroy(FNT_PointList* list) {
  if (list == nullptr) return;
  FNT_Allocator_Free(list->allocator, list->entries);
  FNT_Allocator_Free(list->allocator, list);
}

int32_t FNT_PointList_Add(FNT_PointList* list, float x, float y, bool on) {
  void* entries = list->entries;
  // Reserve may move the block, so the pointer goes through a local and is stored back only on
  // success; on failure entries and count stay as they were.
  if (FNT_Allocator_Reserve(list->allocator, &entries, &list->capacity, list->count,
                            list->count + 1, sizeof(FNT_PointEntry)) != 0)
    return FNT_POINTS_NO_MEMORY;
  list->entries = static_cast<FNT_PointEntry*>(entries);
  FNT_PointEntry& e = list->entries[list->count++];
  std::memset(&e, 0, sizeof(e));
  e.x = x;
  e.y = y;
  e.on = on ? 1 : 0;
  // Only the low byte fits here: contour 300 is stored as 44, while contourNumber keeps 300.
  e.contour = static_cast<uint8_t>(list->contour);
  e.contourNumber = list->contour;
  return 0;
}

void FNT_PointList_NextContour(FNT_PointList* list) { ++list->contour; }

int32_t FNT_PointList_AddPath(FNT_PointList* list, const uint8_t* commands, size_t commandCount,
                              const float* points, size_t pointCount) {
  size_t next = 0;
  for (size_t i = 0; i < commandCount; ++i) {
    uint8_t command = commands[i];
    size_t n = command & 0x0F;
    if (command != 0x11 && command != 0x21 && command != 0x32 && command != 0x43 &&
        command != 0x50)
      return FNT_POINTS_BAD_COMMAND;
    // next never exceeds pointCount, so this cannot wrap; a cubic with two points left is refused.
    if (n > pointCount - next) return FNT_POINTS_BAD_COMMAND;
    // A move starts a contour unless the current one is still empty.
    if (command == 0x11 && list->count > 0 &&
        list->entries[list->count - 1].contourNumber == list->contour)
      FNT_PointList_NextContour(list);
    // A close advances the contour and takes no points, so a move right after it finds the last
    // entry in an older contour and does not advance again.
    if (command == 0x50) {
      FNT_PointList_NextContour(list);
      continue;
    }
    for (size_t k = 0; k < n; ++k) {
      const float* p = points + 2 * (next + k);
      // Only the command's last point is on: a quadratic adds off, on and a cubic adds off, off,
      // on.
      int32_t status = FNT_PointList_Add(list, p[0], p[1], k + 1 == n);
      if (status != 0) return status;
    }
    next += n;
  }
  return 0;
}

void FNT_PointList_Transform(FNT_PointList* list, const double m[6]) {
  for (size_t i = 0; i < list->count; ++i) {
    FNT_PointEntry& e = list->entries[i];
    double x = e.x, y = e.y;
    e.x = static_cast<float>(m[0] * x + m[2] * y + m[4]);
    e.y = static_cast<float>(m[1] * x + m[3] * y + m[5]);
  }
}
