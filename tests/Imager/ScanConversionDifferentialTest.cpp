// Scan conversion through the real page-manager interface, page manager and
// display list, read back by the test reader, against a plain reference scan
// converter written here: critical ys are the vertex ys and every pairwise
// crossing (brute force, double); in each band the edges are ordered at its
// middle and paired by the rule; each pair is one trapezoid with x taken at the
// band's top and stepped per row, painted by the primitive painter (the page
// manager's rounding rules). Pixels whose colour changes when the reference
// polygon is moved by a thousandth of a pixel are left out of the comparison;
// under XOR a pixel painted twice would come back white and differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Imager/RealInterfaceFixture.h"
#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/geometry/IMG_PointPathFill.h"
#include "support/PrimitivePainter.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

using Polygon = std::vector<IMG_FloatPoint>;

struct RefEdge {
  double x0, y0, x1, y1;  // y0 < y1
  int direction;
  double xAt(double y) const { return x0 + (y - y0) * (x1 - x0) / (y1 - y0); }
  double slope() const { return (x1 - x0) / (y1 - y0); }
};

int32_t row(double v) { return static_cast<int32_t>(std::trunc(v + 0.5)); }

// The reference fill of the subpaths (each closed), moved by (dx, dy).
TestBitmap ReferenceFill(const std::vector<Polygon>& subpaths, bool winding, bool xorRop,
                         double dx, double dy) {
  std::vector<RefEdge> edges;
  for (const Polygon& p : subpaths) {
    for (size_t i = 0; i < p.size(); ++i) {
      const IMG_FloatPoint a = p[i];
      const IMG_FloatPoint b = p[(i + 1) % p.size()];
      if (a.y == b.y) continue;
      const double ax = a.x + dx, ay = a.y + dy, bx = b.x + dx, by = b.y + dy;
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
      if (t <= 0 || t >= 1 || u <= 0 || u >= 1) continue;
      ys.push_back(e.y0 + t * ey);
    }
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  PrimitivePainter painter(kWidth, kHeight);
  painter.SetRop(xorRop);
  TestBitmap bitmap(kWidth, kHeight, 0xFFFFFF);
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    const double top = ys[k], bottom = ys[k + 1], middle = (top + bottom) / 2;
    std::vector<const RefEdge*> active;
    for (const RefEdge& e : edges)
      if (e.y0 <= middle && e.y1 >= middle) active.push_back(&e);
    std::sort(active.begin(), active.end(), [&](const RefEdge* a, const RefEdge* b) {
      return a->xAt(middle) < b->xAt(middle);
    });
    std::vector<std::pair<const RefEdge*, const RefEdge*>> pairs;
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
      const PM_Trapezoid t{row(top),
                           row(bottom) - 1,
                           static_cast<float>(l->xAt(top)),
                           static_cast<float>(r->xAt(top)),
                           static_cast<float>(l->slope()),
                           static_cast<float>(r->slope())};
      if (t.y0 > t.y1) continue;
      PrimitivePainter::Paint(&bitmap, painter.Trapezoid(t), xorRop ? 0xFFFFFF : 0, xorRop ? 6 : 12);
    }
  }
  return bitmap;
}

// Random subpaths inside the page whose every edge (the closing one too) is
// more than one pixel tall.
std::vector<Polygon> RandomPath(std::mt19937& rng) {
  std::uniform_int_distribution<int> vertices(3, 50);
  std::uniform_int_distribution<int> subpathCount(1, 3);
  std::uniform_real_distribution<float> xs(2.0f, kWidth - 2.0f);
  std::uniform_real_distribution<float> ys(2.0f, kHeight - 2.0f);
  std::vector<Polygon> out;
  const int n = subpathCount(rng);
  for (int s = 0; s < n; ++s) {
    Polygon p;
    const int count = vertices(rng) / n + 3;
    while (static_cast<int>(p.size()) < count) {
      const float y = ys(rng);
      if (!p.empty() && std::fabs(y - p.back().y) <= 1.0f) continue;
      if (static_cast<int>(p.size()) == count - 1 && std::fabs(y - p.front().y) <= 1.0f) continue;
      p.push_back({xs(rng), y});
    }
    out.push_back(p);
  }
  return out;
}

class ScanConversionDifferentialTest : public RealInterfaceTest {
 protected:
  // The engine's fill of the subpaths on a fresh page, as read back.
  TestBitmap EngineFill(const std::vector<Polygon>& subpaths) {
    return DrawPage(kWidth, kHeight, [&] {
      IMG_PointPath* path = IMG_PointPath_Create(&own->context);
      for (const Polygon& p : subpaths) {
        EXPECT_EQ(IMG_PointPath_MoveTo(path, p.data(), static_cast<int32_t>(p.size())), 0);
        EXPECT_EQ(IMG_PointPath_CloseSubpath(path), 0);
      }
      EXPECT_EQ(IMG_PointPath_Fill(0, path, &own->context, pmi, &gc), 0);
      IMG_PointPath_Destroy(path);
    });
  }
};

TEST_F(ScanConversionDifferentialTest, RandomPathsEqualTheReference) {
  ASSERT_NE(pmi, nullptr);
  std::mt19937 rng(1609);
  constexpr double kShift = 1e-3;
  int compared = 0;
  for (int round = 0; round < 16; ++round) {
    const std::vector<Polygon> subpaths = RandomPath(rng);
    for (const bool winding : {false, true}) {
      for (const bool xorRop : {false, true}) {
        SCOPED_TRACE(testing::Message() << "round " << round << " winding " << winding << " xor "
                                        << xorRop);
        gc.fillMode = winding ? 1 : 0;
        gc.ropCode = xorRop ? 7 : 13;
        const TestBitmap got = EngineFill(subpaths);
        const TestBitmap want = ReferenceFill(subpaths, winding, xorRop, 0, 0);
        std::vector<TestBitmap> moved;
        for (const auto& [dx, dy] : {std::pair{kShift, 0.0}, std::pair{-kShift, 0.0},
                                     std::pair{0.0, kShift}, std::pair{0.0, -kShift}})
          moved.push_back(ReferenceFill(subpaths, winding, xorRop, dx, dy));
        int uncertain = 0, painted = 0, differing = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
          for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t w = want.at(x, y);
            painted += w != 0xFFFFFF;
            bool certain = true;
            for (const TestBitmap& m : moved) certain = certain && m.at(x, y) == w;
            if (!certain) {
              ++uncertain;
              continue;
            }
            if (got.at(x, y) != w && ++differing <= 5)
              ADD_FAILURE() << "pixel " << x << "," << y << ": got " << std::hex << got.at(x, y)
                            << " want " << w;
          }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_LT(uncertain, painted / 50 + 20);
        compared += painted;
      }
    }
  }
  EXPECT_GT(compared, 16 * 4 * 500);
}

}  // namespace
