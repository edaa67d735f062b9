// The one conversion of floating-point values to integers: each rounding
// (toward zero, floor, ceiling, trunc(v + 0.5)) at and around the ends of the
// int32, int64 and uint16 ranges, for float, double and long double inputs;
// values past an end give that end, a value that is not a number gives the
// mapping the caller names (0 by default). Every expected value is written out.
#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <limits>

#include "Imager/src/IMG_Convert.h"

namespace {

constexpr int32_t kMax32 = 2147483647;
constexpr int32_t kMin32 = -2147483647 - 1;
constexpr int64_t kMax64 = 9223372036854775807;
constexpr int64_t kMin64 = -9223372036854775807 - 1;

// One input and what each rounding gives for it.
template <typename Int, typename Real>
struct Row {
  Real v;
  Int trunc, floor, ceil, half;
};

template <typename Int, typename Real, size_t N>
void expectRows(const Row<Int, Real> (&rows)[N], const char* table) {
  for (const Row<Int, Real>& r : rows) {
    SCOPED_TRACE(testing::Message() << table << ": " << std::setprecision(25)
                                    << static_cast<long double>(r.v));
    EXPECT_EQ(IMG_Convert_Trunc<Int>(r.v), r.trunc);
    EXPECT_EQ(IMG_Convert_Floor<Int>(r.v), r.floor);
    EXPECT_EQ(IMG_Convert_Ceil<Int>(r.v), r.ceil);
    EXPECT_EQ(IMG_Convert_RoundHalf<Int>(r.v), r.half);
  }
}

// Every value here and its sum with 0.5 are exact in double and in long
// double, so both types give the same results.
template <typename Real>
void expectInt32Exact(const char* table) {
  using R = Row<int32_t, Real>;
  const R rows[] = {
      {0.0, 0, 0, 0, 0},
      {-0.0, 0, 0, 0, 0},
      {0.25, 0, 0, 1, 0},
      {0.5, 0, 0, 1, 1},
      {-0.5, 0, -1, 0, 0},
      {-0.75, 0, -1, 0, 0},
      {1.5, 1, 1, 2, 2},
      {-1.5, -1, -2, -1, -1},
      {-1.75, -1, -2, -1, -1},
      {-2.5, -2, -3, -2, -2},
      {2147483646.5, 2147483646, 2147483646, kMax32, kMax32},
      {2147483647.0, kMax32, kMax32, kMax32, kMax32},
      {2147483647.25, kMax32, kMax32, kMax32, kMax32},
      {2147483647.5, kMax32, kMax32, kMax32, kMax32},
      {2147483647.75, kMax32, kMax32, kMax32, kMax32},
      {2147483648.0, kMax32, kMax32, kMax32, kMax32},
      {2147483648.5, kMax32, kMax32, kMax32, kMax32},
      {4294967296.0, kMax32, kMax32, kMax32, kMax32},
      {Real(1e300), kMax32, kMax32, kMax32, kMax32},
      {-2147483647.0, -2147483647, -2147483647, -2147483647, -2147483646},
      {-2147483647.5, -2147483647, kMin32, -2147483647, -2147483647},
      {-2147483648.0, kMin32, kMin32, kMin32, -2147483647},
      {-2147483648.25, kMin32, kMin32, kMin32, -2147483647},
      {-2147483648.5, kMin32, kMin32, kMin32, kMin32},
      {-2147483649.0, kMin32, kMin32, kMin32, kMin32},
      {-4294967296.0, kMin32, kMin32, kMin32, kMin32},
      {Real(-1e300), kMin32, kMin32, kMin32, kMin32},
  };
  expectRows(rows, table);
}

TEST(ConvertTest, Int32FromDouble) { expectInt32Exact<double>("int32 from double"); }

TEST(ConvertTest, Int32FromLongDouble) { expectInt32Exact<long double>("int32 from long double"); }

// Floats near 2^31 lie 128 apart below it and 256 apart above it; the sum
// v + 0.5 is formed in float.
TEST(ConvertTest, Int32FromFloat) {
  using R = Row<int32_t, float>;
  const R rows[] = {
      {0.0f, 0, 0, 0, 0},
      {-0.0f, 0, 0, 0, 0},
      {0.5f, 0, 0, 1, 1},
      {-0.5f, 0, -1, 0, 0},
      {-2.5f, -2, -3, -2, -2},
      {8388607.5f, 8388607, 8388607, 8388608, 8388608},
      {16777216.0f, 16777216, 16777216, 16777216, 16777216},
      {2147483520.0f, 2147483520, 2147483520, 2147483520, 2147483520},
      {2147483648.0f, kMax32, kMax32, kMax32, kMax32},
      {2147483904.0f, kMax32, kMax32, kMax32, kMax32},
      {3.4028235e38f, kMax32, kMax32, kMax32, kMax32},
      {-2147483520.0f, -2147483520, -2147483520, -2147483520, -2147483520},
      {-2147483648.0f, kMin32, kMin32, kMin32, kMin32},
      {-2147483904.0f, kMin32, kMin32, kMin32, kMin32},
      {-3.4028235e38f, kMin32, kMin32, kMin32, kMin32},
  };
  expectRows(rows, "int32 from float");
}

// Floats near 2^63 lie 2^39 apart below it and 2^40 apart above it.
TEST(ConvertTest, Int64FromFloat) {
  using R = Row<int64_t, float>;
  const R rows[] = {
      {-1.5f, -1, -2, -1, -1},
      {2147483648.0f, 2147483648, 2147483648, 2147483648, 2147483648},
      {-2147483904.0f, -2147483904, -2147483904, -2147483904, -2147483904},
      {9223371487098961920.0f, 9223371487098961920, 9223371487098961920, 9223371487098961920,
       9223371487098961920},
      {9223372036854775808.0f, kMax64, kMax64, kMax64, kMax64},
      {1e30f, kMax64, kMax64, kMax64, kMax64},
      {-9223371487098961920.0f, -9223371487098961920, -9223371487098961920,
       -9223371487098961920, -9223371487098961920},
      {-9223372036854775808.0f, kMin64, kMin64, kMin64, kMin64},
      {-9223373136366403584.0f, kMin64, kMin64, kMin64, kMin64},
      {-1e30f, kMin64, kMin64, kMin64, kMin64},
  };
  expectRows(rows, "int64 from float");
}

// Doubles near 2^63 lie 1024 apart below it and 2048 apart above it: -2^63 +
// 0.5 is -2^63 again.
TEST(ConvertTest, Int64FromDouble) {
  using R = Row<int64_t, double>;
  const R rows[] = {
      {2147483648.5, 2147483648, 2147483648, 2147483649, 2147483649},
      {-2147483648.5, -2147483648, -2147483649, -2147483648, -2147483648},
      {2251799813685248.5, 2251799813685248, 2251799813685248, 2251799813685249,
       2251799813685249},
      {-2251799813685248.5, -2251799813685248, -2251799813685249, -2251799813685248,
       -2251799813685248},
      {4e18, 4000000000000000000, 4000000000000000000, 4000000000000000000,
       4000000000000000000},
      {9223372036854774784.0, 9223372036854774784, 9223372036854774784, 9223372036854774784,
       9223372036854774784},
      {9223372036854775808.0, kMax64, kMax64, kMax64, kMax64},
      {1e19, kMax64, kMax64, kMax64, kMax64},
      {-9223372036854774784.0, -9223372036854774784, -9223372036854774784,
       -9223372036854774784, -9223372036854774784},
      {-9223372036854775808.0, kMin64, kMin64, kMin64, kMin64},
      {-9223372036854777856.0, kMin64, kMin64, kMin64, kMin64},
      {-1e19, kMin64, kMin64, kMin64, kMin64},
  };
  expectRows(rows, "int64 from double");
}

// The x87 extended format holds every integer of the int64 range and the
// halves next to its ends.
TEST(ConvertTest, Int64FromLongDouble) {
  if (std::numeric_limits<long double>::digits != 64)
    GTEST_SKIP() << "long double is not the 64-bit-mantissa extended format";
  using R = Row<int64_t, long double>;
  const R rows[] = {
      {9223372036854775806.5L, 9223372036854775806, 9223372036854775806, kMax64, kMax64},
      {9223372036854775807.0L, kMax64, kMax64, kMax64, kMax64},
      {9223372036854775807.5L, kMax64, kMax64, kMax64, kMax64},
      {9223372036854775808.0L, kMax64, kMax64, kMax64, kMax64},
      {18446744073709551616.0L, kMax64, kMax64, kMax64, kMax64},
      {-9223372036854775807.5L, -9223372036854775807, kMin64, -9223372036854775807,
       -9223372036854775807},
      {-9223372036854775808.0L, kMin64, kMin64, kMin64, -9223372036854775807},
      {-9223372036854775809.0L, kMin64, kMin64, kMin64, kMin64},
      {-1e30L, kMin64, kMin64, kMin64, kMin64},
  };
  expectRows(rows, "int64 from long double");
}

TEST(ConvertTest, Uint16FromDouble) {
  using R = Row<uint16_t, double>;
  const R rows[] = {
      {-0.5, 0, 0, 0, 0},
      {-1.0, 0, 0, 0, 0},
      {-1e9, 0, 0, 0, 0},
      {0.5, 0, 0, 1, 1},
      {65534.5, 65534, 65534, 65535, 65535},
      {65535.0, 65535, 65535, 65535, 65535},
      {65535.5, 65535, 65535, 65535, 65535},
      {65536.0, 65535, 65535, 65535, 65535},
      {1e9, 65535, 65535, 65535, 65535},
  };
  expectRows(rows, "uint16 from double");
}

// The sum of the pixel-centre rule is formed in the input's own type: the
// float just below 0.5 plus 0.5 rounds to 1 in float, not in double; the
// double just below 0.5 plus 0.5 rounds to 1 in double, not in long double.
TEST(ConvertTest, RoundHalfAddsInTheInputsOwnType) {
  const float f = 0.49999997f;
  EXPECT_EQ(IMG_Convert_RoundHalf<int32_t>(f), 1);
  EXPECT_EQ(IMG_Convert_RoundHalf<int32_t>(double(f)), 0);
  const double d = 0.49999999999999994;
  EXPECT_EQ(IMG_Convert_RoundHalf<int32_t>(d), 1);
  if (std::numeric_limits<long double>::digits > 53) {
    EXPECT_EQ(IMG_Convert_RoundHalf<int32_t>(static_cast<long double>(d)), 0);
  }
  EXPECT_EQ(IMG_Convert_RoundHalf<int32_t>(-2147483648.0f), kMin32);
  EXPECT_EQ(IMG_Convert_RoundHalf<int32_t>(-2147483648.0), -2147483647);
}

// Not a number gives the named mapping (0 by default), whatever its sign;
// infinities give the range's ends.
template <typename Int, typename Real>
void expectNotFinite(Int named) {
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  const Real inf = std::numeric_limits<Real>::infinity();
  const Int hi = std::numeric_limits<Int>::max(), lo = std::numeric_limits<Int>::min();
  for (const Real v : {nan, -nan}) {
    EXPECT_EQ(IMG_Convert_Trunc<Int>(v), Int(0));
    EXPECT_EQ(IMG_Convert_Floor<Int>(v), Int(0));
    EXPECT_EQ(IMG_Convert_Ceil<Int>(v), Int(0));
    EXPECT_EQ(IMG_Convert_RoundHalf<Int>(v), Int(0));
    EXPECT_EQ(IMG_Convert_Trunc<Int>(v, named), named);
    EXPECT_EQ(IMG_Convert_Floor<Int>(v, named), named);
    EXPECT_EQ(IMG_Convert_Ceil<Int>(v, named), named);
    EXPECT_EQ(IMG_Convert_RoundHalf<Int>(v, named), named);
  }
  EXPECT_EQ(IMG_Convert_Trunc<Int>(inf), hi);
  EXPECT_EQ(IMG_Convert_Floor<Int>(inf), hi);
  EXPECT_EQ(IMG_Convert_Ceil<Int>(inf), hi);
  EXPECT_EQ(IMG_Convert_RoundHalf<Int>(inf), hi);
  EXPECT_EQ(IMG_Convert_Trunc<Int>(-inf, named), lo);
  EXPECT_EQ(IMG_Convert_Floor<Int>(-inf), lo);
  EXPECT_EQ(IMG_Convert_Ceil<Int>(-inf), lo);
  EXPECT_EQ(IMG_Convert_RoundHalf<Int>(-inf), lo);
}

template <typename Real>
void expectNotFiniteAll() {
  expectNotFinite<int32_t, Real>(kMin32);
  expectNotFinite<int32_t, Real>(7);
  expectNotFinite<int64_t, Real>(-(int64_t{1} << 30));
  expectNotFinite<uint16_t, Real>(uint16_t{65535});
}

TEST(ConvertTest, NotANumberAndInfinities) {
  {
    SCOPED_TRACE("float");
    expectNotFiniteAll<float>();
  }
  {
    SCOPED_TRACE("double");
    expectNotFiniteAll<double>();
  }
  {
    SCOPED_TRACE("long double");
    expectNotFiniteAll<long double>();
  }
}

}  // namespace
