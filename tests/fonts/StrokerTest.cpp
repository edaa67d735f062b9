#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "FontTestSupport.h"
#include "TestRasterizer.h"
#include "fonts/FNT_ScanContext.h"
#include "fonts/FNT_Stroker.h"

namespace {

// amount < 0: plain; otherwise emboldened by that amount (1/600 inch).
struct Bold : TestRasterizer {
  Raster Run(const FNT_Outline* outline, int amount, uint32_t option = 0x3156) {
    return amount < 0 ? TestRasterizer::Run(outline, option)
                      : TestRasterizer::Run(outline, option, 7, amount, 1);
  }
};

// A box from (2.2, 10.3) to (28.3, 30.1) whose top edge top draws.
template <class Top>
OutlineData BoxWithTop(Top top) {
  OutlineData o;
  o.Start(2.2, 10.3);
  top(o);
  o.Line(28.3, 30.1);
  o.Line(2.2, 30.1);
  o.EndContour();
  return o;
}

// The plain glyph's pixels found in the emboldened one moved by shift; -1 at the
// first one missing.
int ContainsShifted(const Raster& plain, const Raster& bold, int shift) {
  int kept = 0;
  for (int y = plain.y0; y < plain.y0 + plain.height; ++y)
    for (int x = plain.x0; x < plain.x0 + plain.width; ++x)
      if (plain.at(x, y)) {
        if (!bold.at(x + shift, y + shift)) {
          ADD_FAILURE() << "missing " << x << "," << y;
          return -1;
        }
        ++kept;
      }
  return kept;
}

bool InsideNonZero(const std::vector<Contour>& polys, double x, double y) {
  int winding = 0;
  for (const Contour& c : polys)
    for (size_t k = 0; k < c.size(); ++k) {
      const Pt& a = c[k];
      const Pt& b = c[(k + 1) % c.size()];
      if ((a.y <= y) != (b.y <= y)) {
        double xc = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (xc < x) winding += b.y > a.y ? 1 : -1;
      }
    }
  return winding != 0;
}

std::vector<Contour> Shifted(std::vector<Contour> polys, double d) {
  for (Contour& c : polys)
    for (Pt& p : c) p.x += d, p.y += d;
  return polys;
}

TEST(Stroker, AmountTwoGrowsTheRasterAndShiftsTheGlyph) {
  Bold bold;
  std::vector<Contour> ring = {{{2.3, 2.1}, {20.6, 2.4}, {21.2, 25.7}, {1.8, 24.9}},
                               {{6.2, 6.6}, {6.4, 20.3}, {16.1, 20.8}, {15.7, 6.1}}};
  OutlineData o = PolygonOutline(ring);
  Raster plain = bold.Run(o.Finish(), -1);
  Raster emboldened = bold.Run(o.Finish(), 2);
  EXPECT_EQ(emboldened.width, plain.width + 2);
  EXPECT_EQ(emboldened.height, plain.height + 2);
  EXPECT_EQ(emboldened.x0, plain.x0);
  EXPECT_EQ(emboldened.y0, plain.y0);
  int kept = ContainsShifted(plain, emboldened, 1);
  EXPECT_GT(kept, 200);
  EXPECT_GT(emboldened.count(), kept + 100);
}

// Every pixel farther than a pixel from the boundary of the plain model (the
// shifted outline filled, and everything within half the pen of its edges)
// agrees with the model.
TEST(Stroker, AgreesWithSweptPenAwayFromTheBoundary) {
  Bold bold;
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> coord(0.5, 30);
  int compared = 0;
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<Contour> polys;
    int contours = 1 + trial % 3;
    for (int c = 0; c < contours; ++c) {
      Contour poly;
      int n = 3 + static_cast<int>(rng() % 6);
      for (int k = 0; k < n; ++k) poly.push_back({coord(rng), coord(rng)});
      polys.push_back(poly);
    }
    int amount = 2 + 2 * static_cast<int>(rng() % 5);  // pens of 2 to 10 pixels
    double h = amount / 2.0;
    OutlineData o = PolygonOutline(polys);
    Raster got = bold.Run(o.Finish(), amount);
    std::vector<Contour> shifted = Shifted(polys, h);
    for (int y = got.y0; y < got.y0 + got.height; ++y)
      for (int x = got.x0; x < got.x0 + got.width; ++x) {
        double cx = x + 0.5, cy = y + 0.5;
        double d = DistanceToOutline(shifted, cx, cy);
        bool inside = InsideNonZero(shifted, cx, cy);
        if (std::fabs(d - h) <= 1 && !(inside && d > h)) continue;
        bool model = inside || d <= h;
        // Ten bands over one point (each winding -1) cancel the outline's 10:
        // random polygons that crowd their edges so are left out there.
        int bands = 0;
        for (const Contour& c : shifted)
          for (size_t k = 0; k < c.size(); ++k)
            bands += DistanceToOutline({{c[k], c[(k + 1) % c.size()]}}, cx, cy) <= h + 0.01;
        if (bands >= 9) continue;
        ASSERT_EQ(got.at(x, y) != 0, model)
            << "trial " << trial << " amount " << amount << " at " << x << "," << y;
        ++compared;
      }
  }
  EXPECT_GT(compared, 10000);
}

TEST(Stroker, OverlappingBandsLeaveNoHoles) {
  // A rectangle either way round: inside, the outline's winding 10 outweighs
  // the bands' -1 wherever they overlap it.
  Bold bold;
  for (bool reversed : {false, true}) {
    Contour box = {{3.2, 3.3}, {9.7, 3.3}, {9.7, 40.6}, {3.2, 40.6}};
    if (reversed) std::reverse(box.begin(), box.end());
    OutlineData o = PolygonOutline({box});
    Raster got = bold.Run(o.Finish(), 6);  // pen 6: half-width 3
    for (int y = 4; y <= 42; ++y)
      for (int x = 4; x <= 11; ++x) ASSERT_TRUE(got.at(x, y)) << reversed << " " << x << "," << y;
  }
}

TEST(Stroker, NearlyStraightQuadraticIsAStraightBand) {
  FNT_Pen pen{};
  pen.bx = pen.by = 2;
  double mx, my;
  // The legs seen from the control point turn by less than 18 degrees (or more
  // than 342): no miter offset, the quadratic's band is the straight one.
  EXPECT_FALSE(FNT_Stroker_MiterOffset(&pen, 0, 0, 10, 0, 5, 0.5, &mx, &my));
  EXPECT_FALSE(FNT_Stroker_MiterOffset(&pen, 5, 0.5, 10, 0, 0, 0, &mx, &my));
  EXPECT_TRUE(FNT_Stroker_MiterOffset(&pen, 0, 0, 10, 0, 5, 2, &mx, &my));
  // Legs in line: the offset is the plain normal offset.
  ASSERT_TRUE(FNT_Stroker_MiterOffset(&pen, -10, 0, 0, 0, 10, 0, &mx, &my));
  EXPECT_NEAR(mx, 0, 1e-6);
  EXPECT_NEAR(std::fabs(my), 2, 1e-6);
  // A right angle: the miter point lies sqrt(2) half-widths out along the bisector.
  ASSERT_TRUE(FNT_Stroker_MiterOffset(&pen, 0, 0, 5, 0, 5, 5, &mx, &my));
  EXPECT_NEAR(mx, 2, 1e-6);
  EXPECT_NEAR(my, -2, 1e-6);
  EXPECT_FALSE(FNT_Stroker_MiterOffset(&pen, 5, 0, 5, 0, 5, 5, &mx, &my));

  // A quadratic whose control point lies beyond its end (legs 3 degrees apart)
  // is banded as the straight line.
  {
    Bold bold;
    OutlineData back = BoxWithTop([](OutlineData& o) { o.Quad(40.0, 10.3, 28.3, 10.3); });
    OutlineData line = BoxWithTop([](OutlineData& o) { o.Line(28.3, 10.3); });
    Raster a = bold.Run(back.Finish(), 4), b = bold.Run(line.Finish(), 4);
    for (int y = b.y0; y < b.y0 + b.height; ++y)
      for (int x = b.x0; x < b.x0 + b.width; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
  }

  Bold bold;
  OutlineData curved = BoxWithTop([](OutlineData& o) { o.Quad(15.1, 10.9, 28.3, 10.3); });
  OutlineData straight = BoxWithTop([](OutlineData& o) { o.Line(28.3, 10.3); });
  Raster c = bold.Run(curved.Finish(), 4), s = bold.Run(straight.Finish(), 4);
  ASSERT_EQ(c.width, s.width);
  // They differ only where the curve leaves the line, along its top band.
  for (int y = s.y0; y < s.y0 + s.height; ++y)
    for (int x = s.x0; x < s.x0 + s.width; ++x)
      if (c.at(x, y) != s.at(x, y)) {
        EXPECT_NEAR(y + 0.5, 10.3, 3.0) << x << "," << y;
      }

}

// Strongly bent curves keep a band of the pen's width on both sides.
TEST(Stroker, CurveBands) {
  Bold bold;
  OutlineData quad, cubic;
  quad.Start(2.5, 30.5);
  quad.Quad(16.5, -10.5, 30.5, 30.5);
  quad.EndContour();
  cubic.Start(3.5, 30.5);
  cubic.Cubic(3.5, 3.5, 30.5, 3.5, 30.5, 30.5);
  cubic.EndContour();
  for (OutlineData* o : {&quad, &cubic}) {
    Raster plain = bold.Run(o->Finish(), -1);
    Raster b = bold.Run(o->Finish(), 4);
    int grown = ContainsShifted(plain, b, 2);
    EXPECT_GT(grown, 100);
    EXPECT_GT(b.count(), grown + 60);
  }
}

TEST(Stroker, HollowOutlineDrawsOnlyTheBand) {
  Bold bold;
  OutlineData o = PolygonOutline({{{2.5, 2.5}, {30.5, 2.5}, {30.5, 30.5}, {2.5, 30.5}}});
  Raster hollow = bold.Run(o.Finish(), -1, 0x3196);  // bits 6-7 = 2
  // A band one pixel wide along the edges shifted by half a pixel.
  EXPECT_TRUE(hollow.at(3, 15));
  EXPECT_TRUE(hollow.at(15, 3));
  EXPECT_FALSE(hollow.at(15, 15));
  EXPECT_FALSE(hollow.at(10, 10));
  EXPECT_GT(hollow.count(), 100);
  EXPECT_LT(hollow.count(), 4 * 30 * 3);
}

}  // namespace
