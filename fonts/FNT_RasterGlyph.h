// The rasteriser's glyph result, laid out by byte offset:
//   0    96 bytes  the descriptor's information: option word (uint32), a zero
//                  word, the outline's box as read and as converted (least x,
//                  least y, greatest x, greatest y; doubles), zeros
//   96   uint16    height (lines)
//   98   uint16    width (pixels)
// run-list form:
//   100  byte      bits per pixel (1 or 8)
//   102  uint16    line count (= height)
//   104  uint16    total run count
//   106  ...       one uint16 run count per line, then the runs: 1-bit {first x,
//                  last x inclusive}, 8-bit {level, first x, last x}, all uint16
// bitmap form:
//   100  uint16    row bytes ((width + 7) / 8 for 1 bit, width for 8 bits)
//   102  byte      1
//   103  byte      bits per pixel (1 or 8)
//   104  ...       height rows, first row on top; 1-bit rows most significant bit
//                  leftmost, 8-bit rows one level byte per pixel
// Run x values count from the glyph's first column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fonts/FNT_Bytes.h"

constexpr size_t FNT_GLYPH_INFO_BYTES = 96;
constexpr size_t FNT_GLYPH_HEIGHT = 96;
constexpr size_t FNT_GLYPH_WIDTH = 98;
constexpr size_t FNT_GLYPH_RUN_BITS = 100;
constexpr size_t FNT_GLYPH_RUN_LINES = 102;
constexpr size_t FNT_GLYPH_RUN_COUNT = 104;
constexpr size_t FNT_GLYPH_RUN_DATA = 106;
constexpr size_t FNT_GLYPH_ROW_BYTES = 100;
constexpr size_t FNT_GLYPH_BITMAP_ONE = 102;
constexpr size_t FNT_GLYPH_BITMAP_BITS = 103;
constexpr size_t FNT_GLYPH_BITMAP_DATA = 104;
// A glyph with nothing to draw.
constexpr size_t FNT_GLYPH_BARE_BYTES = 112;
// Bytes allocated beyond a result's header and data.
constexpr size_t FNT_GLYPH_RUN_SPARE = 4;
constexpr size_t FNT_GLYPH_BITMAP_SPARE = 7;

inline uint16_t FNT_RasterGlyph_Get16(const uint8_t* glyph, size_t offset) {
  return FNT_Bytes_Get<uint16_t>(glyph + offset);
}

inline void FNT_RasterGlyph_Put16(uint8_t* glyph, size_t offset, uint16_t v) {
  FNT_Bytes_Put<uint16_t>(glyph + offset, v);
}
