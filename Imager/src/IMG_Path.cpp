/*
 * Builds a device-space outline from move, line and curve calls and hands it to the point path,
 * either to fill it or to walk it with a stroker and a segmenter. Incoming points are first copied
 * into a pool buffer, then mapped through the graphics context's ctm when asked, and snapped to
 * the quarter-pixel grid under AdjustStroke. The path's state decides what each call may do: a
 * one-point move only leaves a pending point, which the first line or curve records, and close or
 * end subpath returns to pending at the subpath's start. Fills and strokes are wrapped in the tag
 * filter's begin and end object calls.
 */
#include "Imager/src/IMG_Path.h"

#include <cmath>
#include <cstring>

#include "Imager/geometry/IMG_PointPathFill.h"
#include "Imager/geometry/IMG_Segmenter.h"
#include "Imager/geometry/IMG_Stroker.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_Matrix.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "services/HB_Services.h"

namespace {

// The quarter-pixel grid of AdjustStroke: trunc(v - 0.25 + 0.5) + 0.25, the
// truncation toward zero.
float snapToQuarter(float v) { return std::trunc(v - 0.25f + 0.5f) + 0.25f; }

// Worked values: 1.6 gives trunc(1.85) + 0.25 = 1.25, and -0.6 gives trunc(-0.35) + 0.25 = 0.25,
// because the truncation goes toward zero.
void snap(IMG_FloatPoint* p) {
  p->x = snapToQuarter(p->x);
  p->y = snapToQuarter(p->y);
}

// The points as they go into the point path, in a work buffer from the pool
// (freed by the caller): mapped through the ctm when transform is set, and
// then snapped under AdjustStroke. NULL when there is no memory.
IMG_FloatPoint* preparePoints(IMG_Path* path, const IMG_FloatPoint* points, int32_t count,
                              int32_t transform) {
  // The callers have already checked that count is at least 1.
  const size_t bytes = static_cast<size_t>(count) * sizeof(IMG_FloatPoint);
  auto* work = static_cast<IMG_FloatPoint*>(HB_Services_Alloc(path->context->services, bytes));
  if (work == nullptr) return nullptr;
  // The caller's array is left untouched, because the user-space current and start points are read
  // from it afterwards.
  std::memcpy(work, points, bytes);
  if (transform != 0) {
    const IMG_GraphicsContext* gc = path->graphicsContext;
    IMG_Matrix_TransformPoints(&gc->ctm, count, work, work);
    if (gc->adjustStroke != 0)
      for (int32_t i = 0; i < count; ++i) snap(&work[i]);
  }
  return work;
}

// A pending move point goes into the point path before the first line or
// curve; on failure the point stays pending.
int32_t recordPendingMove(IMG_Path* path) {
  // An empty path also returns 0 here, so each caller checks for the empty state itself.
  if (path->state != IMG_PATH_PENDING) return 0;
  path->state = IMG_PATH_OPEN;
  // The point recorded is currentDevice. After a one-point move it is the moved-to point, and
  // after a close or an end subpath it is the subpath's start.
  if (IMG_PointPath_MoveTo(path->pointPath, &path->currentDevice, 1) != 0) {
    path->state = IMG_PATH_PENDING;
    return -1;
  }
  return 0;
}

// The stroke uses the same argument check as the fills.
bool validFill(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
               IMG_GraphicsContext* gc) {
  return path != nullptr && context != nullptr && pmi != nullptr && gc != nullptr;
}

// Closes an open subpath in the point path (the path's state stays) and fills.
int32_t fillCore(IMG_Path* path, int32_t transform, IMG_JobContext* context,
                 IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc) {
  // Only the point path's subpath is closed; path->state stays OPEN.
  if (path->state == IMG_PATH_OPEN && IMG_PointPath_CloseSubpath(path->pointPath) != 0) return -1;
  return IMG_PointPath_Fill(transform, path->pointPath, context, pmi, gc) != 0 ? -1 : 0;
}

// The object bracket around a fill. The end is sent also after a failed fill,
// so that the failed object does not stay open into the next one.
int32_t bracketedFill(IMG_Path* path, int32_t transform, IMG_JobContext* context,
                      IMG_PageManagerInterface* pmi, IMG_TagFilter2Bit* tagFilter,
                      IMG_GraphicsContext* gc) {
  // Bad arguments return before the begin call, so no object bracket is opened.
  if (!validFill(path, context, pmi, gc)) return -1;
  const IMG_TagRequest request{1, IMG_DRAW_FILL, nullptr, nullptr};
  if (IMG_TagFilter2Bit_BeginObject(tagFilter, pmi, &request) != 0) return -1;
  const int32_t result = fillCore(path, transform, context, pmi, gc);
  // A failed end replaces the fill's result; otherwise the fill's own result is returned.
  if (IMG_TagFilter2Bit_EndObject(tagFilter, pmi) != 0) return -1;
  return result;
}

int32_t strokeCore(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                   IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  // A stroke ends an open subpath without closing it, whereas a fill closes it.
  if (path->state == IMG_PATH_OPEN && IMG_PointPath_EndSubpath(path->pointPath) != 0) return -1;
  // From here the path keeps the context and graphics context given to the stroke, and later point
  // preparation and Destroy use them.
  path->context = context;
  path->graphicsContext = gc;
  IMG_Stroker* stroker = IMG_Stroker_Create(context, pmi, tagFilter, gc);
  if (stroker == nullptr) return -1;
  // Line types 0 and 1 get the solid segmenter; every other value gets the dashed one.
  IMG_Segmenter* segmenter =
      gc->lineType == 0 || gc->lineType == 1
          ? IMG_Segmenter_CreateSolid(context, pmi, gc, path, stroker)
          : IMG_Segmenter_CreateDashed(context, pmi, gc, path, stroker);
  if (segmenter == nullptr) {
    IMG_Stroker_Destroy(stroker);
    return -1;
  }
  int32_t result = IMG_Segmenter_Run(segmenter, path->pointPath) != 0 ? -1 : 0;
  // The collected outline is filled even after the segmenter fails, and a failure in either step
  // makes the result -1.
  if (IMG_Path_FillStrokeOutline(stroker->outline, context, pmi, gc) != 0) result = -1;
  // The segmenter is destroyed before the stroker, and the stroker's outline has already been
  // used.
  IMG_Segmenter_Destroy(segmenter);
  IMG_Stroker_Destroy(stroker);
  return result;
}

}  // namespace

IMG_Path* IMG_Path_Create(IMG_JobContext* context, IMG_GraphicsContext* graphicsContext) {
  if (context == nullptr || graphicsContext == nullptr) return nullptr;
  auto* path = static_cast<IMG_Path*>(HB_Services_Alloc(context->services, sizeof(IMG_Path)));
  if (path == nullptr) return nullptr;
  IMG_PointPath* points = IMG_PointPath_Create(context);
  // When the point path cannot be created, the record allocated above is returned to the pool.
  if (points == nullptr) {
    HB_Services_Free(context->services, path);
    return nullptr;
  }
  *path = IMG_Path{context, graphicsContext, points, IMG_PATH_EMPTY, {}, {}, {}, {}};
  return path;
}

int32_t IMG_Path_Destroy(IMG_Path* path) {
  if (path == nullptr) return -1;
  IMG_PointPath_Destroy(path->pointPath);
  // The free goes through path->context, which a stroke may have replaced.
  HB_Services_Free(path->context->services, path);
  return 0;
}

int32_t IMG_Path_MoveTo(IMG_Path* path, const IMG_FloatPoint* points, int32_t count,
                        int32_t transform) {
  if (path == nullptr || points == nullptr || count < 1) return -1;
  IMG_FloatPoint* work = preparePoints(path, points, count, transform);
  if (work == nullptr) return -1;
  int32_t result = 0;
  // A new move ends (does not close) the subpath that is still open.
  if (path->state == IMG_PATH_OPEN) result = IMG_PointPath_EndSubpath(path->pointPath);
  // If ending the subpath fails, the state and the points stay as they were.
  if (result == 0) {
    path->startDevice = work[0];
    path->startUser = points[0];
    path->currentDevice = work[count - 1];
    path->currentUser = points[count - 1];
    // For example, a move with one point records nothing yet, while a move with three points
    // becomes a move followed by two lines at once.
    if (count == 1) {
      path->state = IMG_PATH_PENDING;
    } else {
      path->state = IMG_PATH_OPEN;
      result = IMG_PointPath_MoveTo(path->pointPath, work, count);
    }
  }
  // The work buffer is freed on every path after it was allocated.
  HB_Services_Free(path->context->services, work);
  return result;
}

int32_t IMG_Path_LineTo(IMG_Path* path, const IMG_FloatPoint* points, int32_t count,
                        int32_t transform) {
  if (path == nullptr || points == nullptr || count < 1) return -1;
  IMG_FloatPoint* work = preparePoints(path, points, count, transform);
  if (work == nullptr) return -1;
  int32_t result = -1;
  // On an empty path the result stays -1; a pending move is recorded before the lines.
  if (path->state != IMG_PATH_EMPTY && recordPendingMove(path) == 0) {
    result = IMG_PointPath_LineTo(path->pointPath, work, count);
    path->currentDevice = work[count - 1];
    path->currentUser = points[count - 1];
  }
  HB_Services_Free(path->context->services, work);
  return result;
}

int32_t IMG_Path_CurveTo(IMG_Path* path, const IMG_FloatPoint* points, int32_t count,
                         int32_t transform) {
  // A count of 0 is accepted: it records a pending move and returns 0.
  if (path == nullptr || count < 0 || count % 3 != 0 || path->state == IMG_PATH_EMPTY) return -1;
  if (count > 0 && points == nullptr) return -1;
  if (recordPendingMove(path) != 0) return -1;
  const IMG_GraphicsContext* gc = path->graphicsContext;
  int32_t result = 0;
  for (int32_t i = 0; i < count; i += 3) {
    // Each triple is transformed in a local array, so curves need no pool buffer.
    IMG_FloatPoint p[3] = {points[i], points[i + 1], points[i + 2]};
    if (transform != 0) {
      IMG_Matrix_TransformPoints(&gc->ctm, 3, p, p);
      // Only the end point is snapped, and the two controls keep their transformed values.
      if (gc->adjustStroke != 0) snap(&p[2]);
    }
    // The curve record takes the current device point and the end point before the two controls.
    const IMG_Bezier curve{path->currentDevice, p[2], p[0], p[1]};
    result = IMG_PointPath_BezierTo(path->pointPath, &curve, 1);
    // Curves recorded before a failure stay in the point path, and the current point is the last
    // end that succeeded.
    if (result == -1) return -1;
    path->currentDevice = p[2];
    path->currentUser = points[i + 2];
  }
  return result;
}

int32_t IMG_Path_ClosePath(IMG_Path* path) {
  if (path == nullptr) return -1;
  // A pending or empty path returns 0 here, unlike EndSubpath.
  if (path->state != IMG_PATH_OPEN) return 0;
  const int32_t result = IMG_PointPath_CloseSubpath(path->pointPath);
  // The current point goes back to the subpath's start and the state becomes pending, so the next
  // line starts a fresh subpath from there.
  path->currentDevice = path->startDevice;
  path->currentUser = path->startUser;
  path->state = IMG_PATH_PENDING;
  return result;
}

int32_t IMG_Path_EndSubpath(IMG_Path* path) {
  // Without an open subpath this returns -1, whereas ClosePath returns 0.
  if (path == nullptr || path->state != IMG_PATH_OPEN) return -1;
  const int32_t result = IMG_PointPath_EndSubpath(path->pointPath);
  path->currentDevice = path->startDevice;
  path->currentUser = path->startUser;
  path->state = IMG_PATH_PENDING;
  return result;
}

int32_t IMG_Path_GetCurrentPoint(IMG_Path* path, IMG_FloatPoint* point, int32_t device) {
  if (path == nullptr || point == nullptr || path->state == IMG_PATH_EMPTY) return -1;
  *point = device != 0 ? path->currentDevice : path->currentUser;
  return 0;
}

int32_t IMG_Path_Reset(IMG_Path* path) {
  if (path == nullptr) return -1;
  // The stored points are not cleared, but they cannot be read while the state is empty.
  IMG_PointPath_Reset(path->pointPath);
  path->state = IMG_PATH_EMPTY;
  return 0;
}

int32_t IMG_Path_Fill(IMG_Path* path, IMG_JobContext* context,
                      IMG_PageManagerInterface* pageManagerInterface,
                      IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* graphicsContext) {
  // Transform 1 sends the points through the ctm during the fill.
  return bracketedFill(path, 1, context, pageManagerInterface, tagFilter, graphicsContext);
}

int32_t IMG_Path_Fill_NOTRANSFORM(IMG_Path* path, IMG_JobContext* context,
                                  IMG_PageManagerInterface* pageManagerInterface,
                                  IMG_TagFilter2Bit* tagFilter,
                                  IMG_GraphicsContext* graphicsContext) {
  return bracketedFill(path, 0, context, pageManagerInterface, tagFilter, graphicsContext);
}

int32_t IMG_Path_FillUnbracketed(IMG_Path* path, IMG_JobContext* context,
                                 IMG_PageManagerInterface* pageManagerInterface,
                                 IMG_GraphicsContext* graphicsContext) {
  // Same argument check and fill as the bracketed form, but no begin or end object call.
  if (!validFill(path, context, pageManagerInterface, graphicsContext)) return -1;
  return fillCore(path, 1, context, pageManagerInterface, graphicsContext);
}

int32_t IMG_Path_FillUnbracketed_NOTRANSFORM(IMG_Path* path, IMG_JobContext* context,
                                             IMG_PageManagerInterface* pageManagerInterface,
                                             IMG_GraphicsContext* graphicsContext) {
  if (!validFill(path, context, pageManagerInterface, graphicsContext)) return -1;
  return fillCore(path, 0, context, pageManagerInterface, graphicsContext);
}

int32_t IMG_Path_FillStrokeOutline(IMG_Path* outline, IMG_JobContext* context,
                                   IMG_PageManagerInterface* pageManagerInterface,
                                   IMG_GraphicsContext* graphicsContext) {
  // A missing outline or the copy raster operation returns 0, not -1.
  if (outline == nullptr || graphicsContext == nullptr ||
      IMG_GraphicsContext_IsCopyRop(graphicsContext))
    return 0;
  const int32_t fillMode = graphicsContext->fillMode;
  // The fill rule is set to 1 for this one fill and restored from the saved value whatever the
  // fill returns.
  graphicsContext->fillMode = 1;
  const int32_t result =
      IMG_PointPath_Fill(0, outline->pointPath, context, pageManagerInterface, graphicsContext);
  graphicsContext->fillMode = fillMode;
  return result != 0 ? -1 : 0;
}

int32_t IMG_Path_Stroke(IMG_Path* path, IMG_JobContext* context,
                        IMG_PageManagerInterface* pageManagerInterface,
                        IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* graphicsContext) {
  const IMG_TagRequest request{1, IMG_DRAW_STROKE, nullptr, nullptr};
  // The begin is sent before the argument check, so bad arguments still produce a begun and ended
  // object with result -1.
  if (IMG_TagFilter2Bit_BeginObject(tagFilter, pageManagerInterface, &request) != 0) return -1;
  int32_t result = -1;
  if (validFill(path, context, pageManagerInterface, graphicsContext))
    result = strokeCore(path, context, pageManagerInterface, tagFilter, graphicsContext);
  // The object is ended also after a failure, so that it does not stay open.
  if (IMG_TagFilter2Bit_EndObject(tagFilter, pageManagerInterface) != 0) return -1;
  return result;
}
