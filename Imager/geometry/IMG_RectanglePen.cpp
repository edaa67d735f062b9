/*
 * Draws one straight segment of a given width as the rectangle around it, choosing a form from its
 * direction and width. A vertical or horizontal segment becomes one whole-row band. A segment one
 * pixel wide or less becomes a thin line, and a nearly axis-aligned one becomes a band between
 * opposite corners. Any other segment becomes a top triangle, a middle parallelogram and a bottom
 * triangle of trapezoid rows. Corners works out the four corners and the normal that Fill and
 * AddToPath share, and AddToPath appends the same outline as a closed four-point subpath.
 */
#include "Imager/geometry/IMG_RectanglePen.h"

#include <algorithm>
#include <cmath>

#include "Imager/geometry/IMG_Pen.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "Imager/src/IMG_Path.h"
#include "services/HB_Services.h"

namespace {

// Differences below this count as zero, which makes a segment vertical, horizontal or a single
// point.
constexpr double kTiny = 0.0001;

// The tilted rectangle around the segment: T (smallest y), Q0, Q1, B (largest
// y) with the half-width normal n. The ends are ordered so that y0 <= y1.
struct Corners {
  // These are the segment's ends, swapped if needed so that y0 <= y1.
  double x0, y0, x1, y1;
  // This is the half-width normal. A component is set to 0 when the corners it separates lie
  // within kTiny on that axis, which Fill reads as nearly horizontal (nx) or nearly vertical (ny).
  double nx, ny;
  double tx, ty, q0x, q0y, q1x, q1y, bx, by;
};

Corners IMG_RectanglePen_Corners(const IMG_RectanglePen* pen) {
  Corners c{};
  c.x0 = pen->x0;
  c.y0 = pen->y0;
  c.x1 = pen->x1;
  c.y1 = pen->y1;
  if (c.y1 < c.y0) {
    std::swap(c.x0, c.x1);
    std::swap(c.y0, c.y1);
  }
  const double dx = c.x1 - c.x0, dy = c.y1 - c.y0;
  // The normal is turned so that ny is never positive, which puts T = P0 + n above P0 and B = P1 -
  // n below P1. For (0,0) to (3,4) with width 10, n is (4,-3) scaled by 5/5, giving T (4,-3), Q0
  // (-4,3), Q1 (7,1) and B (-1,7).
  double nx = dx >= 0 ? dy : -dy;
  double ny = dx >= 0 ? -dx : dx;
  // Ends within kTiny on both axes have no direction, so every corner collapses onto its own end.
  if (std::fabs(dx) < kTiny && std::fabs(dy) < kTiny) {
    nx = ny = 0;
  } else {
    const double k = (double(pen->width) / 2) / std::sqrt(dx * dx + dy * dy);
    nx *= k;
    ny *= k;
  }
  c.tx = c.x0 + nx;
  c.ty = c.y0 + ny;
  c.q0x = c.x0 - nx;
  c.q0y = c.y0 - ny;
  c.q1x = c.x1 + nx;
  c.q1y = c.y1 + ny;
  c.bx = c.x1 - nx;
  c.by = c.y1 - ny;
  // Only the stored normal is zeroed here; the corners keep their tiny offsets.
  if (std::fabs(c.tx - c.q0x) < kTiny) nx = 0;
  if (std::fabs(c.ty - c.q0y) < kTiny) ny = 0;
  c.nx = nx;
  c.ny = ny;
  return c;
}

bool finite(const IMG_RectanglePen* pen) {
  return std::isfinite(pen->x0) && std::isfinite(pen->y0) && std::isfinite(pen->x1) &&
         std::isfinite(pen->y1) && std::isfinite(pen->width);
}

int32_t thinLine(IMG_PageManagerInterface* pmi, double x0, double y0, double x1, double y1) {
  const IMG_PMIThinLine line{float(x0), float(y0), float(x1), float(y1)};
  return pmi->operations.DrawThinLine(pmi, &line);
}

int32_t rectangleBand(IMG_PageManagerInterface* pmi, double x0, double y0, double x1, double y1) {
  return IMG_Pen_DrawRectangleBand(pmi, float(x0), float(y0), float(x1), float(y1));
}

// x on the line through (ax, ay) with slope s (dx per dy) at the centre of row.
double xAtRow(double ax, double ay, double s, int32_t row) { return ax + (row + 0.5 - ay) * s; }

// A top or bottom band: trapezoid for several rows, span for one, nothing for none.
int32_t endBand(IMG_PageManagerInterface* pmi, int32_t first, int32_t last, double lx, double ly,
                double ls, double rx, double ry, double rs, int32_t widen) {
  // When first > last, the band covers no row centre.
  if (first > last) return 0;
  const double left = xAtRow(lx, ly, ls, first), right = xAtRow(rx, ry, rs, first);
  if (first == last) {
    IMG_PMISpan span{first, float(left), float(right)};
    return pmi->operations.DrawSpan(pmi, &span);
  }
  return IMG_Pen_DrawTrapezoidBand(pmi, float(left), float(ls), float(right), float(rs),
                                   first, last, widen);
}

int32_t tilted(const IMG_RectanglePen* pen, IMG_PageManagerInterface* pmi, const Corners& c) {
  // L and R: the side corners ordered by x.
  const bool q0Left = c.q0x <= c.q1x;
  const double lx = q0Left ? c.q0x : c.q1x, ly = q0Left ? c.q0y : c.q1y;
  const double rx = q0Left ? c.q1x : c.q0x, ry = q0Left ? c.q1y : c.q0y;
  // Opposite sides of a rectangle are parallel, so two slopes describe all four sides. In the
  // example above, L = Q0 (-4,3), R = Q1 (7,1), sTL = -8/6 and sTR = 3/4.
  const double sTL = (lx - c.tx) / (ly - c.ty);  // also R-B
  const double sTR = (rx - c.tx) / (ry - c.ty);  // also L-B
  const double upper = std::min(ly, ry), lower = std::max(ly, ry);
  // The top triangle runs from T down to the higher side corner, between T-L and T-R.
  int32_t result = endBand(pmi, IMG_Pen_Row(c.ty + 0.5), IMG_Pen_Row(upper - 0.5), c.tx,
                           c.ty, sTL, c.tx, c.ty, sTR, pen->widen);
  if (result != 0) return result;
  const int32_t first = IMG_Pen_Row(upper + 0.5), last = IMG_Pen_Row(lower - 0.5);
  if (first <= last) {
    double left, leftSlope, right, rightSlope;
    // Between the side corners' heights both edges are parallel: slope sTR when L is higher, sTL
    // otherwise. In the example R is higher, so the band runs from y 1 to y 3 between T-L and R-B.
    if (ly < ry) {  // between L-B and T-R
      left = xAtRow(lx, ly, sTR, first);
      leftSlope = sTR;
      right = xAtRow(c.tx, c.ty, sTR, first);
      rightSlope = sTR;
    } else {  // between T-L and R-B
      left = xAtRow(c.tx, c.ty, sTL, first);
      leftSlope = sTL;
      right = xAtRow(rx, ry, sTL, first);
      rightSlope = sTL;
    }
    result = IMG_Pen_DrawTrapezoidBand(pmi, float(left), float(leftSlope), float(right),
                                       float(rightSlope), first, last, pen->widen);
    if (result != 0) return result;
  }
  // The bottom triangle runs from the lower side corner down to B, between L-B (through L with
  // slope sTR) and R-B (through R with slope sTL).
  return endBand(pmi, IMG_Pen_Row(lower + 0.5), IMG_Pen_Row(c.by - 0.5), lx, ly, sTR,
                 rx, ry, sTL, pen->widen);
}

// The pen as a shape: it fills in device pixels only and has no outline to stroke.
const IMG_GeometricShape OPERATIONS = {
    IMG_GeometricShapeOperation<IMG_RectanglePen_Destroy>::Call,   IMG_GeometricShape_DrawNothing,
    IMG_GeometricShapeOperation<IMG_RectanglePen_Fill>::Call,      IMG_GeometricShape_DrawNothing,
    IMG_GeometricShapeOperation<IMG_RectanglePen_AddToPath>::Call, {}};

}  // namespace

IMG_RectanglePen* IMG_RectanglePen_Create(IMG_JobContext* context, float width,
                                          IMG_FloatPoint first, IMG_FloatPoint second) {
  auto* pen = IMG_GeometricShape_New<IMG_RectanglePen>(context, OPERATIONS, "IMG_RectanglePen",
                                                       __FILE__, __LINE__);
  if (pen == nullptr) return nullptr;
  pen->width = width;
  pen->x0 = first.x;
  pen->y0 = first.y;
  pen->x1 = second.x;
  pen->y1 = second.y;
  pen->widen = 0;
  return pen;
}

int32_t IMG_RectanglePen_Destroy(IMG_RectanglePen* pen) {
  if (pen != nullptr) HB_Services_Free(pen->head.context.services, pen);
  return 0;
}

int32_t IMG_RectanglePen_Fill(IMG_RectanglePen* pen, IMG_PageManagerInterface* pmi,
                              IMG_GraphicsContext*) {
  // Any non-finite end or width draws nothing and returns 0.
  if (!finite(pen)) return 0;
  const double h = double(pen->width) / 2;
  const double x0 = pen->x0, y0 = pen->y0, x1 = pen->x1, y1 = pen->y1;
  // A segment vertical within kTiny becomes one band h to either side of x0, from the smaller y to
  // the larger, whatever the width.
  if (std::fabs(x0 - x1) <= kTiny)
    return rectangleBand(pmi, x0 - h, std::min(y0, y1), x0 + h, std::max(y0, y1));
  if (std::fabs(y0 - y1) <= kTiny)
    return rectangleBand(pmi, std::min(x0, x1), y0 - h, std::max(x0, x1), y0 + h);
  // Widths of one pixel or less draw only the centre line.
  if (pen->width <= 1.0f) return thinLine(pmi, x0, y0, x1, y1);
  const Corners c = IMG_RectanglePen_Corners(pen);
  if (c.nx == 0 && c.ny == 0) return thinLine(pmi, c.x0, c.y0, c.x1, c.y1);
  const bool rightward = c.x1 >= c.x0;
  // For a nearly horizontal segment heading right, T is the top-left corner and B the
  // bottom-right. Heading left, Q1 and Q0 take those roles, so the band spans the whole rectangle
  // and ignores its tiny tilt.
  if (c.nx == 0) {  // nearly horizontal
    return rightward ? rectangleBand(pmi, c.tx, c.ty, c.bx, c.by)
                     : rectangleBand(pmi, c.q1x, c.q1y, c.q0x, c.q0y);
  }
  // For a nearly vertical segment, Q0 and Q1 are top-left and bottom-right when it heads right,
  // and T and B when it heads left.
  if (c.ny == 0) {  // nearly vertical
    return rightward ? rectangleBand(pmi, c.q0x, c.q0y, c.q1x, c.q1y)
                     : rectangleBand(pmi, c.tx, c.ty, c.bx, c.by);
  }
  return tilted(pen, pmi, c);
}

int32_t IMG_RectanglePen_AddToPath(IMG_RectanglePen* pen, IMG_Path* path, IMG_GraphicsContext*,
                                   int32_t transform) {
  const double h = double(pen->width) / 2;
  const double x0 = pen->x0, y0 = pen->y0, x1 = pen->x1, y1 = pen->y1;
  double p[4][2];
  auto box = [&p](double left, double top, double right, double bottom) {
    const double q[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    std::copy(&q[0][0], &q[0][0] + 8, &p[0][0]);
  };
  // Corners is worked out in every case, but only the last two branches read it.
  const Corners c = IMG_RectanglePen_Corners(pen);
  if (std::fabs(x0 - x1) <= kTiny) {
    box(x0 - h, std::min(y0, y1), x0 + h, std::max(y0, y1));
  } else if (std::fabs(y0 - y1) <= kTiny) {
    box(std::min(x0, x1), y0 - h, std::max(x0, x1), y0 + h);
  } else if (pen->width <= 1.0f || (c.nx == 0 && c.ny == 0)) {
    // A thin segment becomes a zero-area outline P0, P1, P1, P0.
    const double q[4][2] = {{c.x0, c.y0}, {c.x1, c.y1}, {c.x1, c.y1}, {c.x0, c.y0}};
    std::copy(&q[0][0], &q[0][0] + 8, &p[0][0]);
  } else {
    // This goes around the rectangle: T to Q1 along one long side, to B across the far end, then
    // Q0 along the other long side.
    const double q[4][2] = {{c.tx, c.ty}, {c.q1x, c.q1y}, {c.bx, c.by}, {c.q0x, c.q0y}};
    std::copy(&q[0][0], &q[0][0] + 8, &p[0][0]);
  }
  IMG_FloatPoint points[4];
  for (int i = 0; i < 4; ++i) points[i] = {float(p[i][0]), float(p[i][1])};
  // One move, three lines and a close are added, and the first non-zero result stops the rest.
  int32_t result = IMG_Path_MoveTo(path, &points[0], 1, transform);
  for (int i = 1; i < 4 && result == 0; ++i) result = IMG_Path_LineTo(path, &points[i], 1, transform);
  if (result == 0) result = IMG_Path_ClosePath(path);
  return result;
}
