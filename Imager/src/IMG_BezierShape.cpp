// Apart from the round rectangle on purpose: this shape brackets its object, fills raw points.
#include "Imager/src/IMG_BezierShape.h"

#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_ShapePath.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "services/HB_Services.h"

namespace {

// Valid because the head is the record's first member; the operations table below is installed
// only by IMG_BezierShape_Create, so only Bezier records reach this cast.
IMG_BezierShape* asBezier(IMG_GeometricShape* shape) {
  return reinterpret_cast<IMG_BezierShape*>(shape);
}

// The chain from the start point in a new path: closed when its last point is
// the start, else ended open. NULL when a step fails.
IMG_Path* bezierPath(IMG_BezierShape* b, IMG_GraphicsContext* gc, int32_t transform) {
  IMG_Path* path = IMG_Path_Create(&b->head.context, gc);
  if (path == nullptr) return nullptr;
  // The path starts with a single point at the start, then takes all pointCount points, three per
  // segment. With zero segments nothing is curved, the closed test fails and the subpath is ended
  // open.
  int32_t result = IMG_Path_MoveTo(path, &b->start, 1, transform);
  if (result == 0) result = IMG_Path_CurveTo(path, b->points, b->pointCount, transform);
  if (result == 0) {
    const bool closed = b->pointCount > 0 &&
                        IMG_ShapePath_SamePoint(b->points[b->pointCount - 1], b->start);
    result = closed ? IMG_Path_ClosePath(path) : IMG_Path_EndSubpath(path);
  }
  // A failure at any step destroys the partial path, so a caller only ever receives a complete
  // path or NULL.
  if (result != 0) {
    IMG_Path_Destroy(path);
    return nullptr;
  }
  return path;
}

// Fill (draw mode 0) or stroke (1) of the chain inside the object's bracket.
int32_t paint(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
              IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc, int32_t drawMode) {
  IMG_BezierShape* b = asBezier(shape);
  // A shape without its own start point cannot be painted alone; these checks come before
  // BeginObject, so no bracket is left open.
  if (b->hasStart == 0 || pmi == nullptr || gc == nullptr) return -1;
  const IMG_TagRequest request{1, drawMode, nullptr, nullptr};
  if (IMG_TagFilter2Bit_BeginObject(tagFilter, pmi, &request) != 0) return -1;
  IMG_JobContext* context = &b->head.context;
  // The path's transform flag follows the draw mode: 0 for a fill, 1 for a stroke.
  IMG_Path* path = bezierPath(b, gc, drawMode == IMG_DRAW_FILL ? 0 : 1);
  int32_t result = -1;
  if (path != nullptr) {
    result = drawMode == IMG_DRAW_FILL ? IMG_Path_Fill(path, context, pmi, tagFilter, gc)
                                       : IMG_Path_Stroke(path, context, pmi, tagFilter, gc);
    IMG_Path_Destroy(path);
  }
  // The bracket is ended even when building or painting the path failed; a failing end turns any
  // result into -1.
  if (IMG_TagFilter2Bit_EndObject(tagFilter, pmi) != 0) return -1;
  return result != 0 ? -1 : 0;
}

// The services are read before the record is freed; the points are freed first because the shape
// owns them.
int32_t destroyBezier(IMG_GeometricShape* shape) {
  IMG_BezierShape* b = asBezier(shape);
  HB_Services* services = b->head.context.services;
  if (b->points != nullptr) HB_Services_Free(services, b->points);
  HB_Services_Free(services, b);
  return 0;
}

int32_t fillBezier(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                   IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  return paint(shape, pmi, tagFilter, gc, IMG_DRAW_FILL);
}

int32_t strokeBezier(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                     IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  return paint(shape, pmi, tagFilter, gc, IMG_DRAW_STROKE);
}

int32_t addBezierToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                        int32_t transform) {
  IMG_BezierShape* b = asBezier(shape);
  // This is the reverse of paint's rule: only a shape without a start point continues a path, from
  // the path's current point, and the subpath is neither closed nor ended here.
  if (b->hasStart != 0 || path == nullptr || gc == nullptr) return -1;
  return IMG_Path_CurveTo(path, b->points, b->pointCount, transform);
}

const IMG_GeometricShape OPERATIONS = {
    destroyBezier, fillBezier, IMG_GeometricShape_NoDeviceForm, strokeBezier, addBezierToPath, {}};

}  // namespace

IMG_BezierShape* IMG_BezierShape_Create(IMG_JobContext* context, uint16_t segmentCount,
                                        const IMG_FloatPoint* start, IMG_FloatPoint* points) {
  if (context == nullptr || points == nullptr) return nullptr;
  auto* b = IMG_GeometricShape_New<IMG_BezierShape>(context, OPERATIONS, "IMG_BezierShape",
                                                    __FILE__, __LINE__);
  if (b == nullptr) return nullptr;
  // Counted as int32 so that the largest segment count, 65535, gives 196605 points without
  // overflow; for example, 2 segments give 6 points. If allocation fails above, the points stay
  // the caller's.
  b->pointCount = 3 * int32_t(segmentCount);
  b->hasStart = start != nullptr ? 1 : 0;
  b->start = start != nullptr ? *start : IMG_FloatPoint{0, 0};
  b->points = points;
  return b;
}
