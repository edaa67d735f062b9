// The line shape: the polyline of the host's DrawLine. Stroked through the
// stroker's handlers directly under the copy operation and a solid line
// type, otherwise through a path; filled as a closed outline.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_GeometricShape.h"
#include "Imager/src/IMG_JobRecords.h"

struct IMG_LineShape {
  IMG_GeometricShape head;  // fillDevice and addToPath return -1
  uint16_t count;
  IMG_FloatPoint* points;  // user units, owned (from the pool)
};

// Takes over the points (freed by destroy). NULL when the pool is exhausted
// (the points stay the caller's).
IMG_LineShape* IMG_LineShape_Create(IMG_JobContext* context, uint16_t count,
                                    IMG_FloatPoint* points);

struct IMG_Stroker;

// The stroke of device points through the stroker's handlers: segments, the
// joins between them and the end caps (a closed polyline gets its closing
// join instead); repeated points are skipped. 0, or -1 when a handler fails.
int32_t IMG_LineShape_StrokeDevicePoints(IMG_Stroker* stroker, const IMG_FloatPoint* points,
                                         int32_t count);
