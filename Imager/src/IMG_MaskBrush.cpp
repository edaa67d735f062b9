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
  return IMG_TwoColourPattern_Realize(brush, &mask->pattern, &mask->cell, matrix);
}

int32_t selectMask(IMG_Brush* brush, IMG_PageManagerInterface* pmi) {
  const IMG_MaskBrush* mask = maskOf(brush);
  return IMG_TwoColourPattern_Select(pmi, &mask->pattern, &mask->cell, 1);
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
  brush->head = {destroyMask, realizeMask, selectMask, IMG_BRUSH_MASK, *context};
  brush->pattern = IMG_TwoColourPattern_FromRecord(*record);
  const uint16_t bytesPerRow = static_cast<uint16_t>((record->width + 7) / 8);
  brush->cell = {record->width, bytesPerRow, record->height,
                 static_cast<uint32_t>(bytesPerRow) * record->height, const_cast<uint8_t*>(data),
                 record->handedOver};
  return brush;
}
