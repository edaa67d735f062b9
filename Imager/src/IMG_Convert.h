// IMG_Convert: the one way a floating-point value becomes an integer in the
// Imager, its geometry and image mapping, and the font engine.
//
// A host hands coordinates, sizes and matrix elements as floats; through a
// ctm they can become any double, infinite or not a number. Converting such a
// value with a plain cast is undefined once it lies outside the integer's
// range, so every conversion goes through these: the rounding the caller names
// (toward zero, floor, ceiling, or the pixel-centre rule trunc(v + 0.5)),
// saturated to the integer type's range, and a value that is not a number
// mapped to `nan` (0 unless the caller says otherwise; callers that must
// refuse such a value test it before converting).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

// trunc(v) saturated to Int's range; `nan` for a value that is not a number.
template <typename Int, typename Real>
constexpr Int IMG_Convert_Trunc(Real v, Int nan = 0) {
  static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool> && sizeof(Int) <= 8);
  static_assert(std::is_floating_point_v<Real>);
  constexpr Int lo = std::numeric_limits<Int>::min(), hi = std::numeric_limits<Int>::max();
  if (v != v) return nan;
  // hi + 1 is a power of two, formed exactly in Real; every value below it
  // and above lo truncates into the range (lo itself is exact).
  constexpr Real top = Real(hi / 2 + 1) * 2;
  if (v >= top) return hi;
  if (v <= Real(lo)) return lo;
  return static_cast<Int>(v);
}

// floor(v) in v's own type, saturated; `nan` for a value that is not a number.
template <typename Int, typename Real>
inline Int IMG_Convert_Floor(Real v, Int nan = 0) {
  return IMG_Convert_Trunc<Int>(std::floor(v), nan);
}

// ceil(v) in v's own type, saturated; `nan` for a value that is not a number.
template <typename Int, typename Real>
inline Int IMG_Convert_Ceil(Real v, Int nan = 0) {
  return IMG_Convert_Trunc<Int>(std::ceil(v), nan);
}

// The device row or column of a coordinate: trunc(v + 0.5), the sum formed in
// v's own type, saturated; `nan` for a value that is not a number.
template <typename Int, typename Real>
constexpr Int IMG_Convert_RoundHalf(Real v, Int nan = 0) {
  return IMG_Convert_Trunc<Int>(v + Real(0.5), nan);
}
