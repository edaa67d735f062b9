// The circle shape: arcs, chords and pies of a circle, and the full circle.
// Also the stroker's round pen (filled in device space many times with a
// changing centre; its device half circle is cached while the radius stays)
// and the source of the stroker's round joins and caps.
#pragma once

#include <cstdint>

#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/src/IMG_GeometricShape.h"
#include "Imager/src/IMG_JobRecords.h"

constexpr int32_t IMG_CIRCLE_ARC = 0;
constexpr int32_t IMG_CIRCLE_CHORD = 1;
constexpr int32_t IMG_CIRCLE_PIE = 2;

// A circle of this radius or less is a dot: filled as one pixel, appended as
// nothing.
constexpr float IMG_CIRCLE_DEGENERATE_RADIUS = 0.0001f;

struct IMG_CircleShape {
  IMG_GeometricShape head;
  IMG_FloatPoint centre;
  float radius;
  float startAngle;  // degrees
  float endAngle;
  int32_t kind;            // 0 open arc, 1 chord, 2 pie
  IMG_PointPath* outline;  // created and destroyed with the shape
  uint8_t outlineCached;   // 1 while the outline holds the device half circle of outlineRadius
  float outlineRadius;     // the radius the cached half circle was built for
};

// Also creates the outline point path. NULL when memory runs out.
IMG_CircleShape* IMG_CircleShape_Create(IMG_JobContext* context, float radius,
                                        IMG_FloatPoint centre, float startAngle, float endAngle,
                                        int32_t kind);

// Turns the two angles (degrees) into the arc's start and end and its
// direction (1 increasing). -1 when an angle is outside -360..360 or the
// sweep exceeds 360.
int32_t IMG_Circle_NormaliseAngles(float startAngle, float endAngle, double* start, double* end,
                                   int32_t* direction);

// Appends the arc as a closed subpath of its own, starting with a move; a
// degenerate radius appends nothing. Used for the stroker's round joins and
// caps. 0 or -1.
int32_t IMG_Circle_AppendArcToPath(IMG_CircleShape* circle, IMG_Path* path,
                                   IMG_GraphicsContext* graphicsContext, int32_t transform);
