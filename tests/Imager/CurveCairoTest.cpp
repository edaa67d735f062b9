// Curves and circles filled through the real interface and page manager
// against cairo's non-antialiased fill of the same geometry (A1 surface, the
// same fill rule). Away from the outline the two agree pixel for pixel; near
// it they may differ (flattening, and the engine takes each band's x at its
// top), within a bound proportional to the outline's length.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Imager/RealInterfaceFixture.h"
#include "support/CairoOracle.h"
#include "Imager/src/IMG_CircleShape.h"
#include "Imager/src/IMG_Path.h"
#include "Imager/src/IMG_RectangleShape.h"
#include "Imager/src/IMG_TagFilter2Bit.h"

namespace {

// The engine page and the cairo surface share this size, and Compare indexes cairo's buffer as y *
// kWidth + x, so both sides must use these two constants.
constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 160;
constexpr double kPi = 3.14159265358979323846;

// RealInterfaceTest supplies pmi, own, gc and DrawPage; SetUp needs a page manager before it
// builds the 2-bit tag filter on it, and TearDown destroys that filter after each test.
class CurveCairoTest : public RealInterfaceTest {
 protected:
  void SetUp() override {
    ASSERT_NE(pmi, nullptr);
    filter = IMG_TagFilter2Bit_Create(&own->context, pmi);
    ASSERT_NE(filter, nullptr);
  }
  void TearDown() override { IMG_TagFilter2Bit_Destroy(filter); }

  // Engine against cairo: equal away from the outline, few differences near it.
  void Compare(const std::function<void()>& engine, const std::function<void(cairo_t*)>& cairo,
               const CairoOutline& outline, bool winding) {
    // The same winding flag goes to CairoFill, so both sides fill with one rule: 1 selects
    // winding, 0 even-odd.
    gc.fillMode = winding ? 1 : 0;
    const TestBitmap got = DrawPage(kWidth, kHeight, engine);
    const std::vector<uint8_t> want = CairoFill(kWidth, kHeight, cairo, winding);
    const std::vector<uint8_t> near = outline.nearMask(kWidth, kHeight);
    int differing = 0, painted = 0, far = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const int i = y * kWidth + x;
        // On the engine page a pixel value of 0 counts as painted, while cairo's buffer holds 1
        // for painted.
        const uint8_t engineSet = got.at(x, y) == 0 ? 1 : 0;
        painted += engineSet;
        if (engineSet == want[i]) continue;
        ++differing;
        // Only the first five pixels far from the outline are reported one by one, but far keeps
        // counting all of them for the check below.
        if (near[i] == 0 && ++far <= 5) ADD_FAILURE() << "far from the outline: " << x << "," << y;
      }
    }
    EXPECT_EQ(far, 0);
    // With PK_DUMP set and a far difference found, the page is printed as text: '#' both painted,
    // '.' neither, 'E' only the engine, 'C' only cairo.
    if (getenv("PK_DUMP") != nullptr && far > 0) {
      for (int y = 0; y < kHeight; ++y) {
        std::string line;
        for (int x = 0; x < kWidth; ++x) {
          const int i = y * kWidth + x;
          const bool e = got.at(x, y) == 0;
          line += e == (want[i] == 1) ? (e ? '#' : '.') : (e ? 'E' : 'C');
        }
        fprintf(stderr, "%s\n", line.c_str());
      }
    }
    // This keeps the comparison from passing when both sides leave the page blank.
    EXPECT_GT(painted, 100);
    // The allowance grows with the outline: a length of 100 allows 100 * 0.5 + 8 = 58 differing
    // pixels.
    EXPECT_LE(differing, outline.length * 0.5 + 8) << "painted " << painted;
  }

  // The filter is reset for each object before the fill, and the shape is destroyed afterwards, so
  // callers must not touch it again; the fill's own result is returned.
  int32_t fillShape(IMG_GeometricShape* shape) {
    IMG_TagFilter2Bit_ResetForObject(filter);
    const int32_t result = shape->fill(shape, pmi, filter, &gc);
    shape->destroy(shape);
    return result;
  }

  IMG_TagFilter2Bit* filter = nullptr;
};

// cairo samples pixel centres as the page manager's round-half rules do.
TEST_F(CurveCairoTest, SamplingPinnedOnARectangle) {
  gc.ropCode = 6;  // not the copy: through trapezoids
  // Both raster ops must give no differing pixel at all. With centre sampling the rectangle covers
  // columns 10 to 120 (centres 10.5 to 120.5 lie within 10.2..120.7) and rows 6 to 94 (centres 6.5
  // to 94.5 lie within 5.6..95.4).
  for (int copy = 0; copy < 2; ++copy) {
    gc.ropCode = copy ? 13 : 6;
    const TestBitmap got = DrawPage(kWidth, kHeight, [&] {
      IMG_GeometricShape* r =
          &IMG_RectangleShape_Create(&own->context, {10.2f, 5.6f}, {120.7f, 95.4f}, 1)->head;
      EXPECT_EQ(fillShape(r), 0);
    });
    const std::vector<uint8_t> want =
        CairoFill(kWidth, kHeight, [](cairo_t* cr) { cairo_rectangle(cr, 10.2, 5.6, 110.5, 89.8); }, false);
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        differing += (got.at(x, y) == 0) != (want[y * kWidth + x] == 1);
    EXPECT_EQ(differing, 0) << "copy " << copy;
  }
}

TEST_F(CurveCairoTest, CirclesArcsAndPies) {
  struct Case {
    float start, end;
    int32_t kind;
    float radius;
  };
  // Cases with start above end, such as 300 to 45, sweep with falling angles and are drawn on the
  // cairo side with cairo_arc_negative; the last case checks a small radius.
  const Case cases[] = {{0, 360, IMG_CIRCLE_ARC, 60},   {30, 250, IMG_CIRCLE_PIE, 55},
                        {-60, 120, IMG_CIRCLE_CHORD, 50}, {300, 45, IMG_CIRCLE_PIE, 45},
                        {200, 10, IMG_CIRCLE_ARC, 70},    {0, 360, IMG_CIRCLE_ARC, 7.5f}};
  // A fractional centre keeps the circle's extremes off pixel boundaries.
  const double cx = 100.3, cy = 80.6;
  for (const Case& k : cases) {
    for (int xorRop = 0; xorRop < 2; ++xorRop) {
      SCOPED_TRACE(testing::Message() << k.start << " -> " << k.end << " kind " << k.kind
                                      << " xor " << xorRop);
      // Each case is drawn under op 13 and again under op 7.
      gc.ropCode = xorRop ? 7 : 13;
      // Angles in degrees, y down as on the page: cairo's arc runs the same way.
      const double a0 = k.start * kPi / 180, a1 = k.end * kPi / 180;
      const bool increasing = k.end > k.start;
      CairoOutline outline;
      double from = a0, to = a1;
      if (increasing && to < from) to += 2 * kPi;
      if (!increasing && to > from) from += 2 * kPi;
      outline.arc(cx, cy, k.radius, from, to);
      // The arc's end points close the outline: a pie runs from the end through the centre back to
      // the start, the other kinds use one line from end to start.
      const double sx = cx + k.radius * std::cos(a0), sy = cy + k.radius * std::sin(a0);
      const double ex = cx + k.radius * std::cos(a1), ey = cy + k.radius * std::sin(a1);
      if (k.kind == IMG_CIRCLE_PIE) {
        outline.line(ex, ey, cx, cy);
        outline.line(cx, cy, sx, sy);
      } else {
        outline.line(ex, ey, sx, sy);
      }
      Compare(
          [&] {
            EXPECT_EQ(fillShape(&IMG_CircleShape_Create(&own->context, k.radius,
                                                        {float(cx), float(cy)}, k.start, k.end,
                                                        k.kind)
                                     ->head),
                      0);
          },
          [&](cairo_t* cr) {
            // Starting a pie at the centre makes cairo_close_path return there, which gives the
            // pie its two radii; for the other kinds the close is the chord.
            if (k.kind == IMG_CIRCLE_PIE) cairo_move_to(cr, cx, cy);
            if (increasing)
              cairo_arc(cr, cx, cy, k.radius, a0, a1);
            else
              cairo_arc_negative(cr, cx, cy, k.radius, a0, a1);
            cairo_close_path(cr);
          },
          outline, false);
    }
  }
}

TEST_F(CurveCairoTest, DeviceCircleAndEllipseThroughTheCtm) {
  CairoOutline circle;
  circle.arc(90.5, 70.5, 50, 0, 2 * kPi);
  Compare(
      [&] {
        IMG_CircleShape* c =
            IMG_CircleShape_Create(&own->context, 50, {90.5f, 70.5f}, 0, 360, IMG_CIRCLE_ARC);
        // fillDevice is called directly rather than through fillShape, so the shape is destroyed
        // here by hand.
        EXPECT_EQ(c->head.fillDevice(&c->head, pmi, &gc), 0);
        c->head.destroy(&c->head);
      },
      [](cairo_t* cr) { cairo_arc(cr, 90.5, 70.5, 50, 0, 2 * kPi); }, circle, false);

  // A circle of radius 40 at (50, 60) under a ctm scaling x by 1.8 and y by 1.1.
  gc.ctm = IMG_Matrix{1.8f, 0, 0, 1.1f, 5, 3};
  // The outline is the circle mapped through the ctm, sampled at 3000 points; at t = 0 it gives x
  // = 5 + 1.8 * 90 = 167 and y = 3 + 1.1 * 60 = 69.
  CairoOutline ellipse;
  ellipse.add([](double t) {
    const double a = t * 2 * kPi;
    return std::pair{5 + 1.8 * (50 + 40 * std::cos(a)), 3 + 1.1 * (60 + 40 * std::sin(a))};
  }, 3000);
  Compare(
      [&] {
        EXPECT_EQ(fillShape(&IMG_CircleShape_Create(&own->context, 40, {50, 60}, 0, 360,
                                                    IMG_CIRCLE_ARC)
                                 ->head),
                  0);
      },
      [](cairo_t* cr) {
        cairo_translate(cr, 5, 3);
        cairo_scale(cr, 1.8, 1.1);
        cairo_arc(cr, 50, 60, 40, 0, 2 * kPi);
      },
      ellipse, false);
}

TEST_F(CurveCairoTest, SelfCrossingBezierPathsUnderBothRules) {
  // Two cubics that cross themselves and each other, and a second subpath
  // inside the first, run the same way.
  const double c1[8] = {20, 20, 190, 20, 10, 150, 180, 140};
  // c2 ends at (20, 20), where c1 starts, so the first subpath returns to its start; the line
  // below adds the close of the inner subpath from (70, 100) back to (70, 60).
  const double c2[8] = {180, 140, 120, 160, 60, -20, 20, 20};
  const double c3[8] = {70, 60, 130, 50, 130, 110, 70, 100};
  CairoOutline outline;
  outline.cubic(c1);
  outline.cubic(c2);
  outline.cubic(c3);
  outline.line(70, 100, 70, 60);
  for (const bool winding : {false, true}) {
    SCOPED_TRACE(winding ? "winding" : "even-odd");
    Compare(
        [&] {
          IMG_Path* path = IMG_Path_Create(&own->context, &gc);
          const IMG_FloatPoint start{20, 20};
          // The six points are c1's and c2's control and end points without their starting pairs,
          // which come from the MoveTo and from c1's end.
          const IMG_FloatPoint first[6] = {{190, 20}, {10, 150}, {180, 140},
                                           {120, 160}, {60, -20}, {20, 20}};
          const IMG_FloatPoint inner = {70, 60};
          const IMG_FloatPoint second[3] = {{130, 50}, {130, 110}, {70, 100}};
          EXPECT_EQ(IMG_Path_MoveTo(path, &start, 1, 1), 0);
          EXPECT_EQ(IMG_Path_CurveTo(path, first, 6, 1), 0);
          EXPECT_EQ(IMG_Path_ClosePath(path), 0);
          EXPECT_EQ(IMG_Path_MoveTo(path, &inner, 1, 1), 0);
          // The inner subpath is left open on the engine side, while cairo closes it explicitly;
          // the comparison expects the fill to treat it as closed.
          EXPECT_EQ(IMG_Path_CurveTo(path, second, 3, 1), 0);
          IMG_TagFilter2Bit_ResetForObject(filter);
          // The fill is called directly here, so the filter is reset by hand as fillShape would
          // do.
          EXPECT_EQ(IMG_Path_Fill_NOTRANSFORM(path, &own->context, pmi, filter, &gc), 0);
          IMG_Path_Destroy(path);
        },
        [&](cairo_t* cr) {
          cairo_move_to(cr, 20, 20);
          cairo_curve_to(cr, c1[2], c1[3], c1[4], c1[5], c1[6], c1[7]);
          cairo_curve_to(cr, c2[2], c2[3], c2[4], c2[5], c2[6], c2[7]);
          cairo_close_path(cr);
          cairo_move_to(cr, 70, 60);
          cairo_curve_to(cr, c3[2], c3[3], c3[4], c3[5], c3[6], c3[7]);
          cairo_close_path(cr);
        },
        outline, winding);
  }
}

}  // namespace
