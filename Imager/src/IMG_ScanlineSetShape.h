// The scanline set: the host's DrawScanline, horizontal runs one unit high,
// filled as device rectangles under an axis-aligned ctm and as one-unit-high
// parallelograms otherwise. It has no stroke.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_GeometricShape.h"
#include "Imager/src/IMG_JobRecords.h"

struct IMG_ScanlineSetShape {
  IMG_GeometricShape head;  // fillDevice and addToPath return -1
  uint16_t count;
  IMG_FloatPoint* points;  // the left end of each run, owned
  uint16_t* widths;        // run lengths in user units, owned
};

// Takes over both arrays (freed by destroy). NULL when the pool is exhausted.
IMG_ScanlineSetShape* IMG_ScanlineSetShape_Create(IMG_JobContext* context, uint16_t count,
                                                  IMG_FloatPoint* points, uint16_t* widths);
