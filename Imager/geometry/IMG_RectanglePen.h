// The stroker's rectangle pen: one wide straight segment of a fixed width,
// drawn as device bands (vertical and horizontal segments as whole-row bands,
// tilted ones as up to three trapezoids) or appended to a path as its four
// corners. A geometric shape: the stroker moves the segment before each use.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_GeometricShape.h"
#include "Imager/src/IMG_JobRecords.h"

struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;
struct IMG_Path;

struct IMG_RectanglePen {
  IMG_GeometricShape head;  // fill draws nothing, stroke returns 0
  float width;              // device pixels
  float x0;
  float y0;
  float x1;
  float y1;
  int32_t widen;  // trapezoids are widened by 0.05 on each side
};

// Widening off; NULL when the record cannot be allocated.
IMG_RectanglePen* IMG_RectanglePen_Create(IMG_JobContext* context, float width,
                                          IMG_FloatPoint first, IMG_FloatPoint second);
// Frees the pen. 0.
int32_t IMG_RectanglePen_Destroy(IMG_RectanglePen* pen);
// Draws the segment in device space. 0 or the interface's first failing result.
int32_t IMG_RectanglePen_Fill(IMG_RectanglePen* pen, IMG_PageManagerInterface* pmi,
                              IMG_GraphicsContext* gc);
// Appends the four outline points as a closed subpath (transform: the flag the
// path's move and lines get). 0 or the path's failure.
int32_t IMG_RectanglePen_AddToPath(IMG_RectanglePen* pen, IMG_Path* path,
                                   IMG_GraphicsContext* gc, int32_t transform);
