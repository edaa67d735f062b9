// Strokes through the exports on the whole engine (command chain, page,
// stroker, pens, segmenters, line and curve shapes, page manager, renderer,
// Omba output), each page read back with the engine's Omba decoder, against
// cairo's stroke of the same geometry without antialiasing: the pages may
// differ only on pixels next to cairo's outline, and on few of them. Dashed
// strokes lie inside their solid stroke; an exclusive-or stroke drawn twice
// leaves the page white, drawn once paints what the copy stroke paints.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "interface/HB_Exports.h"
#include "support/EnginePages.h"

namespace {

constexpr uint16_t kWidth = 200;
constexpr uint16_t kHeight = 120;
constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kCopy = 13;
constexpr int32_t kXor = 7;

// The interface's cap and join codes (1 butt / miter, 2 round, 3 square / bevel).
constexpr int32_t kButt = 1, kRound = 2, kSquare = 3;
constexpr int32_t kMiter = 1, kBevel = 3;

// cairo's stroke of the path the callback builds: 1 where inked.
std::vector<uint8_t> cairoStroke(double width, int32_t cap, int32_t join, double miterLimit,
                                 const std::function<void(cairo_t*)>& path) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  path(cr);
  cairo_set_line_width(cr, width);
  static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                          CAIRO_LINE_CAP_SQUARE};
  static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                            CAIRO_LINE_JOIN_BEVEL};
  cairo_set_line_cap(cr, caps[cap - 1]);
  cairo_set_line_join(cr, joins[join - 1]);
  cairo_set_miter_limit(cr, miterLimit);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_stroke(cr);
  cairo_surface_flush(surface);
  std::vector<uint8_t> out(size_t{kWidth} * kHeight);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) out[size_t(y) * kWidth + x] = data[y * stride + x] > 127;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

// The engine's page may differ from cairo's only next to cairo's outline (a
// pixel whose 3 x 3 neighbourhood holds both values), and on at most half of
// those pixels.
void expectLikeCairo(const std::vector<uint8_t>& ink, const std::vector<uint8_t>& want) {
  int differing = 0, far = 0, outline = 0, painted = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = size_t(y) * kWidth + x;
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < kWidth && ny < kHeight &&
              want[size_t(ny) * kWidth + nx] != want[i])
            near = true;
        }
      outline += near;
      painted += ink[i];
      if (ink[i] == want[i]) continue;
      ++differing;
      if (!near && ++far <= 5) ADD_FAILURE() << "far from cairo's outline: " << x << "," << y;
    }
  EXPECT_EQ(far, 0);
  EXPECT_GT(painted, 100);
  EXPECT_LE(differing, outline / 2 + 8);
}

class StrokePages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.ready());
    handle_ = engine_.handle();
    paper_ = engine_.page([&] { attributes(kCopy); })[0];  // a blank page: the paper's value
  }

  // Blue, in stroke mode, under the binary raster operation.
  void attributes(int32_t rop) {
    const uint8_t blue[3] = {0, 0, 255};
    EXPECT_EQ(HB_SetSolidColor(handle_, 1, 4, blue), 0);
    EXPECT_EQ(HB_SetDrawMode(handle_, 1), 0);
    EXPECT_EQ(HB_SetRopMode(handle_, 1, rop), 0);
  }

  // One page drawn with those attributes: the pixels that got ink.
  std::vector<uint8_t> page(int32_t rop, const std::function<void()>& draw) {
    // The pages carry the colour words themselves: red, green, blue and the
    // colour's kind code, which a raster operation's read-back of the page
    // does not keep. Only the three colour bytes are compared.
    constexpr uint32_t kColourBytes = 0xFF00FFFFu;
    return InkOf(engine_.page([&] {
                   attributes(rop);
                   draw();
                 }),
                 paper_, kColourBytes);
  }
  void pen(float width, int32_t cap, int32_t join, float miterLimit) {
    EXPECT_EQ(HB_SetLineWidth(handle_, width), 0);
    EXPECT_EQ(HB_SetLineCap(handle_, cap), 0);
    EXPECT_EQ(HB_SetLineJoin(handle_, join), 0);
    EXPECT_EQ(HB_SetMiterLimit(handle_, miterLimit), 0);
  }

  EnginePages engine_{kWidth, kHeight};
  HB_Handle* handle_ = nullptr;
  uint32_t paper_ = 0;
};

// Four segments: five points.
const int16_t kZigzag[10] = {20, 100, 60, 20, 100, 90, 140, 30, 180, 95};

void zigzag(cairo_t* cr) {
  cairo_move_to(cr, kZigzag[0], kZigzag[1]);
  for (int i = 2; i < 10; i += 2) cairo_line_to(cr, kZigzag[i], kZigzag[i + 1]);
}

struct PenCase {
  const char* name;
  float width;
  int32_t cap;
  int32_t join;
  float miterLimit;
};

TEST_F(StrokePages, PolylinesInEveryCapAndJoin) {
  const PenCase cases[] = {
      {"miter butt", 9, kButt, kMiter, 10},
      {"miter cut by its limit", 9, kButt, kMiter, 1.5f},
      {"round round", 11, kRound, kRound, 10},
      {"bevel square", 8, kSquare, kBevel, 10},
  };
  for (const PenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> ink = page(kCopy, [&] {
      pen(c.width, c.cap, c.join, c.miterLimit);
      EXPECT_EQ(HB_DrawLine(handle_, 4, kZigzag), 0);
    });
    expectLikeCairo(ink, cairoStroke(c.width, c.cap, c.join, c.miterLimit, zigzag));
  }
}

TEST_F(StrokePages, CurvesAndPathsStroked) {
  const float bezier[6] = {60, -20, 140, 140, 180, 20};
  const std::vector<uint8_t> curve = page(kCopy, [&] {
    pen(6, kButt, kRound, 10);
    EXPECT_EQ(HB_DrawBezier(handle_, 1, 20, 60, bezier), 0);
  });
  expectLikeCairo(curve, cairoStroke(6, kButt, kRound, 10, [&](cairo_t* cr) {
                    cairo_move_to(cr, 20, 60);
                    cairo_curve_to(cr, bezier[0], bezier[1], bezier[2], bezier[3], bezier[4],
                                   bezier[5]);
                  }));

  const std::vector<uint8_t> ellipse = page(kCopy, [&] {
    pen(5, kRound, kRound, 10);
    EXPECT_EQ(HB_DrawEllipseArc(handle_, 100, 60, 80, 40, 0, 360), 0);
  });
  expectLikeCairo(ellipse, cairoStroke(5, kRound, kRound, 10, [](cairo_t* cr) {
                    cairo_save(cr);
                    cairo_translate(cr, 100, 60);
                    cairo_scale(cr, 80, 40);
                    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
                    cairo_restore(cr);
                  }));

  const float star[8] = {150, 100, 30, 50, 170, 50, 50, 100};
  const std::vector<uint8_t> path = page(kCopy, [&] {
    pen(7, kButt, kMiter, 10);
    EXPECT_EQ(HB_InitPath(handle_), 0);
    EXPECT_EQ(HB_MovePoint(handle_, 100, 10), 0);
    EXPECT_EQ(HB_AddLinePath(handle_, 4, star), 0);
    EXPECT_EQ(HB_ClosePath(handle_), 0);
    EXPECT_EQ(HB_DrawPath(handle_), 0);
  });
  expectLikeCairo(path, cairoStroke(7, kButt, kMiter, 10, [&](cairo_t* cr) {
                    cairo_move_to(cr, 100, 10);
                    for (int i = 0; i < 8; i += 2) cairo_line_to(cr, star[i], star[i + 1]);
                    cairo_close_path(cr);
                  }));
}

TEST_F(StrokePages, RoundRectangleStroked) {
  const std::vector<uint8_t> ink = page(kCopy, [&] {
    pen(5, kButt, kMiter, 10);
    EXPECT_EQ(HB_DrawRoundRectangle(handle_, 20, 15, 180, 105, 24, 24), 0);
  });
  expectLikeCairo(ink, cairoStroke(5, kButt, kMiter, 10, [](cairo_t* cr) {
                    const double r = 24, x0 = 20, y0 = 15, x1 = 180, y1 = 105;
                    cairo_new_sub_path(cr);
                    cairo_arc(cr, x1 - r, y0 + r, r, -kPi / 2, 0);
                    cairo_arc(cr, x1 - r, y1 - r, r, 0, kPi / 2);
                    cairo_arc(cr, x0 + r, y1 - r, r, kPi / 2, kPi);
                    cairo_arc(cr, x0 + r, y0 + r, r, kPi, 3 * kPi / 2);
                    cairo_close_path(cr);
                  }));
}

TEST_F(StrokePages, DashesLieInsideTheirSolidStroke) {
  const std::vector<uint8_t> solid = page(kCopy, [&] {
    pen(6, kButt, kMiter, 10);
    EXPECT_EQ(HB_DrawLine(handle_, 4, kZigzag), 0);
  });
  const float dashes[2] = {12, 8};
  const std::vector<uint8_t> dashed = page(kCopy, [&] {
    pen(6, kButt, kMiter, 10);
    EXPECT_EQ(HB_SetLineType(handle_, 6, 0, 2, dashes), 0);
    EXPECT_EQ(HB_DrawLine(handle_, 4, kZigzag), 0);
  });
  int inSolid = 0, outside = 0, total = 0;
  for (size_t i = 0; i < solid.size(); ++i) {
    inSolid += solid[i];
    total += dashed[i];
    outside += dashed[i] && !solid[i];
  }
  EXPECT_EQ(outside, 0);
  // About 12 of every 20 units are on.
  EXPECT_GT(total, inSolid * 4 / 10);
  EXPECT_LT(total, inSolid * 8 / 10);
}

// Under exclusive-or the stroke is filled as one outline: no piece paints a
// pixel twice, so the stroke has no holes (it is cairo's stroke, as the copy
// stroke is), and drawn twice it leaves the page white.
TEST_F(StrokePages, ExclusiveOrStrokesPaintEachPixelOnce) {
  for (const PenCase& c : {PenCase{"round", 9, kRound, kRound, 10},
                           PenCase{"miter", 7, kButt, kMiter, 10}}) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> once = page(kXor, [&] {
      pen(c.width, c.cap, c.join, c.miterLimit);
      EXPECT_EQ(HB_DrawLine(handle_, 4, kZigzag), 0);
    });
    expectLikeCairo(once, cairoStroke(c.width, c.cap, c.join, c.miterLimit, zigzag));
    const std::vector<uint8_t> twice = page(kXor, [&] {
      pen(c.width, c.cap, c.join, c.miterLimit);
      EXPECT_EQ(HB_DrawLine(handle_, 4, kZigzag), 0);
      EXPECT_EQ(HB_DrawLine(handle_, 4, kZigzag), 0);
    });
    EXPECT_EQ(std::count(twice.begin(), twice.end(), 1), 0);
  }
}

}  // namespace
