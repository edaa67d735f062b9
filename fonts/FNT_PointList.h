// The rasteriser's working copy of an outline: entries of 24 bytes, each a point
// on or off the outline with its contour number. Filled from the outline's point
// types, or from byte-coded path commands; its points can be mapped through a
// matrix.
#pragma once

#include <cstddef>
#include <cstdint>

struct FNT_Allocator;

struct FNT_PointEntry {
  float x;
  float y;
  uint8_t on;       // 1 on the outline
  uint8_t contour;  // contour number, low byte
  uint8_t reserved0[2];
  uint32_t contourNumber;  // the whole contour number
  uint32_t reserved[2];
};
static_assert(sizeof(FNT_PointEntry) == 24);

struct FNT_PointList {
  FNT_Allocator* allocator;
  FNT_PointEntry* entries;
  size_t count;
  size_t capacity;
  uint32_t contour;  // number given to the next entries
};

// Statuses of the point list.
constexpr int32_t FNT_POINTS_NO_MEMORY = 0x7002;
constexpr int32_t FNT_POINTS_BAD_COMMAND = 0x7006;

// A list with room for capacity entries; NULL without memory.
FNT_PointList* FNT_PointList_Create(FNT_Allocator* allocator, size_t capacity);
void FNT_PointList_Destroy(FNT_PointList* list);
// Appends a point of the current contour: 0, or FNT_POINTS_NO_MEMORY when the
// list cannot grow.
int32_t FNT_PointList_Add(FNT_PointList* list, float x, float y, bool on);
// The following points belong to the next contour.
void FNT_PointList_NextContour(FNT_PointList* list);
// Appends a byte-coded path (0x11 move, 0x21 line, 0x32 quadratic, 0x43 cubic,
// 0x50 close; the low nibble counts the points taken): 0, FNT_POINTS_NO_MEMORY,
// or FNT_POINTS_BAD_COMMAND for another command or missing points.
int32_t FNT_PointList_AddPath(FNT_PointList* list, const uint8_t* commands, size_t commandCount,
                              const float* points, size_t pointCount);
// Maps every point through (a, b, c, d, e, f): x' = a x + c y + e, y' = b x + d y + f,
// in double precision.
void FNT_PointList_Transform(FNT_PointList* list, const double matrix[6]);
