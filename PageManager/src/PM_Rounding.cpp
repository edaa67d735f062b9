/*
 * Truncates toward zero after limiting, and maps NaN to the lower limit.
 */
#include "PageManager/src/PM_Rounding.h"

#include <cmath>

int32_t PM_Rounding_Truncate(double v) {
  if (std::isnan(v)) return static_cast<int32_t>(-PM_COORDINATE_LIMIT);
  return static_cast<int32_t>(std::trunc(PM_Rounding_Limit(v)));
}
