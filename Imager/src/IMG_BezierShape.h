// The Bezier shape: a chain of cubic segments (the host's DrawBezier and
// AddBezierPath). With its own start point it is filled or stroked; without
// one it continues a path from the path's current point.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_GeometricShape.h"
#include "Imager/src/IMG_JobRecords.h"

struct IMG_BezierShape {
  IMG_GeometricShape head;  // fillDevice returns -1
  int32_t pointCount;       // three per segment
  IMG_FloatPoint start;
  uint8_t hasStart;
  IMG_FloatPoint* points;  // (first control, second control, end) per segment, owned
};

// Takes over the points (freed by destroy); copies the start point when one is
// given. NULL for a NULL context or points, or when the pool is exhausted.
IMG_BezierShape* IMG_BezierShape_Create(IMG_JobContext* context, uint16_t segmentCount,
                                        const IMG_FloatPoint* start, IMG_FloatPoint* points);
