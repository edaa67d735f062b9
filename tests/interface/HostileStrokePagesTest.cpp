// Strokes a hostile host may send, through the exports on the whole engine:
// coordinates, widths and axis elements near and past the integer limits, not
// a number or infinite, and axes with no inverse. Each page is read back and
// compared with the pixels worked out by hand from the drawing rules (a row or
// column belongs to a band when its centre lies within it; a segment's body is
// the band of its width about it): nothing, a band, or the whole page. Every
// call must answer 0 or -1, and the page must still be shown and ended.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "interface/HB_Exports.h"
#include "support/EnginePages.h"

namespace {

constexpr uint16_t kWidth = 200;
constexpr uint16_t kHeight = 120;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The interface's cap codes.
constexpr int32_t kButt = 1, kRound = 2;

// The pixels expected: those of the box [x0, x1] x [y0, y1] (inclusive; none
// when x0 > x1).
struct Box {
  int x0, x1, y0, y1;
};
constexpr Box kNothing{1, 0, 1, 0};
constexpr Box kPage{0, kWidth - 1, 0, kHeight - 1};

struct Stroke {
  const char* name;
  float axis[6];  // a, b, c, d, tx, ty
  float width;
  int32_t cap;
  std::vector<float> points;  // x, y pairs of one open path
  Box expected;
};

class HostileStrokePages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.ready());
    handle_ = engine_.handle();
    paper_ = engine_.page([] {})[0];
  }

  // The ink of one page whose drawing the callback makes, in blue strokes.
  std::vector<uint8_t> page(const std::function<void()>& draw) {
    constexpr uint32_t kColourBytes = 0xFF00FFFFu;
    return InkOf(engine_.page([&] {
                   const uint8_t blue[3] = {0, 0, 255};
                   EXPECT_EQ(HB_SetSolidColor(handle_, 1, 4, blue), 0);
                   EXPECT_EQ(HB_SetDrawMode(handle_, 1), 0);
                   draw();
                 }),
                 paper_, kColourBytes);
  }

  // Draws the stroke's path; each call answers 0 or -1.
  void stroke(const Stroke& s) {
    const float* m = s.axis;
    expectAnswer(HB_SetAxis(handle_, m[0], m[1], m[2], m[3], m[4], m[5]));
    expectAnswer(HB_SetLineWidth(handle_, s.width));
    expectAnswer(HB_SetLineCap(handle_, s.cap));
    expectAnswer(HB_InitPath(handle_));
    expectAnswer(HB_MovePoint(handle_, s.points[0], s.points[1]));
    expectAnswer(HB_AddLinePath(handle_, int32_t(s.points.size() / 2 - 1), s.points.data() + 2));
    expectAnswer(HB_DrawPath(handle_));
  }

  static void expectAnswer(int32_t result) { EXPECT_TRUE(result == 0 || result == -1) << result; }

  static void expectBox(const std::vector<uint8_t>& ink, const Box& box) {
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool want = x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
        if (ink[size_t(y) * kWidth + x] != want && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << (want ? " not painted" : " painted");
      }
    EXPECT_EQ(wrong, 0);
  }

  EnginePages engine_{kWidth, kHeight};
  HB_Handle* handle_ = nullptr;
  uint32_t paper_ = 0;
};

constexpr float kIdentity[6] = {1, 0, 0, 1, 0, 0};

TEST_F(HostileStrokePages, StrokesNearAndPastTheLimitsPaintWhatTheRulesGive) {
  const std::vector<Stroke> cases = {
      // A body of width 10 about y 60: rows whose centres lie in [55, 65].
      {"a line past both int32 limits across the page", {1, 0, 0, 1, 0, 0}, 10, kButt,
       {-3e9f, 60, 3e9f, 60}, {0, kWidth - 1, 55, 64}},
      {"a line past the int64 limits down the page", {1, 0, 0, 1, 0, 0}, 6, kButt,
       {100, -1e30f, 100, 1e30f}, {97, 102, 0, kHeight - 1}},
      {"a wide line far below the page", {1, 0, 0, 1, 0, 0}, 1e6f, kButt,
       {10, 1e20f, 190, 1e20f}, kNothing},
      {"a wide line far above the page", {1, 0, 0, 1, 0, 0}, 1e6f, kRound,
       {10, -1e20f, 190, -1e20f}, kNothing},
      {"a line far left of the page, round caps", {1, 0, 0, 1, 0, 0}, 50, kRound,
       {-4e18f, 60, -3e18f, 60}, kNothing},
      {"a width past the int64 range, butt caps", {1, 0, 0, 1, 0, 0}, 1e30f, kButt,
       {10, 60, 190, 60}, {10, 189, 0, kHeight - 1}},
      {"a width past the int64 range, round caps", {1, 0, 0, 1, 0, 0}, 1e30f, kRound,
       {10, 60, 190, 60}, kPage},
      // The axis scales by 1e30: the same body of width 10 about y 60 from x 0 to 200.
      {"an axis scaling past the int64 range", {1e30f, 0, 0, 1e30f, 0, 0}, 1e-29f, kButt,
       {0, 6e-29f, 2e-28f, 6e-29f}, {0, kWidth - 1, 55, 64}},
      {"a point not a number", {1, 0, 0, 1, 0, 0}, 10, kRound, {10, 60, kNaN, 60}, kNothing},
      {"an infinite point", {1, 0, 0, 1, 0, 0}, 10, kRound, {10, 60, kInf, 60}, kNothing},
      {"a width not a number", {1, 0, 0, 1, 0, 0}, kNaN, kRound, {10, 60, 190, 60}, kNothing},
      {"an infinite width", {1, 0, 0, 1, 0, 0}, kInf, kButt, {10, 60, 190, 60}, kNothing},
      {"an axis element not a number", {kNaN, 0, 0, 1, 0, 0}, 10, kRound, {10, 60, 190, 60},
       kNothing},
      {"an infinite axis element", {1, 0, kInf, 1, 0, 0}, 10, kButt, {10, 60, 190, 60},
       kNothing},
      // No inverse: every point lands on row 60 (y 60.25); bodies and caps
      // are flat and paint nothing without the thin-fill widening.
      {"an axis with no inverse, butt caps", {2, 0, 1, 0, 0, 60.25f}, 10, kButt,
       {10, 0, 40, 0}, kNothing},
      {"an axis with no inverse, round caps", {2, 0, 1, 0, 0, 60.25f}, 10, kRound,
       {10, 0, 40, 0}, kNothing},
      {"an axis of zeros", {0, 0, 0, 0, 100, 60}, 10, kRound, {10, 0, 40, 0}, kNothing},
  };
  for (const Stroke& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> ink = page([&] { stroke(c); });
    expectBox(ink, c.expected);
  }
}

TEST_F(HostileStrokePages, RoundCapsUnderAnAxisWithNoInverseLieAtTheLineEnds) {
  // The axis (0.005, 0, 0, 0.02, 10, 10) has the determinant 1e-4, too small
  // to be inverted. The line from user (2000, 2500) to (14000, 2500), 1000
  // wide, lies from device (20, 60) to (80, 60). Without an inverse the
  // stroker takes each device point for its own user point: the body is the
  // band 20 tall (the user normal of 500 mapped through the axis) from x 20 to
  // 80, and each round cap is the image of the user circle of radius 500
  // through the axis drawn about the line's device end: an ellipse reaching
  // 2.5 across x and 10 across y. (Drawn about the axis's image of the ends
  // instead, the caps would lie about (10.1, 11.2) and (10.4, 11.2), away from
  // the line.) Pixels within a fraction of a pixel of the outline are left to
  // the flattening of the ellipse.
  const Stroke s{"caps", {0.005f, 0, 0, 0.02f, 10, 10}, 1000, kRound, {2000, 2500, 14000, 2500},
                 {}};
  const std::vector<uint8_t> ink = page([&] { stroke(s); });
  int wrong = 0, painted = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      auto ellipse = [&](double ex) {
        const double u = (cx - ex) / 2.5, v = (cy - 60) / 10;
        return u * u + v * v;
      };
      const double e = std::min(ellipse(20), ellipse(80));
      const bool body = cx >= 20 && cx <= 80 && cy >= 50 && cy <= 70;
      const bool bodyNear = cx >= 19.7 && cx <= 80.3 && cy >= 49.7 && cy <= 70.3;
      const bool inside = body || e < 0.8, outside = !bodyNear && e > 1.25;
      const bool ink1 = ink[size_t(y) * kWidth + x] != 0;
      painted += ink1;
      if ((inside && !ink1) || (outside && ink1))
        if (++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y << (ink1 ? " painted" : "");
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(painted, 60 * 20);
}

}  // namespace
