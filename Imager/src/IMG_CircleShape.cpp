#include "Imager/src/IMG_CircleShape.h"

#include <cmath>

#include "Imager/geometry/IMG_BezierArc.h"
#include "Imager/geometry/IMG_PointPathFill.h"
#include "Imager/src/IMG_Convert.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_Matrix.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "Imager/src/IMG_Path.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "services/HB_Services.h"

namespace {

constexpr double kDegreesToRadians = 0.017453292519943334;
constexpr float kDegenerateRadius = IMG_CIRCLE_DEGENERATE_RADIUS;

IMG_CircleShape* asCircle(IMG_GeometricShape* shape) {
  return reinterpret_cast<IMG_CircleShape*>(shape);
}

// The integer part toward zero; not a number gives INT32_MIN, a row beside
// every page, so that nothing is drawn for it.
int32_t truncated(double v) { return IMG_Convert_Trunc<int32_t>(v, INT32_MIN); }

bool isFullCircle(const IMG_CircleShape* circle) {
  return circle->startAngle == 0.0f && circle->endAngle == 360.0f;
}

// The arc's pieces moved to the centre (count 0 for an empty sweep) and its
// start angle.
struct ArcPieces {
  IMG_Bezier pieces[IMG_BEZIER_ARC_MAX_PIECES];
  int32_t count = 0;
  double start = 0;
};

// -1 for angles out of range.
int32_t arcPieces(const IMG_CircleShape* circle, ArcPieces* arc) {
  double end;
  int32_t direction;
  if (IMG_Circle_NormaliseAngles(circle->startAngle, circle->endAngle, &arc->start, &end,
                                 &direction) != 0 ||
      IMG_Bezier_Arc(circle->radius, arc->start, end, arc->pieces, &arc->count, direction) != 0)
    return -1;
  for (int32_t i = 0; i < arc->count; ++i)
    IMG_Bezier_Translate(&circle->centre, &arc->pieces[i], &arc->pieces[i]);
  return 0;
}

// The arc's pieces as the path's curve points: (first control, second control, end) each.
int32_t appendPieces(IMG_Path* path, const IMG_Bezier* pieces, int32_t count, int32_t transform) {
  IMG_FloatPoint points[3 * IMG_BEZIER_ARC_MAX_PIECES];
  for (int32_t i = 0; i < count; ++i) {
    points[3 * i] = pieces[i].control1;
    points[3 * i + 1] = pieces[i].control2;
    points[3 * i + 2] = pieces[i].end;
  }
  return IMG_Path_CurveTo(path, points, 3 * count, transform);
}

// Continues the current subpath: a move on an empty path, a line otherwise.
int32_t join(IMG_Path* path, IMG_FloatPoint point, int32_t transform) {
  if (path->state == IMG_PATH_EMPTY) return IMG_Path_MoveTo(path, &point, 1, transform);
  return IMG_Path_LineTo(path, &point, 1, transform);
}

int32_t lineTo(IMG_Path* path, IMG_FloatPoint point, int32_t transform) {
  return IMG_Path_LineTo(path, &point, 1, transform);
}

IMG_FloatPoint pointAt(const IMG_CircleShape* circle, double angle) {
  return IMG_FloatPoint{static_cast<float>(circle->centre.x + std::cos(angle) * circle->radius),
                        static_cast<float>(circle->centre.y + std::sin(angle) * circle->radius)};
}

int32_t addCircleToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext*,
                        int32_t transform) {
  if (shape == nullptr || path == nullptr) return -1;
  IMG_CircleShape* circle = asCircle(shape);
  ArcPieces arc;
  if (arcPieces(circle, &arc) != 0) return -1;
  if (circle->radius <= kDegenerateRadius) {
    circle->outlineCached = 0;
    if (join(path, circle->centre, transform) != 0) return -1;
    return lineTo(path, circle->centre, transform);
  }
  if (arc.count == 0) {
    const IMG_FloatPoint p = pointAt(circle, arc.start);
    if (join(path, p, transform) != 0) return -1;
    if (circle->kind == IMG_CIRCLE_PIE && lineTo(path, circle->centre, transform) != 0) return -1;
    return lineTo(path, p, transform);
  }
  const IMG_FloatPoint first = arc.pieces[0].start;
  if (join(path, first, transform) != 0) return -1;
  if (appendPieces(path, arc.pieces, arc.count, transform) != 0) return -1;
  if (circle->kind == IMG_CIRCLE_CHORD) return lineTo(path, first, transform);
  if (circle->kind == IMG_CIRCLE_PIE) {
    if (lineTo(path, circle->centre, transform) != 0) return -1;
    return lineTo(path, first, transform);
  }
  return 0;
}

// A partial circle through a path of its own, closed and filled.
int32_t fillThroughPath(IMG_CircleShape* circle, IMG_PageManagerInterface* pmi,
                        IMG_GraphicsContext* gc, int32_t transform) {
  IMG_Path* path = IMG_Path_Create(&circle->head.context, gc);
  if (path == nullptr) return -1;
  int32_t result = addCircleToPath(&circle->head, path, gc, transform);
  if (result == 0) result = IMG_Path_ClosePath(path);
  if (result == 0)
    result = IMG_PointPath_Fill(0, path->pointPath, &circle->head.context, pmi, gc) != 0 ? -1 : 0;
  IMG_Path_Destroy(path);
  return result;
}

int32_t drawDot(IMG_PageManagerInterface* pmi, IMG_FloatPoint centre) {
  IMG_PMISpan span{truncated(centre.y), centre.x, centre.x + 1.0f};
  return pmi->operations.DrawSpan(pmi, &span) != 0 ? -1 : 0;
}

// The full circle mapped through the ctm, flattened into the outline and filled.
int32_t fillFullCircle(IMG_CircleShape* circle, IMG_PageManagerInterface* pmi,
                       IMG_GraphicsContext* gc) {
  IMG_PointPath_Reset(circle->outline);
  circle->outlineCached = 0;
  IMG_Bezier quarters[4];
  IMG_Bezier_Circle(circle->radius, quarters, 1);
  IMG_FloatPoint centre;
  IMG_Matrix_TransformPoints(&gc->ctm, 1, &circle->centre, &centre);
  // The circle's device box: nothing to flatten when it lies beside the page.
  const IMG_Matrix& m = gc->ctm;
  const double r = std::fabs(static_cast<double>(circle->radius));
  const double ex = r * (std::fabs(static_cast<double>(m.a)) + std::fabs(static_cast<double>(m.c)));
  const double ey = r * (std::fabs(static_cast<double>(m.b)) + std::fabs(static_cast<double>(m.d)));
  const double box[4] = {centre.x - ex, centre.y - ey, centre.x + ex, centre.y + ey};
  if (IMG_PointPath_BesideThePage(box, pmi)) return 0;
  // An ellipse reaching far beside the page is filled at the cost of its parts
  // near it (the fill reduces its edges beside the page): those parts are
  // flattened no finer than their chords, which lie on the same side.
  const bool far = IMG_PointPath_FarBesideThePage(box, pmi);
  const double page[4] = {-4.0, -4.0, static_cast<double>(pmi->pageWidth) + 4.0,
                          static_cast<double>(pmi->pageHeight) + 4.0};
  static constexpr int32_t kFlags[4] = {4, 5, 5, 3};
  for (int32_t i = 0; i < 4; ++i) {
    IMG_Bezier_TransformVectors(&gc->ctm, &quarters[i], &quarters[i]);
    IMG_Bezier_Translate(&centre, &quarters[i], &quarters[i]);
    if (IMG_Bezier_FlattenForBox(&quarters[i], 1.0f, circle->outline, kFlags[i],
                                 far ? page : nullptr) != 0)
      return -1;
  }
  return IMG_PointPath_Fill(0, circle->outline, &circle->head.context, pmi, gc) != 0 ? -1 : 0;
}

// The left half circle about the origin, from (0, -r) through (-r, 0) to (0, r).
int32_t buildHalfCircle(IMG_CircleShape* circle) {
  circle->outlineCached = 0;
  IMG_Bezier quarter;
  IMG_Bezier b;
  IMG_Bezier_QuarterCircle(circle->radius, &quarter, 2);
  IMG_Bezier_Reflect(&quarter, &b, 45);
  IMG_PointPath_Reset(circle->outline);
  if (IMG_Bezier_Flatten(&b, 1.0f, circle->outline, 0) != 0) return -1;
  IMG_Bezier_Reflect(&b, &quarter, 180);
  IMG_Bezier_Reflect(&quarter, &b, 135);
  if (IMG_Bezier_Flatten(&b, 1.0f, circle->outline, 1) != 0) return -1;
  circle->outlineCached = 1;
  circle->outlineRadius = circle->radius;
  return 0;
}

// Bands between consecutive outline points, mirrored about the centre's
// vertical: a trapezoid per band of several rows, a span for one row. The
// outline runs down the rows, so the bands wholly above the page (two rows kept
// for rounding and flip shifts, as for paths beside the page) are passed over a
// record at a time and the walk ends below the page: a pen far larger than the
// page costs its rows on the page, not its outline's length.
int32_t walkHalfCircle(IMG_CircleShape* circle, IMG_PageManagerInterface* pmi) {
  const double cx = circle->centre.x;
  const double cy = circle->centre.y;
  const bool paged = pmi->pageWidth != 0 && pmi->pageHeight != 0;
  const double top = -2.0, bottom = static_cast<double>(pmi->pageHeight) + 2.0;
  IMG_PointPath_Rewind(circle->outline);
  const IMG_FloatPoint* points = nullptr;
  bool haveFirst = false;
  double lx = 0, rx = 0, y = 0;
  while (const IMG_PointRecord* record = IMG_PointPath_NextRecord(circle->outline, &points)) {
    if (record->op != IMG_POINT_MOVE && record->op != IMG_POINT_LINE) continue;
    if (record->count == 0) continue;
    const IMG_FloatPoint last = points[record->count - 1];
    if (paged && cy + last.y < top) {
      // Every band up to this record's last point lies above the page.
      lx = cx + last.x;
      rx = cx - last.x;
      y = cy + last.y;
      haveFirst = true;
      continue;
    }
    for (int32_t i = 0; i < record->count; ++i) {
      const double nlx = cx + points[i].x;
      const double nrx = cx - points[i].x;
      const double ny = cy + points[i].y;
      if (!haveFirst) {
        haveFirst = true;
      } else if (ny > y && !(paged && ny < top)) {
        const double sL = (nlx - lx) / (ny - y);
        const double sR = (nrx - rx) / (ny - y);
        const int32_t h = truncated(y + 0.5);
        const int32_t l = truncated(ny - 0.5);
        const double xl = lx + (h + 0.5 - y) * sL;
        const double xr = rx + (h + 0.5 - y) * sR;
        int32_t result = 0;
        if (h < l) {
          IMG_PMITrapezoid band{h,
                                l,
                                static_cast<float>(xl),
                                static_cast<float>(xr),
                                static_cast<float>(sL),
                                static_cast<float>(sR)};
          result = pmi->operations.DrawTrapezoid(pmi, &band);
        } else if (h == l) {
          IMG_PMISpan span{h, static_cast<float>(xl), static_cast<float>(xr)};
          result = pmi->operations.DrawSpan(pmi, &span);
        }
        if (result != 0) return -1;
      }
      lx = nlx;
      rx = nrx;
      y = ny;
      if (paged && y > bottom) return 0;  // the rest lies below the page
    }
  }
  return 0;
}

int32_t destroyCircle(IMG_GeometricShape* shape) {
  if (shape == nullptr) return 0;
  IMG_PointPath_Destroy(asCircle(shape)->outline);
  HB_Services_Free(shape->context.services, shape);
  return 0;
}

int32_t fillCircle(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                   IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  if (shape == nullptr || pmi == nullptr || gc == nullptr) return -1;
  IMG_CircleShape* circle = asCircle(shape);
  const IMG_TagRequest request{1, IMG_DRAW_FILL, nullptr, nullptr};
  if (IMG_TagFilter2Bit_BeginObject(tagFilter, pmi, &request) != 0) return -1;
  int32_t result;
  if (circle->radius <= kDegenerateRadius) {
    circle->outlineCached = 0;
    IMG_FloatPoint centre;
    IMG_Matrix_TransformPoints(&gc->ctm, 1, &circle->centre, &centre);
    result = drawDot(pmi, centre);
  } else if (!isFullCircle(circle)) {
    result = fillThroughPath(circle, pmi, gc, 1);
  } else {
    result = fillFullCircle(circle, pmi, gc);
  }
  // The object is ended also after a failure, so that it does not stay open.
  if (IMG_TagFilter2Bit_EndObject(tagFilter, pmi) != 0) return -1;
  return result;
}

int32_t fillCircleDevice(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                         IMG_GraphicsContext* gc) {
  if (shape == nullptr || pmi == nullptr || gc == nullptr) return -1;
  IMG_CircleShape* circle = asCircle(shape);
  // A pen of no finite radius, or at no finite place, draws nothing (as the
  // rectangle pen of the same stroke).
  if (!std::isfinite(circle->radius) || !std::isfinite(circle->centre.x) ||
      !std::isfinite(circle->centre.y))
    return 0;
  if (circle->radius <= kDegenerateRadius) {
    circle->outlineCached = 0;
    return drawDot(pmi, circle->centre);
  }
  if (!isFullCircle(circle)) {
    circle->outlineCached = 0;
    return fillThroughPath(circle, pmi, gc, 0);
  }
  // Nothing to walk for a circle beside the page.
  const double r = circle->radius;
  const double box[4] = {circle->centre.x - r, circle->centre.y - r, circle->centre.x + r,
                         circle->centre.y + r};
  if (IMG_PointPath_BesideThePage(box, pmi)) return 0;
  // The stroker moves the centre between calls; a new radius needs a new outline.
  if ((circle->outlineCached == 0 || circle->outlineRadius != circle->radius) &&
      buildHalfCircle(circle) != 0)
    return -1;
  return walkHalfCircle(circle, pmi);
}

int32_t strokeCircle(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                     IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  if (shape == nullptr || pmi == nullptr || gc == nullptr) return -1;
  const IMG_TagRequest request{1, IMG_DRAW_STROKE, nullptr, nullptr};
  if (IMG_TagFilter2Bit_BeginObject(tagFilter, pmi, &request) != 0) return -1;
  int32_t result = -1;
  if (IMG_Path* path = IMG_Path_Create(&shape->context, gc)) {
    result = addCircleToPath(shape, path, gc, 1);
    if (result == 0) result = IMG_Path_Stroke(path, &shape->context, pmi, tagFilter, gc);
    IMG_Path_Destroy(path);
  }
  // The object is ended also after a failure, so that it does not stay open.
  if (IMG_TagFilter2Bit_EndObject(tagFilter, pmi) != 0) return -1;
  return result;
}

const IMG_GeometricShape OPERATIONS = {destroyCircle, fillCircle,      fillCircleDevice,
                                       strokeCircle,  addCircleToPath, {}};

}  // namespace

int32_t IMG_Circle_NormaliseAngles(float startAngle, float endAngle, double* start, double* end,
                                   int32_t* direction) {
  if (!(startAngle >= -360.0f && startAngle <= 360.0f) ||
      !(endAngle >= -360.0f && endAngle <= 360.0f) ||
      !(std::fabs(static_cast<double>(startAngle) - endAngle) <= 360.0))
    return -1;
  double s = startAngle < 0 ? startAngle + 360.0 : startAngle;
  double e = endAngle < 0 ? endAngle + 360.0 : endAngle;
  // A full sweep whose negative angle lands on the other one turns once more,
  // increasing (-10 to 350) and, mirrored, decreasing (350 to -10).
  if (startAngle < 0 && static_cast<double>(endAngle) - startAngle > 359.9999) e += 360.0;
  if (endAngle < 0 && static_cast<double>(startAngle) - endAngle > 359.9999) s += 360.0;
  *start = s * kDegreesToRadians;
  *end = e * kDegreesToRadians;
  *direction = endAngle > startAngle ? 1 : 0;
  return 0;
}

int32_t IMG_Circle_AppendArcToPath(IMG_CircleShape* circle, IMG_Path* path, IMG_GraphicsContext*,
                                   int32_t transform) {
  ArcPieces arc;
  if (circle == nullptr || path == nullptr || arcPieces(circle, &arc) != 0) return -1;
  if (circle->radius <= kDegenerateRadius) {
    circle->outlineCached = 0;
    return 0;
  }
  if (arc.count == 0) {
    const IMG_FloatPoint p = pointAt(circle, arc.start);
    if (IMG_Path_MoveTo(path, &p, 1, transform) != 0) return -1;
    if (circle->kind == IMG_CIRCLE_PIE &&
        (lineTo(path, circle->centre, transform) != 0 || lineTo(path, p, transform) != 0))
      return -1;
  } else {
    if (IMG_Path_MoveTo(path, &arc.pieces[0].start, 1, transform) != 0) return -1;
    if (appendPieces(path, arc.pieces, arc.count, transform) != 0) return -1;
  }
  return IMG_Path_ClosePath(path);
}

IMG_CircleShape* IMG_CircleShape_Create(IMG_JobContext* context, float radius,
                                        IMG_FloatPoint centre, float startAngle, float endAngle,
                                        int32_t kind) {
  if (context == nullptr) return nullptr;
  auto* shape = IMG_GeometricShape_New<IMG_CircleShape>(context, OPERATIONS, "IMG_CircleShape",
                                                        __FILE__, __LINE__);
  if (shape == nullptr) return nullptr;
  shape->centre = centre;
  shape->radius = radius;
  shape->startAngle = startAngle;
  shape->endAngle = endAngle;
  shape->kind = kind;
  shape->outlineCached = 0;
  shape->outlineRadius = 0.0f;
  shape->outline = IMG_PointPath_Create(&shape->head.context);
  if (shape->outline == nullptr) {
    HB_Services_Free(context->services, shape);
    return nullptr;
  }
  return shape;
}
