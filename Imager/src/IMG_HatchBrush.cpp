#include "Imager/image/IMG_Color.h"
#include "Imager/src/IMG_Brush.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PatternCell.h"

const uint8_t IMG_HATCH_TABLE[7][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // every pixel is line
    {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},  // horizontal line in row 3
    {0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF},  // vertical line in column 3
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE},  // top left to bottom right
    {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},  // top right to bottom left
    {0xEF, 0xEF, 0xEF, 0x00, 0xEF, 0xEF, 0xEF, 0xEF},  // cross
    {0x7E, 0xBD, 0xDB, 0xE7, 0xE7, 0xDB, 0xBD, 0x7E},  // both diagonals
};

namespace {

IMG_HatchBrush* hatchOf(IMG_Brush* brush) { return reinterpret_cast<IMG_HatchBrush*>(brush); }

int32_t destroyHatch(IMG_Brush* brush) {
  return IMG_PatternCell_DestroyBrush(brush, &hatchOf(brush)->cell);
}

int32_t realizeHatch(IMG_Brush* brush, const IMG_Matrix* matrix) {
  IMG_HatchBrush* hatch = hatchOf(brush);
  IMG_Color_ApplyMode(hatch->foregroundMode, hatch->foreground);
  IMG_Color_ApplyMode(hatch->backgroundMode, hatch->background);
  hatch->foregroundMode = 0;
  hatch->backgroundMode = 0;
  const IMG_PatternSource source = {2, 1, 1, static_cast<int32_t>(hatch->polarity)};
  if (IMG_PatternCell_Realize(brush, matrix, &hatch->originX, &hatch->originY, &hatch->cell,
                              &source, false) != 0)
    return -1;
  hatch->polarity = 1;
  return 0;
}

int32_t selectHatch(IMG_Brush* brush, IMG_PageManagerInterface* pmi) {
  const IMG_HatchBrush* hatch = hatchOf(brush);
  return IMG_PatternCell_Select(pmi, hatch->originX, hatch->originY, &hatch->cell, 0,
                                hatch->transparency, hatch->foreground, hatch->background,
                                hatch->patternId);
}

}  // namespace

IMG_HatchBrush* IMG_HatchBrush_Create(const IMG_JobContext* context,
                                      const IMG_HatchPatternRecord* record) {
  if (context == nullptr || record == nullptr) return nullptr;
  if (record->hatch < 0 || record->hatch > 6) return nullptr;
  auto* brush = static_cast<IMG_HatchBrush*>(IMG_AllocObject(const_cast<IMG_JobContext*>(context),
                                                             sizeof(IMG_HatchBrush),
                                                             "IMG_HatchBrush", __FILE__, __LINE__));
  if (brush == nullptr) return nullptr;
  *brush = IMG_HatchBrush{};
  brush->head.destroy = destroyHatch;
  brush->head.realize = realizeHatch;
  brush->head.select = selectHatch;
  brush->head.kind = IMG_BRUSH_HATCH;
  brush->head.context = *context;
  brush->originX = record->startX;
  brush->originY = record->startY;
  brush->foregroundMode = static_cast<uint32_t>(record->foregroundColorSpace);
  brush->backgroundMode = static_cast<uint32_t>(record->backgroundColorSpace);
  for (int32_t k = 0; k < 3; ++k) {
    brush->foreground[k] = record->foregroundColor[k];
    brush->background[k] = record->backgroundColor[k];
  }
  brush->transparency = static_cast<uint32_t>(record->transparency);
  brush->hatchStyle = static_cast<uint32_t>(record->hatch);
  brush->patternId = static_cast<uint16_t>(record->patternId);
  brush->polarity = static_cast<uint32_t>(record->polarity);
  // The table is static: the brush does not own it.
  brush->cell = {8, 1, 8, 8, const_cast<uint8_t*>(IMG_HATCH_TABLE[record->hatch]), 0};
  return brush;
}
