/*
 * Models where a bitmap or glyph lands in device pixels under a host axis. PlaceBitmap maps the
 * bitmap's box through its own reciprocal matrix and the axis, rounds the result into a device
 * rectangle, and composes a device matrix whose orientation code picks the sampling origin and the
 * step signs. It then fills the point samples in row-major order. After that it fills either the
 * coverage boxes (a reduced mask with coverage on) or the column and row enlargement tables. at()
 * reads the enlargement tables together with the AxisFlipShifts of the same axis, and
 * coverageBytes reads the boxes and step signs. PlaceGlyph only needs the axis's orientation code.
 */
#include "support/BitmapPlacementModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Matrix entries whose magnitude is below this are treated as zero by below, reciprocal and
// signOf.
constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23

// For negative values this rounds toward zero rather than down: -1.5 gives trunc(-1.0) = -1, and
// -1.7 gives trunc(-1.2) = -1.
int32_t roundHalf(double v) { return static_cast<int32_t>(std::trunc(v + 0.5)); }
bool below(float v) { return std::fabs(v) < kEpsilon; }
// A near-zero entry yields 0 instead of a huge reciprocal, so that axis contributes no extent or
// step.
float reciprocal(float v) { return below(v) ? 0.0f : 1.0f / v; }
float sign(float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; }
// Unlike sign, which compares with zero exactly, signOf also treats entries below kEpsilon as
// zero.
int32_t signOf(float v) { return below(v) ? 0 : v > 0 ? 1 : -1; }
// The product is taken in double and truncated toward zero, so k = 3 gives 1 with step 0.5 and -1
// with step -0.5.
int32_t truncProduct(int32_t k, float step) {
  return static_cast<int32_t>(std::trunc(double(k) * double(step)));
}
// These are the four codes AxisOrientation returns when a and d are near zero, meaning the linear
// part swaps the axes.
bool turned(int32_t code) { return code == 9 || code == 27 || code == 109 || code == 127; }

struct Point {
  float x, y;
};

// The affine map is evaluated in double and rounded to float once per coordinate.
Point map(const HostAxis& m, Point p) {
  return {static_cast<float>(double(m.a) * p.x + double(m.c) * p.y + double(m.e)),
          static_cast<float>(double(m.b) * p.x + double(m.d) * p.y + double(m.f))};
}

// Device columns of a rectangle of `device` pixels showing `stored` columns.
std::vector<int32_t> enlargedColumns(int32_t stored, int32_t device) {
  std::vector<int32_t> columns;
  // Equal sizes map each device column to the same stored column.
  if (stored == device) {
    for (int32_t k = 0; k < device; ++k) columns.push_back(k);
    return columns;
  }
  // step is stored/device in 16.16. PlaceBitmap keeps stored ≤ device, so step ≤ 0x10000 and one
  // test of bit 16 per column is enough. For example, stored 2 and device 4 give step 32768 and a
  // start of 16384. The columns come out as 0, 0, 1, 1, and the accumulator overflows at k = 1 and
  // k = 3.
  const int64_t step = static_cast<int64_t>(double(stored) / double(device) * 65536.0);
  int64_t accumulator = step >> 1;
  int32_t column = 0;
  for (int32_t k = 0; k < device; ++k) {
    columns.push_back(column);
    accumulator += step;
    if (accumulator & 0x10000) {
      ++column;
      accumulator -= 0x10000;
    }
  }
  return columns;
}

// Device rows of a rectangle of `device` lines showing `stored` rows.
std::vector<int32_t> enlargedRows(int32_t stored, int32_t device) {
  std::vector<int32_t> rows;
  const int64_t step = static_cast<int64_t>(double(stored) / double(device) * 65536.0);
  for (int32_t n = 0; n < device; ++n) {
    // Each line is sampled at its centre. With stored 2 and device 4, the rows are 0.25, 0.75,
    // 1.25 and 1.75, which give 0, 0, 1, 1. The clamp below keeps rounding from ever reaching
    // stored.
    const float row = static_cast<float>((n + 0.5) * double(step) / 65536.0);
    const int32_t r = static_cast<int32_t>(std::trunc(row));
    rows.push_back(r < stored ? r : stored - 1);
  }
  return rows;
}

// Rounds one device axis of the box [low, high] to whole pixels, widening an
// empty one: the first pixel and the count; `shifted` is cleared for a
// widened axis.
void roundAxis(float low, float high, int32_t* first, int32_t* count, bool* shifted) {
  *first = roundHalf(low);
  *count = roundHalf(high) - *first;
  // Both ends can round to the same pixel. For example, low 3.2 and high 3.4 both round to 3, so
  // the axis is widened to the pixel at the rounded midpoint 3.3, giving first 3 and count 1.
  if (*count == 0) {
    const float middle = static_cast<float>((double(high) + double(low)) * 0.5);
    *first = roundHalf(middle);
    *count = 1;
    *shifted = false;
  }
}

}  // namespace

// Near-zero off-diagonal entries select the diagonal codes, and near-zero diagonal entries select
// the swapped codes. Any other sign mix, including a zero on the diagonal, falls back to 0, and a
// matrix that is neither kind gives -1.
int32_t AxisOrientation(float a, float b, float c, float d) {
  if (below(b) && below(c)) {
    if (a < 0 && d < 0) return 18;
    if (a > 0 && d < 0) return 100;
    if (a < 0 && d > 0) return 118;
    return 0;
  }
  if (below(a) && below(d)) {
    if (b > 0 && c < 0) return 9;
    if (b < 0 && c > 0) return 27;
    if (b > 0 && c > 0) return 109;
    if (b < 0 && c < 0) return 127;
    return 0;
  }
  return -1;
}

FlipShifts AxisFlipShifts(const HostAxis& axis) {
  // Codes 0, 109 and -1 reach the default and shift neither axis.
  switch (AxisOrientation(axis.a, axis.b, axis.c, axis.d)) {
    case 9:
    case 118:
      return {1, 0};
    case 18:
    case 127:
      return {1, 1};
    case 27:
    case 100:
      return {0, 1};
    default:
      return {0, 0};
  }
}

PlacedBitmap PlaceBitmap(const HostBitmap& bitmap, const HostAxis& axis, bool coverage) {
  PlacedBitmap p;
  // The bitmap's own matrix (user units per source pixel) and its box in user
  // units, with the corner moved to the box's smaller corner.
  const float ia = reciprocal(bitmap.a), id = reciprocal(bitmap.d);
  // farX and farY take the sign of the entry, so du and dv are their absolute extents in user
  // units.
  const float farX = static_cast<float>(double(ia) * bitmap.w);
  const float farY = static_cast<float>(double(id) * bitmap.h);
  const float du = std::max(farX, 0.0f) - std::min(farX, 0.0f);
  const float dv = std::max(farY, 0.0f) - std::min(farY, 0.0f);
  Point corner = {bitmap.x, bitmap.y};
  // Where the bitmap's own matrix reverses an axis, the corner moves back by that extent, so the
  // box always starts at its smaller corner.
  const int32_t own = AxisOrientation(ia, 0, 0, id);
  if (own == 118 || own == 18) corner.x -= du;
  if (own == 100 || own == 18) corner.y -= dv;

  // The device box, rounded once.
  const Point q = map(axis, corner);
  // Both opposite corners are mapped, and the min and max below give the device box even when the
  // axis reverses or swaps the axes.
  const Point r = map(axis, {corner.x + du, corner.y + dv});
  roundAxis(std::min(q.x, r.x), std::max(q.x, r.x), &p.x, &p.deviceWidth, &p.shiftX);
  roundAxis(std::min(q.y, r.y), std::max(q.y, r.y), &p.y, &p.deviceHeight, &p.shiftY);
  p.drawn = p.deviceWidth > 0 && p.deviceHeight > 0;

  // Device pixels per source pixel: the bitmap's matrix, then the axis.
  float a = static_cast<float>(double(ia) * axis.a), b = static_cast<float>(double(ia) * axis.b);
  float c = static_cast<float>(double(id) * axis.c), d = static_cast<float>(double(id) * axis.d);
  const int32_t code = AxisOrientation(a, b, c, d);
  const bool quarter = turned(code);

  // The stored size along each device axis.
  auto fit = [](int32_t source, int32_t device, float* entry, int32_t* stored) {
    if (device < source) {
      *stored = device;
    } else {
      *stored = source;
      *entry = sign(*entry);
    }
  };
  // Under a quarter turn the device width runs along the source height, and its entry is c instead
  // of a.
  fit(quarter ? bitmap.h : bitmap.w, p.deviceWidth, quarter ? &c : &a, &p.storedWidth);
  fit(quarter ? bitmap.w : bitmap.h, p.deviceHeight, quarter ? &b : &d, &p.storedHeight);
  // Coverage needs the mask to be reduced on at least one axis. For example, a 10×20 mask on a
  // 10×15 rectangle qualifies.
  p.coverage = coverage && !(p.deviceWidth >= bitmap.w && p.deviceHeight >= bitmap.h);

  // Source pixels per stored pixel, from the corner the orientation starts at.
  float columnX = 0, columnY = 0, rowX = 0, rowY = 0;
  // Under a quarter turn, stored columns advance in source y and stored rows in source x.
  if (quarter) {
    columnY = reciprocal(c);
    rowX = reciprocal(b);
  } else {
    columnX = reciprocal(a);
    rowY = reciprocal(d);
  }
  int32_t originX = 0, originY = 0;
  // Where the step along a source axis is negative for the code, the origin is that axis's last
  // pixel, so the samples count down from it.
  if (code == 9 || code == 100 || code == 18 || code == 127) originY = bitmap.h - 1;
  if (code == 18 || code == 127 || code == 27 || code == 118) originX = bitmap.w - 1;
  const int32_t sw = p.storedWidth, sh = p.storedHeight;
  // Samples are stored row-major at i × storedWidth + j, the index that at() and coverageBytes
  // use.
  for (int32_t i = 0; i < sh; ++i)
    for (int32_t j = 0; j < sw; ++j)
      p.samples.push_back({originX + truncProduct(i, rowX) + truncProduct(j, columnX),
                           originY + truncProduct(i, rowY) + truncProduct(j, columnY)});

  if (p.coverage) {
    // coverageBytes uses these signs to walk each box in the same directions as the samples.
    p.columnStepX = signOf(columnX);
    p.columnStepY = signOf(columnY);
    p.rowStepX = signOf(rowX);
    p.rowStepY = signOf(rowY);
    // across and down give the source offset of the last stored pixel from the origin, and the
    // last column or row gets whatever remains. For example, w 10, sw 4 and columnX 2.5 give
    // across 7, lastWidth 3 and boxWidth ceil(2.5) = 3.
    const int32_t across = static_cast<int32_t>(
        std::trunc(double(sw - 1) * double(columnX) + double(sh - 1) * double(rowX)));
    const int32_t down = static_cast<int32_t>(
        std::trunc(double(sh - 1) * double(rowY) + double(sw - 1) * double(columnY)));
    int32_t lastWidth = bitmap.w - std::abs(across), lastHeight = bitmap.h - std::abs(down);
    // Under a quarter turn the box width runs along source y, so the remainders change places.
    if (quarter) std::swap(lastWidth, lastHeight);
    int32_t boxWidth =
        static_cast<int32_t>(std::ceil(std::max(std::fabs(columnX), std::fabs(columnY))));
    int32_t boxHeight = static_cast<int32_t>(std::ceil(std::max(std::fabs(rowX), std::fabs(rowY))));
    // A box is never larger than the source along its direction.
    boxWidth = std::min(boxWidth, quarter ? bitmap.h : bitmap.w);
    boxHeight = std::min(boxHeight, quarter ? bitmap.w : bitmap.h);
    for (int32_t i = 0; i < sh; ++i)
      for (int32_t j = 0; j < sw; ++j)
        p.boxes.push_back(
            {j == sw - 1 ? lastWidth : boxWidth, i == sh - 1 ? lastHeight : boxHeight});
  } else if (p.drawn) {
    // These tables are filled only here. For a coverage mask they stay empty, so at() always
    // returns no pixel.
    p.columns = enlargedColumns(sw, p.deviceWidth);
    p.rows = enlargedRows(sh, p.deviceHeight);
  }
  return p;
}

SourcePixel PlacedBitmap::at(int32_t pageX, int32_t pageY, const FlipShifts& flips) const {
  // The offsets are taken in 64 bits so the subtraction cannot overflow. An axis that roundAxis
  // widened does not take the flip shift.
  const int64_t k = int64_t{pageX} - x - (shiftX ? flips.x : 0);
  const int64_t n = int64_t{pageY} - y - (shiftY ? flips.y : 0);
  if (k < 0 || n < 0 || k >= static_cast<int64_t>(columns.size()) ||
      n >= static_cast<int64_t>(rows.size()))
    return {};
  // columns and rows hold values below storedWidth and storedHeight, so the sample index stays in
  // range.
  const size_t j = static_cast<size_t>(columns[static_cast<size_t>(k)]);
  const size_t i = static_cast<size_t>(rows[static_cast<size_t>(n)]);
  return samples[i * static_cast<size_t>(storedWidth) + j];
}

std::vector<uint8_t> PlacedBitmap::coverageBytes(
    const std::function<bool(int32_t, int32_t)>& ink) const {
  const size_t sw = static_cast<size_t>(storedWidth);
  std::vector<uint8_t> bytes(sw * static_cast<size_t>(storedHeight), 0);
  for (size_t i = 0; i < static_cast<size_t>(storedHeight); ++i)
    for (size_t j = 0; j < sw; ++j) {
      const Box& box = boxes[i * sw + j];
      // A zero-height box copies the byte above it, and a zero-width box copies the byte to its
      // left. The first row and column fall through to counting, which yields 0 for an empty box.
      if (box.height == 0 && i > 0) {
        bytes[i * sw + j] = bytes[(i - 1) * sw + j];
        continue;
      }
      if (box.width == 0 && j > 0) {
        bytes[i * sw + j] = bytes[i * sw + j - 1];
        continue;
      }
      const SourcePixel s = samples[i * sw + j];
      int32_t count = 0;
      // Ink is tested from the sample, k steps along the column direction and l steps along the
      // row direction.
      for (int32_t l = 0; l < box.height; ++l)
        for (int32_t k = 0; k < box.width; ++k)
          if (ink(s.x + k * columnStepX + l * rowStepX, s.y + k * columnStepY + l * rowStepY))
            ++count;
      const int32_t samplesInBox = box.width * box.height;
      // The share is truncated. For example, 3 inked bits out of 4 give 255 × 3 / 4 = 191.
      bytes[i * sw + j] = static_cast<uint8_t>(samplesInBox == 0 ? 0 : 255 * count / samplesInBox);
    }
  return bytes;
}

PlacedGlyph PlaceGlyph(int32_t x, int32_t y, float offsetX, float offsetY, int32_t width,
                       int32_t height, const HostAxis& axis) {
  const Point anchor = {static_cast<float>(x) + offsetX, static_cast<float>(y) + offsetY};
  Point corner = map(axis, anchor);
  const int32_t code = AxisOrientation(axis.a, axis.b, axis.c, axis.d);
  // Where the axis reverses device x or device y, the corner moves back by the glyph's width or
  // height, so it names the glyph's smaller corner.
  if (code == 9 || code == 118 || code == 18 || code == 127) corner.x -= float(width);
  if (code == 27 || code == 100 || code == 18 || code == 127) corner.y -= float(height);
  // roundHalf rounds 10.5 to 11 but -0.5 to 0.
  return {roundHalf(corner.x), roundHalf(corner.y)};
}
