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

#include <cstdint>

constexpr double PM_COORDINATE_LIMIT = 1073741824.0;  // 2^30

// v limited to +-PM_COORDINATE_LIMIT (NaN unchanged).
double PM_Rounding_Limit(double v);
// v limited, then rounded to single precision.
float PM_Rounding_Single(double v);
int32_t PM_Rounding_Floor(double v);
int32_t PM_Rounding_HalfStart(double v);
int32_t PM_Rounding_HalfEnd(double v);
// trunc(v) of the limited value: line numbers of thin lines.
int32_t PM_Rounding_Truncate(double v);
