// Random primitives under random clips (the page, empty, rectangles inside or
// across the page, free figures with holes), drawn through the display-list
// generator and read back: what a clipped primitive paints must be exactly what
// it paints under the page clip, intersected with the clip. Coordinates are
// multiples of powers of two, so that the generator's 16.16 objects and the
// clip's per-line arithmetic agree to the pixel. A primitive inside a
// rectangular clip must stay the same objects it is under the page clip.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "PageManager/ClipTestFixture.h"

namespace {

struct Primitive {
  std::string name;
  std::function<int32_t()> draw;
};

class ClipDifferentialTest : public ClipFixture {
 protected:
  std::mt19937 rng_{20240611};

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return uniform(0, 99) < percent; }
  // A multiple of 1/8 in [lo, hi].
  double eighths(int lo, int hi) { return uniform(lo * 8, hi * 8) / 8.0; }

  // Bounds within which a primitive is generated.
  struct Box {
    int x0, y0, x1, y1;
  };

  // Sets a random clip; returns the bounds for the primitive: around the page,
  // or strictly inside a rectangular clip (*inside set).
  Box randomClip(bool* inside) {
    Box around = {-30, -30, PAGE_WIDTH + 30, PAGE_HEIGHT + 30};
    *inside = false;
    switch (uniform(0, 4)) {
      case 0:
        PM_PageManager_InitClip(pm_);
        return around;
      case 1:
        setEmptyClip();
        return around;
      case 2:
      case 3: {
        int x0 = std::max(uniform(-10, PAGE_WIDTH - 20), 0);
        int y0 = std::max(uniform(-10, PAGE_HEIGHT - 20), 0);
        int x1 = std::min(x0 + uniform(20, 150), PAGE_WIDTH - 1);
        int y1 = std::min(y0 + uniform(20, 120), PAGE_HEIGHT - 1);
        setRectangleClip(x0, y0, x1, y1);
        if (x1 - x0 >= 12 && y1 - y0 >= 12 && chance(50)) {
          *inside = true;
          return {x0 + 2, y0 + 2, x1 - 2, y1 - 2};
        }
        return around;
      }
      default: {
        std::vector<ClipLine> lines(PAGE_HEIGHT);
        for (int y = 0; y < PAGE_HEIGHT; ++y) {
          if (chance(15)) continue;
          for (int x = uniform(-5, 40); x < PAGE_WIDTH;) {
            int w = uniform(1, 60);
            int a = std::max(x, 0), b = std::min(x + w - 1, PAGE_WIDTH - 1);
            if (a <= b) lines[y].push_back({a, b});
            x += w + uniform(1, 30);
          }
        }
        setFreeClip(0, lines);
        return around;
      }
    }
  }

  static bool thinFloor(const PM_Trapezoid& t) {
    int n = t.y1 - t.y0 + 1;
    if (n < 2 || !(t.dxLeft * t.dxRight > 0)) return false;
    double l0 = t.xLeft, r0 = t.xRight, l1 = l0 + t.dxLeft, r1 = r0 + t.dxRight;
    double ll = l0, rl = r0;
    for (int k = 1; k < n; ++k) {
      ll += t.dxLeft;
      rl += t.dxRight;
    }
    double la = ll + t.dxLeft, ra = rl + t.dxRight;
    return t.dxLeft > 0 ? (r0 < l1 || rl < la) : (r1 < l0 || ra < ll);
  }

  // A slope that is a multiple of 1/64 taking x over n lines to about target.
  static double slopeTo(double x, double target, int n) {
    return n == 0 ? 0.0 : std::trunc((target - x) / n * 64) / 64;
  }

  // One random primitive within the bounds; images only when allowed.
  Primitive randomPrimitive(const Box& b, bool images) {
    auto bits = std::make_shared<std::vector<uint8_t>>();
    auto fill = [&](int w, int h) {
      bits->resize(static_cast<size_t>((w + 7) / 8) * h);
      for (uint8_t& v : *bits) v = static_cast<uint8_t>(uniform(0, 255));
    };
    PM_PageManager* pm = pm_;
    for (;;) {
      int kind = uniform(0, images ? 12 : 11);
      int y0 = uniform(b.y0, b.y1 - 1), y1 = std::min(y0 + uniform(0, 40), b.y1);
      double xa = eighths(b.x0, b.x1), xb = std::min(xa + eighths(0, 60), double(b.x1));
      switch (kind) {
        case 0: {
          PM_Rectangle r = {y0, y1, xa, xb};
          return {"rectangle floor", [pm, r] { return PM_PageManager_DrawRectangleFloor(pm, &r); }};
        }
        case 1: {
          PM_Rectangle r = {y0, y1, xa, xb};
          return {"rectangle", [pm, r] { return PM_PageManager_DrawRectangle(pm, &r); }};
        }
        case 2: {
          PM_Span s = {y0, xa, xb};
          return {"span floor", [pm, s] { return PM_PageManager_DrawSpanFloor(pm, &s); }};
        }
        case 3: {
          PM_Span s = {y0, xa, xb};
          return {"span", [pm, s] { return PM_PageManager_DrawSpan(pm, &s); }};
        }
        case 4:
        case 5: {
          double c0 = eighths(b.y0, b.y1 - 1);
          PM_Column c = {static_cast<int32_t>(std::floor(xa)), c0,
                         std::min(c0 + eighths(0, 40), double(b.y1))};
          if (kind == 4) {
            return {"column floor", [pm, c] { return PM_PageManager_DrawColumnFloor(pm, &c); }};
          }
          return {"column", [pm, c] { return PM_PageManager_DrawColumn(pm, &c); }};
        }
        case 6:
        case 7: {
          // Edges from (xa, xb) on line y0 towards a random pair on line y1.
          int n = y1 - y0;
          double l2 = eighths(b.x0, b.x1 - 1), r2 = std::min(l2 + eighths(0, 50), double(b.x1));
          PM_Trapezoid t = {y0, y1, xa, xb, slopeTo(xa, l2, n), slopeTo(xb, r2, n)};
          if (kind == 7) {
            return {"trapezoid", [pm, t] { return PM_PageManager_DrawTrapezoid(pm, &t); }};
          }
          if (thinFloor(t)) continue;  // widened when clipped, not when whole
          return {"trapezoid floor", [pm, t] { return PM_PageManager_DrawTrapezoidFloor(pm, &t); }};
        }
        case 8: {
          // y steps of powers of two keep the slope exact.
          double ya = uniform(b.y0 * 4, (b.y1 - 1) * 4) / 4.0 + 0.5;
          double dy = chance(20) ? 0.25 * uniform(0, 4) : std::ldexp(1.0, uniform(0, 6));
          PM_ThinLine l = {xa, ya, eighths(b.x0, b.x1 - 1), ya + dy};
          if (l.y1 > b.y1 - 0.5) l.y1 = l.y0;
          return {"thin line", [pm, l] { return PM_PageManager_DrawThinLine(pm, &l); }};
        }
        case 9: {
          int w = uniform(1, std::min(40, b.x1 - b.x0)), h = uniform(1, std::min(20, b.y1 - b.y0));
          fill(w, h);
          PM_Mask m = {uniform(b.x0, b.x1 - w),
                       uniform(b.y0, b.y1 - h),
                       h,
                       w,
                       static_cast<uint8_t>(uniform(0, 2)),
                       bits->data()};
          return {"mask", [pm, m, bits] { return PM_PageManager_DrawMask(pm, &m); }};
        }
        case 10: {
          int sw = uniform(1, 9), sh = uniform(1, 6);
          int dw = std::min(sw * uniform(1, 5) + uniform(0, 3), b.x1 - b.x0);
          int dh = std::min(sh * uniform(1, 4) + uniform(0, 3), b.y1 - b.y0);
          sw = std::min(sw, dw);
          sh = std::min(sh, dh);
          fill(sw, sh);
          PM_ScaledMask m = {uniform(b.x0, b.x1 - dw),
                             uniform(b.y0, b.y1 - dh),
                             sh,
                             sw,
                             dh,
                             dw,
                             static_cast<uint8_t>(uniform(0, 1)),
                             bits->data()};
          return {"scaled mask", [pm, m, bits] { return PM_PageManager_DrawScaledMask(pm, &m); }};
        }
        case 11: {
          int w = uniform(1, std::min(50, b.x1 - b.x0)), h = uniform(1, std::min(20, b.y1 - b.y0));
          int lines = uniform(1, h);
          auto counts = std::make_shared<std::vector<uint16_t>>(lines, 0);
          auto runs = std::make_shared<std::vector<int16_t>>();
          for (int j = 0; j < lines; ++j) {
            for (int x = uniform(0, 5); x < w; x += uniform(2, 12)) {
              int x1 = std::min(x + uniform(0, 6), w - 1);
              runs->push_back(static_cast<int16_t>(x));
              runs->push_back(static_cast<int16_t>(x1));
              ++(*counts)[j];
              x = x1;
            }
          }
          PM_RunList r = {uniform(b.x0, b.x1 - w),
                          uniform(b.y0, b.y1 - h),
                          h,
                          w,
                          PM_RUNLIST_FORMAT,
                          static_cast<uint16_t>(lines),
                          static_cast<uint16_t>(runs->size() / 2),
                          counts->data(),
                          runs->data()};
          return {"run list", [pm, r, counts, runs] { return PM_PageManager_DrawRunList(pm, &r); }};
        }
        default: {
          int w = uniform(1, std::min(60, b.x1 - b.x0)), h = uniform(1, std::min(40, b.y1 - b.y0));
          PM_ImageRecord image = {uniform(b.x0, b.x1 - w),
                                  uniform(b.y0, b.y1 - h),
                                  w,
                                  h,
                                  w,
                                  h,
                                  PM_PIXEL_RGB24,
                                  0,
                                  0,
                                  nullptr,
                                  nullptr};
          return {"image", [pm, image]() mutable {
                    int32_t r = PM_PageManager_StartImage(pm, &image);
                    return r != 0 ? r : PM_PageManager_EndImage(pm);
                  }};
        }
      }
    }
  }

  // The pixels the current clip shows.
  std::vector<bool> clipPixels() const {
    std::vector<bool> shows(static_cast<size_t>(PAGE_WIDTH) * PAGE_HEIGHT);
    auto span = [&](int y, int x0, int x1) {
      for (int x = x0; x <= x1; ++x) shows[y * PAGE_WIDTH + x] = true;
    };
    if (cm_->currentKind == PM_CLIP_RECTANGLE) {
      const PM_ClipRect& r = cm_->currentRect;
      for (int y = r.y0; y <= r.y1; ++y) span(y, r.x0, r.x1);
    } else if (cm_->currentKind == PM_CLIP_FREE) {
      for (int y = 0; y < PAGE_HEIGHT; ++y) {
        for (const PM_Node* n = cm_->currentLines[y]; n != nullptr; n = n->next) {
          span(y, n->x0, n->x1);
        }
      }
    }
    return shows;
  }

  // "x,y" of the first pixel where the clipped page (in the given bits) is not
  // the page within the clip; empty when there is none.
  static std::string firstDifference(const TestBitmap& clipped, const TestBitmap& page,
                                     const std::vector<bool>& shows, uint32_t bits) {
    for (int y = 0; y < PAGE_HEIGHT; ++y) {
      for (int x = 0; x < PAGE_WIDTH; ++x) {
        bool got = (clipped.at(x, y) & bits) != 0;
        bool want = (page.at(x, y) & bits) != 0 && shows[y * PAGE_WIDTH + x];
        if (got != want) {
          return std::to_string(x) + "," + std::to_string(y) + (got ? " painted" : " missing");
        }
      }
    }
    return "";
  }
};

// 24 primitives per page, each in a colour bit of its own and under a clip of
// its own, combined with the raster operation "or".
TEST_F(ClipDifferentialTest, ManyPrimitivesPerPageUnderTheirOwnClips) {
  int compared = 0;
  for (int round = 0; round < 40; ++round) {
    struct Drawn {
      Primitive primitive;
      ClipState clip;
      std::vector<bool> shows;
    };
    std::vector<Drawn> drawn;
    for (int i = 0; i < 24; ++i) {
      bool inside = false;
      Box bounds = randomClip(&inside);
      drawn.push_back({randomPrimitive(bounds, false), saveClip(), clipPixels()});
    }
    auto drawAll = [&](bool clipped) {
      for (size_t i = 0; i < drawn.size(); ++i) {
        if (clipped) {
          restoreClip(drawn[i].clip);
        } else {
          PM_PageManager_InitClip(pm_);
        }
        EXPECT_EQ(PM_PageManager_StartAttribute(pm_, 0, (1u << i) << 8, nullptr, ROP_OR_CODE), 0);
        EXPECT_EQ(drawn[i].primitive.draw(), 0) << drawn[i].primitive.name;
        EXPECT_EQ(PM_PageManager_EndAttribute(pm_), 0);
      }
      return finishPage();
    };
    ReadPage clippedPage = drawAll(true);
    ReadPage page = drawAll(false);
    for (size_t i = 0; i < drawn.size(); ++i) {
      SCOPED_TRACE(testing::Message()
                   << "round " << round << " primitive " << i << ": " << drawn[i].primitive.name);
      ASSERT_EQ(firstDifference(clippedPage.bitmap, page.bitmap, drawn[i].shows, 1u << i), "");
      ++compared;
    }
  }
  EXPECT_EQ(compared, 40 * 24);
}

// One primitive per page with the copy operation, images included; inside a
// rectangular clip a primitive gives the same objects as under the page clip.
TEST_F(ClipDifferentialTest, OnePrimitivePerPageKeepsItsObjectsInsideARectangle) {
  int inside = 0;
  for (int i = 0; i < 250; ++i) {
    bool whole = false;
    Box bounds = randomClip(&whole);
    Primitive p = randomPrimitive(bounds, true);
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << p.name);
    std::vector<bool> shows = clipPixels();
    ReadPage clipped = drawn(p.draw);
    PM_PageManager_InitClip(pm_);
    ReadPage page = drawn(p.draw);
    ASSERT_EQ(firstDifference(clipped.bitmap, page.bitmap, shows, 0xFFFFFFFFu), "");
    if (whole) {
      EXPECT_EQ(clipped.kinds, page.kinds);
      ++inside;
    }
  }
  EXPECT_GT(inside, 40);
}

}  // namespace
