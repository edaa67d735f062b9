/*
 * Builds a mask brush from the host's mask-pattern record and bitmap. The one-bit two-colour brush
 * template supplies the destroy, realize and select operations, the record supplies the two
 * colours, and the cell describes the bitmap.
 */
#include "Imager/src/IMG_Brush.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PatternCell.h"

namespace {

typedef IMG_TwoColourBrush<IMG_MaskBrush, 1> Mask;

}  // namespace

IMG_MaskBrush* IMG_MaskBrush_Create(const IMG_JobContext* context,
                                    const IMG_MaskPatternRecord* record, const uint8_t* data) {
  if (context == nullptr || record == nullptr || data == nullptr) return nullptr;
  auto* brush = IMG_Brush_New<IMG_MaskBrush>(context, Mask::Destroy, Mask::Realize, Mask::Select,
                                             IMG_BRUSH_MASK, "IMG_MaskBrush", __FILE__, __LINE__);
  if (brush == nullptr) return nullptr;
  brush->pattern = IMG_TwoColourPattern_FromRecord(*record);
  // Rows are padded to whole bytes: width 10 and height 3 give 2 bytes per row and 6 bytes in the
  // cell. The data pointer is kept as given, along with the record's handedOver flag.
  const uint16_t bytesPerRow = static_cast<uint16_t>((record->width + 7) / 8);
  brush->cell = {record->width, bytesPerRow, record->height,
                 static_cast<uint32_t>(bytesPerRow) * record->height, const_cast<uint8_t*>(data),
                 record->handedOver};
  return brush;
}
