/*
 * Builds the raster pattern brush from a host record and its pixel data, and supplies its three
 * operations. Destroy frees the cell through the shared pattern-cell code. Realize maps the cell
 * into four bytes per device pixel, describing the source by the brush's colour kind, depth and
 * order. Select hands the cell and origin, as they stand, to the page-manager interface as pattern
 * type 2, so after realize it passes the device cell.
 */
#include "Imager/src/IMG_Brush.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PatternCell.h"

namespace {

IMG_RasterBrush* rasterOf(IMG_Brush* brush) { return reinterpret_cast<IMG_RasterBrush*>(brush); }

int32_t destroyRaster(IMG_Brush* brush) {
  return IMG_PatternCell_DestroyBrush(brush, &rasterOf(brush)->cell);
}

int32_t realizeRaster(IMG_Brush* brush, const IMG_Matrix* matrix) {
  IMG_RasterBrush* raster = rasterOf(brush);
  // A raster's source polarity is always 1; colour kind, depth and order describe the cell as
  // create stored it.
  const IMG_PatternSource source = {raster->colourKind, raster->depth, raster->order, 1};
  // On failure the cell and origin stay as they were, and the colour kind and order keep their
  // host values too.
  if (IMG_PatternCell_Realize(brush, matrix, &raster->originX, &raster->originY, &raster->cell,
                              &source, true) != 0)
    return -1;
  // The cell now holds four bytes per device pixel, so the colour kind and order are reset to
  // describe that form; a later realize builds its source from these.
  raster->colourKind = 0;
  raster->order = 1;
  return 0;
}

int32_t selectRaster(IMG_Brush* brush, IMG_PageManagerInterface* pmi) {
  const IMG_RasterBrush* raster = rasterOf(brush);
  // Type 2 with flag 1 and no colours, so SetPattern gets six zero colour bytes.
  return IMG_PatternCell_Select(pmi, raster->originX, raster->originY, &raster->cell, 2, 1,
                                nullptr, nullptr, raster->patternId);
}

}  // namespace

IMG_RasterBrush* IMG_RasterBrush_Create(const IMG_JobContext* context,
                                        const IMG_RasterPatternRecord* record,
                                        const uint8_t* data) {
  // All three inputs are required; data is stored in the cell by pointer as its pixels.
  if (context == nullptr || record == nullptr || data == nullptr) return nullptr;
  auto* brush =
      IMG_Brush_New<IMG_RasterBrush>(context, destroyRaster, realizeRaster, selectRaster,
                                     IMG_BRUSH_RASTER, "IMG_RasterBrush", __FILE__, __LINE__);
  if (brush == nullptr) return nullptr;
  brush->originX = record->startX;
  brush->originY = record->startY;
  brush->colourKind = static_cast<uint32_t>(record->colorSpace);
  brush->order = static_cast<uint32_t>(record->order);
  brush->depth = record->depth;
  brush->patternId = record->patternId;
  // Colour kind 1 means one byte per pixel, any other value three: width 10 gives 10 or 30 row
  // bytes, stored in the cell as 16 bits.
  const uint32_t bytesPerRow = brush->colourKind == 1 ? record->width : 3u * record->width;
  // handedOver goes into the cell; the shared destroy frees the cell only when the brush owns it.
  brush->cell = {record->width, static_cast<uint16_t>(bytesPerRow), record->height,
                 static_cast<uint32_t>(record->size), const_cast<uint8_t*>(data),
                 record->handedOver};
  return brush;
}
