/*
 * Fills polygons slowly as a reference and marks which pixels stay the same under small shifts.
 * ReferenceFill cuts the plane into horizontal bands at every edge end and every crossing of two
 * edges, so edge order cannot change inside a band. At each band's middle it pairs edges by
 * winding or even-odd rule and paints every pair as a round-half trapezoid through
 * PrimitivePainter. ReferenceCoverage fills five times, unshifted and moved 0.001 each way along
 * both axes. A pixel on which any of the five results differ is uncertain.
 */
#include "support/ReferenceScanConverter.h"

#include <algorithm>
#include <cmath>

#include "support/PrimitivePainter.h"

namespace {

struct RefEdge {
  double x0, y0, x1, y1;  // y0 < y1
  int direction;
  // Callers keep only edges with y0 < y1, so the divisor is nonzero.
  double xAt(double y) const { return x0 + (y - y0) * (x1 - x0) / (y1 - y0); }
  double slope() const { return (x1 - x0) / (y1 - y0); }
};

// Rounds half up for non-negative v, so 2.5 gives row 3; negative values truncate toward zero, so
// -0.7 gives 0.
int32_t Row(double v) { return static_cast<int32_t>(std::trunc(v + 0.5)); }

}  // namespace

TestBitmap ReferenceFill(const std::vector<Polygon>& subpaths, int32_t width, int32_t height,
                         bool winding, bool xorRop, double dx, double dy) {
  std::vector<RefEdge> edges;
  for (const Polygon& p : subpaths) {
    for (size_t i = 0; i < p.size(); ++i) {
      const IMG_FloatPoint a = p[i];
      // The modulo joins the last vertex back to the first, closing each subpath.
      const IMG_FloatPoint b = p[(i + 1) % p.size()];
      // A horizontal edge never spans a band's middle, so it is dropped.
      if (a.y == b.y) continue;
      const double ax = a.x + dx, ay = a.y + dy, bx = b.x + dx, by = b.y + dy;
      // Edges are stored top to bottom; direction is +1 when the subpath runs downward and -1 when
      // it runs upward.
      edges.push_back(ay < by ? RefEdge{ax, ay, bx, by, 1} : RefEdge{bx, by, ax, ay, -1});
    }
  }
  std::vector<double> ys;
  for (const RefEdge& e : edges) {
    ys.push_back(e.y0);
    ys.push_back(e.y1);
  }
  for (size_t i = 0; i < edges.size(); ++i) {
    for (size_t j = i + 1; j < edges.size(); ++j) {
      const RefEdge& e = edges[i];
      const RefEdge& f = edges[j];
      // Solve e(t) = f(u) for the two segments.
      const double ex = e.x1 - e.x0, ey = e.y1 - e.y0, fx = f.x1 - f.x0, fy = f.y1 - f.y0;
      const double det = ex * fy - ey * fx;
      if (det == 0) continue;
      const double t = ((f.x0 - e.x0) * fy - (f.y0 - e.y0) * fx) / det;
      const double u = ((f.x0 - e.x0) * ey - (f.y0 - e.y0) * ex) / det;
      // Parallel edges are skipped, and only crossings strictly inside both segments are added,
      // since segment ends are already in ys.
      if (t <= 0 || t >= 1 || u <= 0 || u >= 1) continue;
      ys.push_back(e.y0 + t * ey);
    }
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  PrimitivePainter painter(width, height);
  painter.SetRop(xorRop);
  TestBitmap bitmap(width, height, 0xFFFFFF);
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    // The band middle lies between crossings, so sorting by x there gives the order that holds
    // across the whole band.
    const double top = ys[k], bottom = ys[k + 1], middle = (top + bottom) / 2;
    std::vector<const RefEdge*> active;
    for (const RefEdge& e : edges)
      if (e.y0 <= middle && e.y1 >= middle) active.push_back(&e);
    std::sort(active.begin(), active.end(), [&](const RefEdge* a, const RefEdge* b) {
      return a->xAt(middle) < b->xAt(middle);
    });
    std::vector<std::pair<const RefEdge*, const RefEdge*>> pairs;
    // With directions +1, +1, -1, -1, the winding sum first leaves zero at the first edge and
    // returns to zero at the last, giving one pair; even-odd instead pairs neighbours and drops a
    // trailing odd edge.
    if (winding) {
      int sum = 0;
      const RefEdge* left = nullptr;
      for (const RefEdge* e : active) {
        if (sum == 0) left = e;
        sum += e->direction;
        if (sum == 0) pairs.push_back({left, e});
      }
    } else {
      for (size_t i = 0; i + 1 < active.size(); i += 2) pairs.push_back({active[i], active[i + 1]});
    }
    for (const auto& [l, r] : pairs) {
      // The band from 1.5 to 4.2 becomes rows 2 to 3, with edges starting at their x at the band
      // top and stepping by their slope per row.
      const PM_Trapezoid t{Row(top),
                           Row(bottom) - 1,
                           static_cast<float>(l->xAt(top)),
                           static_cast<float>(r->xAt(top)),
                           static_cast<float>(l->slope()),
                           static_cast<float>(r->slope())};
      // A band thinner than a row can round to y0 > y1 and paints nothing.
      if (t.y0 > t.y1) continue;
      // With xorRop, each pair paints white with code 6; otherwise it paints black with copy code
      // 12.
      PrimitivePainter::Paint(&bitmap, painter.Trapezoid(t), xorRop ? 0xFFFFFF : 0, xorRop ? 6 : 12);
    }
  }
  return bitmap;
}


std::vector<int8_t> ReferenceCoverage(const std::vector<Polygon>& subpaths, int32_t width,
                                      int32_t height, bool winding, bool xorRop) {
  constexpr double kShift = 1e-3;
  const TestBitmap want = ReferenceFill(subpaths, width, height, winding, xorRop, 0, 0);
  std::vector<TestBitmap> moved;
  for (const auto& [dx, dy] : {std::pair{kShift, 0.0}, std::pair{-kShift, 0.0},
                               std::pair{0.0, kShift}, std::pair{0.0, -kShift}})
    moved.push_back(ReferenceFill(subpaths, width, height, winding, xorRop, dx, dy));
  std::vector<int8_t> out(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t w = want.at(x, y);
      bool certain = true;
      for (const TestBitmap& m : moved) certain = certain && m.at(x, y) == w;
      // -1 marks an uncertain pixel, 1 one left non-white and 0 one left white.
      out[static_cast<size_t>(y) * width + x] = !certain ? -1 : w != 0xFFFFFF ? 1 : 0;
    }
  }
  return out;
}
