/*
 * Implements the polyline shape's operation table. Destroy frees the pool-owned points and the
 * record. Fill turns the points into a path and fills it. Stroke does one of two things: for line
 * types 2..6 or a non-copy ROP it goes through a path, and otherwise it transforms the points to
 * device space and feeds them straight to the stroker's segment, join and cap handlers. Both
 * drawing operations wrap their work in the tag filter's begin and end object calls.
 */
#include "Imager/src/IMG_LineShape.h"

#include <cmath>

#include "Imager/geometry/IMG_Stroker.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_Path.h"
#include "Imager/src/IMG_ShapePath.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "services/HB_Services.h"

namespace {

// Valid because head is the first member of IMG_LineShape, so the shape pointer is the line's own
// address.
IMG_LineShape* asLine(IMG_GeometricShape* shape) { return reinterpret_cast<IMG_LineShape*>(shape); }

// The polyline as a subpath of a new path: closed when it has more than three
// points and ends where it starts, else ended open. NULL when a step fails.
IMG_Path* linePath(IMG_LineShape* line, IMG_GraphicsContext* gc, int32_t transform) {
  IMG_Path* path = IMG_Path_Create(&line->head.context, gc);
  if (path == nullptr) return nullptr;
  // Starts at -1 so that an empty polyline (count 0) destroys the fresh path and yields NULL.
  int32_t result = -1;
  if (line->count >= 1) {
    result = IMG_Path_MoveTo(path, line->points, line->count, transform);
    // More than three points are needed for a closed subpath. Four points with the last equal to
    // the first make a triangle, while three such points only go there and back along one segment
    // and are ended open.
    const bool closed = line->count > 3 &&
                        IMG_ShapePath_SamePoint(line->points[line->count - 1], line->points[0]);
    // A single point is a pending move: there is no subpath to end.
    if (result == 0 && line->count > 1)
      result = closed ? IMG_Path_ClosePath(path) : IMG_Path_EndSubpath(path);
  }
  if (result != 0) {
    IMG_Path_Destroy(path);
    return nullptr;
  }
  return path;
}

int32_t destroyLine(IMG_GeometricShape* shape) {
  IMG_LineShape* line = asLine(shape);
  HB_Services* services = line->head.context.services;
  if (line->points != nullptr) HB_Services_Free(services, line->points);
  HB_Services_Free(services, line);
  return 0;
}

// Brackets body in the object's start and end; the end is sent also after a
// failing body, so that the object does not stay open.
template <typename Body>
int32_t bracketed(IMG_TagFilter2Bit* tagFilter, IMG_PageManagerInterface* pmi, int32_t drawMode,
                  Body body) {
  const IMG_TagRequest request{1, drawMode, nullptr, nullptr};
  if (IMG_TagFilter2Bit_BeginObject(tagFilter, pmi, &request) != 0) return -1;
  // The body runs only after a successful begin. A failing end turns even a successful body into
  // -1.
  const int32_t result = body();
  if (IMG_TagFilter2Bit_EndObject(tagFilter, pmi) != 0) return -1;
  return result;
}

int32_t fillLine(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                 IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  if (pmi == nullptr || gc == nullptr) return -1;
  IMG_LineShape* line = asLine(shape);
  return bracketed(tagFilter, pmi, IMG_DRAW_FILL, [&]() {
    IMG_Path* path = linePath(line, gc, 0);
    if (path == nullptr) return -1;
    const int32_t result = IMG_Path_Fill(path, &line->head.context, pmi, tagFilter, gc);
    IMG_Path_Destroy(path);
    return result != 0 ? -1 : 0;
  });
}

float snapToQuarter(float v) { return std::trunc(v - 0.25f + 0.5f) + 0.25f; }

}  // namespace

int32_t IMG_LineShape_StrokeDevicePoints(IMG_Stroker* s, const IMG_FloatPoint* p, int32_t count) {
  if (count <= 1) return 0;
  // Two points get both end caps and the single segment, with no join.
  if (count == 2) {
    if (s->cap(s, p[0], p[1]) != 0 || s->cap(s, p[1], p[0]) != 0 || s->segment(s, p[0], p[1]) != 0)
      return -1;
    return 0;
  }
  // first is the second distinct point, used for the start cap and the closing join. previous is
  // the point before current whenever a join is emitted. For A, B, C the handler calls are segment
  // A-B, segment B-C, join(A,B,C), then cap(B,C) and cap(B,A).
  const IMG_FloatPoint start = p[0];
  IMG_FloatPoint current = start, first{}, previous{};
  bool haveFirst = false;
  for (int32_t i = 1; i < count; ++i) {
    const IMG_FloatPoint next = p[i];
    if (IMG_ShapePath_SamePoint(next, current)) continue;
    if (s->segment(s, current, next) != 0) return -1;
    if (!haveFirst) {
      first = next;
      previous = start;
      haveFirst = true;
    } else {
      if (s->join(s, previous, current, next) != 0) return -1;
      previous = current;
    }
    current = next;
  }
  if (!haveFirst) return 0;  // every point the same
  // A closed outline gets a closing join instead of caps. For A, B, A, previous equals first (B),
  // so no closing join is made and no caps either.
  if (!IMG_ShapePath_SamePoint(current, start)) {
    if (s->cap(s, previous, current) != 0 || s->cap(s, first, start) != 0) return -1;
  } else if (!IMG_ShapePath_SamePoint(previous, start) &&
             !IMG_ShapePath_SamePoint(previous, first)) {
    if (s->join(s, previous, start, first) != 0) return -1;
  }
  return 0;
}

namespace {

int32_t strokeLine(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                   IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  if (pmi == nullptr || gc == nullptr) return -1;
  IMG_LineShape* line = asLine(shape);
  IMG_JobContext* context = &line->head.context;
  return bracketed(tagFilter, pmi, IMG_DRAW_STROKE, [&]() {
    // Lines of type 2..6 or with a non-copy ROP take the path route, with transform flag 1. Only
    // solid lines under the copy operation reach the direct stroker below.
    if ((gc->lineType >= 2 && gc->lineType <= 6) || !IMG_GraphicsContext_IsCopyRop(gc)) {
      IMG_Path* path = linePath(line, gc, 1);
      if (path == nullptr) return -1;
      const int32_t result = IMG_Path_Stroke(path, context, pmi, tagFilter, gc);
      IMG_Path_Destroy(path);
      return result != 0 ? -1 : 0;
    }
    IMG_Stroker* stroker = IMG_Stroker_Create(context, pmi, tagFilter, gc);
    if (stroker == nullptr) return -1;
    int32_t result = 0;
    // Holds one device point per user point. A count of 0 allocates nothing and leaves result 0,
    // so the tag object is still opened and closed with nothing drawn.
    auto* device = static_cast<IMG_FloatPoint*>(
        line->count == 0 ? nullptr
                         : IMG_AllocObject(context, sizeof(IMG_FloatPoint) * line->count,
                                           "IMG_LinePoints", __FILE__, __LINE__));
    if (line->count > 0 && device == nullptr) {
      result = -1;
    } else if (line->count > 0) {
      IMG_Matrix_TransformPoints(&gc->ctm, line->count, line->points, device);
      // With adjustStroke set, every device coordinate is snapped to a quarter offset before
      // stroking.
      if (gc->adjustStroke != 0)
        for (int32_t i = 0; i < line->count; ++i)
          device[i] = {snapToQuarter(device[i].x), snapToQuarter(device[i].y)};
      result = IMG_LineShape_StrokeDevicePoints(stroker, device, line->count);
      HB_Services_Free(context->services, device);
    }
    // Reached on every outcome once the stroker exists, so it never outlives this call.
    IMG_Stroker_Destroy(stroker);
    return result;
  });
}

const IMG_GeometricShape OPERATIONS = {
    destroyLine, fillLine, IMG_GeometricShape_NoDeviceForm, strokeLine, IMG_GeometricShape_NoPath,
    {}};

}  // namespace

IMG_LineShape* IMG_LineShape_Create(IMG_JobContext* context, uint16_t count,
                                    IMG_FloatPoint* points) {
  if (context == nullptr) return nullptr;
  auto* line = IMG_GeometricShape_New<IMG_LineShape>(context, OPERATIONS, "IMG_LineShape", __FILE__,
                                                     __LINE__);
  if (line == nullptr) return nullptr;
  // A NULL array forces the count to 0, so no reader walks a missing array with a nonzero count.
  line->count = points == nullptr ? 0 : count;
  line->points = points;
  return line;
}
