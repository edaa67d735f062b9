#include "Imager/geometry/IMG_StrokerBands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Imager/geometry/IMG_Pen.h"
#include "Imager/geometry/IMG_Stroker.h"
#include "Imager/src/IMG_Convert.h"
#include "Imager/src/IMG_PageManagerInterface.h"

namespace IMG_StrokerBands {

namespace {

struct Vec {
  double x, y;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
double length(Vec a) { return std::sqrt(a.x * a.x + a.y * a.y); }
Vec toVec(IMG_FloatPoint p) { return {p.x, p.y}; }
bool finitePoint(IMG_FloatPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The first row whose centre lies at or below y (`last` false), or the last at
// or above it, held within 4e18 on both sides so that bands of such rows can
// be measured and joined without overflow (a page has far fewer rows).
int64_t bandRow(double y, bool last) {
  const double v = std::clamp(y - 0.5, -4e18, 4e18);
  return last ? IMG_Convert_Floor<int64_t>(v) : IMG_Convert_Ceil<int64_t>(v);
}

}  // namespace

// Twice the signed area of a polygon.
double signedArea(const IMG_FloatPoint* p, int32_t n) {
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const IMG_FloatPoint a = p[i], b = p[(i + 1) % n];
    sum += double(a.x) * b.y - double(b.x) * a.y;
  }
  return sum;
}

namespace {

// The page grown by a few pixels (the fills' rounding and widening, the flip
// shifts) as its four corners; false for a page of no size.
bool grownPage(const IMG_Stroker* s, Vec corner[4]) {
  const IMG_PageManagerInterface* pmi = s->pageManagerInterface;
  if (pmi->pageWidth == 0 || pmi->pageHeight == 0) return false;
  constexpr double m = 4;
  const double w = double(pmi->pageWidth) + m, h = double(pmi->pageHeight) + m;
  corner[0] = {-m, -m};
  corner[1] = {w, -m};
  corner[2] = {w, h};
  corner[3] = {-m, h};
  return true;
}

}  // namespace

// Whether a convex polygon of device points holds the grown page, each corner
// inside every side by more than the fill's rounding of points that far out
// (a thousandth of the polygon's largest coordinate).
bool polygonCoversPage(const IMG_Stroker* s, const IMG_FloatPoint* p, int32_t n) {
  Vec corner[4];
  if (n < 3 || !grownPage(s, corner)) return false;
  const double area = signedArea(p, n);
  if (!(area != 0) || !std::isfinite(area)) return false;
  const double sign = area > 0 ? 1 : -1;
  double far = 0;
  for (int32_t i = 0; i < n; ++i)
    far = std::max({far, std::fabs(double(p[i].x)), std::fabs(double(p[i].y))});
  const double room = 1e-3 * far;
  for (int32_t i = 0; i < n; ++i) {
    const Vec a = toVec(p[i]), b = toVec(p[(i + 1) % n]), e = b - a;
    const Vec next = toVec(p[(i + 2) % n]) - b;
    if (sign * (e.x * next.y - e.y * next.x) < 0) return false;  // not convex
    const double side = length(e);
    if (!(side > 0)) continue;
    for (const Vec& q : corner) {
      const Vec v = q - a;
      if (!(sign * (e.x * v.y - e.y * v.x) >= side * room)) return false;
    }
  }
  return true;
}

// Whether the image through the ctm's linear part (a, b, c, d as in
// IMG_Matrix) of the disc of the given radius about a device centre holds the
// grown page: every corner, brought back through the map, within the disc
// shrunk by a thousandth. The outline's curves lie outside the circle and are
// flattened in device space to within a pixel (the page's growth) or, where
// subdivision stops, to far less than that thousandth.
bool discCoversPage(const IMG_Stroker* s, double centreX, double centreY, double radius, double a,
                    double b, double c, double d) {
  const Vec centre{centreX, centreY};
  Vec corner[4];
  if (!grownPage(s, corner)) return false;
  const double det = a * d - b * c;
  if (!(det != 0) || !std::isfinite(det) || !(radius > 0) || !std::isfinite(radius)) return false;
  const double limit = radius * (1 - 1e-3);
  for (const Vec& q : corner) {
    const Vec v = q - centre;
    const Vec u{(d * v.x - c * v.y) / det, (a * v.y - b * v.x) / det};
    if (!(length(u) <= limit)) return false;
  }
  return true;
}

namespace {

// The rows of the page (before the axis flip's shift) the polygon pen may
// paint for a polygon: those whose centres lie within its points' extent
// down the page, as far as they lie on the page at all. False for none.
bool pageRowsOf(const IMG_Stroker* s, const IMG_FloatPoint* p, int32_t n, int64_t* first,
                int64_t* last) {
  double top = HUGE_VAL, bottom = -HUGE_VAL;
  for (int32_t i = 0; i < n; ++i) {
    if (!finitePoint(p[i])) return false;
    top = std::min(top, double(p[i].y));
    bottom = std::max(bottom, double(p[i].y));
  }
  const IMG_PageManagerInterface* pmi = s->pageManagerInterface;
  *first = std::max<int64_t>(IMG_Pen_Row(top + 0.5), -int64_t(pmi->shiftY));
  *last = std::min<int64_t>(IMG_Pen_Row(bottom - 0.5), int64_t(pmi->pageHeight) - pmi->shiftY);
  return true;
}

// How far across x the ends of the spans a fill hands on for rows along the
// edge from a to b may lie from the edge, rows counted as far as `rows` from
// it: the fill works each row's end out in doubles from the edge's points and
// its step per row, and hands it and the step on as floats, which the page
// shifts, cuts at its top and steps down its rows in floats and doubles. Each
// of those roundings is far below 2^-16 of the edge's coordinates and of its
// step times the rows; the pixels a little more.
double edgeSlack(IMG_FloatPoint a, IMG_FloatPoint b, double rows) {
  const double dy = double(b.y) - a.y;
  const double step = dy == 0 ? 0 : std::fabs((double(b.x) - a.x) / dy);
  return 0x1p-16 * (std::max(std::fabs(double(a.x)), std::fabs(double(b.x))) + step * rows) + 16;
}

// The rows a fill of a polygon is judged over (those of its points' extent,
// and the page's own), which bound how far its spans are stepped.
double judgedRows(const IMG_Stroker* s, int64_t top, int64_t bottom) {
  const IMG_PageManagerInterface* pmi = s->pageManagerInterface;
  return double(std::llabs(top)) + double(std::llabs(bottom)) + double(pmi->pageHeight) +
         std::abs(pmi->shiftY) + 4;
}

}  // namespace

// The rows of the page (before the axis flip's shift) a fill of a polygon
// may paint pixels of the page on: those whose centres lie within the part of
// the polygon's hull above and below the page's columns, widened on each side
// by the largest slack of its edges (each span runs between two points of its
// edges; one ending further from the page than that ends off it). The hull's
// part lies between its points within those columns and the points where
// lines between two of its points cross their sides. False for a point that
// is not finite.
bool paintedRowsOf(const IMG_Stroker* s, const IMG_FloatPoint* p, int32_t n, int64_t* first,
                   int64_t* last) {
  int64_t top = 0, bottom = 0;
  if (!pageRowsOf(s, p, n, &top, &bottom)) return false;
  if (top > bottom) {
    *first = top;
    *last = bottom;
    return true;
  }
  const IMG_PageManagerInterface* pmi = s->pageManagerInterface;
  const double rows = judgedRows(s, top, bottom);
  double slack = 0;
  for (int32_t i = 0; i < n; ++i) slack = std::max(slack, edgeSlack(p[i], p[(i + 1) % n], rows));
  const double left = -16.0 - std::abs(pmi->shiftX) - slack;
  const double right = double(pmi->pageWidth) + 16 + std::abs(pmi->shiftX) + slack;
  double lowest = HUGE_VAL, highest = -HUGE_VAL;
  for (int32_t i = 0; i < n; ++i) {
    const IMG_FloatPoint a = p[i];
    if (a.x >= left && a.x <= right) {
      lowest = std::min(lowest, double(a.y));
      highest = std::max(highest, double(a.y));
    }
    for (int32_t j = i + 1; j < n; ++j) {
      const IMG_FloatPoint b = p[j];
      const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
      for (const double x : {left, right}) {
        if (!((a.x < x && x < b.x) || (b.x < x && x < a.x))) continue;
        const double y = double(a.y) + (x - a.x) / ex * ey;
        lowest = std::min(lowest, y);
        highest = std::max(highest, y);
      }
    }
  }
  if (!(lowest <= highest)) {
    *first = 1;
    *last = 0;
    return true;
  }
  *first = std::max(top, bandRow(lowest, false));
  *last = std::min(bottom, bandRow(highest, true));
  return true;
}

// The rows of the page (before the axis flip's shift) whose every pixel a
// fill of a convex polygon paints: those whose centre line, from well left of
// the page to well right of it, lies within the polygon by more than the
// slack of each edge across x (that line lies within the polygon, and the
// spans the fill hands on for it reach past both sides of the page). False
// for none.
bool fullRowsOf(const IMG_Stroker* s, const IMG_FloatPoint* p, int32_t n, int64_t* first,
                int64_t* last) {
  int64_t top = 0, bottom = 0;
  if (n < 3 || !pageRowsOf(s, p, n, &top, &bottom) || top > bottom) return false;
  const double area = signedArea(p, n);
  if (!(area != 0) || !std::isfinite(area)) return false;
  const double sign = area > 0 ? 1 : -1;
  const IMG_PageManagerInterface* pmi = s->pageManagerInterface;
  const double rows = judgedRows(s, top, bottom);
  const double left = -16.0 - std::abs(pmi->shiftX);
  const double right = double(pmi->pageWidth) + 16 + std::abs(pmi->shiftX);
  double lowest = -HUGE_VAL, highest = HUGE_VAL;
  for (int32_t i = 0; i < n; ++i) {
    const IMG_FloatPoint a = p[i], b = p[(i + 1) % n];
    const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
    const Vec next = toVec(p[(i + 2) % n]) - toVec(b);
    if (sign * (ex * next.y - ey * next.x) < 0) return false;  // not convex
    const double slack = edgeSlack(a, b, rows);
    // Inside the edge: sign * (ex (y - a.y) - ey (x - a.x)) >= 0 for both ends.
    for (const double x : {left - slack, right + slack}) {
      const double c = sign * ex, r = sign * ey * (x - double(a.x));
      if (c == 0) {
        if (!(r <= 0)) return false;
        continue;
      }
      const double bound = double(a.y) + r / c;
      if (c > 0) {
        lowest = std::max(lowest, bound);
      } else {
        highest = std::min(highest, bound);
      }
    }
  }
  if (!(lowest <= highest)) return false;
  *first = std::max(top, bandRow(lowest, false));
  *last = std::min(bottom, bandRow(highest, true));
  return *first <= *last;
}

// One band of rows or columns painted across the page is kept (none when
// *from > *to): a new one [first, last] is joined to it when they meet, else
// the longer of the two is kept.
void keepBand(int64_t* from, int64_t* to, int64_t first, int64_t last) {
  if (*from <= *to && first <= *to + 1 && last + 1 >= *from) {
    *from = std::min(*from, first);
    *to = std::max(*to, last);
  } else if (!(*from <= *to) || last - first > *to - *from) {
    *from = first;
    *to = last;
  }
}

namespace {

// The columns of the device (before the flip shift) a fill of the pen may
// paint on any row: those whose pixel centres lie within its extent across x,
// the pen's outline taken as reaching a thousandth beyond the ellipse (its
// curves lie outside it), grown by the slack the fills' spans are judged with
// (their rounding and widening, the flip shift). False when the extent is not
// finite.
bool penColumnsOf(const IMG_Stroker* s, const PenEllipse& e, int64_t* first, int64_t* last) {
  const IMG_PageManagerInterface* pmi = s->pageManagerInterface;
  const double reach = 1.001 * std::hypot(e.a, e.c);
  const double slack = 16 + std::abs(pmi->shiftX) + 0x1p-16 * (std::fabs(e.centreX) + 3 * reach);
  const double lo = e.centreX - reach - slack, hi = e.centreX + reach + slack;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(std::fabs(lo) < 4e18) ||
      !(std::fabs(hi) < 4e18))
    return false;
  *first = IMG_Convert_Ceil<int64_t>(lo - 0.5);
  *last = IMG_Convert_Floor<int64_t>(hi - 0.5);
  return true;
}

// The columns of the device (before the flip shift) whose every pixel on
// every row the page may have a fill of the pen paints: those whose pixel
// centres, grown by 4 pixels (and the flip shifts) across both axes over the
// page's rows so grown, lie within the ellipse shrunk by a thousandth (the
// rule by which a pen is taken to cover the page). The ellipse being convex,
// that rectangle lies within it when its corners do: the columns between the
// chords of the shrunk ellipse along the rectangle's top and bottom. (A fill
// flattens the outline coarsely only where it lies 4 pixels or more beside the
// page, where no pixel of the page lies under a flip shift of up to 4.) False
// for none.
bool fullPenColumnsOf(const IMG_Stroker* s, const PenEllipse& e, int64_t* first, int64_t* last) {
  const IMG_PageManagerInterface* pmi = s->pageManagerInterface;
  if (pmi->pageWidth == 0 || pmi->pageHeight == 0) return false;
  if (std::abs(pmi->shiftX) > 4 || std::abs(pmi->shiftY) > 4) return false;
  const double det = e.a * e.d - e.b * e.c;
  if (!(det != 0) || !std::isfinite(det)) return false;
  // u = L^-1 (p - centre): u.x = (d dx - c dy) / det, u.y = (a dy - b dx) / det.
  const double p = e.d / det, q = -e.c / det, r = -e.b / det, t = e.a / det;
  const double A = p * p + r * r;
  const double scale = 0.999 * 0.999;
  const double marginY = 4 + std::abs(pmi->shiftY);
  const double marginX = 4 + std::abs(pmi->shiftX);
  double left = -HUGE_VAL, right = HUGE_VAL;
  for (const double y : {0.5 - marginY, double(pmi->pageHeight) - 0.5 + marginY}) {
    const double dy = y - e.centreY;
    // |u|^2 <= scale: A dx^2 + B dx + C <= 0.
    const double B = 2 * (p * q + r * t) * dy;
    const double C = (q * q + t * t) * dy * dy - scale;
    const double disc = B * B - 4 * A * C;
    if (!(A > 0) || !(disc > 0) || !std::isfinite(disc)) return false;
    const double root = std::sqrt(disc);
    left = std::max(left, e.centreX + (-B - root) / (2 * A));
    right = std::min(right, e.centreX + (-B + root) / (2 * A));
  }
  if (!(left < right) || !(std::fabs(left) < 4e18) || !(std::fabs(right) < 4e18)) return false;
  *first = IMG_Convert_Ceil<int64_t>(left + marginX - 0.5);
  *last = IMG_Convert_Floor<int64_t>(right - marginX - 0.5);
  return *first <= *last;
}

}  // namespace

// Whether a round pen's fill would only paint again, with the copy operation,
// columns the line's earlier pens painted across the page.
bool penPaintsAgain(const IMG_Stroker* s, const PenEllipse& e) {
  if (!(s->fullColumnsFrom <= s->fullColumnsTo)) return false;
  int64_t first = 0, last = 0;
  return penColumnsOf(s, e, &first, &last) && first >= s->fullColumnsFrom &&
         last <= s->fullColumnsTo;
}

// After a round pen's fill with the copy operation: the band of columns it
// painted down the page is kept.
void notePenColumns(IMG_Stroker* s, const PenEllipse& e) {
  int64_t first = 0, last = 0;
  if (fullPenColumnsOf(s, e, &first, &last))
    keepBand(&s->fullColumnsFrom, &s->fullColumnsTo, first, last);
}

}  // namespace IMG_StrokerBands
