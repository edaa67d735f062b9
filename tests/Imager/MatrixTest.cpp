// Affine matrices: orientation codes, inverse, conformity, line widths, and the
// box operations against a brute-force mapping of the box's four corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>

#include "Imager/src/IMG_JobRecords.h"
#include "Imager/src/IMG_Matrix.h"

namespace {

// A matrix in a, b, c, d, tx, ty order and the orientation code expected for it.
struct OrientationCase {
  IMG_Matrix matrix;
  int32_t code;
};

// The eight axis-aligned forms get the codes 0, 18, 100, 118, 9, 27, 109 and 127, translation and
// scale play no part, and any shear gives -1. Entries of 1e-8 count as zero, while
// 1.1920928955078125e-7 in b already makes the matrix sheared; the same value in a does not, and
// the all-zero and partly zero matrices get code 0.
TEST(MatrixTest, OrientationCodes) {
  const OrientationCase cases[] = {
      {{1, 0, 0, 1, 0, 0}, 0},
      {{-1, 0, 0, -1, 0, 0}, 18},
      {{1, 0, 0, -1, 0, 0}, 100},
      {{-1, 0, 0, 1, 0, 0}, 118},
      {{0, 1, -1, 0, 0, 0}, 9},
      {{0, -1, 1, 0, 0, 0}, 27},
      {{0, 1, 1, 0, 0, 0}, 109},
      {{0, -1, -1, 0, 0, 0}, 127},
      {{1, 0.5f, 0, 1, 0, 0}, -1},
      {{2, 1e-8f, 0, 3, 5, 5}, 0},
      {{0, 0, 0, 1, 0, 0}, 0},
      {{0, 0, 0, 0, 0, 0}, 0},
      {{1e-8f, 2, 2, -1e-8f, 0, 0}, 109},
      {{1, 0, 0, 1, 0, 0}, 0},
      {{1.1920928955078125e-7f, 0, 0, 1, 0, 0}, 0},
      {{1, 1.1920928955078125e-7f, 0, 1, 0, 0}, -1},
  };
  for (const OrientationCase& c : cases) {
    EXPECT_EQ(IMG_Matrix_GetOrientation(&c.matrix), c.code)
        << c.matrix.a << " " << c.matrix.b << " " << c.matrix.c << " " << c.matrix.d;
  }
}

TEST(MatrixTest, ConformityInverseAndProduct) {
  // A rotation by 0.3 radians scaled by 3 is conformal, and so is the swap of axes with equal
  // scales; unequal scales and the zero matrix are not.
  const float angle = 0.3f;
  const IMG_Matrix rotation = {
      3 * std::cos(angle), 3 * std::sin(angle), -3 * std::sin(angle), 3 * std::cos(angle), 7, 8};
  EXPECT_EQ(IMG_Matrix_IsNonConformal(&rotation), 0);
  const IMG_Matrix mirrored = {0, 2, 2, 0, 0, 0};
  EXPECT_EQ(IMG_Matrix_IsNonConformal(&mirrored), 0);
  const IMG_Matrix stretch = {2, 0, 0, 1, 0, 0};
  EXPECT_EQ(IMG_Matrix_IsNonConformal(&stretch), 1);
  const IMG_Matrix zero = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(IMG_Matrix_IsNonConformal(&zero), 1);

  const IMG_Matrix scaled = {2, 0, 0, 2, 10, 20};
  // From the expected values, the 3x3 inverse holds the linear part in m[0], m[1], m[3], m[4] and
  // the translation in m[6], m[7]: x = 2u + 10 inverts to u = 0.5x - 5.
  IMG_Matrix3 inverse;
  ASSERT_EQ(IMG_Matrix_Invert(&scaled, &inverse), 0);
  const double expected[9] = {0.5, 0, 0, 0, 0.5, 0, -5, -10, 1};
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(inverse.m[i], expected[i]) << i;
  IMG_FloatPoint p = {12, 24};
  // (12, 24) maps back to ((12 - 10) / 2, (24 - 20) / 2) = (1, 2).
  IMG_Matrix3_TransformPoints(&inverse, 1, &p, &p);
  EXPECT_FLOAT_EQ(p.x, 1);
  EXPECT_FLOAT_EQ(p.y, 2);

  IMG_Matrix3 untouched;
  untouched.m[0] = 42;
  const IMG_Matrix nearlySingular = {0.005f, 0, 0, 0.01f, 0, 0};  // det 0.00005
  // Refused, and the output is left as it was given, so m[0] keeps its 42.
  EXPECT_EQ(IMG_Matrix_Invert(&nearlySingular, &untouched), -1);
  EXPECT_EQ(untouched.m[0], 42);

  const IMG_Matrix first = {1, 2, 3, 4, 5, 6};
  const IMG_Matrix second = {2, 0, 0, 3, 100, 200};
  IMG_Matrix product;
  // The linear part is first's times second's scales: a = 1 * 2, b = 2 * 3, c = 3 * 2, d = 4 * 3.
  // The expected translation is first's (5, 6) scaled to (10, 18); second's (100, 200) does not
  // appear in it.
  IMG_Matrix_Multiply(&first, &second, &product);
  EXPECT_EQ(product.a, 2);
  EXPECT_EQ(product.b, 6);
  EXPECT_EQ(product.c, 6);
  EXPECT_EQ(product.d, 12);
  EXPECT_EQ(product.tx, 10);
  EXPECT_EQ(product.ty, 18);
}

TEST(MatrixTest, PointsVectorsAndXYInPlace) {
  // m maps (x, y) to (x + 3y + 5, 2x + 4y + 6): (1, 1) gives (9, 12) and (-2, 0.5) gives (4.5, 4);
  // as vectors, without translation, (-2, 0.5) gives (-0.5, -2).
  const IMG_Matrix m = {1, 2, 3, 4, 5, 6};
  IMG_FloatPoint points[2] = {{1, 1}, {-2, 0.5f}};
  IMG_FloatPoint vectors[2] = {points[0], points[1]};
  IMG_Matrix_TransformPoints(&m, 2, points, points);
  IMG_Matrix_TransformVectors(&m, 2, vectors, vectors);
  EXPECT_EQ(points[0].x, 9);
  EXPECT_EQ(points[0].y, 12);
  EXPECT_EQ(points[1].x, 4.5f);
  EXPECT_EQ(points[1].y, 4);
  EXPECT_EQ(vectors[1].x, -0.5f);
  EXPECT_EQ(vectors[1].y, -2);
  float xs[1] = {1}, ys[1] = {1};
  // The x and y arrays are separate and are transformed in place.
  IMG_Matrix_TransformXY(&m, 1, xs, ys, xs, ys);
  EXPECT_EQ(xs[0], 9);
  EXPECT_EQ(ys[0], 12);
}

TEST(MatrixTest, LineWidth) {
  const IMG_Matrix identity = {1, 0, 0, 1, 0, 0};
  // Under the identity the width stays 3 whatever the direction, even a zero or tiny one.
  const IMG_FloatPoint directions[] = {{0, 0}, {1, 0}, {0, 5}, {3, -4}, {1e-9f, -1e-9f}};
  for (const IMG_FloatPoint& d : directions) {
    float length = 0;
    EXPECT_EQ(IMG_Matrix_TransformLineWidth(&identity, &d, 3, &length), 0);
    EXPECT_FLOAT_EQ(length, 3);
  }
  // Under a stretch of x the width of a horizontal line keeps, a vertical one's widens.
  const IMG_Matrix stretch = {4, 0, 0, 1, 0, 0};
  const IMG_FloatPoint horizontal = {1, 0}, vertical = {0, 1}, zero = {0, 0};
  float length = 0;
  // A horizontal line's perpendicular (0, 2) is untouched by the x stretch; a vertical line's
  // perpendicular (-2, 0) becomes (-8, 0), a width of 8.
  IMG_Matrix_TransformLineWidth(&stretch, &horizontal, 2, &length);
  EXPECT_FLOAT_EQ(length, 2);
  IMG_Matrix_TransformLineWidth(&stretch, &vertical, 2, &length);
  EXPECT_FLOAT_EQ(length, 8);
  // A zero direction is taken as (1, 1): perpendicular (-1, 1)/sqrt(2) * 2.
  IMG_Matrix_TransformLineWidth(&stretch, &zero, 2, &length);
  // The perpendicular (-sqrt 2, sqrt 2) maps to (-4 sqrt 2, sqrt 2), whose length is sqrt(32 + 2).
  EXPECT_FLOAT_EQ(length, std::sqrt(16.0f * 2 + 2));
}

// The eight axis-aligned matrices, each with scale 1 or 2 and a translation.
IMG_Matrix axisAligned(int32_t code, float s, float tx, float ty) {
  // The codes are those of the orientation table; any other code gives the form with code 127.
  switch (code) {
    case 0:
      return {s, 0, 0, s, tx, ty};
    case 18:
      return {-s, 0, 0, -s, tx, ty};
    case 100:
      return {s, 0, 0, -s, tx, ty};
    case 118:
      return {-s, 0, 0, s, tx, ty};
    case 9:
      return {0, s, -s, 0, tx, ty};
    case 27:
      return {0, -s, s, 0, tx, ty};
    case 109:
      return {0, s, s, 0, tx, ty};
    default:
      return {0, -s, -s, 0, tx, ty};
  }
}

// The device bounds of four user points.
void MappedBounds(const IMG_Matrix& m, const IMG_FloatPoint (&user)[4], IMG_FloatPoint* lo,
                  IMG_FloatPoint* hi) {
  IMG_FloatPoint device[4];
  IMG_Matrix_TransformPoints(&m, 4, user, device);
  *lo = *hi = device[0];
  for (const IMG_FloatPoint& p : device) {
    lo->x = std::min(lo->x, p.x);
    lo->y = std::min(lo->y, p.y);
    hi->x = std::max(hi->x, p.x);
    hi->y = std::max(hi->y, p.y);
  }
}

TEST(MatrixTest, BoxOperationsAgainstCornerMapping) {
  const int32_t codes[] = {0, 9, 18, 27, 100, 109, 118, 127};
  for (int32_t code : codes) {
    for (float s : {1.0f, 2.0f}) {
      const IMG_Matrix m = axisAligned(code, s, 300, 400);
      // Checks that each built matrix really has the intended code before its boxes are compared.
      ASSERT_EQ(IMG_Matrix_GetOrientation(&m), code);
      const IMG_FloatPoint c1 = {3, 5}, c2 = {13, 25};
      const IMG_FloatPoint user[4] = {{c1.x, c1.y}, {c2.x, c1.y}, {c2.x, c2.y}, {c1.x, c2.y}};
      IMG_FloatPoint min, max;
      MappedBounds(m, user, &min, &max);
      IMG_FloatPoint lo, hi;
      // The comparisons are exact: small whole numbers under scales of 1 and 2 map without
      // rounding.
      ASSERT_EQ(IMG_Matrix_TransformBox(&m, &c1, &c2, &lo, &hi), 0) << code;
      EXPECT_EQ(lo.x, min.x) << code;
      EXPECT_EQ(lo.y, min.y) << code;
      EXPECT_EQ(hi.x, max.x) << code;
      EXPECT_EQ(hi.y, max.y) << code;

      // A box of w x h device pixels anchored at c1 covers user extents that
      // the matrix maps onto exactly w and h; its device minimum is the origin.
      const uint16_t w = 40, h = 60;
      // For the four codes whose matrices swap the axes (a = d = 0), device width comes from user
      // height. With w = 40, h = 60 and s = 2, the user box is 20 by 30 unswapped and 30 by 20
      // swapped.
      const bool swapped = code == 9 || code == 27 || code == 109 || code == 127;
      const float userW = (swapped ? h : w) / s, userH = (swapped ? w : h) / s;
      const IMG_FloatPoint box[4] = {
          c1, {c1.x + userW, c1.y}, {c1.x + userW, c1.y + userH}, {c1.x, c1.y + userH}};
      IMG_FloatPoint boxMin, boxMax;
      MappedBounds(m, box, &boxMin, &boxMax);
      ASSERT_EQ(boxMax.x - boxMin.x, w) << code;
      ASSERT_EQ(boxMax.y - boxMin.y, h) << code;
      IMG_FloatPoint origin;
      // The origin must be the device minimum of the box anchored at c1.
      ASSERT_EQ(IMG_Matrix_BoxOrigin(&m, &c1, w, h, &origin), 0) << code;
      EXPECT_EQ(origin.x, boxMin.x) << code;
      EXPECT_EQ(origin.y, boxMin.y) << code;
    }
  }
  const IMG_Matrix half = {-1, 0, 0, -1, 0, 0};
  const IMG_FloatPoint a = {0, 0}, b = {10, 20};
  IMG_FloatPoint lo, hi;
  // A turn by 180 degrees maps (10, 20) to (-10, -20), so the bounds run from (-10, -20) to (0,
  // 0).
  IMG_Matrix_TransformBox(&half, &a, &b, &lo, &hi);
  EXPECT_EQ(lo.x, -10);
  EXPECT_EQ(lo.y, -20);
  EXPECT_EQ(hi.x, 0);
  EXPECT_EQ(hi.y, 0);

  const IMG_Matrix sheared = {1, 0.5f, 0, 1, 0, 0};
  // The shear is refused, but lo and hi hold the mapped corners: (0, 0) stays, and (10, 20)
  // becomes (10, 0.5 * 10 + 20) = (10, 25).
  EXPECT_EQ(IMG_Matrix_TransformBox(&sheared, &a, &b, &lo, &hi), -1);
  EXPECT_EQ(lo.x, 0);  // the mapped corners are left as they are
  EXPECT_EQ(hi.y, 25);
  IMG_FloatPoint origin = {7, 7};
  // The box origin is refused under the shear as well.
  EXPECT_EQ(IMG_Matrix_BoxOrigin(&sheared, &a, 1, 1, &origin), -1);
}

// Every mapping and line width equals the plain extended-precision formula,
// also when operands are infinite or not a number (then both are infinite of
// the same sign, or both not a number) and for the sign of a zero: a random
// mix of such operands with zeros, tiny and huge values.
TEST(MatrixTest, OperandsNotFiniteGiveTheExtendedPrecisionValues) {
  using X = long double;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Zeros of both signs, ordinary, huge, subnormal and tiny values, infinities and a quiet NaN.
  const float values[] = {0, -0.0f, 1, -2.5f, 3e38f, -1e-45f, 7.3e-38f, 1e30f, inf, -inf, nan};
  // A fixed seed, so each run draws the same 50000 cases.
  std::mt19937 random(7);
  auto pick = [&]() { return values[random() % std::size(values)]; };
  // The long double reference is rounded to float first; any NaN matches any NaN, and otherwise
  // the value and the sign of a zero must both agree.
  auto same = [](float got, X want) {
    const float w = static_cast<float>(want);
    if (std::isnan(w)) return std::isnan(got);
    return got == w && std::signbit(got) == std::signbit(w);
  };
  for (int32_t i = 0; i < 50000; ++i) {
    const IMG_Matrix m = {pick(), pick(), pick(), pick(), pick(), pick()};
    const IMG_FloatPoint p = {pick(), pick()};
    IMG_FloatPoint point, vector;
    IMG_Matrix_TransformPoints(&m, 1, &p, &point);
    IMG_Matrix_TransformVectors(&m, 1, &p, &vector);
    // The x coordinate is a * x + c * y + tx, and y is b * x + d * y + ty; vectors leave out the
    // translation.
    ASSERT_TRUE(same(point.x, X(m.a) * p.x + X(m.c) * p.y + m.tx)) << i;
    ASSERT_TRUE(same(point.y, X(m.b) * p.x + X(m.d) * p.y + m.ty)) << i;
    ASSERT_TRUE(same(vector.x, X(m.a) * p.x + X(m.c) * p.y)) << i;
    ASSERT_TRUE(same(vector.y, X(m.b) * p.x + X(m.d) * p.y)) << i;
    // Scaling by 1e40, 1e-40 and 1e80 puts entries beyond float range, so the double arithmetic of
    // the 3x3 form is tested too; m[0], m[3], m[6] give x and m[1], m[4], m[7] give y.
    const IMG_Matrix3 m3 = {{double(pick()) * 1e40, pick(), 0, pick(), double(pick()) * 1e-40, 0,
                             double(pick()) * 1e80, pick(), 1}};
    IMG_Matrix3_TransformPoints(&m3, 1, &p, &point);
    ASSERT_TRUE(same(point.x, X(p.x) * m3.m[0] + X(p.y) * m3.m[3] + m3.m[6])) << i;
    ASSERT_TRUE(same(point.y, X(p.x) * m3.m[1] + X(p.y) * m3.m[4] + m3.m[7])) << i;
    const float width = pick();
    float length = 0;
    IMG_Matrix_TransformLineWidth(&m, &p, width, &length);
    X u = p.x, v = p.y;
    // The reference uses the same zero-direction rule: both parts below IMG_MATRIX_EPSILON become
    // (1, 1).
    if (std::fabs(p.x) < IMG_MATRIX_EPSILON && std::fabs(p.y) < IMG_MATRIX_EPSILON) u = v = 1;
    const X norm = std::sqrt(u * u + v * v);
    // The perpendicular (-v, u) is made unit length and scaled by the width, then mapped as a
    // vector; its length is the expected width.
    const X px = -(v / norm) * width, py = (u / norm) * width;
    const X dx = m.a * px + m.c * py, dy = m.b * px + m.d * py;
    ASSERT_TRUE(same(length, std::sqrt(dx * dx + dy * dy))) << i;
  }
}

}  // namespace
