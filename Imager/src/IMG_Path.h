// The Imager's path: the page's current path, the outlines the shapes build
// for filling and stroking, and the outline the stroker collects. Its points,
// already in device space, live in a point path; the path tracks the current
// point and the start of the current subpath in device and user space, and is
// filled (scan conversion) or stroked (stroker and line-style segmenter)
// inside the tag filter's object brackets.
#pragma once

#include <cstdint>

#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/src/IMG_JobRecords.h"

struct IMG_JobContext;
struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;
struct IMG_TagFilter2Bit;

// States.
constexpr int32_t IMG_PATH_OPEN = 0;     // points recorded, subpath not ended
constexpr int32_t IMG_PATH_EMPTY = 1;    // no current point
constexpr int32_t IMG_PATH_PENDING = 2;  // a move point not yet in the point path

struct IMG_Path {
  IMG_JobContext* context;
  IMG_GraphicsContext* graphicsContext;  // ctm, AdjustStroke, raster operation, fill rule, line type
  IMG_PointPath* pointPath;
  int32_t state;
  IMG_FloatPoint currentDevice;
  IMG_FloatPoint currentUser;  // as given, before any transformation
  IMG_FloatPoint startDevice;
  IMG_FloatPoint startUser;
};

// NULL when either argument is NULL or memory runs out. State empty.
IMG_Path* IMG_Path_Create(IMG_JobContext* context, IMG_GraphicsContext* graphicsContext);
// Destroys the point path and frees the record. 0 (-1 for NULL).
int32_t IMG_Path_Destroy(IMG_Path* path);

// With transform non-zero the points go through the ctm and, when AdjustStroke
// is set, are snapped to the quarter-pixel grid. count >= 1. 0 or -1.
// One point: a pending move (nothing recorded yet); several: a move and lines.
int32_t IMG_Path_MoveTo(IMG_Path* path, const IMG_FloatPoint* points, int32_t count,
                        int32_t transform);
// -1 on an empty path.
int32_t IMG_Path_LineTo(IMG_Path* path, const IMG_FloatPoint* points, int32_t count,
                        int32_t transform);
// count points, a multiple of 3: (first control, second control, end) each.
// With AdjustStroke only the end points are snapped. -1 on an empty path.
int32_t IMG_Path_CurveTo(IMG_Path* path, const IMG_FloatPoint* points, int32_t count,
                         int32_t transform);
// The point path's result, or 0 when no subpath is open.
int32_t IMG_Path_ClosePath(IMG_Path* path);
// The point path's result, or -1 when no subpath is open.
int32_t IMG_Path_EndSubpath(IMG_Path* path);
// device non-zero: the device-space current point, else the user-space one.
// -1 when the path is empty.
int32_t IMG_Path_GetCurrentPoint(IMG_Path* path, IMG_FloatPoint* point, int32_t device);
// Empties the point path; state empty. 0.
int32_t IMG_Path_Reset(IMG_Path* path);

// Strokes with the graphics context's pen and line type inside an object
// bracket (tag 1, draw mode 1): an open subpath is ended in the point path
// first (the state is kept), the path takes the context and graphics context
// given, a stroker and a solid (line type 0, 1) or dashed segmenter walk the
// points; under a raster operation other than copy the stroker's collected
// outline is filled once with the winding rule. 0 or -1.
int32_t IMG_Path_Stroke(IMG_Path* path, IMG_JobContext* context,
                        IMG_PageManagerInterface* pageManagerInterface,
                        IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* graphicsContext);
// Fills the outline a stroker collected, once, with the winding rule (the
// graphics context's fill rule is restored afterwards); nothing when there is
// none or the raster operation is the copy. 0 or -1.
int32_t IMG_Path_FillStrokeOutline(IMG_Path* outline, IMG_JobContext* context,
                                   IMG_PageManagerInterface* pageManagerInterface,
                                   IMG_GraphicsContext* graphicsContext);

// Fills inside an object bracket (tag 1, draw mode 0); an open subpath is
// closed in the point path first (the state is kept). Fill sends the points
// through the ctm, Fill_NOTRANSFORM uses them as they are. 0 or -1.
int32_t IMG_Path_Fill(IMG_Path* path, IMG_JobContext* context,
                      IMG_PageManagerInterface* pageManagerInterface,
                      IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* graphicsContext);
int32_t IMG_Path_Fill_NOTRANSFORM(IMG_Path* path, IMG_JobContext* context,
                                  IMG_PageManagerInterface* pageManagerInterface,
                                  IMG_TagFilter2Bit* tagFilter,
                                  IMG_GraphicsContext* graphicsContext);
// The same two fills without the object bracket.
int32_t IMG_Path_FillUnbracketed(IMG_Path* path, IMG_JobContext* context,
                                 IMG_PageManagerInterface* pageManagerInterface,
                                 IMG_GraphicsContext* graphicsContext);
int32_t IMG_Path_FillUnbracketed_NOTRANSFORM(IMG_Path* path, IMG_JobContext* context,
                                             IMG_PageManagerInterface* pageManagerInterface,
                                             IMG_GraphicsContext* graphicsContext);
