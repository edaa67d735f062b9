#include "support/BitmapPlacementModel.h"

#include <cmath>

namespace {

int32_t roundHalf(double v) { return static_cast<int32_t>(std::trunc(v + 0.5)); }

struct Span {
  int32_t first;
  int32_t count;
  float entry;  // device pixels per source pixel
};

// The box of the bitmap along one axis, rounded to whole device pixels.
Span deviceSpan(float origin, float sourcePerUnit, int32_t sourcePixels) {
  const float entry = 1.0f / sourcePerUnit;
  const float extent = static_cast<float>(sourcePixels) * entry;
  const float far = origin + extent;
  const int32_t first = roundHalf(origin);
  return {first, roundHalf(far) - first, entry};
}

// The source pixel of each stored pixel: the source itself, or the point
// samples of a reduction to the device size.
std::vector<int32_t> stored(const Span& s, int32_t sourcePixels) {
  std::vector<int32_t> kept;
  if (sourcePixels <= s.count) {
    for (int32_t j = 0; j < sourcePixels; ++j) kept.push_back(j);
    return kept;
  }
  const float step = 1.0f / s.entry;
  for (int32_t j = 0; j < s.count; ++j)
    kept.push_back(static_cast<int32_t>(std::trunc(double(j) * double(step))));
  return kept;
}

}  // namespace

int32_t BitmapAxis::at(int32_t device) const {
  const int64_t k = int64_t{device} - first;
  if (k < 0 || k >= static_cast<int64_t>(source.size())) return -1;
  return source[static_cast<size_t>(k)];
}

BitmapAxis PlaceBitmapColumns(float origin, float sourcePerUnit, int32_t sourcePixels) {
  const Span s = deviceSpan(origin, sourcePerUnit, sourcePixels);
  const std::vector<int32_t> kept = stored(s, sourcePixels);
  BitmapAxis axis{s.first, {}};
  const int32_t sw = static_cast<int32_t>(kept.size()), dw = s.count;
  if (sw == dw) {
    axis.source = kept;
    return axis;
  }
  const int64_t step = static_cast<int64_t>(double(sw) / double(dw) * 65536.0);
  int64_t accumulator = step >> 1;
  int32_t column = 0;
  for (int32_t k = 0; k < dw; ++k) {
    axis.source.push_back(kept[static_cast<size_t>(column)]);
    accumulator += step;
    if (accumulator & 0x10000) {
      ++column;
      accumulator -= 0x10000;
    }
  }
  return axis;
}

BitmapAxis PlaceBitmapRows(float origin, float sourcePerUnit, int32_t sourcePixels) {
  const Span s = deviceSpan(origin, sourcePerUnit, sourcePixels);
  const std::vector<int32_t> kept = stored(s, sourcePixels);
  BitmapAxis axis{s.first, {}};
  const int32_t sh = static_cast<int32_t>(kept.size()), dh = s.count;
  const int64_t step = static_cast<int64_t>(double(sh) / double(dh) * 65536.0);
  for (int32_t d = 0; d < dh; ++d) {
    const float row = static_cast<float>((d + 0.5) * double(step) / 65536.0);
    const int32_t r = static_cast<int32_t>(std::trunc(row));
    axis.source.push_back(kept[static_cast<size_t>(r < sh ? r : sh - 1)]);
  }
  return axis;
}

int32_t GlyphCorner(int32_t position, float offset) {
  const float anchor = static_cast<float>(position) + offset;
  return roundHalf(anchor);
}
