/*
 * Implements the stroking path operations that emboldening uses. setup takes the pen's half-shift
 * and band half-widths from the pen record scaled by the scan context's factor. Each line or curve
 * then adds edges to the context's crossing table: the outline shifted by the half-shift, when
 * outlineUnit is non-zero, and a band around the segment closed by a round cap at its start.
 * Curves go through the flatteners, and a Cursor turns each flattened point into an edge. moveOn
 * updates the pen's unshifted and shifted points and the processor's point after every operation,
 * so each one starts where the last ended.
 */
#include "fonts/FNT_Stroker.h"

#include <cmath>

#include "fonts/FNT_ScanContext.h"

namespace {

// The half-angle bounds are pi/20 and 19 pi/20, which gives the 18 and 342 degrees of the whole
// turn between the legs.
constexpr double kPi = 3.1415926535;
constexpr double kTwoPi = 6.283185307;
constexpr double kLeastHalfTurn = 0.157079632675;
constexpr double kMostHalfTurn = 2.984513020825;

FNT_CrossingTable* tableOf(FNT_Pen* pen) { return &pen->processor->context->table; }

int edge(FNT_Pen* pen, double x0, double y0, double x1, double y1, int32_t unit) {
  return FNT_CrossingTable_AddEdge(tableOf(pen), x0, y0, x1, y1, unit, false);
}

// A cursor drawing edges of one winding unit, for the curve flatteners.
struct Cursor {
  FNT_Pen* pen;
  float x, y;
  int32_t unit;
};

// Adds an edge from the cursor to the point, then moves the cursor even when the edge failed; the
// result goes back to the flattener.
int cursorLineTo(void* user, float x, float y) {
  auto* c = static_cast<Cursor*>(user);
  int r = edge(c->pen, c->x, c->y, x, y, c->unit);
  c->x = x;
  c->y = y;
  return r;
}

// The band of the segment S0 -> S1 (shifted points) with its round start.
int band(FNT_Pen* pen, double x0, double y0, double x1, double y1) {
  double nx, ny;
  // A zero-length segment adds no band and counts as success.
  if (!FNT_Stroker_Normal(pen, x0, y0, x1, y1, &nx, &ny)) return 0;
  int32_t u = pen->bandUnit;
  // With a normal n, the band runs forward along the +n side, across the end, and back along the
  // -n side; the round end then closes it from x0 - n around to x0 + n. For (0,0) to (10,0) with
  // bx = by = 2, n = (0,-2), giving (0,-2) to (10,-2), then to (10,2), then to (0,2), and an arc
  // back to (0,-2).
  if (edge(pen, x0 + nx, y0 + ny, x1 + nx, y1 + ny, u) != 0 ||
      edge(pen, x1 + nx, y1 + ny, x1 - nx, y1 - ny, u) != 0 ||
      edge(pen, x1 - nx, y1 - ny, x0 - nx, y0 - ny, u) != 0)
    return 1;
  return FNT_Stroker_RoundEnd(pen, x0, y0, x0 - nx, y0 - ny, x0 + nx, y0 + ny);
}

// The shifted point is the unshifted one plus the half-shift. The processor keeps the unshifted
// point, which lineTo reads.
void moveOn(FNT_Pen* pen, float x, float y) {
  pen->x = x;
  pen->y = y;
  pen->sx = x + pen->hx;
  pen->sy = y + pen->hy;
  pen->processor->x = x;
  pen->processor->y = y;
}

// The hollow kind takes the half-shift from kind2X and kind2Y and draws no outline, while bold
// takes it from the amounts and draws the outline with unit 10. For xAmount 4 and factor 1.5, hx
// is 4 / 2 * 1.5 = 3.
int setup(FNT_PathProcessor* p, const FNT_PenRecord* record) {
  FNT_Pen* pen = p->pen;
  float factor = static_cast<float>(p->context->factor);
  pen->processor = p;
  if (p->kind == FNT_PROCESSOR_HOLLOW) {
    pen->hx = static_cast<float>(record->kind2X) / 2 * factor;
    pen->hy = static_cast<float>(record->kind2Y) / 2 * factor;
    pen->outlineUnit = 0;
  } else if (p->kind == FNT_PROCESSOR_BOLD) {
    pen->hx = static_cast<float>(record->xAmount) / 2 * factor;
    pen->hy = static_cast<float>(record->yAmount) / 2 * factor;
    pen->outlineUnit = 10;
  } else {
    return 1;  // negative amounts are not built
  }
  // The band half-widths equal the shift, so the band reaches from the shifted outline back to the
  // unshifted path.
  pen->bx = pen->hx;
  pen->by = pen->hy;
  pen->bandUnit = 1;
  // Every path starts at the origin until its first move.
  moveOn(pen, 0, 0);
  return 0;
}

int lineTo(FNT_PathProcessor* p, float x, float y) {
  // Adds an unshifted edge in the processor's own winding unit and draws no band; the pen is not
  // moved.
  int r = FNT_CrossingTable_AddEdge(&p->context->table, p->x, p->y, x, y, p->windingUnit, false);
  p->x = x;
  p->y = y;
  return r;
}

// Only records the subpath start for close and moves the pen; nothing is drawn.
int moveTo(FNT_PathProcessor* p, float x, float y) {
  p->startX = x;
  p->startY = y;
  moveOn(p->pen, x, y);
  return 0;
}

int strokedLine(FNT_PathProcessor* p, float x, float y) {
  FNT_Pen* pen = p->pen;
  double x0 = pen->sx, y0 = pen->sy;
  float x1 = x + pen->hx, y1 = y + pen->hy;
  // The shifted outline edge comes first, and only for bold, whose outlineUnit is 10.
  if (pen->outlineUnit != 0 && edge(pen, x0, y0, x1, y1, pen->outlineUnit) != 0) return 1;
  if (band(pen, x0, y0, x1, y1) != 0) return 1;
  moveOn(pen, x, y);
  return 0;
}

int quadTo(FNT_PathProcessor* p, float qx, float qy, float x, float y) {
  FNT_Pen* pen = p->pen;
  float s0x = pen->sx, s0y = pen->sy;
  float sqx = qx + pen->hx, sqy = qy + pen->hy;
  float spx = x + pen->hx, spy = y + pen->hy;
  if (pen->outlineUnit != 0) {
    Cursor c{pen, s0x, s0y, pen->outlineUnit};
    if (FNT_Flatten_Quad(s0x, s0y, sqx, sqy, spx, spy, cursorLineTo, &c) != 0) return 1;
  }
  double mx, my, ax, ay, bx, by;
  // Falls back to a straight band from start to end when the legs at the control point nearly
  // coincide or nearly reverse, or when a leg has length 0.
  if (!FNT_Stroker_MiterOffset(pen, s0x, s0y, sqx, sqy, spx, spy, &mx, &my) ||
      !FNT_Stroker_Normal(pen, s0x, s0y, sqx, sqy, &ax, &ay) ||
      !FNT_Stroker_Normal(pen, sqx, sqy, spx, spy, &bx, &by)) {
    if (band(pen, s0x, s0y, spx, spy) != 0) return 1;
  } else {
    // The band's outline is the curve offset by +a, with its control pushed out by the miter, then
    // across the end, then the curve offset the other way back to the start, and finally a round
    // cap that closes at the start's +a point.
    Cursor c{pen, static_cast<float>(s0x + ax), static_cast<float>(s0y + ay), pen->bandUnit};
    if (FNT_Flatten_Quad(c.x, c.y, static_cast<float>(sqx + mx), static_cast<float>(sqy + my),
                         static_cast<float>(spx + bx), static_cast<float>(spy + by),
                         cursorLineTo, &c) != 0 ||
        cursorLineTo(&c, static_cast<float>(spx - bx), static_cast<float>(spy - by)) != 0 ||
        FNT_Flatten_Quad(c.x, c.y, static_cast<float>(sqx - mx), static_cast<float>(sqy - my),
                         static_cast<float>(s0x - ax), static_cast<float>(s0y - ay),
                         cursorLineTo, &c) != 0 ||
        FNT_Stroker_RoundEnd(pen, s0x, s0y, c.x, c.y, s0x + ax, s0y + ay) != 0)
      return 1;
  }
  moveOn(pen, x, y);
  return 0;
}

int cubicTo(FNT_PathProcessor* p, float q1x, float q1y, float q2x, float q2y, float x, float y) {
  FNT_Pen* pen = p->pen;
  float s0x = pen->sx, s0y = pen->sy;
  float s1x = q1x + pen->hx, s1y = q1y + pen->hy;
  float s2x = q2x + pen->hx, s2y = q2y + pen->hy;
  float spx = x + pen->hx, spy = y + pen->hy;
  if (pen->outlineUnit != 0) {
    Cursor c{pen, s0x, s0y, pen->outlineUnit};
    if (FNT_Flatten_Cubic(s0x, s0y, s1x, s1y, s2x, s2y, spx, spy, cursorLineTo, &c) != 0)
      return 1;
  }
  double m1x, m1y, m2x, m2y, ax, ay, bx, by;
  // Without both miter offsets and both end normals the cubic keeps no band.
  if (FNT_Stroker_MiterOffset(pen, s0x, s0y, s1x, s1y, s2x, s2y, &m1x, &m1y) &&
      FNT_Stroker_MiterOffset(pen, s1x, s1y, s2x, s2y, spx, spy, &m2x, &m2y) &&
      FNT_Stroker_Normal(pen, s0x, s0y, s1x, s1y, &ax, &ay) &&
      FNT_Stroker_Normal(pen, s2x, s2y, spx, spy, &bx, &by)) {
    auto f = [](double v) { return static_cast<float>(v); };
    // The return curve takes the two controls in reverse order, so the band is traced as one
    // closed loop.
    Cursor c{pen, f(s0x + ax), f(s0y + ay), pen->bandUnit};
    if (FNT_Flatten_Cubic(c.x, c.y, f(s1x + m1x), f(s1y + m1y), f(s2x + m2x), f(s2y + m2y),
                          f(spx + bx), f(spy + by), cursorLineTo, &c) != 0 ||
        cursorLineTo(&c, f(spx - bx), f(spy - by)) != 0 ||
        FNT_Flatten_Cubic(c.x, c.y, f(s2x - m2x), f(s2y - m2y), f(s1x - m1x), f(s1y - m1y),
                          f(s0x - ax), f(s0y - ay), cursorLineTo, &c) != 0 ||
        FNT_Stroker_RoundEnd(pen, s0x, s0y, c.x, c.y, s0x + ax, s0y + ay) != 0)
      return 1;
  }
  moveOn(pen, x, y);
  return 0;
}

// Strokes back to the subpath start; the start itself stays set for any later close.
int close(FNT_PathProcessor* p) { return strokedLine(p, p->startX, p->startY); }

}  // namespace

// The operations go into the table in this order: setup, lineTo, moveTo, strokedLine, quadTo,
// cubicTo, close.
const FNT_PathOps FNT_Stroker_Ops = {setup, lineTo, moveTo, strokedLine, quadTo, cubicTo, close};

bool FNT_Stroker_Normal(const FNT_Pen* pen, double x0, double y0, double x1, double y1,
                        double* nx, double* ny) {
  double dx = x1 - x0, dy = y1 - y0;
  double length = std::sqrt(dx * dx + dy * dy);
  // The negated test also catches a NaN length. For (0,0) to (3,4) with bx = by = 1, L = 5 and the
  // normal is (0.8, -0.6).
  if (!(length > 0)) {
    *nx = *ny = 0;
    return false;
  }
  *nx = dy * pen->bx / length;
  *ny = -dx * pen->by / length;
  return true;
}

namespace {

// The angle of a vector: acos of its x part over its length, negated when its y
// part is negative.
bool angleOf(double vx, double vy, double* angle) {
  double length = std::sqrt(vx * vx + vy * vy);
  if (!(length > 0)) return false;
  double t = vx / length;
  // Rounding can push the ratio slightly outside [-1, 1], where acos gives NaN.
  if (t > 1) t = 1;
  if (t < -1) t = -1;
  *angle = vy < 0 ? -std::acos(t) : std::acos(t);
  return true;
}

}  // namespace

bool FNT_Stroker_MiterOffset(const FNT_Pen* pen, double x0, double y0, double qx, double qy,
                             double x2, double y2, double* mx, double* my) {
  *mx = *my = 0;
  double a1, a2;
  if (!angleOf(x0 - qx, y0 - qy, &a1) || !angleOf(x2 - qx, y2 - qy, &a2)) return false;
  // Adding 2 pi when needed keeps a2 at or above a1, so o is half of the counterclockwise angle
  // from the first leg to the second.
  if (a2 < a1) a2 += kTwoPi;
  double o = (a2 - a1) / 2;
  if (o < kLeastHalfTurn || o > kMostHalfTurn) return false;
  // Only bx sets the length. For legs toward (1,0) and (0,1), a1 = 0, a2 = pi/2, o = pi/4 and the
  // length is bx times the square root of 2, so the offset is (bx, bx).
  double length = pen->bx / std::sin(o);
  *mx = std::cos(a1 + o) * length;
  *my = std::sin(a1 + o) * length;
  return true;
}

int FNT_Stroker_RoundEnd(FNT_Pen* pen, double cx, double cy, double fromX, double fromY,
                         double toX, double toY) {
  int32_t u = pen->bandUnit;
  // The larger half-width sets the radius, so the step of 1 / r radians spaces the cap's points
  // about one unit apart.
  double r = std::fabs(pen->bx) >= std::fabs(pen->by) ? std::fabs(pen->bx) : std::fabs(pen->by);
  double x = fromX, y = fromY;
  if (r > 0) {
    // The start angle comes from x alone through acos and is made negative when the centre lies
    // above the start point.
    double t = (fromX - cx) / r;
    if (t > 1) t = 1;
    if (t < -1) t = -1;
    double a = std::acos(t);
    if (cy > fromY) a = -a;
    double step = 1 / r;
    // With r = 4 the step is 0.25, so k runs from 1 to 12 (an angle of 3.0 stays below pi), giving
    // 12 arc edges before the closing edge.
    for (int k = 1;; ++k) {
      double angle = a + k * step;
      if (!(angle < a + kPi)) break;
      double nx = cx + std::cos(angle) * pen->bx, ny = cy + std::sin(angle) * pen->by;
      if (edge(pen, x, y, nx, ny, u) != 0) return 1;
      x = nx;
      y = ny;
    }
  }
  // When r is 0 there is no arc, and this single edge joins the two points.
  return edge(pen, x, y, toX, toY, u);
}
