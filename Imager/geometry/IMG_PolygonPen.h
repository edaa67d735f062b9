// The stroker's polygon pen: a convex polygon of up to four points, filled in
// device space as trapezoids and spans (optionally first mapped through the
// ctm) or appended to a path. A geometric shape: the stroker sets the points
// before each use.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_GeometricShape.h"
#include "Imager/src/IMG_JobRecords.h"

struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;
struct IMG_Path;
struct IMG_TagFilter2Bit;

constexpr int32_t IMG_POLYGON_PEN_POINTS = 4;

struct IMG_PolygonPen {
  IMG_GeometricShape head;  // stroke returns 0
  int32_t count;            // points in use
  IMG_FloatPoint points[IMG_POLYGON_PEN_POINTS];
  int32_t widen;  // trapezoids are widened by 0.05 on each side
};

// Copies at most four of the given points (points may be NULL); widening off.
// NULL when the record cannot be allocated.
IMG_PolygonPen* IMG_PolygonPen_Create(IMG_JobContext* context, int32_t count,
                                      const IMG_FloatPoint* points);
// Frees the pen. 0.
int32_t IMG_PolygonPen_Destroy(IMG_PolygonPen* pen);
// Sets the points in use (at most four are kept).
void IMG_PolygonPen_SetPoints(IMG_PolygonPen* pen, int32_t count, const IMG_FloatPoint* points);
// Fills the polygon in device space: -1 for fewer than two points, else 0 or
// the interface's first failing result.
int32_t IMG_PolygonPen_FillDevice(IMG_PolygonPen* pen, IMG_PageManagerInterface* pmi,
                                  IMG_GraphicsContext* gc);
// Maps the points through the ctm in place, then fills them in device space.
int32_t IMG_PolygonPen_Fill(IMG_PolygonPen* pen, IMG_PageManagerInterface* pmi,
                            IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
// A move to the first point, a line to each further one and a close: -1 for
// fewer than two points, else 0 or the path's failure.
int32_t IMG_PolygonPen_AddToPath(IMG_PolygonPen* pen, IMG_Path* path, IMG_GraphicsContext* gc,
                                 int32_t transform);
