// FreeType's monochrome rendering of an outline (the tests' reference for the
// platform's font services and the glyph paths): rows 32-bit aligned, first
// row on top, most significant bit leftmost.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdint>
#include <vector>

struct FreeTypeMonoGlyph {
  int32_t x0 = 0;  // pixel box, y up: columns x0..x1-1, lines y0..y1-1
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t pitch = 0;
  std::vector<uint8_t> bits;

  int32_t width() const { return x1 - x0; }
  int32_t height() const { return y1 - y0; }
  // Pixel (column, row) with row 0 the top row.
  bool at(int32_t column, int32_t row) const {
    return column >= 0 && row >= 0 && column < width() && row < height() &&
           (bits[static_cast<size_t>(row) * pitch + column / 8] & (0x80 >> (column % 8))) != 0;
  }
};

// Renders the outline (moved in place) over its pixel box.
FreeTypeMonoGlyph FreeTypeMono_Render(FT_Library library, FT_Outline* outline);
// Loads the character (with the load flags) from the face at its current size,
// turns it by the matrix (NULL: none) and renders it.
FreeTypeMonoGlyph FreeTypeMono_Char(FT_Face face, unsigned code, FT_Int32 loadFlags,
                                    const FT_Matrix* matrix);
