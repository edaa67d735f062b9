// Rectangles, circles and paths filled through the exports on the whole engine
// (job layer, Imager job, command chain, page, shapes, scan conversion,
// page-manager interface, page manager, renderer, Omba output), each page into
// its own file and read back with the engine's Omba decoder. Polygons equal the
// plain reference scan converter wherever it is certain; circles equal cairo's
// fill away from the outline and differ near it within a bound proportional
// to the outline's length.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "interface/HB_Exports.h"
#include "support/CairoOracle.h"
#include "support/EnginePages.h"
#include "support/ReferenceScanConverter.h"

#include <cairo.h>

namespace {

constexpr uint16_t kWidth = 160;
constexpr uint16_t kHeight = 96;
constexpr double kPi = 3.14159265358979323846;

class ShapePages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.ready());
    handle_ = engine_.handle();
    // The paper's value: the first page is left blank.
    const std::vector<uint32_t> blank = engine_.page([&] { attributes(1); });
    paper_ = blank[0];
    for (uint8_t v : InkOf(blank, paper_)) ASSERT_EQ(v, 0);
  }

  // Fill mode, in red, under the fill rule (1 even-odd, 2 non-zero).
  void attributes(int32_t fillMode) {
    const uint8_t red[3] = {255, 0, 0};
    EXPECT_EQ(HB_SetSolidColor(handle_, 3, 4, red), 0);
    EXPECT_EQ(HB_SetDrawMode(handle_, 2), 0);
    EXPECT_EQ(HB_SetFillMode(handle_, fillMode), 0);
  }

  // One page drawn with those attributes: the pixels that got ink.
  std::vector<uint8_t> page(int32_t fillMode, const std::function<void()>& draw) {
    return InkOf(engine_.page([&] {
                   attributes(fillMode);
                   draw();
                 }),
                 paper_);
  }

  static void ExpectPolygons(const std::vector<uint8_t>& ink, const std::vector<Polygon>& subpaths,
                             bool winding) {
    const std::vector<int8_t> want = ReferenceCoverage(subpaths, kWidth, kHeight, winding, false);
    int differing = 0, painted = 0;
    for (size_t i = 0; i < ink.size(); ++i) {
      if (want[i] < 0) continue;
      painted += want[i];
      if (ink[i] != want[i] && ++differing <= 5)
        ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << ": ink " << int(ink[i]);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(painted, 100);
  }

  static void ExpectCurves(const std::vector<uint8_t>& ink,
                           const std::function<void(cairo_t*)>& draw, const CairoOutline& outline,
                           bool winding) {
    const std::vector<uint8_t> want = CairoFill(kWidth, kHeight, draw, winding);
    const std::vector<uint8_t> near = outline.nearMask(kWidth, kHeight);
    int differing = 0, far = 0, painted = 0;
    for (size_t i = 0; i < ink.size(); ++i) {
      painted += ink[i];
      if (ink[i] == want[i]) continue;
      ++differing;
      if (near[i] == 0 && ++far <= 5)
        ADD_FAILURE() << "far from the outline: " << i % kWidth << "," << i / kWidth;
    }
    EXPECT_EQ(far, 0);
    EXPECT_GT(painted, 100);
    EXPECT_LE(differing, outline.length * 0.5 + 8);
  }

  EnginePages engine_{kWidth, kHeight};
  HB_Handle* handle_ = nullptr;
  uint32_t paper_ = 0;
};

TEST_F(ShapePages, Rectangles) {
  // Exact corners, as the host gives them.
  std::vector<uint8_t> ink =
      page(1, [&] { EXPECT_EQ(HB_DrawRectangle(handle_, 10.2f, 5.6f, 60.7f, 40.4f, 1), 0); });
  ExpectPolygons(ink, {{{10.2f, 5.6f}, {60.7f, 5.6f}, {60.7f, 40.4f}, {10.2f, 40.4f}}}, false);
  // Under a rotated axis: the four mapped corners as a polygon.
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  ink = page(1, [&] {
    EXPECT_EQ(HB_SetAxis(handle_, c, s, -s, c, 80, 10), 0);
    EXPECT_EQ(HB_DrawRectangle(handle_, 0, 0, 60, 40, 1), 0);
  });
  Polygon mapped;
  for (const auto& [x, y] : std::vector<std::pair<float, float>>{{0, 0}, {60, 0}, {60, 40}, {0, 40}})
    mapped.push_back({c * x - s * y + 80, s * x + c * y + 10});
  ExpectPolygons(ink, {mapped}, false);
}

TEST_F(ShapePages, PathsUnderBothRules) {
  // A self-crossing pentagram, a square inside it running the same way, and
  // apart from them a rectangle from the current point.
  const float star[10] = {80, 4, 102, 74, 42, 30, 118, 30, 58, 74};
  const float square[8] = {74, 36, 86, 36, 86, 48, 74, 48};
  const Polygon starPolygon{{80, 4}, {102, 74}, {42, 30}, {118, 30}, {58, 74}};
  const Polygon squarePolygon{{74, 36}, {86, 36}, {86, 48}, {74, 48}};
  const Polygon box{{5.5f, 60.25f}, {30.75f, 60.25f}, {30.75f, 90.5f}, {5.5f, 90.5f}};
  for (const int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode == 1 ? "even-odd" : "non-zero");
    const std::vector<uint8_t> ink = page(mode, [&] {
      EXPECT_EQ(HB_InitPath(handle_), 0);
      EXPECT_EQ(HB_MovePoint(handle_, star[0], star[1]), 0);
      EXPECT_EQ(HB_AddLinePath(handle_, 4, star + 2), 0);
      EXPECT_EQ(HB_ClosePath(handle_), 0);
      EXPECT_EQ(HB_MovePoint(handle_, square[0], square[1]), 0);
      EXPECT_EQ(HB_AddLinePath(handle_, 3, square + 2), 0);
      EXPECT_EQ(HB_ClosePath(handle_), 0);
      EXPECT_EQ(HB_MovePoint(handle_, 5.5f, 60.25f), 0);
      EXPECT_EQ(HB_AddRectanglePath(handle_, 30.75f, 90.5f), 0);
      EXPECT_EQ(HB_DrawPath(handle_), 0);
    });
    ExpectPolygons(ink, {starPolygon, squarePolygon, box}, mode == 2);
  }
}

TEST_F(ShapePages, CircleAndPie) {
  // A full circle and a pie from 30 to 250 degrees.
  std::vector<uint8_t> ink =
      page(1, [&] { EXPECT_EQ(HB_DrawCircleArc(handle_, 50.3f, 48.6f, 40, 0, 360), 0); });
  CairoOutline circle;
  circle.arc(50.3, 48.6, 40, 0, 2 * kPi);
  ExpectCurves(ink, [](cairo_t* cr) { cairo_arc(cr, 50.3, 48.6, 40, 0, 2 * kPi); }, circle, false);

  ink = page(1, [&] { EXPECT_EQ(HB_DrawCirclePie(handle_, 100.5f, 50.5f, 42, 30, 250), 0); });
  const double a0 = 30 * kPi / 180, a1 = 250 * kPi / 180;
  CairoOutline pie;
  pie.arc(100.5, 50.5, 42, a0, a1);
  pie.line(100.5 + 42 * std::cos(a1), 50.5 + 42 * std::sin(a1), 100.5, 50.5);
  pie.line(100.5, 50.5, 100.5 + 42 * std::cos(a0), 50.5 + 42 * std::sin(a0));
  ExpectCurves(ink,
               [&](cairo_t* cr) {
                 cairo_move_to(cr, 100.5, 50.5);
                 cairo_arc(cr, 100.5, 50.5, 42, a0, a1);
                 cairo_close_path(cr);
               },
               pie, false);
}

}  // namespace
