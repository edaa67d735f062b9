#include "Imager/image/IMG_Color.h"
#include "Imager/src/IMG_Brush.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PatternCell.h"

namespace {

IMG_MaskBrush* maskOf(IMG_Brush* brush) { return reinterpret_cast<IMG_MaskBrush*>(brush); }

int32_t destroyMask(IMG_Brush* brush) {
  return IMG_PatternCell_DestroyBrush(brush, &maskOf(brush)->cell);
}

int32_t realizeMask(IMG_Brush* brush, const IMG_Matrix* matrix) {
  IMG_MaskBrush* mask = maskOf(brush);
  IMG_Color_ApplyMode(mask->foregroundMode, mask->foreground);
  IMG_Color_ApplyMode(mask->backgroundMode, mask->background);
  mask->foregroundMode = 0;
  mask->backgroundMode = 0;
  const IMG_PatternSource source = {2, 1, 1, static_cast<int32_t>(mask->polarity)};
  if (IMG_PatternCell_Realize(brush, matrix, &mask->originX, &mask->originY, &mask->cell, &source,
                              false) != 0)
    return -1;
  mask->polarity = 1;
  return 0;
}

int32_t selectMask(IMG_Brush* brush, IMG_PageManagerInterface* pmi) {
  const IMG_MaskBrush* mask = maskOf(brush);
  return IMG_PatternCell_Select(pmi, mask->originX, mask->originY, &mask->cell, 1,
                                mask->transparency, mask->foreground, mask->background,
                                mask->patternId);
}

}  // namespace

IMG_MaskBrush* IMG_MaskBrush_Create(const IMG_JobContext* context,
                                    const IMG_MaskPatternRecord* record, const uint8_t* data) {
  if (context == nullptr || record == nullptr || data == nullptr) return nullptr;
  auto* brush = static_cast<IMG_MaskBrush*>(IMG_AllocObject(const_cast<IMG_JobContext*>(context),
                                                            sizeof(IMG_MaskBrush),
                                                            "IMG_MaskBrush", __FILE__, __LINE__));
  if (brush == nullptr) return nullptr;
  *brush = IMG_MaskBrush{};
  brush->head.destroy = destroyMask;
  brush->head.realize = realizeMask;
  brush->head.select = selectMask;
  brush->head.kind = IMG_BRUSH_MASK;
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
  brush->patternId = static_cast<uint16_t>(record->patternId);
  brush->polarity = static_cast<uint32_t>(record->polarity);
  const uint16_t bytesPerRow = static_cast<uint16_t>((record->width + 7) / 8);
  brush->cell = {record->width, bytesPerRow, record->height,
                 static_cast<uint32_t>(bytesPerRow) * record->height, const_cast<uint8_t*>(data),
                 record->handedOver};
  return brush;
}
