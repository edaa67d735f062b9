// Random primitives under random clips: what the clipped primitive paints must
// be exactly what it paints under the page clip, intersected with the clip; and
// a primitive lying inside a rectangular clip must reach the generator whole.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "PageManager/ClipTestFixture.h"

namespace {

class ClipDifferentialTest : public ClipFixture {
 protected:
  std::mt19937 rng_{20240611};

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return uniform(0, 99) < percent; }
  // A multiple of 1/8 in [lo, hi]: sums and products stay exact.
  double eighths(int lo, int hi) { return uniform(lo * 8, hi * 8) / 8.0; }

  // Bounds within which a primitive is generated: the page and some way around
  // it, or a box strictly inside a rectangular clip.
  struct Box {
    int x0, y0, x1, y1;
  };

  void randomClip(Box* inside) {
    inside->x0 = -30;
    inside->y0 = -30;
    inside->x1 = PAGE_WIDTH + 30;
    inside->y1 = PAGE_HEIGHT + 30;
    switch (uniform(0, 4)) {
      case 0:
        PM_PageManager_InitClip(pm_);
        break;
      case 1:
        setEmptyClip();
        break;
      case 2:
      case 3: {
        int x0 = uniform(-10, PAGE_WIDTH - 20), y0 = uniform(-10, PAGE_HEIGHT - 20);
        int x1 = x0 + uniform(20, 150), y1 = y0 + uniform(20, 120);
        // Rectangular clips lie on the page.
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, PAGE_WIDTH - 1);
        y1 = std::min(y1, PAGE_HEIGHT - 1);
        setRectangleClip(x0, y0, x1, y1);
        if (x1 - x0 >= 12 && y1 - y0 >= 12 && chance(50))
          *inside = {x0 + 2, y0 + 2, x1 - 2, y1 - 2};
        break;
      }
      default: {
        // Free figure: bands of lines with holes, some lines empty.
        std::vector<ClipLine> lines(PAGE_HEIGHT);
        for (int y = 0; y < PAGE_HEIGHT; ++y) {
          if (chance(15)) continue;
          int x = uniform(-5, 40);
          while (x < PAGE_WIDTH) {
            int w = uniform(1, 60);
            lines[y].push_back({std::max(x, 0), std::min(x + w - 1, PAGE_WIDTH - 1)});
            x += w + uniform(1, 30);
          }
          if (!lines[y].empty() && lines[y][0].first > lines[y][0].second) lines[y].clear();
        }
        setFreeClip(0, lines);
        break;
      }
    }
  }

  std::vector<uint8_t> paint(const std::function<int32_t()>& draw) {
    clearGenerator();
    EXPECT_EQ(draw(), 0);
    return generator().pixels;
  }

  // One random primitive drawn by draw(); images by start and end.
  std::function<int32_t()> randomPrimitive(const Box& b, std::string* name) {
    static std::vector<uint8_t> bits;
    static std::vector<uint16_t> counts;
    static std::vector<int16_t> runs;
    auto rows = [&](int w, int h) {
      bits.resize(static_cast<size_t>((w + 7) / 8) * h);
      for (uint8_t& v : bits) v = static_cast<uint8_t>(uniform(0, 255));
    };
    int kind = uniform(0, 13);
    int y0 = uniform(b.y0, b.y1 - 1), y1 = std::min(y0 + uniform(0, 40), b.y1);
    double xa = eighths(b.x0, b.x1), xb = std::min(xa + eighths(0, 60), double(b.x1));
    switch (kind) {
      case 0:
      case 1: {
        *name = kind == 0 ? "rectangle floor" : "rectangle";
        PM_Rectangle r = {y0, y1, xa, xb};
        return [this, r, kind] {
          return kind == 0 ? PM_PageManager_DrawRectangleFloor(pm_, &r)
                           : PM_PageManager_DrawRectangle(pm_, &r);
        };
      }
      case 2:
      case 3: {
        *name = kind == 2 ? "span floor" : "span";
        PM_Span s = {y0, xa, xb};
        return [this, s, kind] {
          return kind == 2 ? PM_PageManager_DrawSpanFloor(pm_, &s)
                           : PM_PageManager_DrawSpan(pm_, &s);
        };
      }
      case 4:
      case 5: {
        *name = kind == 4 ? "column floor" : "column";
        PM_Column c = {static_cast<int32_t>(std::floor(xa)), eighths(b.y0, b.y1 - 1), 0};
        c.y1 = std::min(c.y0 + eighths(0, 40), double(b.y1));
        return [this, c, kind] {
          return kind == 4 ? PM_PageManager_DrawColumnFloor(pm_, &c)
                           : PM_PageManager_DrawColumn(pm_, &c);
        };
      }
      case 6:
      case 7: {
        *name = kind == 6 ? "trapezoid floor" : "trapezoid";
        // Edges from (left, right) at y0 to (left2, right2) at y1, all inside the bounds.
        double l2 = eighths(b.x0, b.x1 - 1), r2 = std::min(l2 + eighths(0, 50), double(b.x1));
        int n = y1 - y0;
        PM_Trapezoid t = {y0, y1, xa, xb, n ? (l2 - xa) / n : 0, n ? (r2 - xb) / n : 0};
        if (kind == 6 && thinFloor(t)) return nullptr;
        return [this, t, kind] {
          return kind == 6 ? PM_PageManager_DrawTrapezoidFloor(pm_, &t)
                           : PM_PageManager_DrawTrapezoid(pm_, &t);
        };
      }
      case 8: {
        *name = "thin line";
        // y steps of powers of two keep the slope exact.
        double ya = uniform(b.y0 * 4, (b.y1 - 1) * 4) / 4.0 + 0.5;
        double dy = chance(20) ? 0.25 * uniform(0, 4) : std::ldexp(1.0, uniform(0, 6));
        PM_ThinLine l = {xa, ya, eighths(b.x0, b.x1 - 1), std::min(ya + dy, b.y1 - 0.5)};
        if (l.y1 - l.y0 != dy) l.y1 = l.y0;
        return [this, l] { return PM_PageManager_DrawThinLine(pm_, &l); };
      }
      case 9: {
        *name = "mask";
        int w = uniform(1, std::min(40, b.x1 - b.x0)), h = uniform(1, std::min(20, b.y1 - b.y0));
        rows(w, h);
        PM_Mask m = {uniform(b.x0, b.x1 - w),
                     uniform(b.y0, b.y1 - h),
                     h,
                     w,
                     static_cast<uint8_t>(uniform(0, 2)),
                     bits.data()};
        return [this, m] { return PM_PageManager_DrawMask(pm_, &m); };
      }
      case 10: {
        *name = "scaled mask";
        int sw = uniform(1, 9), sh = uniform(1, 6);
        int dw = std::min(sw * uniform(1, 5) + uniform(0, 3), b.x1 - b.x0);
        int dh = std::min(sh * uniform(1, 4) + uniform(0, 3), b.y1 - b.y0);
        sw = std::min(sw, dw);
        sh = std::min(sh, dh);
        rows(sw, sh);
        PM_ScaledMask m = {uniform(b.x0, b.x1 - dw),
                           uniform(b.y0, b.y1 - dh),
                           sh,
                           sw,
                           dh,
                           dw,
                           static_cast<uint8_t>(uniform(0, 1)),
                           bits.data()};
        return [this, m] { return PM_PageManager_DrawScaledMask(pm_, &m); };
      }
      case 11: {
        *name = "run list";
        int w = uniform(1, std::min(50, b.x1 - b.x0)), h = uniform(1, std::min(20, b.y1 - b.y0));
        int lines = uniform(1, h);
        counts.assign(lines, 0);
        runs.clear();
        for (int j = 0; j < lines; ++j) {
          for (int x = uniform(0, 5); x < w; x += uniform(2, 12)) {
            int x1 = std::min(x + uniform(0, 6), w - 1);
            runs.push_back(static_cast<int16_t>(x));
            runs.push_back(static_cast<int16_t>(x1));
            ++counts[j];
            x = x1;
          }
        }
        PM_RunList r = {uniform(b.x0, b.x1 - w),
                        uniform(b.y0, b.y1 - h),
                        h,
                        w,
                        PM_RUNLIST_FORMAT,
                        static_cast<uint16_t>(lines),
                        static_cast<uint16_t>(runs.size() / 2),
                        counts.data(),
                        runs.data()};
        return [this, r] { return PM_PageManager_DrawRunList(pm_, &r); };
      }
      default: {
        *name = "image";
        int w = uniform(1, std::min(60, b.x1 - b.x0)), h = uniform(1, std::min(40, b.y1 - b.y0));
        PM_ImageRecord image = {uniform(b.x0, b.x1 - w),
                                uniform(b.y0, b.y1 - h),
                                w,
                                h,
                                w,
                                h,
                                0,
                                0,
                                0,
                                nullptr,
                                nullptr};
        return [this, image]() mutable {
          int32_t r = PM_PageManager_StartImage(pm_, &image);
          return r != 0 ? r : PM_PageManager_EndImage(pm_);
        };
      }
    }
  }

  static bool thinFloor(const PM_Trapezoid& t) {
    int n = t.y1 - t.y0 + 1;
    if (n < 2 || !(t.dxLeft * t.dxRight > 0)) return false;
    double l = t.xLeft, r = t.xRight, l1 = l + t.dxLeft, r1 = r + t.dxRight;
    double ll = l, rl = r;
    for (int k = 1; k < n; ++k) {
      ll += t.dxLeft;
      rl += t.dxRight;
    }
    double la = ll + t.dxLeft, ra = rl + t.dxRight;
    return t.dxLeft > 0 ? (r < l1 || rl < la) : (r1 < l || ra < ll);
  }
};

TEST_F(ClipDifferentialTest, ClippedPaintingIsThePagePaintingWithinTheClip) {
  int compared = 0, whole = 0;
  for (int i = 0; i < 1500; ++i) {
    Box bounds;
    PM_ClipManager saved;
    // The clip is chosen first so that a primitive can be placed inside it.
    randomClip(&bounds);
    saved = *cm_;
    std::string name;
    std::function<int32_t()> draw = randomPrimitive(bounds, &name);
    if (!draw) continue;
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << name);
    std::vector<uint8_t> clipped = paint(draw);
    ASSERT_EQ(generator().outside, 0);
    size_t calls = generator().calls.size();
    const bool insideRect = saved.currentKind == PM_CLIP_RECTANGLE && bounds.x0 >= 0 &&
                            bounds.x1 < PAGE_WIDTH && bounds.y0 >= 0;
    std::vector<bool> shows(clipped.size());
    for (int y = 0; y < PAGE_HEIGHT; ++y) {
      for (int x = 0; x < PAGE_WIDTH; ++x) shows[y * PAGE_WIDTH + x] = clipShows(x, y);
    }
    PM_PageManager_InitClip(pm_);
    std::vector<uint8_t> unclipped = paint(draw);
    for (int y = 0; y < PAGE_HEIGHT; ++y) {
      for (int x = 0; x < PAGE_WIDTH; ++x) {
        size_t p = static_cast<size_t>(y) * PAGE_WIDTH + x;
        ASSERT_EQ(clipped[p] != 0, unclipped[p] != 0 && shows[p]) << x << "," << y;
      }
    }
    ++compared;
    if (insideRect) {
      // Inside a rectangular clip: one call (an image: its start and its spans);
      // an empty primitive may make none.
      bool any = false;
      for (uint8_t v : unclipped) any = any || v != 0;
      if (name == "image") {
        EXPECT_EQ(calls, 2u);
      } else if (any) {
        EXPECT_EQ(calls, 1u);
      } else {
        EXPECT_LE(calls, 1u);
      }
      ++whole;
    }
  }
  EXPECT_GT(compared, 1200);
  EXPECT_GT(whole, 100);
}

}  // namespace
