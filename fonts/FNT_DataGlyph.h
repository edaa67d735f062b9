// Data glyphs: one glyph that the caller supplies as an outline or a 1-bit
// bitmap, drawn at a position through the Imager's device transform. Outlines go
// through the engine's rasteriser with emboldening by the glyph's weight code;
// bitmaps are turned by multiples of 90 degrees and scaled. A non-zero key keeps
// the rendered glyph in the glyph cache under the key and the transform's 2x2
// part.
//
// The caller's record (little-endian):
//   0  byte    kind: 1 outline, 2 bitmap
//   1  byte    weight code (0 none; 5..8 embolden by size; 9 and above: an
//              explicit amount of code - 8)
//   2  byte    0
//   3  byte    at most 15
//   4  int32   0: nothing to draw
//   8  float   kind 1: size in points; kind 2: x offset of the first column
//   12 kind 1: uint16 point count n, 14 uint16 type count; kind 2: float y
//              offset of the first row
//   16 kind 1: n float pairs (x, y), then the 4-bit point types two to a byte,
//              high nibble first (1 contour start, 2 line point, 3 quadratic
//              pair, 5 contour end, 6 end)
//   16 kind 2: uint16 rows, 18 uint16 row length in bits, 20 byte row bytes,
//              22 the rows, first on top, most significant bit leftmost
#pragma once

#include <cstddef>
#include <cstdint>

#include "fonts/FNT_Allocator.h"

struct HB_Services;
struct FNT_Engine;
struct FNT_Rasterizer;
struct FNT_CachedRunList;
struct FNT_CachedMask;

struct FNT_DataGlyphContext {
  HB_Services* services;
  FNT_Rasterizer* rasterizer;
  FNT_Allocator maskAllocator;  // bitmap copies and transforms
  FNT_Allocator runAllocator;   // run lists
};

constexpr size_t FNT_DATA_GLYPH_HEAD = 16;
constexpr size_t FNT_DATA_BITMAP_HEAD = 22;

// The caller's reference: the cache key (0 = not cached) and the record.
struct FNT_DataGlyphReference {
  int32_t key;
  const uint8_t* data;
};

FNT_DataGlyphContext* FNT_DataGlyphContext_Create(HB_Services* services,
                                                  FNT_Rasterizer* rasterizer);
void FNT_DataGlyphContext_Destroy(FNT_DataGlyphContext* context);

// Draws the glyph at user position (x, y) through transform (six doubles): 0, or
// 1 on failure (what was drawn stays drawn).
int32_t FNT_Engine_DrawDataGlyph(FNT_Engine* engine, double x, double y,
                                 const FNT_DataGlyphReference* reference,
                                 const double* transform);
// The run-list form under the transform's 2x2 part. A record of height or width
// 0 means nothing to draw; a bitmap whose run list would not be smaller gives a
// record without run arrays (lineCounts NULL). The arrays are one block from the
// run allocator starting at lineCounts.
int32_t FNT_Engine_MakeDataGlyphRuns(FNT_DataGlyphContext* context, const uint8_t* data,
                                     FNT_CachedRunList* out, const double* transform);
// The mask form; bits from the mask allocator (NULL: nothing to draw).
int32_t FNT_Engine_MakeDataGlyphMask(FNT_DataGlyphContext* context, const uint8_t* data,
                                     FNT_CachedMask* out, const double* transform);
// max of the two column lengths of the 2x2 part, snapped to an integer within
// 1e-7; 1 when below 1e-7 or not finite.
int32_t FNT_Engine_MatrixScale(const double* transform, double* scale);
// 0 when the record is sound: kind 1 or 2, byte 2 zero, byte 3 at most 15,
// finite floats; kind 1: types 1, 2, 3, 5 and 6 only, consuming exactly the
// declared points; kind 2: row bits within 8 x row bytes.
int32_t FNT_DataGlyph_Check(const uint8_t* data);
