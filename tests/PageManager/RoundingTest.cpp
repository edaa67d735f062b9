/*
 * Checks the rounding helpers: the floor and round-half values pass through float before rounding,
 * each round-half end is one less than the matching start, and results are clamped to
 * PM_COORDINATE_LIMIT. Fixed boundary cases, a random comparison against a library-floor model,
 * and infinities and NaN are covered.
 */
#include "PageManager/src/PM_Rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// These are the expected results for one input under each rounding function.
struct RoundingCase {
  double v;
  int32_t floor;
  int32_t halfStart;
  int32_t halfEnd;
};

// Floor: floor(float(v)); round-half: floor(float(v) + 0.5), minus one at the end.
const RoundingCase CASES[] = {
    {3.6, 3, 4, 3},
    {4.4, 4, 4, 3},
    {3.4, 3, 3, 2},
    {3.5, 3, 4, 3},
    {4.0, 4, 4, 3},
    {4.49999, 4, 4, 3},
    {2.9999999, 3, 3, 2},  // rounds to 3.0f before the floor
    {2.999, 2, 3, 2},
    {0.0, 0, 0, -1},
    {-0.0, 0, 0, -1},
    {-0.4, -1, 0, -1},
    {-0.5, -1, 0, -1},
    {-0.6, -1, -1, -2},
    {-2.9999999, -3, -3, -4},
    {-3.5, -4, -3, -4},
    {-3.6, -4, -4, -5},
    {16777217.0, 16777216, 16777216, 16777215},  // not a float: rounds to 2^24
};

TEST(RoundingTest, BothFamiliesAtTheBoundaryValues) {
  for (const RoundingCase& c : CASES) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(PM_Rounding_Floor(c.v), c.floor);
    EXPECT_EQ(PM_Rounding_HalfStart(c.v), c.halfStart);
    EXPECT_EQ(PM_Rounding_HalfEnd(c.v), c.halfEnd);
  }
}

// Against the plain definition with the library floor, on values of every
// magnitude up to past the limit, whole, half-way and just beside them.
TEST(RoundingTest, MatchesTheLibraryFloorEverywhere) {
  // A fixed seed keeps the 100000 values the same on every run.
  std::mt19937_64 random(7);
  auto model = [](double v, double add) {
    // The model clamps before casting to float, as the helpers do; HalfEnd is checked as the half
    // model minus one.
    const double limited = std::min(std::max(v, -PM_COORDINATE_LIMIT), PM_COORDINATE_LIMIT);
    return static_cast<int32_t>(std::floor(static_cast<double>(static_cast<float>(limited)) + add));
  };
  for (int i = 0; i < 100000; ++i) {
    // The scale runs from 2^-3 to 2^30.
    const double scale = std::ldexp(1.0, static_cast<int>(random() % 34) - 3);
    double v = (static_cast<double>(random() % 2000001) / 1000000.0 - 1.0) * scale;
    // In turn, every fourth value is left as drawn, made whole, put half-way, or moved one step
    // below or above a whole number.
    if (i % 4 == 1) v = std::round(v);
    if (i % 4 == 2) v = std::round(v) + 0.5;
    if (i % 4 == 3) v = std::nextafter(std::round(v), i % 8 == 3 ? -HUGE_VAL : HUGE_VAL);
    ASSERT_EQ(PM_Rounding_Floor(v), model(v, 0)) << v;
    ASSERT_EQ(PM_Rounding_HalfStart(v), model(v, 0.5)) << v;
    ASSERT_EQ(PM_Rounding_HalfEnd(v), model(v, 0.5) - 1) << v;
  }
}

TEST(RoundingTest, SpansOfBothFamilies) {
  // Round-half 3.6..4.4 is empty (4..3), floor covers 3..4; round-half 3.4..3.6 is pixel 3.
  EXPECT_LT(PM_Rounding_HalfEnd(4.4), PM_Rounding_HalfStart(3.6));
  EXPECT_EQ(PM_Rounding_Floor(3.6), 3);
  EXPECT_EQ(PM_Rounding_Floor(4.4), 4);
  EXPECT_EQ(PM_Rounding_HalfStart(3.4), 3);
  EXPECT_EQ(PM_Rounding_HalfEnd(3.6), 3);
}

TEST(RoundingTest, HostileValuesStayDefined) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int32_t limit = static_cast<int32_t>(PM_COORDINATE_LIMIT);
  // Values past the limit, and infinities, clamp to the limit, with HalfEnd one below it on either
  // side.
  for (double v : {1e9 * 4, 1e300, inf, std::numeric_limits<double>::max()}) {
    EXPECT_EQ(PM_Rounding_Floor(v), limit);
    EXPECT_EQ(PM_Rounding_HalfStart(v), limit);
    EXPECT_EQ(PM_Rounding_HalfEnd(v), limit - 1);
    EXPECT_EQ(PM_Rounding_Truncate(v), limit);
    EXPECT_EQ(PM_Rounding_Floor(-v), -limit);
    EXPECT_EQ(PM_Rounding_HalfEnd(-v), -limit - 1);
    EXPECT_EQ(PM_Rounding_Truncate(-v), -limit);
  }
  EXPECT_EQ(PM_Rounding_Floor(1e9), 1000000000);
  EXPECT_EQ(PM_Rounding_Floor(-1e9), -1000000000);
  // NaN gives the lower limit for Floor and Truncate, while Limit passes it through as NaN.
  EXPECT_EQ(PM_Rounding_Floor(nan), -limit);
  EXPECT_EQ(PM_Rounding_Truncate(nan), -limit);
  EXPECT_TRUE(std::isnan(PM_Rounding_Limit(nan)));
}

TEST(RoundingTest, TruncationOfLineNumbers) {
  // Truncate rounds toward zero, so -0.7 gives 0 and -1.2 gives -1.
  EXPECT_EQ(PM_Rounding_Truncate(9.99), 9);
  EXPECT_EQ(PM_Rounding_Truncate(-0.7), 0);
  EXPECT_EQ(PM_Rounding_Truncate(-1.2), -1);
}

}  // namespace
