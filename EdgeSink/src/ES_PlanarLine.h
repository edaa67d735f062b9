// A line of plain pixels, chunky (all components of a pixel together) or planar
// (one row per component), and the split and join between the two layouts.
#pragma once

#include <cstdint>

constexpr int32_t ES_LAYOUT_CHUNKY = 0;
constexpr int32_t ES_LAYOUT_PLANAR = 1;

struct ES_PlanarLine {
  // Chunky: planes[0] is the pixel of x = 0, the others NULL. Planar: plane i
  // for i below bytes per pixel, the others NULL.
  uint8_t* planes[4];
  int32_t layout;  // ES_LAYOUT_*
  uint8_t* base;   // total width * bytes per pixel bytes
  ES_PlanarLine* nextAll;
  ES_PlanarLine* nextFree;  // the line itself while it is out
};

// Splits the first pixelCount pixels of a chunky line into 1, 3 or 4 planes.
// 0, or 1 for another plane count.
int32_t ES_SplitPlanes(const ES_PlanarLine* chunky, uint8_t* const planes[4], int32_t pixelCount,
                       int32_t planeCount);

// Joins 1, 3 or 4 planes of planeLength pixels into planes[0] of a chunky line.
// 8 bits: one byte per component. 1 bit: each plane holds (planeLength + 7) / 8
// bytes, most significant bit first; the chunky line gets planeCount bits per
// pixel, packed the same way (3 planes: 3 bytes per 8 pixels; 4 planes: two
// pixels per byte, the first in the high nibble). 0; 1 for another plane count;
// other bit counts do nothing and give 0.
int32_t ES_JoinPlanes(uint8_t* const planes[4], ES_PlanarLine* chunky, int32_t bitsPerComponent,
                      int32_t planeLength, int32_t planeCount);
