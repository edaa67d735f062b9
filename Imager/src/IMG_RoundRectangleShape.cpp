// Apart from the Bezier shape on purpose: no object bracket here, and points filled transformed.
#include "Imager/src/IMG_RoundRectangleShape.h"

#include "Imager/geometry/IMG_BezierArc.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_ShapePath.h"
#include "services/HB_Services.h"

namespace {

IMG_RoundRectangleShape* asRound(IMG_GeometricShape* shape) {
  return reinterpret_cast<IMG_RoundRectangleShape*>(shape);
}

// The corner arc of the given quadrant around centre: a quarter circle of the
// smaller radius stretched to the corner's radii.
int32_t corner(IMG_Path* path, const IMG_RoundRectangleShape* r, IMG_FloatPoint centre,
               int32_t quadrant, int32_t transform) {
  // The arc is built for the smaller radius and stretched on the other axis: rx 4 and ry 2 give
  // radius 2, sx 2 and sy 1. Equal radii give a scale of 1 on both axes.
  const float radius = r->rx < r->ry ? r->rx : r->ry;
  const float sx = r->ry > r->rx ? 1.0f : r->rx / r->ry;
  const float sy = r->ry > r->rx ? r->ry / r->rx : 1.0f;
  IMG_Bezier arc;
  IMG_Bezier_QuarterCircle(radius, &arc, quadrant);
  // Only the arc's two control points and its end are added; the curve continues from the path's
  // current point.
  const IMG_FloatPoint points[3] = {{arc.control1.x * sx + centre.x, arc.control1.y * sy + centre.y},
                                    {arc.control2.x * sx + centre.x, arc.control2.y * sy + centre.y},
                                    {arc.end.x * sx + centre.x, arc.end.y * sy + centre.y}};
  // The transform flag is passed through: 1 from paint, the caller's value from addToPath.
  return IMG_Path_CurveTo(path, points, 3, transform);
}

// The outline from (x1 + rx, y1) clockwise round the four corners back to it,
// continuing the path's subpath (a move on an empty path); not closed.
int32_t outline(IMG_Path* path, const IMG_RoundRectangleShape* r, int32_t transform) {
  const float x1 = r->corner1.x, y1 = r->corner1.y, x2 = r->corner2.x, y2 = r->corner2.y;
  const float rx = r->rx, ry = r->ry;
  int32_t result = IMG_ShapePath_Join(path, {x1 + rx, y1}, transform);
  // Each step runs only while every earlier one succeeded, so the first non-zero result is
  // returned and the remaining pieces are skipped.
  if (result == 0) result = IMG_ShapePath_LineTo(path, {x2 - rx, y1}, transform);
  // The order is top edge, top-right corner (quadrant 3), right edge, bottom-right (0), bottom
  // edge, bottom-left (1), left edge, top-left (2); the last arc ends back at (x1 + rx, y1).
  if (result == 0) result = corner(path, r, {x2 - rx, y1 + ry}, 3, transform);
  if (result == 0) result = IMG_ShapePath_LineTo(path, {x2, y2 - ry}, transform);
  if (result == 0) result = corner(path, r, {x2 - rx, y2 - ry}, 0, transform);
  if (result == 0) result = IMG_ShapePath_LineTo(path, {x1 + rx, y2}, transform);
  if (result == 0) result = corner(path, r, {x1 + rx, y2 - ry}, 1, transform);
  if (result == 0) result = IMG_ShapePath_LineTo(path, {x1, y1 + ry}, transform);
  if (result == 0) result = corner(path, r, {x1 + rx, y1 + ry}, 2, transform);
  return result;
}

// Fill (draw mode 0) or stroke (1) of the outline in a path of its own; the
// path operations bracket the object.
int32_t paint(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
              IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc, int32_t drawMode) {
  if (pmi == nullptr || gc == nullptr) return -1;
  IMG_JobContext* context = &shape->context;
  IMG_Path* path = IMG_Path_Create(context, gc);
  if (path == nullptr) return -1;
  // The points are added with transform 1, and the fill is the NOTRANSFORM variant to match.
  int32_t result = outline(path, asRound(shape), 1);
  // Any draw mode other than fill is stroked.
  if (result == 0)
    result = drawMode == IMG_DRAW_FILL
                 ? IMG_Path_Fill_NOTRANSFORM(path, context, pmi, tagFilter, gc)
                 : IMG_Path_Stroke(path, context, pmi, tagFilter, gc);
  // The path is destroyed on every outcome, and any non-zero result becomes -1.
  IMG_Path_Destroy(path);
  return result != 0 ? -1 : 0;
}

int32_t destroyRound(IMG_GeometricShape* shape) {
  // Only the shape record is freed; the shape holds no other allocation.
  HB_Services_Free(shape->context.services, shape);
  return 0;
}
int32_t fillRound(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  return paint(shape, pmi, tagFilter, gc, IMG_DRAW_FILL);
}
int32_t strokeRound(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                    IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  return paint(shape, pmi, tagFilter, gc, IMG_DRAW_STROKE);
}
// Appends the same unclosed outline to the caller's path, so the caller can close or continue the
// subpath; the graphics context is not used.
int32_t addRoundToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext*,
                       int32_t transform) {
  if (path == nullptr) return -1;
  return outline(path, asRound(shape), transform) != 0 ? -1 : 0;
}

// fillDevice is the common no-device-form handler, which returns -1.
const IMG_GeometricShape OPERATIONS = {
    destroyRound, fillRound, IMG_GeometricShape_NoDeviceForm, strokeRound, addRoundToPath, {}};

}  // namespace

IMG_RoundRectangleShape* IMG_RoundRectangleShape_Create(IMG_JobContext* context,
                                                        IMG_FloatPoint corner1,
                                                        IMG_FloatPoint corner2, float rx,
                                                        float ry) {
  // Corners and radii are stored as given.
  if (context == nullptr) return nullptr;
  auto* r = IMG_GeometricShape_New<IMG_RoundRectangleShape>(
      context, OPERATIONS, "IMG_RoundRectangleShape", __FILE__, __LINE__);
  if (r == nullptr) return nullptr;
  r->corner1 = corner1;
  r->corner2 = corner2;
  r->rx = rx;
  r->ry = ry;
  return r;
}
