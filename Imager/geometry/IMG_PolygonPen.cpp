/*
 * Fills a polygon of up to four points by scanning it from top to bottom with two active edges at
 * a time. Each stretch between edge ends goes to the page manager interface as a trapezoid, or as
 * a span when it covers one row. Create and SetPoints store the points. Fill maps them through the
 * ctm in place and then runs FillDevice, so the stored points stay in device space after that
 * call. AddToPath appends the same points as a closed subpath instead.
 */
#include "Imager/geometry/IMG_PolygonPen.h"

#include <algorithm>
#include <cmath>

#include "Imager/geometry/IMG_Pen.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "Imager/src/IMG_Path.h"
#include "services/HB_Services.h"

namespace {

// An edge from its upper end to its lower end.
struct Edge {
  // The ends are ordered so that yTop < yBottom. Horizontal edges are never stored, so yBottom -
  // yTop is never zero.
  double xTop, yTop, xBottom, yBottom;
  // This is dx per dy, so x at height y is xTop + (y - yTop) * slope. An edge from (0,0) to (2,4)
  // has slope 0.5, so x is 0.75 at y = 1.5.
  double slope;
};

// Scan order is by the upper end's y, then its x, then the lower end's x, so edges leaving one
// vertex sit next to each other.
bool edgeBefore(const Edge& a, const Edge& b) {
  if (a.yTop != b.yTop) return a.yTop < b.yTop;
  if (a.xTop != b.xTop) return a.xTop < b.xTop;
  return a.xBottom < b.xBottom;
}

// This is the row IMG_Pen_Row gives for half a pixel above the lower end. FillDevice compares
// these to tell whether both active edges run out on the same row.
int32_t lastRowOf(const Edge& e) { return IMG_Pen_Row(e.yBottom - 0.5); }

// Puts the pair in left-right order by their x halfway down the rows they
// share (edges leaving one vertex are not ordered by their lower ends: a short
// steep edge can end right of a long flat one and still run left of it).
void order(Edge* left, Edge* right) {
  const double top = std::max(left->yTop, right->yTop);
  const double y = (top + std::min(left->yBottom, right->yBottom)) / 2;
  const double l = left->xTop + (y - left->yTop) * left->slope;
  const double r = right->xTop + (y - right->yTop) * right->slope;
  if (r < l) std::swap(*left, *right);
}

// The pen as a shape: it has no outline to stroke.
const IMG_GeometricShape OPERATIONS = {IMG_GeometricShapeOperation<IMG_PolygonPen_Destroy>::Call,
                                       IMG_GeometricShapeOperation<IMG_PolygonPen_Fill>::Call,
                                       IMG_GeometricShapeOperation<IMG_PolygonPen_FillDevice>::Call,
                                       IMG_GeometricShape_DrawNothing,
                                       IMG_GeometricShapeOperation<IMG_PolygonPen_AddToPath>::Call,
                                       {}};

}  // namespace

// Count, points and widen are zeroed before SetPoints runs, so a NULL points argument leaves every
// point at (0, 0).
IMG_PolygonPen* IMG_PolygonPen_Create(IMG_JobContext* context, int32_t count,
                                      const IMG_FloatPoint* points) {
  auto* pen = IMG_GeometricShape_New<IMG_PolygonPen>(context, OPERATIONS, "IMG_PolygonPen",
                                                     __FILE__, __LINE__);
  if (pen == nullptr) return nullptr;
  pen->count = 0;
  for (IMG_FloatPoint& p : pen->points) p = {0, 0};
  pen->widen = 0;
  IMG_PolygonPen_SetPoints(pen, count, points);
  return pen;
}

int32_t IMG_PolygonPen_Destroy(IMG_PolygonPen* pen) {
  if (pen != nullptr) HB_Services_Free(pen->head.context.services, pen);
  return 0;
}

// The count is clamped to 0..4, so 7 keeps four points and -3 keeps none. With NULL points only
// the count changes, and the stored points stay as they were.
void IMG_PolygonPen_SetPoints(IMG_PolygonPen* pen, int32_t count, const IMG_FloatPoint* points) {
  pen->count = std::clamp(count, 0, IMG_POLYGON_PEN_POINTS);
  if (points != nullptr)
    for (int32_t i = 0; i < pen->count; ++i) pen->points[i] = points[i];
}

int32_t IMG_PolygonPen_FillDevice(IMG_PolygonPen* pen, IMG_PageManagerInterface* pmi,
                                  IMG_GraphicsContext*) {
  const int32_t n = pen->count;
  // Fewer than two points give no edges to scan, so this returns -1, as AddToPath does.
  if (n < 2) return -1;
  // A non-finite coordinate draws nothing and still counts as success.
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(pen->points[i].x) || !std::isfinite(pen->points[i].y)) return 0;
  Edge edges[IMG_POLYGON_PEN_POINTS];
  int32_t edgeCount = 0;
  // Point i is joined to point i+1, wrapping to 0, so n points give at most n edges. Horizontal
  // ones are skipped: rows fill across them anyway, and their slope would divide by zero.
  for (int32_t i = 0; i < n; ++i) {
    const IMG_FloatPoint a = pen->points[i], b = pen->points[(i + 1) % n];
    if (a.y == b.y) continue;
    const bool down = a.y < b.y;
    const IMG_FloatPoint top = down ? a : b, bottom = down ? b : a;
    Edge& e = edges[edgeCount++];
    e = {top.x, top.y, bottom.x, bottom.y, 0};
    e.slope = (e.xBottom - e.xTop) / (e.yBottom - e.yTop);
  }
  // With fewer than two sloped edges, every point lies on one row and there is nothing to fill.
  if (edgeCount < 2) return 0;
  for (int32_t i = 1; i < edgeCount; ++i)  // insertion sort of at most four edges
    for (int32_t j = i; j > 0 && edgeBefore(edges[j], edges[j - 1]); --j)
      std::swap(edges[j], edges[j - 1]);
  // The first two edges in scan order start at the top vertex, or at the two vertices of a flat
  // top, and they bound the first band.
  Edge left = edges[0], right = edges[1];
  order(&left, &right);
  int32_t next = 2;
  // Scanning starts from the row IMG_Pen_Row gives for half a pixel below the higher of the two
  // tops.
  int32_t row = IMG_Pen_Row(std::min(left.yTop, right.yTop) + 0.5);
  for (;;) {
    // These are the x values of each edge at the centre of the current row, which become the
    // trapezoid's starting x values.
    const double lx = left.xTop + (row + 0.5 - left.yTop) * left.slope;
    const double rx = right.xTop + (row + 0.5 - right.yTop) * right.slope;
    // The band ends at the row half a pixel above whichever active edge ends first. A band of
    // several rows is a trapezoid, a single row is a span, and a band whose last row comes before
    // row draws nothing.
    const int32_t last = IMG_Pen_Row(std::min(left.yBottom, right.yBottom) - 0.5);
    int32_t result = 0;
    if (row < last) {
      IMG_PMITrapezoid trapezoid{row,
                                 last,
                                 float(pen->widen != 0 ? lx - 0.05 : lx),
                                 float(pen->widen != 0 ? rx + 0.05 : rx),
                                 float(left.slope),
                                 float(right.slope)};
      result = pmi->operations.DrawTrapezoid(pmi, &trapezoid);
    } else if (row == last) {
      IMG_PMISpan span{row, float(lx), float(rx)};
      result = pmi->operations.DrawSpan(pmi, &span);
    }
    // The first non-zero result from the interface stops the fill and is returned.
    if (result != 0) return result;
    if (next >= edgeCount) return 0;
    // When both edges end on the same row, the next pair in scan order replaces both. The fill
    // ends if only one edge is left.
    if (lastRowOf(left) == lastRowOf(right)) {
      if (next + 1 >= edgeCount) return 0;
      left = edges[next];
      right = edges[next + 1];
      next += 2;
      order(&left, &right);
      row = IMG_Pen_Row(std::min(left.yTop, right.yTop) + 0.5);
    } else {
      // Otherwise only the edge that ends higher is replaced by the next edge, and scanning
      // resumes at that edge's top while the other edge keeps going.
      Edge& ended = left.yBottom < right.yBottom ? left : right;
      ended = edges[next++];
      row = IMG_Pen_Row(ended.yTop + 0.5);
    }
  }
}

int32_t IMG_PolygonPen_Fill(IMG_PolygonPen* pen, IMG_PageManagerInterface* pmi,
                            IMG_TagFilter2Bit*, IMG_GraphicsContext* gc) {
  // The source and destination arrays are the same, so after Fill the pen holds device
  // coordinates.
  IMG_Matrix_TransformPoints(&gc->ctm, pen->count, pen->points, pen->points);
  return IMG_PolygonPen_FillDevice(pen, pmi, gc);
}

int32_t IMG_PolygonPen_AddToPath(IMG_PolygonPen* pen, IMG_Path* path, IMG_GraphicsContext*,
                                 int32_t transform) {
  // Fewer than two points return -1 and add nothing. Otherwise the first failing path call stops
  // the rest, including the close.
  if (pen->count < 2) return -1;
  int32_t result = IMG_Path_MoveTo(path, &pen->points[0], 1, transform);
  for (int32_t i = 1; i < pen->count && result == 0; ++i)
    result = IMG_Path_LineTo(path, &pen->points[i], 1, transform);
  if (result == 0) result = IMG_Path_ClosePath(path);
  return result;
}
