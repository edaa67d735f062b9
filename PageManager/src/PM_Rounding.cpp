#include "PageManager/src/PM_Rounding.h"

#include <cmath>

double PM_Rounding_Limit(double v) {
  if (v > PM_COORDINATE_LIMIT) return PM_COORDINATE_LIMIT;
  if (v < -PM_COORDINATE_LIMIT) return -PM_COORDINATE_LIMIT;
  return v;
}

float PM_Rounding_Single(double v) {
  if (std::isnan(v)) return static_cast<float>(-PM_COORDINATE_LIMIT);
  return static_cast<float>(PM_Rounding_Limit(v));
}

int32_t PM_Rounding_Floor(double v) {
  return static_cast<int32_t>(std::floor(static_cast<double>(PM_Rounding_Single(v))));
}

int32_t PM_Rounding_HalfStart(double v) {
  return static_cast<int32_t>(std::floor(static_cast<double>(PM_Rounding_Single(v)) + 0.5));
}

int32_t PM_Rounding_HalfEnd(double v) { return PM_Rounding_HalfStart(v) - 1; }

int32_t PM_Rounding_Truncate(double v) {
  if (std::isnan(v)) return static_cast<int32_t>(-PM_COORDINATE_LIMIT);
  return static_cast<int32_t>(std::trunc(PM_Rounding_Limit(v)));
}
