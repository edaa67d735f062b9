// What the three pattern brushes share: turning the host's cell into a device
// cell through the brush matrix and the image mapping, and handing the cell to
// the page-manager interface.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_Brush.h"

// How the image mapping reads the cell before it is realized.
struct IMG_PatternSource {
  uint32_t colourModel;
  uint8_t bits;
  uint32_t interleaved;
  int32_t polarity;
};

// Maps the cell's corners (origin, origin + size) through the matrix, sizes
// the device cell, moves the origin to the minimum device corner reduced into
// the cell, maps the cell into a new block of the brush's pool (one byte per
// device pixel, or four with fourBytes) and makes the block the brush's own
// cell. -1, with the cell and origin unchanged, for a matrix that is not
// axis-aligned, a device cell empty on an axis or wider than its 16-bit row
// bytes can hold, an exhausted pool or a failed mapping.
int32_t IMG_PatternCell_Realize(IMG_Brush* brush, const IMG_Matrix* matrix, float* originX,
                                float* originY, IMG_PatternCell* cell,
                                const IMG_PatternSource* source, bool fourBytes);

// Frees the cell when the brush owns it, then the brush record. 0.
int32_t IMG_PatternCell_DestroyBrush(IMG_Brush* brush, IMG_PatternCell* cell);

// SetPattern with the descriptor of a realized cell: type 0 hatch, 1 mask,
// 2 raster; colours NULL for six zero bytes.
int32_t IMG_PatternCell_Select(IMG_PageManagerInterface* pmi, float originX, float originY,
                               const IMG_PatternCell* cell, int32_t type, uint32_t flag,
                               const uint8_t* colourA, const uint8_t* colourB, uint32_t id);

// The two-colour part of a hatch or mask record.
template <typename Record>
IMG_TwoColourPattern IMG_TwoColourPattern_FromRecord(const Record& record) {
  IMG_TwoColourPattern p{};
  p.originX = record.startX;
  p.originY = record.startY;
  p.foregroundMode = static_cast<uint32_t>(record.foregroundColorSpace);
  p.backgroundMode = static_cast<uint32_t>(record.backgroundColorSpace);
  for (int32_t k = 0; k < 3; ++k) {
    p.foreground[k] = record.foregroundColor[k];
    p.background[k] = record.backgroundColor[k];
  }
  p.transparency = static_cast<uint32_t>(record.transparency);
  p.patternId = static_cast<uint32_t>(record.patternId);
  p.polarity = static_cast<uint32_t>(record.polarity);
  return p;
}

// Applies the colour modes, then realizes the 1-bit cell into one byte per
// device pixel (0xFF for the foreground); the polarity is 1 afterwards.
int32_t IMG_TwoColourPattern_Realize(IMG_Brush* brush, IMG_TwoColourPattern* pattern,
                                     IMG_PatternCell* cell, const IMG_Matrix* matrix);
// SetPattern of type 0 (hatch) or 1 (mask) with the pattern's colours and flag.
int32_t IMG_TwoColourPattern_Select(IMG_PageManagerInterface* pmi,
                                    const IMG_TwoColourPattern* pattern,
                                    const IMG_PatternCell* cell, int32_t type);

// The operations of the two brushes of a two-colour pattern (Brush:
// IMG_HatchBrush or IMG_MaskBrush, with its pattern and cell), whose pattern is
// selected as Type (0 hatch, 1 mask).
template <class Brush, int32_t Type>
struct IMG_TwoColourBrush {
  static Brush* Of(IMG_Brush* brush) { return reinterpret_cast<Brush*>(brush); }
  static int32_t Destroy(IMG_Brush* brush) {
    return IMG_PatternCell_DestroyBrush(brush, &Of(brush)->cell);
  }
  static int32_t Realize(IMG_Brush* brush, const IMG_Matrix* matrix) {
    Brush* b = Of(brush);
    return IMG_TwoColourPattern_Realize(brush, &b->pattern, &b->cell, matrix);
  }
  static int32_t Select(IMG_Brush* brush, IMG_PageManagerInterface* pmi) {
    const Brush* b = Of(brush);
    return IMG_TwoColourPattern_Select(pmi, &b->pattern, &b->cell, Type);
  }
};
