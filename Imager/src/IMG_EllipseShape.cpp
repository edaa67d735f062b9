/*
 * Builds the ellipse shape kind. It stores an axis-parallel ellipse's centre, radii, angles in
 * degrees and kind, and serves them through the head's operation table. Every operation first runs
 * the angles through IMG_Circle_NormaliseAngles and stops with -1 if that fails. An ellipse with a
 * radius at or below kSmall is drawn as a point or a single straight line. Any other ellipse
 * becomes Bezier pieces moved to the centre and appended to a path. Fill and stroke run inside a
 * tag-filter object bracket, while the device fill has no bracket and passes transform 0, so its
 * points skip the ctm.
 */
#include "Imager/src/IMG_EllipseShape.h"

#include <cmath>

#include "Imager/geometry/IMG_BezierArc.h"
#include "Imager/geometry/IMG_PointPathFill.h"
#include "Imager/src/IMG_CircleShape.h"
#include "Imager/src/IMG_Convert.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "Imager/src/IMG_ShapePath.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "services/HB_Services.h"

namespace {

// A radius at or below this counts as vanished.
constexpr float kSmall = 0.0001f;

IMG_EllipseShape* asEllipse(IMG_GeometricShape* shape) {
  return reinterpret_cast<IMG_EllipseShape*>(shape);
}

// Either radius alone is enough. With rx 5 and ry 0.00005 the ellipse is drawn as the line from
// (cx-5, cy) to (cx+5, cy).
bool degenerate(const IMG_EllipseShape* e) { return e->rx <= kSmall || e->ry <= kSmall; }

// The two end points of a degenerate ellipse (the centre twice when both radii vanish).
void degenerateEnds(const IMG_EllipseShape* e, IMG_FloatPoint* a, IMG_FloatPoint* b) {
  const IMG_FloatPoint c = e->centre;
  if (e->rx <= kSmall && e->ry <= kSmall) {
    *a = *b = c;
  } else if (e->rx <= kSmall) {
    *a = {c.x, c.y - e->ry};
    *b = {c.x, c.y + e->ry};
  } else {
    *a = {c.x - e->rx, c.y};
    *b = {c.x + e->rx, c.y};
  }
}

// Returns -1 for a null path, for angles that do not normalise, or when any append step fails.
// Points are appended in user units and go through the ctm only when transform is nonzero.
int32_t addEllipseToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext*,
                         int32_t transform) {
  if (path == nullptr) return -1;
  IMG_EllipseShape* e = asEllipse(shape);
  double start = 0, end = 0;
  int32_t direction = 0;
  if (IMG_Circle_NormaliseAngles(e->sangle, e->eangle, &start, &end, &direction) != 0) return -1;
  // A degenerate ellipse appends only its two end points and ignores its angles and kind.
  if (degenerate(e)) {
    IMG_FloatPoint a, b;
    degenerateEnds(e, &a, &b);
    if (IMG_ShapePath_Join(path, a, transform) != 0) return -1;
    return IMG_ShapePath_LineTo(path, b, transform);
  }
  IMG_Bezier pieces[IMG_BEZIER_ARC_MAX_PIECES];
  int32_t count = 0;
  if (IMG_Bezier_EllipseArc(e->rx, e->ry, start, end, pieces, &count, direction) != 0)
    return -1;
  // With no pieces, the outline starts and ends at the start angle's point; a pie also passes
  // through the centre.
  if (count == 0) {
    const double s = start;  // radians
    const IMG_FloatPoint p{float(e->centre.x + std::cos(s) * e->rx),
                           float(e->centre.y + std::sin(s) * e->ry)};
    if (IMG_ShapePath_Join(path, p, transform) != 0) return -1;
    if (e->kind == 2 && IMG_ShapePath_LineTo(path, e->centre, transform) != 0) return -1;
    return IMG_ShapePath_LineTo(path, p, transform);
  }
  // Each piece contributes three points: two controls and an end. A piece's start is the previous
  // piece's end, and the first start is joined separately.
  IMG_FloatPoint points[3 * IMG_BEZIER_ARC_MAX_PIECES];
  for (int32_t i = 0; i < count; ++i) {
    // The arc generator is given only the radii and angles, so each piece is moved by the centre
    // before its points are copied.
    IMG_Bezier_Translate(&e->centre, &pieces[i], &pieces[i]);
    points[3 * i] = pieces[i].control1;
    points[3 * i + 1] = pieces[i].control2;
    points[3 * i + 2] = pieces[i].end;
  }
  const IMG_FloatPoint first = pieces[0].start;
  if (IMG_ShapePath_Join(path, first, transform) != 0) return -1;
  if (IMG_Path_CurveTo(path, points, 3 * count, transform) != 0) return -1;
  // Kind 1 closes the chord with a straight line back to the first point. Kind 2 goes through the
  // centre first, and any other kind leaves the arc open.
  if (e->kind == 1) return IMG_ShapePath_LineTo(path, first, transform);
  if (e->kind == 2) {
    if (IMG_ShapePath_LineTo(path, e->centre, transform) != 0) return -1;
    return IMG_ShapePath_LineTo(path, first, transform);
  }
  return 0;
}

// The degenerate ellipse: its centre as a one-pixel span, or its diameter as a thin line.
int32_t degenerateFill(IMG_EllipseShape* e, IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc,
                       int32_t transform) {
  IMG_FloatPoint a, b;
  degenerateEnds(e, &a, &b);
  // fillEllipseDevice passes 0, so its end points are taken as device pixels already.
  if (transform != 0) {
    IMG_Matrix_TransformPoints(&gc->ctm, 1, &a, &a);
    IMG_Matrix_TransformPoints(&gc->ctm, 1, &b, &b);
  }
  if (e->rx <= kSmall && e->ry <= kSmall) {
    // A centre that is not a number lands beside every page (row INT32_MIN).
    IMG_PMISpan span{IMG_Convert_Trunc<int32_t>(a.y, INT32_MIN), a.x, a.x + 1.0f};
    return pmi->operations.DrawSpan(pmi, &span) != 0 ? -1 : 0;
  }
  // Both ends are in device space here.
  const IMG_PMIThinLine line{a.x, a.y, b.x, b.y};
  return pmi->operations.DrawThinLine(pmi, &line) != 0 ? -1 : 0;
}

int32_t pathFill(IMG_EllipseShape* e, IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc,
                 int32_t transform) {
  // The temporary path is destroyed on every outcome. A failing step skips the steps after it, and
  // any nonzero result becomes -1.
  IMG_Path* path = IMG_Path_Create(&e->head.context, gc);
  if (path == nullptr) return -1;
  int32_t result = addEllipseToPath(&e->head, path, gc, transform);
  if (result == 0) result = IMG_Path_ClosePath(path);
  if (result == 0) result = IMG_PointPath_Fill(0, path->pointPath, &e->head.context, pmi, gc);
  IMG_Path_Destroy(path);
  return result != 0 ? -1 : 0;
}

int32_t fillAny(IMG_EllipseShape* e, IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc,
                int32_t transform) {
  // The normalised angles are not used here; the call only decides whether the fill is refused.
  double start, end;
  int32_t direction;
  if (IMG_Circle_NormaliseAngles(e->sangle, e->eangle, &start, &end, &direction) != 0) return -1;
  return degenerate(e) ? degenerateFill(e, pmi, gc, transform) : pathFill(e, pmi, gc, transform);
}

int32_t destroyEllipse(IMG_GeometricShape* shape) {
  HB_Services_Free(shape->context.services, shape);
  return 0;
}

// EndObject runs even after a failed fill, so the bracket is always closed. A failing EndObject
// turns the result into -1.
int32_t fillEllipse(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                    IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  if (pmi == nullptr || gc == nullptr) return -1;
  const IMG_TagRequest request{1, IMG_DRAW_FILL, nullptr, nullptr};
  if (IMG_TagFilter2Bit_BeginObject(tagFilter, pmi, &request) != 0) return -1;
  const int32_t result = fillAny(asEllipse(shape), pmi, gc, 1);
  if (IMG_TagFilter2Bit_EndObject(tagFilter, pmi) != 0) return -1;
  return result;
}

int32_t fillEllipseDevice(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                          IMG_GraphicsContext* gc) {
  if (pmi == nullptr || gc == nullptr) return -1;
  return fillAny(asEllipse(shape), pmi, gc, 0);
}

// A path that cannot be created still reaches EndObject, and stroke then returns -1.
int32_t strokeEllipse(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                      IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  if (pmi == nullptr || gc == nullptr) return -1;
  const IMG_TagRequest request{1, IMG_DRAW_STROKE, nullptr, nullptr};
  if (IMG_TagFilter2Bit_BeginObject(tagFilter, pmi, &request) != 0) return -1;
  IMG_Path* path = IMG_Path_Create(&shape->context, gc);
  int32_t result = path == nullptr ? -1 : addEllipseToPath(shape, path, gc, 1);
  if (result == 0) result = IMG_Path_Stroke(path, &shape->context, pmi, tagFilter, gc);
  if (path != nullptr) IMG_Path_Destroy(path);
  if (IMG_TagFilter2Bit_EndObject(tagFilter, pmi) != 0) return -1;
  return result != 0 ? -1 : 0;
}

// The order of entries follows the head's fields. The empty context is never read, because
// IMG_GeometricShape_New copies only the five operations.
const IMG_GeometricShape OPERATIONS = {destroyEllipse, fillEllipse,      fillEllipseDevice,
                                       strokeEllipse,  addEllipseToPath, {}};

}  // namespace

// Returns nullptr for a null context or a failed allocation. Radii, angles and kind are stored as
// given, without checks.
IMG_EllipseShape* IMG_EllipseShape_Create(IMG_JobContext* context, float rx, float ry,
                                          IMG_FloatPoint centre, float sangle, float eangle,
                                          int32_t kind) {
  if (context == nullptr) return nullptr;
  auto* e = IMG_GeometricShape_New<IMG_EllipseShape>(context, OPERATIONS, "IMG_EllipseShape",
                                                     __FILE__, __LINE__);
  if (e == nullptr) return nullptr;
  e->centre = centre;
  e->rx = rx;
  e->ry = ry;
  e->sangle = sangle;
  e->eangle = eangle;
  e->kind = kind;
  return e;
}
