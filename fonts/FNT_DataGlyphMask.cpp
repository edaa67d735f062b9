/*
 * Turns and scales 1-bit glyph masks by the 2x2 part of a device transform.
 * FNT_GlyphMask_Transform splits the matrix with FNT_GlyphMask_DecomposeTransform into an angle
 * and two scales, and accepts only angles of 0, 90, 180 or 270. It turns the mask with the local
 * turn helper, then resamples it with FNT_GlyphMask_Scale. Each new result gets zeroed bits from
 * makeMask through the caller's allocator, and turned copies made along the way are freed before
 * returning. Pixels are read through pixel, which treats anything outside the mask as clear.
 */
#include "fonts/FNT_DataGlyphMask.h"

#include <cmath>
#include <cstring>

#include "fonts/FNT_Allocator.h"
#include "fonts/FNT_Engine.h"
#include "fonts/FNT_GlyphCache.h"
#include "fonts/FNT_LogicalFont.h"

namespace {

constexpr double kPi10 = 3.1415926535;

// Reads pixel (column i, row j). Coordinates outside the mask read as clear, so callers may probe
// past the edges without their own bounds checks.
bool pixel(const FNT_CachedMask& m, int64_t i, int64_t j) {
  if (i < 0 || j < 0 || i >= m.rowBits || j >= m.rows) return false;
  return (m.bits[static_cast<size_t>(j) * m.rowBytes + static_cast<size_t>(i >> 3)] &
          (0x80 >> (i & 7))) != 0;
}

// An empty result of width columns and rows rows with zeroed bits; 1 when the
// size is out of range or there is no memory.
int32_t makeMask(FNT_Allocator* allocator, FNT_CachedMask* out, int64_t width, int64_t rows) {
  if (width < 0 || rows < 0 || width > FNT_MASK_MAX_SIDE || rows > FNT_MASK_MAX_SIDE) return 1;
  out->rowBits = static_cast<uint16_t>(width);
  out->rows = static_cast<uint16_t>(rows);
  // Row bytes round the width up to whole bytes: a width of 9 gives 2 bytes per row.
  out->rowBytes = static_cast<uint16_t>((width + 7) / 8);
  out->depth = 1;
  out->bits = nullptr;
  size_t bytes = size_t{out->rowBytes} * out->rows;
  // A zero width or row count succeeds with bits left NULL, so an empty mask has no bits to read
  // or free.
  if (bytes == 0) return 0;
  out->bits = static_cast<uint8_t*>(FNT_Allocator_Alloc(allocator, bytes));
  if (out->bits == nullptr) return 1;
  std::memset(out->bits, 0, bytes);
  return 0;
}

// There is no bounds check here; callers pass only coordinates inside the mask that makeMask
// sized.
void setPixel(FNT_CachedMask* m, int64_t i, int64_t j) {
  m->bits[static_cast<size_t>(j) * m->rowBytes + static_cast<size_t>(i >> 3)] |=
      static_cast<uint8_t>(0x80 >> (i & 7));
}

// Kind 1 (90), 2 (180) or 3 (270) quarter turns into out (new bits).
int32_t turn(FNT_Allocator* allocator, FNT_CachedMask* out, const FNT_CachedMask* mask,
             int quarters) {
  if (mask == nullptr || out == nullptr || mask->depth != 1) return 1;
  // The source is copied before out is written, so out may be the same object as mask.
  const FNT_CachedMask src = *mask;
  const int64_t w = src.rowBits, r = src.rows;
  const double ox = src.xOffset, oy = src.yOffset;
  FNT_CachedMask result{};
  // Quarter and three-quarter turns swap width and rows: a mask 3 wide with 2 rows becomes 2 wide
  // with 3 rows.
  bool across = quarters != 2;
  if (makeMask(allocator, &result, across ? r : w, across ? w : r) != 0) return 1;
  for (int64_t j = 0; j < r; ++j)
    for (int64_t i = 0; i < w; ++i) {
      if (!pixel(src, i, j)) continue;
      // For one quarter turn with w = 3 and r = 2, source pixel (0, 0) lands at column 1, row 0,
      // and (2, 1) lands at column 0, row 2.
      if (quarters == 1)
        setPixel(&result, r - 1 - j, i);
      else if (quarters == 2)
        setPixel(&result, w - 1 - i, r - 1 - j);
      else
        setPixel(&result, j, w - 1 - i);
    }
  // The offsets move with the pixels. After one quarter turn, the old y offset, negated and pushed
  // back by the row count, becomes the x offset, and the old x offset becomes the y offset.
  if (quarters == 1) {
    result.xOffset = static_cast<float>(-oy - static_cast<double>(r));
    result.yOffset = static_cast<float>(ox);
  } else if (quarters == 2) {
    result.xOffset = static_cast<float>(-ox - static_cast<double>(w));
    result.yOffset = static_cast<float>(-oy - static_cast<double>(r));
  } else {
    result.xOffset = static_cast<float>(oy);
    result.yOffset = static_cast<float>(-ox - static_cast<double>(w));
  }
  *out = result;
  return 0;
}

// Replaces *target by fresh, freeing the bits replaced when they differ.
void replace(FNT_Allocator* allocator, FNT_CachedMask* target, const FNT_CachedMask& fresh) {
  // Equal pointers mean the fresh result shares the old bits, which must then stay allocated.
  if (target->bits != fresh.bits) FNT_Allocator_Free(allocator, target->bits);
  *target = fresh;
}

}  // namespace

int32_t FNT_GlyphMask_DecomposeTransform(const double* m, double* angle, double* scaleX,
                                         double* scaleY) {
  if (m == nullptr || angle == nullptr || scaleX == nullptr || scaleY == nullptr) return 1;
  for (int k = 0; k < 4; ++k)
    if (!std::isfinite(m[k])) return 1;
  // The two scales are the lengths of the matrix columns (m0, m1) and (m2, m3).
  double sy = std::sqrt(m[2] * m[2] + m[3] * m[3]);
  double sx = std::sqrt(m[0] * m[0] + m[1] * m[1]);
  if (sx == 0 || sy == 0 || !std::isfinite(sx) || !std::isfinite(sy)) return 1;
  if (m[0] * m[2] + sx * m[1] * m[3] / sy != 0) return 1;
  // The angle comes from the cosine of the first column, clamped against rounding past plus or
  // minus 1, and takes its sign from m1. For example, m = (0, -1, 1, 0) gives acos(0) = 90, which
  // is negated to -90 and then wrapped to 270.
  double c = m[0] / sx;
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  double a = std::acos(c) * 180 / kPi10;
  if (m[1] < 0) a = -a;
  while (a < 0) a += 360;
  while (a >= 360) a -= 360;
  *angle = FNT_LogicalFont_Snap(a);
  *scaleX = FNT_LogicalFont_Snap(sx);
  *scaleY = FNT_LogicalFont_Snap(sy);
  return 0;
}

int32_t FNT_GlyphMask_Scale(FNT_Allocator* allocator, FNT_CachedMask* out,
                            const FNT_CachedMask* mask, double a, double b) {
  if (mask == nullptr || out == nullptr || mask->depth != 1) return 1;
  if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b)) return 1;
  const FNT_CachedMask src = *mask;
  // Sizes and offsets are scaled and rounded half up: 10 columns at a = 1.5 give 15.
  double width = std::trunc(a * src.rowBits + 0.5), rows = std::trunc(b * src.rows + 0.5);
  double ox = std::trunc(a * src.xOffset + 0.5), oy = std::trunc(b * src.yOffset + 0.5);
  if (width > FNT_MASK_MAX_SIDE || rows > FNT_MASK_MAX_SIDE) return 1;
  if (std::fabs(ox) > 1e7 || std::fabs(oy) > 1e7) return 1;
  FNT_CachedMask result{};
  if (makeMask(allocator, &result, static_cast<int64_t>(width), static_cast<int64_t>(rows)) != 0)
    return 1;
  for (int64_t j = 0; j < result.rows; ++j) {
    double sj = std::trunc(static_cast<double>(j) / b + 0.5);
    if (sj >= src.rows) continue;
    for (int64_t i = 0; i < result.rowBits; ++i) {
      // Each target pixel samples the nearest source pixel: at a = 1.5, column 7 reads source
      // column trunc(7 / 1.5 + 0.5) = 5. A rounded index at or past the source end leaves the
      // target pixel clear.
      double si = std::trunc(static_cast<double>(i) / a + 0.5);
      if (si < src.rowBits && pixel(src, static_cast<int64_t>(si), static_cast<int64_t>(sj)))
        setPixel(&result, i, j);
    }
  }
  result.xOffset = static_cast<float>(ox);
  result.yOffset = static_cast<float>(oy);
  *out = result;
  return 0;
}

int32_t FNT_GlyphMask_Rotate90(FNT_Allocator* allocator, FNT_CachedMask* out,
                               const FNT_CachedMask* mask) {
  return turn(allocator, out, mask, 1);
}

int32_t FNT_GlyphMask_Rotate180(FNT_Allocator* allocator, FNT_CachedMask* out,
                                const FNT_CachedMask* mask) {
  return turn(allocator, out, mask, 2);
}

int32_t FNT_GlyphMask_Rotate270(FNT_Allocator* allocator, FNT_CachedMask* out,
                                const FNT_CachedMask* mask) {
  return turn(allocator, out, mask, 3);
}

int32_t FNT_GlyphMask_Transform(FNT_Allocator* allocator, FNT_CachedMask* out,
                                const FNT_CachedMask* mask, const double* transform) {
  if (out == nullptr || mask == nullptr || mask->depth != 1) return 1;
  double angle, sx, sy;
  if (FNT_GlyphMask_DecomposeTransform(transform, &angle, &sx, &sy) != 0) return 1;
  // With both scales exactly 1, no resampling happens and the result reuses the turned bits. When
  // there is no turn as well, it reuses mask's own bits.
  const bool unit = sx == 1 && sy == 1;
  FNT_CachedMask turned{};
  int quarters;
  if (angle == 0)
    quarters = 0;
  else if (angle == 90)
    quarters = 1;
  else if (angle == 180)
    quarters = 2;
  else if (angle == 270)
    quarters = 3;
  else
    return 1;
  // The scales after the turn: across and down of the turned mask.
  double across = (quarters & 1) != 0 ? sy : sx, down = (quarters & 1) != 0 ? sx : sy;
  FNT_CachedMask source = *mask;
  if (quarters != 0) {
    if (turn(allocator, &turned, &source, quarters) != 0) return 1;
  } else {
    turned = source;
  }
  FNT_CachedMask result = turned;
  if (!unit) {
    if (FNT_GlyphMask_Scale(allocator, &result, &turned, across, down) != 0) {
      // Only a turned copy made here is freed. When no turn happened, turned shares mask's bits,
      // which belong to the caller.
      if (turned.bits != source.bits) FNT_Allocator_Free(allocator, turned.bits);
      return 1;
    }
    if (turned.bits != source.bits) FNT_Allocator_Free(allocator, turned.bits);
  }
  // When out is mask, the replaced bits are freed unless the result still shares them. Otherwise
  // out may share mask's bits, as in the unturned case with unit scales.
  if (out == mask)
    replace(allocator, out, result);
  else
    *out = result;
  return 0;
}
