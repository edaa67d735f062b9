// The rectangle set: a grid of rectangles in blocks of rows, each cell filled
// as an exact-corner rectangle shape. Only fill is offered.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_GeometricShape.h"

struct IMG_RectangleSetShape {
  IMG_GeometricShape head;  // fillDevice, stroke and addToPath return -1
  uint16_t nrect;           // cells
  uint16_t blocks;
  float y;            // top of the first block
  uint16_t* lines;    // rows per block
  uint16_t* columns;  // cells per row, per block
  float* height;      // row height, per block
  float* x;           // left edge of each cell
  float* width;       // width of each cell
  int32_t ownsArrays;  // non-zero: destroy frees the five arrays
};

// NULL when the pool is exhausted.
IMG_RectangleSetShape* IMG_RectangleSetShape_Create(IMG_JobContext* context, uint16_t nrect,
                                                    uint16_t blocks, float y, uint16_t* lines,
                                                    uint16_t* columns, float* height, float* x,
                                                    float* width, int32_t ownsArrays);
