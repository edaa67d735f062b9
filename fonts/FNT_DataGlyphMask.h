// Turns and scalings of 1-bit glyph masks (rows first row on top, most
// significant bit leftmost), for caller-supplied bitmap glyphs drawn through a
// transform that is a multiple of 90 degrees. Results take their bits from the
// allocator; row bytes are (width + 7) / 8.
#pragma once

#include <cstdint>

struct FNT_Allocator;
struct FNT_CachedMask;

// Largest width or row count of a transformed mask.
constexpr int32_t FNT_MASK_MAX_SIDE = 32767;

// The 2x2 part m0..m3 as an angle (degrees, 0 <= a < 360) and two scales,
// snapped to integers within 1e-7: 1 when a scale is exactly 0, the columns are
// not exactly orthogonal, or a value is not finite.
int32_t FNT_GlyphMask_DecomposeTransform(const double* transform, double* angle, double* scaleX,
                                         double* scaleY);
// out = mask under the transform's 2x2 part (turned, then scaled). out may be
// mask itself; the bits replaced are freed. 1 for depth other than 1, an angle
// that is not a multiple of 90, a failed decomposition, a result past
// FNT_MASK_MAX_SIDE or no memory.
int32_t FNT_GlyphMask_Transform(FNT_Allocator* allocator, FNT_CachedMask* out,
                                const FNT_CachedMask* mask, const double* transform);
// Scale by (a across, b down); pixel (i, j) takes source (trunc(i / a + 0.5),
// trunc(j / b + 0.5)). out gets new bits (the source is left alone).
int32_t FNT_GlyphMask_Scale(FNT_Allocator* allocator, FNT_CachedMask* out,
                            const FNT_CachedMask* mask, double across, double down);
// Turns (y downward): 90 sends pixel (i, j) to column r - 1 - j, row i.
int32_t FNT_GlyphMask_Rotate90(FNT_Allocator* allocator, FNT_CachedMask* out,
                               const FNT_CachedMask* mask);
int32_t FNT_GlyphMask_Rotate180(FNT_Allocator* allocator, FNT_CachedMask* out,
                                const FNT_CachedMask* mask);
int32_t FNT_GlyphMask_Rotate270(FNT_Allocator* allocator, FNT_CachedMask* out,
                                const FNT_CachedMask* mask);
