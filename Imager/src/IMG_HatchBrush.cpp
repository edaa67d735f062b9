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

typedef IMG_TwoColourBrush<IMG_HatchBrush, 0> Hatch;

}  // namespace

IMG_HatchBrush* IMG_HatchBrush_Create(const IMG_JobContext* context,
                                      const IMG_HatchPatternRecord* record) {
  if (context == nullptr || record == nullptr) return nullptr;
  if (record->hatch < 0 || record->hatch > 6) return nullptr;
  auto* brush =
      IMG_Brush_New<IMG_HatchBrush>(context, Hatch::Destroy, Hatch::Realize, Hatch::Select,
                                    IMG_BRUSH_HATCH, "IMG_HatchBrush", __FILE__, __LINE__);
  if (brush == nullptr) return nullptr;
  brush->pattern = IMG_TwoColourPattern_FromRecord(*record);
  brush->hatchStyle = static_cast<uint32_t>(record->hatch);
  // The table is static: the brush does not own it.
  brush->cell = {8, 1, 8, 8, const_cast<uint8_t*>(IMG_HATCH_TABLE[record->hatch]), 0};
  return brush;
}
