#include "Imager/geometry/IMG_Stroker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Imager/geometry/IMG_Pen.h"
#include "Imager/geometry/IMG_PolygonPen.h"
#include "Imager/geometry/IMG_RectanglePen.h"
#include "Imager/geometry/IMG_StrokerBands.h"
#include "Imager/geometry/IMG_Vector.h"
#include "Imager/src/IMG_CircleShape.h"
#include "Imager/src/IMG_Convert.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "Imager/src/IMG_Path.h"
#include "services/HB_Services.h"

using namespace IMG_StrokerBands;

namespace {

constexpr double kTiny = 0.0001;
constexpr double kDegenerate = 0.1;

struct Vec {
  double x, y;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
double length(Vec a) { return std::sqrt(a.x * a.x + a.y * a.y); }
Vec toVec(IMG_FloatPoint p) { return {p.x, p.y}; }
IMG_FloatPoint toPoint(Vec v) { return {float(v.x), float(v.y)}; }
bool samePoint(IMG_FloatPoint a, IMG_FloatPoint b) { return a.x == b.x && a.y == b.y; }
bool finitePoint(IMG_FloatPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

IMG_FloatPoint toUser(const IMG_Stroker* s, IMG_FloatPoint p) {
  IMG_FloatPoint out;
  IMG_Matrix3_TransformPoints(&s->inverse, 1, &p, &out);
  return out;
}
Vec mapPoint(const IMG_Matrix& m, Vec p) {
  return {m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty};
}
Vec mapVector(const IMG_Matrix& m, Vec v) { return {m.a * v.x + m.c * v.y, m.b * v.x + m.d * v.y}; }

// The side a direction's normal is taken on: by the signs of its components.
IMG_FloatPoint IMG_Vector_UnitNormal(IMG_FloatPoint a, IMG_FloatPoint b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const bool sameSign = (dx >= 0 && dy >= 0) || (dx <= 0 && dy <= 0);
  IMG_FloatPoint n = sameSign ? IMG_FloatPoint{-dy, dx} : IMG_FloatPoint{dy, -dx};
  IMG_Vector_Normalize(&n);
  return n;
}

bool isOutline(const IMG_Stroker* s) { return s->outline != nullptr; }

// A convex polygon of device points: filled with the polygon pen (widening as
// given for the call) or, in the outline variant, appended to the outline
// with a non-negative signed area. A fill painting no pixel of the page, or
// only on rows the line's earlier fills all painted across the page, is
// passed over once there are such rows: a copy paints those pixels again as
// they are.
int32_t polygon(IMG_Stroker* s, IMG_FloatPoint* points, int32_t n, int32_t widen) {
  if (s->pageCovered != 0) return 0;
  const bool copy = !isOutline(s) && IMG_GraphicsContext_IsCopyRop(s->graphicsContext);
  if (copy && s->fullRowsFrom <= s->fullRowsTo) {
    int64_t first = 0, last = 0;
    if (paintedRowsOf(s, points, n, &first, &last) &&
        (first > last || (first >= s->fullRowsFrom && last <= s->fullRowsTo)))
      return 0;
  }
  const bool covers = polygonCoversPage(s, points, n);
  int32_t result;
  if (isOutline(s)) {
    if (signedArea(points, n) < 0)
      for (int32_t i = 0, j = n - 1; i < j; ++i, --j) std::swap(points[i], points[j]);
    IMG_PolygonPen_SetPoints(s->polygonPen, n, points);
    result = IMG_PolygonPen_AddToPath(s->polygonPen, s->outline, s->graphicsContext, 0);
  } else {
    IMG_PolygonPen* pen = s->polygonPen;
    IMG_PolygonPen_SetPoints(pen, n, points);
    const int32_t saved = pen->widen;
    pen->widen = widen;
    result = IMG_PolygonPen_FillDevice(pen, s->pageManagerInterface, s->graphicsContext);
    pen->widen = saved;
  }
  if (result == 0 && covers) s->pageCovered = 1;
  int64_t first = 0, last = 0;
  if (result == 0 && copy && fullRowsOf(s, points, n, &first, &last))
    keepBand(&s->fullRowsFrom, &s->fullRowsTo, first, last);
  return result;
}

// The round pen at a device point: in device space with the pen width
// (conformal), through the ctm with the user line width (affine), or
// appended to the outline.
int32_t roundPen(IMG_Stroker* s, IMG_FloatPoint at) {
  if (s->pageCovered != 0) return 0;
  if (s->roundDrawn != 0 && samePoint(at, s->lastRound)) return 0;
  IMG_CircleShape* circle = s->roundPen;
  const bool copy = !isOutline(s) && IMG_GraphicsContext_IsCopyRop(s->graphicsContext);
  int32_t result;
  if (s->join == IMG_Stroker_JoinConformal) {
    const double radius = std::fabs(double(circle->radius));
    const PenEllipse pen{at.x, at.y, radius, 0, 0, radius};
    if (copy && penPaintsAgain(s, pen)) return 0;
    circle->centre = at;
    result = circle->head.fillDevice(&circle->head, s->pageManagerInterface, s->graphicsContext);
    if (result == 0) {
      s->roundDrawn = 1;
      s->lastRound = at;
      if (copy) notePenColumns(s, pen);
    }
    if (result == 0 && discCoversPage(s, at.x, at.y, double(circle->radius), 1, 0, 0, 1))
      s->pageCovered = 1;
    return result;
  }
  const float radius = s->graphicsContext->lineWidth / 2;
  // The outline would take a circle of no finite point, or nothing for a dot.
  if (s->ctmNotFinite != 0 && isOutline(s))
    return radius <= IMG_CIRCLE_DEGENERATE_RADIUS ? 0 : -1;
  if (circle->radius != radius) {
    circle->radius = radius;
    circle->outlineCached = 0;
  }
  // Without an inverse the circle is drawn about the user origin, the ctm's
  // translation moved to the device point for the call (the fill and the
  // outline path both map through the graphics context's ctm).
  IMG_GraphicsContext* gc = s->graphicsContext;
  struct Translation {
    IMG_Matrix* ctm;
    float tx, ty;
    ~Translation() {
      if (ctm != nullptr) {
        ctm->tx = tx;
        ctm->ty = ty;
      }
    }
  } kept{nullptr, gc->ctm.tx, gc->ctm.ty};
  if (s->noInverse != 0) {
    kept.ctm = &gc->ctm;
    gc->ctm.tx = at.x;
    gc->ctm.ty = at.y;
    circle->centre = IMG_FloatPoint{0, 0};
  } else {
    circle->centre = toUser(s, at);
  }
  // The ellipse's device centre, as the fill maps it.
  const IMG_Matrix& m = gc->ctm;
  IMG_FloatPoint centre;
  IMG_Matrix_TransformPoints(&m, 1, &circle->centre, &centre);
  const double h = std::fabs(double(radius));
  const PenEllipse pen{centre.x, centre.y, h * m.a, h * m.b, h * m.c, h * m.d};
  if (copy && penPaintsAgain(s, pen)) return 0;
  if (isOutline(s))
    result = IMG_Circle_AppendArcToPath(circle, s->outline, gc, 1);
  else
    result = circle->head.fill(&circle->head, s->pageManagerInterface, s->tagFilter, gc);
  if (result == 0) {
    s->roundDrawn = 1;
    s->lastRound = at;
    if (copy) notePenColumns(s, pen);
  }
  if (result == 0 &&
      discCoversPage(s, centre.x, centre.y, std::fabs(double(radius)), m.a, m.b, m.c, m.d))
    s->pageCovered = 1;
  return result;
}

// The width a handler works with: the pen width, or the device width of the
// line along from -> to.
float widthInUse(IMG_Stroker* s, IMG_FloatPoint from, IMG_FloatPoint to) {
  if (s->join == IMG_Stroker_JoinConformal) return s->penWidth;
  float width = s->graphicsContext->lineWidth;
  IMG_Stroker_DirectionWidth(s, from, to, &width);
  return width;
}

// The outer corners of a join and the miter point, in device space.
struct JoinCorners {
  Vec c1, c2;      // device
  Vec m;           // device miter point (valid when parallel is false)
  bool parallel;   // the outer offset lines do not meet
  bool sameCorners;  // c1 and c2 within 0.0001 before mapping
  double miterLength;  // |A - M| in the space the geometry is done in
  double width;        // the width in that space
  int32_t turn;        // +1: outer side right, -1: left (bevel and round)
};

JoinCorners corners(IMG_Stroker* s, IMG_FloatPoint previous, IMG_FloatPoint vertex,
                    IMG_FloatPoint next, bool miter) {
  const bool device = s->join == IMG_Stroker_JoinConformal;
  Vec p = toVec(previous), a = toVec(vertex), n = toVec(next);
  double w = s->penWidth;
  if (!device) {
    p = toVec(toUser(s, previous));
    a = toVec(toUser(s, vertex));
    n = toVec(toUser(s, next));
    w = s->graphicsContext->lineWidth;
  }
  const Vec d1 = a - p, d2 = n - a;
  auto left = [w](Vec d) { return Vec{-d.y, d.x} * (w / (2 * length(d))); };
  auto right = [w](Vec d) { return Vec{d.y, -d.x} * (w / (2 * length(d))); };
  const double cross = d1.x * d2.y - d1.y * d2.x;
  JoinCorners c{};
  c.width = w;
  Vec o1, o2;
  if (miter) {
    const bool rightSide = cross >= 0;
    o1 = rightSide ? right(d1) : left(d1);
    o2 = rightSide ? right(d2) : left(d2);
    c.c1 = a + (rightSide ? o2 : o1);
    c.c2 = a + (rightSide ? o1 : o2);
    c.turn = rightSide ? 1 : -1;
  } else {
    c.turn = cross > 0 ? 1 : -1;
    o1 = c.turn > 0 ? right(d1) : left(d1);
    o2 = c.turn > 0 ? right(d2) : left(d2);
    c.c1 = a + o1;
    c.c2 = a + o2;
  }
  c.sameCorners = std::fabs(c.c1.x - c.c2.x) < kTiny && std::fabs(c.c1.y - c.c2.y) < kTiny;
  float mx = 0, my = 0;
  const Vec l1a = p + o1, l1b = a + o1, l2a = a + o2, l2b = n + o2;
  c.parallel = IMG_Line_Intersect(float(l1a.x), float(l1a.y), float(l1b.x), float(l1b.y),
                                  float(l2a.x), float(l2a.y), float(l2b.x), float(l2b.y), &mx,
                                  &my) != 0;
  c.m = {mx, my};
  c.miterLength = length(a - c.m);
  if (!device) {
    const IMG_Matrix& ctm = s->graphicsContext->ctm;
    c.c1 = mapPoint(ctm, c.c1);
    c.c2 = mapPoint(ctm, c.c2);
    c.m = mapPoint(ctm, c.m);
  }
  return c;
}

bool degenerate(const IMG_Stroker* s, const JoinCorners& c, IMG_FloatPoint vertex) {
  const bool close = std::fabs(c.c1.x - c.c2.x) < kDegenerate &&
                     std::fabs(c.c1.y - c.c2.y) < kDegenerate;
  if (s->join == IMG_Stroker_JoinConformal) return close;
  return close && std::fabs(c.c1.x - vertex.x) < kDegenerate &&
         std::fabs(c.c1.y - vertex.y) < kDegenerate;
}

// The triangle of a bevel (or a small round join).
int32_t bevel(IMG_Stroker* s, const JoinCorners& c, IMG_FloatPoint vertex) {
  IMG_FloatPoint t[3] = {toPoint(c.c1), toPoint(c.c2), vertex};
  if (c.turn < 0) t[1] = vertex, t[2] = toPoint(c.c2);
  return polygon(s, t, 3, 0);
}

int32_t join(IMG_Stroker* s, IMG_FloatPoint previous, IMG_FloatPoint vertex,
             IMG_FloatPoint next) {
  if (s->pageCovered != 0) return 0;
  if (samePoint(vertex, previous) || samePoint(vertex, next)) return 0;
  if (!finitePoint(previous) || !finitePoint(vertex) || !finitePoint(next)) return 0;
  const int32_t style = s->graphicsContext->lineJoin;
  if (s->ctmNotFinite != 0 && s->join != IMG_Stroker_JoinConformal) {
    // Corners of no finite point: a fill of nothing, or an outline not filled.
    const bool drawn =
        style == IMG_JOIN_MITER || style == IMG_JOIN_ROUND || style == IMG_JOIN_BEVEL;
    return drawn && isOutline(s) ? -1 : 0;
  }
  if (widthInUse(s, previous, vertex) <= 2.0f) return 0;
  if (style == IMG_JOIN_MITER) {
    const JoinCorners c = corners(s, previous, vertex, next, true);
    if (c.parallel || c.sameCorners) return 0;
    if (double(s->graphicsContext->miterLimit) * c.width < 2 * c.miterLength) {
      IMG_FloatPoint t[3] = {toPoint(c.c1), vertex, toPoint(c.c2)};
      return polygon(s, t, 3, 0);
    }
    if (degenerate(s, c, vertex)) return 0;
    IMG_FloatPoint q[4] = {toPoint(c.m), toPoint(c.c1), vertex, toPoint(c.c2)};
    return polygon(s, q, 4, 0);
  }
  if (style != IMG_JOIN_ROUND && style != IMG_JOIN_BEVEL) return 0;
  const JoinCorners c = corners(s, previous, vertex, next, false);
  if (degenerate(s, c, vertex)) return 0;
  if (style == IMG_JOIN_ROUND) {
    const Vec gap = c.c1 - c.c2;
    if (gap.x * gap.x + gap.y * gap.y >= 25) return roundPen(s, vertex);
  }
  return bevel(s, c, vertex);
}

int32_t cap(IMG_Stroker* s, IMG_FloatPoint from, IMG_FloatPoint end) {
  if (s->pageCovered != 0) return 0;
  if (!finitePoint(from) || !finitePoint(end)) return 0;
  // A butt cap draws nothing, whatever the width.
  const int32_t style = s->graphicsContext->lineCap;
  if (style != IMG_CAP_ROUND && style != IMG_CAP_SQUARE) return 0;
  // The width in use (widthInUse), its user points kept for a square cap.
  const bool conformal = s->join == IMG_Stroker_JoinConformal;
  if (s->ctmNotFinite != 0 && !conformal) {
    // A square cap has no finite direction; the round pen goes on as always.
    return style == IMG_CAP_ROUND ? roundPen(s, end) : 0;
  }
  IMG_FloatPoint fu{0, 0}, eu{0, 0};
  float width = s->penWidth;
  if (!conformal) {
    fu = toUser(s, from);
    eu = toUser(s, end);
    const IMG_FloatPoint direction{eu.x - fu.x, eu.y - fu.y};
    width = s->graphicsContext->lineWidth;
    IMG_Matrix_TransformLineWidth(&s->graphicsContext->ctm, &direction, width, &width);
  }
  if (width <= 2.0f) return 0;
  if (samePoint(from, end)) {
    from.x -= 10;  // the cap then faces +x
    if (!conformal) fu = toUser(s, from);
  }
  if (style == IMG_CAP_ROUND) return roundPen(s, end);
  if (s->join == IMG_Stroker_JoinConformal) {
    // IMG_Stroker_ExtendPoint: half the pen width beyond the end.
    const Vec e = toVec(end), d = e - toVec(from);
    const double l = length(d);
    if (l <= kTiny) return 0;
    IMG_RectanglePen* pen = s->rectanglePen;
    const Vec x = e + d * (double(s->penWidth) / 2 / l);
    pen->x0 = end.x;
    pen->y0 = end.y;
    pen->x1 = float(x.x);
    pen->y1 = float(x.y);
    const int32_t saved = pen->widen;
    pen->widen = 0;
    const int32_t result = IMG_RectanglePen_Fill(pen, s->pageManagerInterface, s->graphicsContext);
    pen->widen = saved;
    return result;
  }
  // IMG_Stroker_SquareCapNormal: the user-space half-width normal and
  // direction, mapped; the cap reaches half a width beyond the end.
  const Vec d = toVec(eu) - toVec(fu);
  const double l = length(d);
  if (!(l > 0)) return 0;
  const double h = double(s->graphicsContext->lineWidth) / 2;
  const IMG_Matrix& ctm = s->graphicsContext->ctm;
  const Vec n = mapVector(ctm, toVec(IMG_Vector_UnitNormal(fu, eu)) * h);
  const Vec along = mapVector(ctm, d * (h / l));
  const Vec e = toVec(end), x = e + along;
  IMG_FloatPoint q[4] = {toPoint(x + n), toPoint(e + n), toPoint(e - n), toPoint(x - n)};
  return polygon(s, q, 4, 0);
}

int32_t thinLine(IMG_Stroker* s, IMG_FloatPoint a, IMG_FloatPoint b) {
  const IMG_PMIThinLine line{a.x, a.y, b.x, b.y};
  return s->pageManagerInterface->operations.DrawThinLine(s->pageManagerInterface, &line);
}

// One more paint of the pixel a thin line paints for its end point p (the
// interface shifts spans, not thin lines, by the axis flip: taken back here).
int32_t repaintEndPixel(IMG_Stroker* s, IMG_FloatPoint p) {
  IMG_PageManagerInterface* pmi = s->pageManagerInterface;
  const float column = std::floor(p.x + 0.5f) - float(pmi->shiftX);
  const double row = double(std::trunc(p.y + 0.5f)) - pmi->shiftY;
  if (!(row >= -2147483648.0 && row <= 2147483647.0)) return 0;
  IMG_PMISpan span{IMG_Convert_Trunc<int32_t>(row), column, column + 1.0f};
  return pmi->operations.DrawSpan(pmi, &span);
}

// A thin segment of the outline variant: drawn at once; the pixel it shares
// with the previous one of the chain (and with the chain's start when it
// closes the chain) is painted once more, so a pixel painted twice shows as
// painted once (a third paint of any raster operation equals the first).
int32_t outlineThinSegment(IMG_Stroker* s, IMG_FloatPoint from, IMG_FloatPoint to,
                           IMG_FloatPoint a, IMG_FloatPoint b) {
  int32_t result = thinLine(s, a, b);
  if (result != 0) return result;
  const bool follows = s->thinChain > 0 && samePoint(from, s->thinEnd);
  if (follows) {
    if ((result = repaintEndPixel(s, from)) != 0) return result;
    if (!samePoint(from, to) && samePoint(to, s->thinStart) &&
        (result = repaintEndPixel(s, to)) != 0)
      return result;
    ++s->thinChain;
  } else {
    s->thinChain = 1;
    s->thinStart = from;
  }
  s->thinEnd = to;
  return 0;
}

// The body of a segment in the affine and outline variants.
int32_t userSegment(IMG_Stroker* s, IMG_FloatPoint a, IMG_FloatPoint b) {
  if (s->pageCovered != 0 && !isOutline(s)) return 0;
  if (!finitePoint(a) || !finitePoint(b)) return 0;
  // A body of no finite width or point (through such a ctm, or of a line
  // width not finite): a fill of nothing, or an outline not filled.
  if (s->ctmNotFinite != 0 || !std::isfinite(s->graphicsContext->lineWidth))
    return samePoint(a, b) || !isOutline(s) ? 0 : -1;
  const IMG_FloatPoint from = a, to = b;
  if (b.y < a.y) std::swap(a, b);
  float width = s->graphicsContext->lineWidth;
  IMG_Stroker_DirectionWidth(s, a, b, &width);
  if (width < 1.5f) return isOutline(s) ? outlineThinSegment(s, from, to, a, b) : thinLine(s, a, b);
  s->thinChain = 0;
  if (samePoint(a, b)) return 0;
  const Vec n = mapVector(s->graphicsContext->ctm,
                          toVec(IMG_Vector_UnitNormal(toUser(s, a), toUser(s, b))) *
                              (double(s->graphicsContext->lineWidth) / 2));
  const Vec va = toVec(a), vb = toVec(b);
  IMG_FloatPoint q[4] = {toPoint(vb + n), toPoint(va + n), toPoint(va - n), toPoint(vb - n)};
  return polygon(s, q, 4, 1);
}

IMG_Stroker* init(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc, bool outline) {
  if (context == nullptr || pmi == nullptr || gc == nullptr) return nullptr;
  auto* s = static_cast<IMG_Stroker*>(
      IMG_AllocObject(context, sizeof(IMG_Stroker), "IMG_Stroker", __FILE__, __LINE__));
  if (s == nullptr) return nullptr;
  *s = IMG_Stroker{};
  s->context = context;
  s->pageManagerInterface = pmi;
  s->graphicsContext = gc;
  s->tagFilter = tagFilter;
  s->fullRowsFrom = 1;
  s->fullRowsTo = 0;
  s->fullColumnsFrom = 1;
  s->fullColumnsTo = 0;
  const IMG_FloatPoint diagonal{10, 10};
  IMG_Matrix_TransformLineWidth(&gc->ctm, &diagonal, gc->lineWidth, &s->penWidth);
  if (s->penWidth < 2.0f && gc->widenThinLines != 0) s->penWidth = 2.0f;
  if (IMG_Matrix_Invert(&gc->ctm, &s->inverse) != 0) {
    s->inverse = IMG_Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    s->noInverse = 1;
  }
  // A translation that is not finite leaves a singular ctm's stroke as it is
  // (its inverse is the identity, and the translation is not used).
  const IMG_Matrix& m = gc->ctm;
  bool finite = std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) &&
                std::isfinite(m.d);
  for (const double v : s->inverse.m) finite = finite && std::isfinite(v);
  s->ctmNotFinite = finite ? 0 : 1;
  s->rectanglePen = IMG_RectanglePen_Create(context, s->penWidth, diagonal, diagonal);
  s->polygonPen = IMG_PolygonPen_Create(context, 4, nullptr);
  // The outline's circles turn the same way in device space as its polygons
  // (non-negative signed area): backwards in user space under a mirroring ctm.
  const bool mirrored = double(gc->ctm.a) * gc->ctm.d - double(gc->ctm.b) * gc->ctm.c < 0;
  const bool backwards = outline && mirrored;
  s->roundPen = IMG_CircleShape_Create(context, s->penWidth / 2, diagonal, backwards ? 360.0f : 0,
                                       backwards ? 0 : 360.0f, IMG_CIRCLE_ARC);
  if (outline) s->outline = IMG_Path_Create(context, gc);
  if (s->rectanglePen == nullptr || s->polygonPen == nullptr || s->roundPen == nullptr ||
      (outline && s->outline == nullptr)) {
    IMG_Stroker_Destroy(s);
    return nullptr;
  }
  s->rectanglePen->widen = 1;
  s->polygonPen->widen = 1;
  return s;
}

// What tells the three strokers apart: their operations, and whether they
// build an outline.
struct StrokerForm {
  IMG_StrokerJoin join;
  IMG_StrokerCap cap;
  IMG_StrokerSegment segment;
  IMG_StrokerLengthToDevice lengthToDevice;
  bool outline;
};

constexpr StrokerForm CONFORMAL = {IMG_Stroker_JoinConformal, IMG_Stroker_CapConformal,
                                   IMG_Stroker_SegmentConformal,
                                   IMG_Stroker_LengthToDeviceConformal, false};
constexpr StrokerForm AFFINE = {IMG_Stroker_JoinAffine, IMG_Stroker_CapAffine,
                                IMG_Stroker_SegmentAffine, IMG_Stroker_LengthToDeviceAffine, false};
constexpr StrokerForm OUTLINE = {IMG_Stroker_JoinOutline, IMG_Stroker_CapOutline,
                                 IMG_Stroker_SegmentOutline, IMG_Stroker_LengthToDeviceAffine,
                                 true};

IMG_Stroker* create(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                    IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc,
                    const StrokerForm& form) {
  IMG_Stroker* s = init(context, pmi, tagFilter, gc, form.outline);
  if (s == nullptr) return nullptr;
  s->join = form.join;
  s->cap = form.cap;
  s->segment = form.segment;
  s->lengthToDevice = form.lengthToDevice;
  return s;
}

}  // namespace

IMG_Stroker* IMG_Stroker_Create(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  if (gc == nullptr) return nullptr;
  if (!IMG_GraphicsContext_IsCopyRop(gc))
    return IMG_Stroker_CreateOutline(context, pmi, tagFilter, gc);
  if (IMG_Matrix_IsNonConformal(&gc->ctm) != 0)
    return IMG_Stroker_CreateAffine(context, pmi, tagFilter, gc);
  return IMG_Stroker_CreateConformal(context, pmi, tagFilter, gc);
}

IMG_Stroker* IMG_Stroker_CreateConformal(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                         IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  return create(context, pmi, tagFilter, gc, CONFORMAL);
}

IMG_Stroker* IMG_Stroker_CreateAffine(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                      IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  return create(context, pmi, tagFilter, gc, AFFINE);
}

IMG_Stroker* IMG_Stroker_CreateOutline(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                       IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  return create(context, pmi, tagFilter, gc, OUTLINE);
}

int32_t IMG_Stroker_Destroy(IMG_Stroker* stroker) {
  if (stroker == nullptr) return 0;
  IMG_RectanglePen_Destroy(stroker->rectanglePen);
  IMG_PolygonPen_Destroy(stroker->polygonPen);
  if (stroker->roundPen != nullptr) stroker->roundPen->head.destroy(&stroker->roundPen->head);
  if (stroker->outline != nullptr) IMG_Path_Destroy(stroker->outline);
  HB_Services_Free(stroker->context->services, stroker);
  return 0;
}

int32_t IMG_Stroker_DirectionWidth(IMG_Stroker* stroker, IMG_FloatPoint a, IMG_FloatPoint b,
                                   float* width) {
  const IMG_FloatPoint ua = toUser(stroker, a), ub = toUser(stroker, b);
  const IMG_FloatPoint direction{ub.x - ua.x, ub.y - ua.y};
  return IMG_Matrix_TransformLineWidth(&stroker->graphicsContext->ctm, &direction, *width, width);
}

int32_t IMG_Stroker_Reach(IMG_Stroker* s, IMG_FloatPoint a, IMG_FloatPoint b,
                          IMG_StrokerReach* reach) {
  const int32_t style = s->graphicsContext->lineCap;
  const bool wide = widthInUse(s, a, b) > 2.0f;
  const bool caps = wide && (style == IMG_CAP_ROUND || style == IMG_CAP_SQUARE);
  if (s->join == IMG_Stroker_JoinConformal) {
    // Rectangle pens across the line, round pens of the pen width and square
    // caps half a pen width long: all within the pen width of the line (a
    // square cap's far corner at 0.71 of it); only the caps pass the ends.
    const double w = std::fabs(double(s->penWidth));
    *reach = {w, w, caps ? w / 2 : 0};
    return 0;
  }
  // Bodies, square caps and round pens are the images through the ctm of
  // user shapes within the line width of the line: along a device axis no
  // farther than the width times the length of the ctm's row for that axis.
  const IMG_Matrix& m = s->graphicsContext->ctm;
  const double w = std::fabs(double(s->graphicsContext->lineWidth)), h = w / 2;
  reach->x = w * std::hypot(double(m.a), double(m.c));
  reach->y = w * std::hypot(double(m.b), double(m.d));
  reach->along = 0;
  // Along the line: a body's corners lie half a width off the line along the
  // mapped user normal, which the ctm may turn towards the line itself; a
  // square cap adds half a width along the user direction, mapped; a round
  // pen is an ellipse reaching h |ctm^T u| along the device direction u.
  const Vec du = toVec(toUser(s, b)) - toVec(toUser(s, a)), dd = toVec(b) - toVec(a);
  const double lu = length(du), ld = length(dd);
  if (!(lu > 0) || !(ld > 0) || !std::isfinite(lu) || !std::isfinite(ld)) return 0;
  const Vec u = dd * (1 / ld);
  const Vec n = mapVector(m, Vec{-du.y, du.x} * (h / lu));
  if (!wide) {
    // Narrow pieces have no caps: a thin line within a pixel of the line, or
    // a body whose corners lie along the mapped normal (a singular ctm maps
    // it onto the line itself, however far its rows stretch the width).
    const double rx = std::fabs(n.x) + 1, ry = std::fabs(n.y) + 1;
    if (std::isfinite(rx) && std::isfinite(ry)) {
      reach->x = std::min(reach->x, rx);
      reach->y = std::min(reach->y, ry);
    }
    return 0;
  }
  double along = std::fabs(n.x * u.x + n.y * u.y);
  if (caps && style == IMG_CAP_SQUARE) along += length(mapVector(m, du * (h / lu)));
  if (caps && style == IMG_CAP_ROUND)
    along = std::max(along, h * length(Vec{m.a * u.x + m.b * u.y, m.c * u.x + m.d * u.y}));
  reach->along = std::isfinite(along) ? along : 0;
  // Without round pens every piece is a parallelogram with corners half a
  // width off the line along the mapped normal (a square cap's also half a
  // width back along the mapped direction): across each axis no farther than
  // those offsets, however far the ctm stretches a round pen that is not drawn.
  if (!(caps && style == IMG_CAP_ROUND)) {
    double rx = std::fabs(n.x), ry = std::fabs(n.y);
    if (caps) {
      const Vec q = mapVector(m, du * (h / lu));
      rx += std::fabs(q.x);
      ry += std::fabs(q.y);
    }
    if (std::isfinite(rx) && std::isfinite(ry)) {
      reach->x = std::min(reach->x, rx);
      reach->y = std::min(reach->y, ry);
    }
  }
  return 0;
}

// With bodies false only the caps are judged: they are drawn as filled shapes
// whatever their width (a cap narrower than 2 is not drawn at all), so neither
// the width across the line nor the turn of a body's direction matters.
static bool piecesPaintNothing(IMG_Stroker* s, IMG_FloatPoint a, IMG_FloatPoint b, bool bodies) {
  if (s->join != IMG_Stroker_JoinAffine || s->pageManagerInterface->floor != 0) return false;
  if (!finitePoint(a) || !finitePoint(b)) return false;
  const IMG_GraphicsContext* gc = s->graphicsContext;
  // Pieces drawn as shapes: no thin line for a body, no short dash drawn
  // through the pen width, no dot for a round pen of no radius.
  float width = gc->lineWidth;
  IMG_Stroker_DirectionWidth(s, a, b, &width);
  if (bodies && (!(width > 2.0f) || !(s->penWidth > 2.0f))) return false;
  // Each body takes its width along its own direction, brought back through
  // the inverse ctm from its float ends: the rounding of those ends and of the
  // user points turns that direction, and a ctm this squeezed across x maps
  // some directions to widths below 1.5 (drawn as thin lines, which paint
  // within a pixel or two of the line: nothing for a line beside the page).
  // Where one user coordinate is the same at every point of the line (a device
  // coordinate that does not move, the other one not weighing in it) every
  // body runs along the other user axis, as the line does. Otherwise a body at
  // least 1 long (all but a segment's last, which the walk hands on when
  // shorter) is drawn as a shape only when the width along the line less the
  // most that turn can take from it stays at least 1.5.
  const IMG_PageManagerInterface* pmi = s->pageManagerInterface;
  const bool besidePage =
      pmi->pageWidth != 0 && pmi->pageHeight != 0 &&
      (std::max(a.x, b.x) < -4 || std::min(a.x, b.x) > double(pmi->pageWidth) + 4 ||
       std::max(a.y, b.y) < -4 || std::min(a.y, b.y) > double(pmi->pageHeight) + 4);
  const double* inv = s->inverse.m;
  const bool sameX = (a.x == b.x || inv[0] == 0) && (a.y == b.y || inv[3] == 0);
  const bool sameY = (a.x == b.x || inv[1] == 0) && (a.y == b.y || inv[4] == 0);
  if (bodies && !besidePage && !sameX && !sameY) {
    // Only bodies reaching the page paint their thin lines: one whose far end
    // lies r past the page's extent p is at least r long, its rounding no
    // worse for the turn than that of a body of length 1 ending at p + 1.
    double farPoint = std::max({std::fabs(double(a.x)), std::fabs(double(a.y)),
                                std::fabs(double(b.x)), std::fabs(double(b.y))});
    if (pmi->pageWidth != 0 && pmi->pageHeight != 0)
      farPoint = std::min(farPoint, std::max<double>(pmi->pageWidth, pmi->pageHeight) + 9);
    const double userX = (std::fabs(inv[0]) + std::fabs(inv[3])) * farPoint + std::fabs(inv[6]);
    const double userY = (std::fabs(inv[1]) + std::fabs(inv[4])) * farPoint + std::fabs(inv[7]);
    const double noise = 0x1p-20 * std::hypot(userX, userY);
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, l = std::hypot(dx, dy);
    const double gain = std::hypot(inv[0] * dx + inv[3] * dy, inv[1] * dx + inv[4] * dy) / l;
    const IMG_Matrix& c = gc->ctm;
    const double stretch = std::fabs(double(gc->lineWidth)) *
                           std::sqrt(double(c.a) * c.a + double(c.b) * c.b +
                                     double(c.c) * c.c + double(c.d) * c.d);
    const double loss = stretch * 4 * noise / gain;
    if (!(double(width) - loss >= 1.5)) return false;
  }
  const bool round = gc->lineCap == IMG_CAP_ROUND;
  if (round && !(gc->lineWidth / 2 > 0.0001f)) return false;
  // Judged across x (columns) and across y (rows): all pieces between the
  // same two column centres, or all between the same two row centres, paint
  // nothing. Every piece is the image through the ctm of a user shape within
  // the line width of the line (a square cap's corner within 0.71 of it,
  // whatever the direction): along a device axis no farther from the line
  // than the width times the length of the ctm's row for that axis. The
  // columns they span are those between the line's ends so grown, and grown
  // by a sixteenth of a pixel more (the 0.05 a body is widened by across x,
  // and the fills' rounding of points this far out); rows are not widened.
  const IMG_Matrix& m = gc->ctm;
  const double rowOf[2][2] = {{m.a, m.c}, {m.b, m.d}};
  const double ends[2][2] = {{a.x, b.x}, {a.y, b.y}};
  auto quiet = [&](int32_t k) {
    const double p = rowOf[k][0], q = rowOf[k][1];
    const double across = std::fabs(double(gc->lineWidth)) * std::hypot(p, q);
    if (!std::isfinite(across)) return false;
    // A round pen is drawn about its device point brought to user space in
    // floats, its outline's user points rounded to floats too, all mapped
    // back through the ctm: each rounding moves a point along the axis by up
    // to |p| |du_x| + |q| |du_y|, du within 2^-24 of the user coordinate,
    // which along the line is largest at one of its ends. A ctm close to
    // singular makes that far more than the rounding of the device points.
    // (A ctm with no inverse draws the pen about the device point itself.)
    double reach = across;
    if (round && s->noInverse == 0) {
      double ux = 0, uy = 0;
      for (const IMG_FloatPoint& e : {a, b}) {
        ux = std::max(ux, std::fabs(inv[0] * e.x + inv[3] * e.y + inv[6]));
        uy = std::max(uy, std::fabs(inv[1] * e.x + inv[4] * e.y + inv[7]));
      }
      reach += 0x1p-21 * (std::fabs(p) * ux + std::fabs(q) * uy);
      if (!std::isfinite(reach)) return false;
    }
    const double widened = k == 0 ? 0.0625 : 0;
    const double far = std::max(std::fabs(ends[k][0]), std::fabs(ends[k][1])) + reach;
    const double margin = widened + far * 0x1p-16;
    const double lo = std::min(ends[k][0], ends[k][1]) - reach - margin;
    const double hi = std::max(ends[k][0], ends[k][1]) + reach + margin;
    // A span paints the pixels whose centres (half-way values; the flip shift
    // moves them by a whole pixel) lie past its start and not past its end,
    // a fill the rows whose centres lie between its top and bottom: none when
    // the first centre past lo lies past hi.
    if (!(hi < std::floor(lo + 0.5) + 0.5)) return false;
    // Under thin-fill widening (this variant draws with the copy operation) a
    // fill whose outline is an axis-aligned rectangle narrower than a pixel
    // (or of less than a row's height) paints one pixel's width (one row). A
    // round pen's outline is taken for such a rectangle only when its points
    // span at least 2^-23 along the axis: its control points reach at most
    // 1.15 times as far as the ellipse, and each point is rounded to the
    // float spacing where it lies.
    if (round && gc->widenThinFills != 0) return 1.2 * across + 2 * far * 0x1p-23 < 0x1p-23;
    return true;
  };
  return quiet(0) || quiet(1);
}

bool IMG_Stroker_PaintsNothing(IMG_Stroker* s, IMG_FloatPoint a, IMG_FloatPoint b) {
  return piecesPaintNothing(s, a, b, true);
}

bool IMG_Stroker_CapsPaintNothing(IMG_Stroker* s, IMG_FloatPoint a, IMG_FloatPoint b) {
  return piecesPaintNothing(s, a, b, false);
}

bool IMG_Stroker_ShortPiecesPaintNothing(IMG_Stroker* s, IMG_FloatPoint a, IMG_FloatPoint b,
                                         double longest) {
  if (s->join != IMG_Stroker_JoinAffine || s->pageManagerInterface->floor != 0) return false;
  if (!finitePoint(a) || !finitePoint(b) || !(longest >= 0) || !std::isfinite(longest))
    return false;
  const IMG_GraphicsContext* gc = s->graphicsContext;
  // A round pen is the whole width through the ctm whatever its direction.
  const int32_t style = gc->lineCap;
  if (style == IMG_CAP_ROUND) return false;
  // Two device points of a piece: a body's ends or a dash's, or a cap's end
  // and the point 1 or 2 back along the line, all points of the line rounded
  // to floats: on each axis no farther apart than the longest piece along the
  // line's direction, and their rounding. A device coordinate that is the
  // same at both ends of the line is the same at every point. Where those
  // points round to the cap's end itself (floats spaced a pixel or more apart,
  // from 2^22 out) the cap takes a point 10 back across x instead.
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, l = std::hypot(dx, dy);
  if (!(l > 0) || !std::isfinite(l)) return false;
  const double reachAlong = std::max(longest, 2.0);
  const double farX = std::max(std::fabs(double(a.x)), std::fabs(double(b.x))) + reachAlong + 10;
  const double farY = std::max(std::fabs(double(a.y)), std::fabs(double(b.y))) + reachAlong;
  const double back = std::max(farX, farY) >= 0x1p22 ? 10 : 0;
  const double apartX = back + (a.x == b.x ? 0 : reachAlong * std::fabs(dx) / l + farX * 0x1p-22);
  const double apartY = a.y == b.y ? 0 : reachAlong * std::fabs(dy) / l + farY * 0x1p-22;
  // Their user points, each coordinate brought back through the inverse and
  // rounded to a float, differ on each user axis by at most tiny[j] (none
  // where the device coordinates that move do not weigh in it). Below half
  // the length IMG_Vector_Normalize leaves alone, every piece's normal keeps
  // that length, and its width is the one IMG_Matrix_TransformLineWidth
  // gives for no direction (the diagonal's).
  const double* inv = s->inverse.m;
  double tiny[2] = {0, 0};
  for (int32_t j = 0; j < 2; ++j) {
    const double p = std::fabs(inv[j]), q = std::fabs(inv[j + 3]);
    const double moves = (p == 0 ? 0 : p * apartX) + (q == 0 ? 0 : q * apartY);
    if (moves == 0) continue;
    const double ua = inv[j] * a.x + inv[j + 3] * a.y + inv[j + 6];
    const double ub = inv[j] * b.x + inv[j + 3] * b.y + inv[j + 6];
    const double user = std::max(std::fabs(ua), std::fabs(ub)) + moves +
                        (p * farX + q * farY + std::fabs(inv[j + 6])) * 0x1p-50;
    tiny[j] = moves + user * 0x1p-22;
  }
  if (!(std::max(tiny[0], tiny[1]) <= 0x1p-24)) return false;
  // Every body is drawn as a shape (no thin line), every cap at all.
  const IMG_FloatPoint none{0, 0};
  float width = 0;
  IMG_Matrix_TransformLineWidth(&gc->ctm, &none, gc->lineWidth, &width);
  if (!(width > 2.0f) || !(s->penWidth > 2.0f)) return false;
  // A body's corners lie off its ends by the ctm's image of that normal times
  // half the line width; a square cap's reach half a width further along the
  // user direction of its piece, mapped. That direction is whole: along user
  // x where user y is the same at every point the pieces take (device x not
  // weighing in user y, device y not moving or not weighing in it either),
  // along user y likewise, any direction otherwise.
  const double h = std::fabs(double(gc->lineWidth)) / 2;
  const bool alongX = tiny[1] == 0, alongY = tiny[0] == 0;
  const IMG_Matrix& m = gc->ctm;
  const double rows[2][2] = {{m.a, m.c}, {m.b, m.d}};
  const double ends[2][2] = {{a.x, b.x}, {a.y, b.y}};
  for (int32_t k = 0; k < 2; ++k) {
    const double p = std::fabs(rows[k][0]), q = std::fabs(rows[k][1]);
    double reach = (p + q) * h * std::max(tiny[0], tiny[1]) * 1.0001;
    if (style == IMG_CAP_SQUARE)
      reach += h * 1.0001 * (alongX ? p : alongY ? q : std::hypot(p, q));
    if (!std::isfinite(reach)) continue;
    // Pixels (rows or columns) whose centres lie past the piece's start and
    // not past its end are painted, spans widened by 0.05 across x (rows are
    // not widened); a sixteenth of a pixel more across x for that, and the
    // rounding of points this far out.
    const double lo0 = std::min(ends[k][0], ends[k][1]), hi0 = std::max(ends[k][0], ends[k][1]);
    const double margin =
        (k == 0 ? 0.0625 : 0) + (std::max(std::fabs(lo0), std::fabs(hi0)) + reach) * 0x1p-16;
    const double lo = lo0 - reach - margin, hi = hi0 + reach + margin;
    if (hi < std::floor(lo + 0.5) + 0.5) return true;
  }
  return false;
}

int32_t IMG_Stroker_JoinConformal(IMG_Stroker* s, IMG_FloatPoint previous, IMG_FloatPoint vertex,
                                  IMG_FloatPoint next) {
  return join(s, previous, vertex, next);
}
int32_t IMG_Stroker_JoinAffine(IMG_Stroker* s, IMG_FloatPoint previous, IMG_FloatPoint vertex,
                               IMG_FloatPoint next) {
  return join(s, previous, vertex, next);
}
int32_t IMG_Stroker_JoinOutline(IMG_Stroker* s, IMG_FloatPoint previous, IMG_FloatPoint vertex,
                                IMG_FloatPoint next) {
  return join(s, previous, vertex, next);
}
int32_t IMG_Stroker_CapConformal(IMG_Stroker* s, IMG_FloatPoint from, IMG_FloatPoint end) {
  return cap(s, from, end);
}
int32_t IMG_Stroker_CapAffine(IMG_Stroker* s, IMG_FloatPoint from, IMG_FloatPoint end) {
  return cap(s, from, end);
}
int32_t IMG_Stroker_CapOutline(IMG_Stroker* s, IMG_FloatPoint from, IMG_FloatPoint end) {
  return cap(s, from, end);
}

int32_t IMG_Stroker_SegmentConformal(IMG_Stroker* s, IMG_FloatPoint from, IMG_FloatPoint to) {
  if (s->pageCovered != 0) return 0;
  if (!finitePoint(from) || !finitePoint(to)) return 0;
  if (s->penWidth < 1.5f) return thinLine(s, from, to);
  if (samePoint(from, to)) return 0;
  IMG_RectanglePen* pen = s->rectanglePen;
  pen->x0 = from.x;
  pen->y0 = from.y;
  pen->x1 = to.x;
  pen->y1 = to.y;
  return IMG_RectanglePen_Fill(pen, s->pageManagerInterface, s->graphicsContext);
}
int32_t IMG_Stroker_SegmentAffine(IMG_Stroker* s, IMG_FloatPoint from, IMG_FloatPoint to) {
  return userSegment(s, from, to);
}
int32_t IMG_Stroker_SegmentOutline(IMG_Stroker* s, IMG_FloatPoint from, IMG_FloatPoint to) {
  return userSegment(s, from, to);
}

int32_t IMG_Stroker_LengthToDeviceConformal(IMG_Stroker* s, IMG_FloatPoint, IMG_FloatPoint,
                                            float* length) {
  const IMG_Matrix& m = s->graphicsContext->ctm;
  *length = float(double(*length) * std::sqrt(double(m.a) * m.a + double(m.b) * m.b));
  return 0;
}
int32_t IMG_Stroker_LengthToDeviceAffine(IMG_Stroker* s, IMG_FloatPoint from, IMG_FloatPoint to,
                                         float* length) {
  if (s->ctmNotFinite != 0) {
    *length = std::numeric_limits<float>::quiet_NaN();
    return 0;
  }
  const IMG_FloatPoint a = toUser(s, from), b = toUser(s, to);
  IMG_FloatPoint d{b.x - a.x, b.y - a.y};
  Vec unit{0, 0};
  if (std::isinf(IMG_Vector_Length(&d))) {
    // A user direction beyond 2^64 overflows the float length: done in double.
    const Vec v = toVec(b) - toVec(a);
    unit = v * (1 / ::length(v));
  } else {
    IMG_Vector_Normalize(&d);
    unit = toVec(d);
  }
  *length = float(::length(mapVector(s->graphicsContext->ctm, unit * double(*length))));
  return 0;
}
