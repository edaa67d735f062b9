// A trapezoid rounded half to pixels under a free clip, line by line: what the
// conversion hands on must be the spans of its lines on the page, each edge
// advanced by repeated additions, whether or not the conversion passes over a
// trapezoid lying between two pixel centres down all its lines at once.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "PageManager/src/PM_ClipParts.h"
#include "PageManager/src/PM_Rounding.h"

namespace {

using TrapezoidRowSpans = std::vector<std::array<int32_t, 3>>;
TrapezoidRowSpans trapezoidRowSpansSeen;

int32_t noteTrapezoidRowSpan(PM_ClipManager*, int32_t y, int32_t x0, int32_t x1) {
  trapezoidRowSpansSeen.push_back({y, x0, x1});
  return 0;
}

// The lines of t on a page of the given height, walked one by one.
TrapezoidRowSpans trapezoidRowsByLine(const PM_Trapezoid& t, int32_t pageHeight) {
  TrapezoidRowSpans spans;
  double left = t.xLeft, right = t.xRight;
  for (int64_t y = t.y0; y <= t.y1; ++y) {
    if (y >= 0 && y < pageHeight) {
      const int32_t x0 = PM_Rounding_HalfStart(left), x1 = PM_Rounding_HalfEnd(right);
      if (x0 <= x1) spans.push_back({int32_t(y), x0, x1});
    }
    left += t.dxLeft;
    right += t.dxRight;
  }
  return spans;
}

TEST(ClipTrapezoidRows, SliversBetweenPixelCentresAndAcrossThem) {
  constexpr int32_t kHeight = 1000;
  PM_ClipManager cm{};
  cm.pageHeight = kHeight;
  cm.pageWidth = 2000;
  struct Case {
    const char* name;
    PM_Trapezoid t;
    bool painted;
  };
  const Case cases[] = {
      {"upright sliver between centres", {0, 999, 10.2, 10.2000001, 0, 0}, false},
      {"sliver ending on a centre", {0, 999, 10.2, 10.5, 0, 0}, true},
      {"sliver starting on a centre", {0, 999, 10.5, 10.5000001, 0, 0}, false},
      {"sliver drifting onto a centre", {0, 999, 10.2, 10.21, 3e-4, 3e-4}, true},
      {"sliver drifting left onto a centre", {0, 999, 10.2, 10.21, -8e-4, -8e-4}, true},
      {"sliver drifting short of a centre", {0, 999, 10.2, 10.21, 2.8e-4, 2.8e-4}, false},
      {"crossed edges", {0, 999, 12, 10, 0, 0}, false},
      {"crossing edges", {0, 999, 12, 10, -0.01, 0.01}, true},
      {"sliver above the page reaching a centre on it", {-5000, 500, 8.95, 8.96, 1e-4, 1e-4}, true},
      {"sliver above the page and beside centres on it", {-5000, 500, 10.0, 10.01, 1e-5, 1e-5},
       false},
      {"lines past the page", {900, 3000, 10.2, 10.2001, 1e-4, 1e-4}, false},
      {"sliver far out", {0, 999, 1e6 + 0.2, 1e6 + 0.3, 0, 0}, false},
      {"sliver beyond the coordinate limit", {0, 999, 3e9, 3e9 + 0.1, 0, 0}, false},
      {"one line, its left edge of infinite slope", {0, 0, 9.0, 10.2, HUGE_VAL, 0}, true},
      {"last page line, its right edge of infinite slope", {999, 1500, 9.0, 10.2, 0, -HUGE_VAL},
       true},
      {"one line between centres, edges of infinite slope", {5, 5, 10.2, 10.3, HUGE_VAL, -HUGE_VAL},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trapezoidRowSpansSeen.clear();
    ASSERT_EQ(PM_ClipParts::convertTrapezoid(&cm, &c.t, PM_ClipParts::HALF, noteTrapezoidRowSpan),
              0);
    EXPECT_EQ(trapezoidRowSpansSeen, trapezoidRowsByLine(c.t, kHeight));
    EXPECT_EQ(!trapezoidRowSpansSeen.empty(), c.painted);
  }
  // Slivers about centres, drifting by slopes of every size and sign.
  std::mt19937 rng(37);
  std::uniform_real_distribution<double> unit(0, 1);
  int painted = 0, blank = 0;
  for (int i = 0; i < 3000; ++i) {
    const double x = 20 + std::floor(unit(rng) * 40) + unit(rng);
    const double w = std::pow(10.0, -8 * unit(rng));
    const double slope = (unit(rng) - 0.5) * std::pow(10.0, -2 - 10 * unit(rng));
    const double spread = unit(rng) < 0.2 ? (unit(rng) - 0.5) * 1e-9 : 0;
    const int32_t y0 = int32_t(unit(rng) * 1200) - 100;
    const PM_Trapezoid t{y0, y0 + int32_t(unit(rng) * 1000), x, x + w, slope, slope + spread};
    trapezoidRowSpansSeen.clear();
    ASSERT_EQ(PM_ClipParts::convertTrapezoid(&cm, &t, PM_ClipParts::HALF, noteTrapezoidRowSpan), 0);
    const TrapezoidRowSpans expected = trapezoidRowsByLine(t, kHeight);
    ASSERT_EQ(trapezoidRowSpansSeen, expected) << i;
    (expected.empty() ? blank : painted) += 1;
  }
  EXPECT_GT(painted, 100);
  EXPECT_GT(blank, 100);
}

}  // namespace
