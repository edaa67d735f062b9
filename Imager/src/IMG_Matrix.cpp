/*
 * Composes, inverts and applies 2x3 float affine matrices, classifies axis-aligned ones by
 * orientation code, and maps boxes and line widths to device space. Each sum of products is formed
 * in long double and rounded once to float, or formed in double when an operand is not finite.
 * Each public function first copies the matrix into a local, so outputs may alias inputs.
 * TransformBox and BoxOrigin map their points and then use the GetOrientation code to decide which
 * coordinates to swap or shift.
 */
#include "Imager/src/IMG_Matrix.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "Imager/src/IMG_JobRecords.h"

namespace {

using X = long double;

// Strictly below, so a magnitude equal to IMG_MATRIX_EPSILON does not count as zero.
bool belowEpsilon(float v) { return std::fabs(v) < IMG_MATRIX_EPSILON; }

// Returns false at the first NaN or infinity and true for an empty list.
bool allFinite(std::initializer_list<double> values) {
  for (const double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// p * x + q * y + t, rounded once to float: in extended precision, or in
// double when an operand is not finite. Such a sum is then infinite or not a
// number, by the operands' signs and zeros alone (no finite product of these
// operands overflows a double), so both give the same value; the x87 unit
// takes hundreds of cycles for each operation on such an operand.
template <typename P, typename V>
float sumOfProducts(P p, V x, P q, V y, P t) {
  if (allFinite({double(p), double(x), double(q), double(y), double(t)}))
    return static_cast<float>(X(p) * x + X(q) * y + t);
  return static_cast<float>(double(p) * x + double(q) * y + t);
}
// p * x + q * y likewise (no translation, so a sum of -0 stays -0).
float sumOfProducts(float p, float x, float q, float y) {
  if (allFinite({p, x, q, y})) return static_cast<float>(X(p) * x + X(q) * y);
  return static_cast<float>(double(p) * x + double(q) * y);
}

// Column form: x' = a*x + c*y + tx and y' = b*x + d*y + ty.
IMG_FloatPoint mapPoint(const IMG_Matrix& m, float x, float y) {
  return {sumOfProducts(m.a, x, m.c, y, m.tx), sumOfProducts(m.b, x, m.d, y, m.ty)};
}

IMG_FloatPoint mapVector(const IMG_Matrix& m, float x, float y) {
  return {sumOfProducts(m.a, x, m.c, y), sumOfProducts(m.b, x, m.d, y)};
}

// The line width's formula in the precision T.
template <typename T>
float lineWidth(const IMG_Matrix& m, IMG_FloatPoint direction, float width) {
  T u = direction.x, v = direction.y;
  // A zero direction becomes (1, 1), so the norm is sqrt(2) and the division below never divides
  // by zero.
  if (belowEpsilon(direction.x) && belowEpsilon(direction.y)) u = v = 1;
  const T norm = std::sqrt(u * u + v * v);
  u /= norm;
  v /= norm;
  // The unit perpendicular (-v, u) scaled by width. For direction (1, 0), width 2 and a = d = 3, p
  // = (0, 2) maps to (0, 6), giving a length of 6.
  const T px = -v * width, py = u * width;
  const T dx = m.a * px + m.c * py, dy = m.b * px + m.d * py;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

}  // namespace

// Both inputs are copied before out is written, so out may be first or second. The translation of
// out is first's translation carried through second's linear part. For example, first translating
// by (5, 0) and second scaling by 2 gives out.tx = 10.
int32_t IMG_Matrix_Multiply(const IMG_Matrix* first, const IMG_Matrix* second, IMG_Matrix* out) {
  const IMG_Matrix m = *first;
  const IMG_Matrix n = *second;
  out->a = static_cast<float>(X(m.a) * n.a + X(m.b) * n.c);
  out->b = static_cast<float>(X(m.a) * n.b + X(m.b) * n.d);
  out->c = static_cast<float>(X(m.c) * n.a + X(m.d) * n.c);
  out->d = static_cast<float>(X(m.c) * n.b + X(m.d) * n.d);
  out->tx = static_cast<float>(X(m.tx) * n.a + X(m.ty) * n.c);
  out->ty = static_cast<float>(X(m.tx) * n.b + X(m.ty) * n.d);
  return 0;
}

int32_t IMG_Matrix_TransformPoints(const IMG_Matrix* matrix, int32_t n, const IMG_FloatPoint* in,
                                   IMG_FloatPoint* out) {
  const IMG_Matrix m = *matrix;
  for (int32_t i = 0; i < n; ++i) out[i] = mapPoint(m, in[i].x, in[i].y);
  return 0;
}

int32_t IMG_Matrix_TransformVectors(const IMG_Matrix* matrix, int32_t n, const IMG_FloatPoint* in,
                                    IMG_FloatPoint* out) {
  const IMG_Matrix m = *matrix;
  for (int32_t i = 0; i < n; ++i) out[i] = mapVector(m, in[i].x, in[i].y);
  return 0;
}

int32_t IMG_Matrix_TransformXY(const IMG_Matrix* matrix, int32_t n, const float* xs,
                               const float* ys, float* outXs, float* outYs) {
  const IMG_Matrix m = *matrix;
  for (int32_t i = 0; i < n; ++i) {
    const IMG_FloatPoint p = mapPoint(m, xs[i], ys[i]);
    outXs[i] = p.x;
    outYs[i] = p.y;
  }
  return 0;
}

// The off-diagonal test runs first. A matrix with a, b, c and d all near zero therefore returns 0,
// and so does a diagonal matrix whose a or d is near zero but not both negative, e.g. a = 0, d =
// 1.
int32_t IMG_Matrix_GetOrientation(const IMG_Matrix* matrix) {
  const IMG_Matrix m = *matrix;
  if (belowEpsilon(m.b) && belowEpsilon(m.c)) {
    if (m.a < 0 && m.d < 0) return 18;
    if (m.a > 0 && m.d < 0) return 100;
    if (m.a < 0 && m.d > 0) return 118;
    return 0;
  }
  // Reached only when b or c is not near zero. A value of 0 here means b or c is itself near zero.
  if (belowEpsilon(m.a) && belowEpsilon(m.d)) {
    if (m.b > 0 && m.c < 0) return 9;
    if (m.b < 0 && m.c > 0) return 27;
    if (m.b > 0 && m.c > 0) return 109;
    if (m.b < 0 && m.c < 0) return 127;
    return 0;
  }
  return -1;
}

// Divides by the length of (a, b), then requires a*a + c*c to equal b*b + d*d and a*b + c*d to be
// zero, each within 0.0001. For a = d = 2 both differences are 0, giving 0. For a = 2, d = 1 the
// scales difference is 1 - 0.25 = 0.75, giving 1.
int32_t IMG_Matrix_IsNonConformal(const IMG_Matrix* matrix) {
  const IMG_Matrix m = *matrix;
  const X length = std::sqrt(X(m.a) * m.a + X(m.b) * m.b);
  if (length == 0) return 1;
  const X a = m.a / length, b = m.b / length, c = m.c / length, d = m.d / length;
  const X scales = (a * a + c * c) - (b * b + d * d);
  const X skew = a * b + c * d;
  return (std::fabs(scales) <= 0.0001L && std::fabs(skew) <= 0.0001L) ? 0 : 1;
}

int32_t IMG_Matrix_Invert(const IMG_Matrix* matrix, IMG_Matrix3* out) {
  const IMG_Matrix m = *matrix;
  const X det = X(m.a) * m.d - X(m.c) * m.b;
  // The bound is absolute. A uniform scale of 0.005 has det 2.5e-5 and is refused.
  if (std::fabs(det) <= 0.0001L) return -1;
  const X k = 1 / det;
  out->m[0] = static_cast<double>(m.d * k);
  out->m[1] = static_cast<double>(-m.b * k);
  out->m[2] = 0;
  out->m[3] = static_cast<double>(-m.c * k);
  out->m[4] = static_cast<double>(m.a * k);
  out->m[5] = 0;
  // Solving x' = a*x + c*y + tx for x gives (d*(x' - tx) - c*(y' - ty)) / det, whose constant term
  // is (c*ty - d*tx) / det.
  out->m[6] = static_cast<double>((X(m.c) * m.ty - X(m.d) * m.tx) * k);
  out->m[7] = static_cast<double>((X(m.b) * m.tx - X(m.a) * m.ty) * k);
  out->m[8] = static_cast<double>(det * k);
  return 0;
}

// Uses only m[0], m[1], m[3], m[4], m[6] and m[7]. There is no perspective divide.
int32_t IMG_Matrix3_TransformPoints(const IMG_Matrix3* matrix, int32_t n, const IMG_FloatPoint* in,
                                    IMG_FloatPoint* out) {
  const double* m = matrix->m;
  for (int32_t i = 0; i < n; ++i) {
    const float x = in[i].x, y = in[i].y;
    out[i] = {sumOfProducts(m[0], x, m[3], y, m[6]), sumOfProducts(m[1], x, m[4], y, m[7])};
  }
  return 0;
}

int32_t IMG_Matrix_TransformLineWidth(const IMG_Matrix* matrix, const IMG_FloatPoint* direction,
                                      float width, float* length) {
  const IMG_Matrix m = *matrix;
  // With an operand that is not finite the width is not finite either, the
  // same in double (as in sumOfProducts: no finite product overflows there).
  *length = allFinite({direction->x, direction->y, width, m.a, m.b, m.c, m.d})
                ? lineWidth<X>(m, *direction, width)
                : lineWidth<double>(m, *direction, width);
  return 0;
}

// Example for code 100 (a = 1, d = -1): corners (0, 0) and (10, 10) map to (0, 0) and (10, -10).
// Swapping y gives a minimum of (0, -10) and a maximum of (10, 0).
int32_t IMG_Matrix_TransformBox(const IMG_Matrix* matrix, const IMG_FloatPoint* corner1,
                                const IMG_FloatPoint* corner2, IMG_FloatPoint* minCorner,
                                IMG_FloatPoint* maxCorner) {
  const IMG_Matrix m = *matrix;
  IMG_FloatPoint p = mapPoint(m, corner1->x, corner1->y);
  IMG_FloatPoint q = mapPoint(m, corner2->x, corner2->y);
  const int32_t code = IMG_Matrix_GetOrientation(&m);
  switch (code) {
    case 9:
    case 118:
      std::swap(p.x, q.x);
      break;
    case 27:
    case 100:
      std::swap(p.y, q.y);
      break;
    case 18:
    case 127:
      std::swap(p, q);
      break;
    default:
      break;
  }
  *minCorner = p;
  *maxCorner = q;
  return code == -1 ? -1 : 0;
}

// Subtracts the width when the code reverses device x, and the height when it reverses y, using
// the same code sets that TransformBox swaps on. For code 18, a mapped point (200, 300) with width
// 10 and height 20 gives (190, 280).
int32_t IMG_Matrix_BoxOrigin(const IMG_Matrix* matrix, const IMG_FloatPoint* point, uint16_t width,
                             uint16_t height, IMG_FloatPoint* out) {
  const IMG_Matrix m = *matrix;
  const int32_t code = IMG_Matrix_GetOrientation(&m);
  if (code == -1) return -1;
  IMG_FloatPoint p = mapPoint(m, point->x, point->y);
  if (code == 9 || code == 118 || code == 18 || code == 127) p.x -= width;
  if (code == 27 || code == 100 || code == 18 || code == 127) p.y -= height;
  *out = p;
  return 0;
}
