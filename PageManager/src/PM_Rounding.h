// Conversion of device coordinates (doubles) to pixels. A coordinate is first
// rounded to single precision, then
// - floor family: floor(v), both ends of a span inclusive;
// - round-half family: floor(v + 0.5) for the start and floor(v + 0.5) - 1 for
//   the end (the end is exclusive at the half pixel); the addition is done in
//   double precision.
//
// Coordinates come from outside and may be anything: every conversion first
// limits the value to +-PM_COORDINATE_LIMIT, far beyond any page, so that the
// conversions to float and to integers are always defined. NaN has no pixel;
// callers refuse it before converting (the conversions map it to the lower
// limit, a column left of every page).
#pragma once

#include <cmath>
#include <cstdint>

constexpr double PM_COORDINATE_LIMIT = 1073741824.0;  // 2^30

// v limited to +-PM_COORDINATE_LIMIT (NaN unchanged).
inline double PM_Rounding_Limit(double v) {
  if (v > PM_COORDINATE_LIMIT) return PM_COORDINATE_LIMIT;
  if (v < -PM_COORDINATE_LIMIT) return -PM_COORDINATE_LIMIT;
  return v;
}

// v limited, then rounded to single precision.
inline float PM_Rounding_Single(double v) {
  if (std::isnan(v)) return static_cast<float>(-PM_COORDINATE_LIMIT);
  return static_cast<float>(PM_Rounding_Limit(v));
}

// floor(x) for |x| within the limit and a half: truncation, one less below
// zero where x is not whole (these run for every edge of every span).
inline int32_t PM_Rounding_FloorOfLimited(double x) {
  const auto i = static_cast<int32_t>(x);
  return i - (static_cast<double>(i) > x ? 1 : 0);
}

inline int32_t PM_Rounding_Floor(double v) {
  return PM_Rounding_FloorOfLimited(static_cast<double>(PM_Rounding_Single(v)));
}

inline int32_t PM_Rounding_HalfStart(double v) {
  return PM_Rounding_FloorOfLimited(static_cast<double>(PM_Rounding_Single(v)) + 0.5);
}

inline int32_t PM_Rounding_HalfEnd(double v) { return PM_Rounding_HalfStart(v) - 1; }

// trunc(v) of the limited value: line numbers of thin lines.
int32_t PM_Rounding_Truncate(double v);
