// The ellipse shape: arcs, chords and pies of an axis-parallel ellipse (the
// host's DrawEllipseArc, DrawEllipseChord, DrawEllipsePie and the ellipse path
// commands). Built from Bezier segments; an ellipse with a vanishing radius is
// drawn as its centre point or its one remaining diameter.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_GeometricShape.h"
#include "Imager/src/IMG_JobRecords.h"

struct IMG_EllipseShape {
  IMG_GeometricShape head;
  IMG_FloatPoint centre;
  float rx;
  float ry;
  float sangle;  // degrees
  float eangle;
  int32_t kind;  // 0 open arc, 1 chord, 2 pie
};

// NULL when the pool is exhausted.
IMG_EllipseShape* IMG_EllipseShape_Create(IMG_JobContext* context, float rx, float ry,
                                          IMG_FloatPoint centre, float sangle, float eangle,
                                          int32_t kind);
