/*
 * Re-renders a brush's pattern cell through a matrix into a device-resolution pixel block and
 * passes it to the page manager interface's SetPattern. Realize transforms the cell's box to get
 * the device size and renders the source through the image map into a new pool block. It then
 * replaces the cell's data, freeing the old data when the cell owned it, and moves the origin to
 * the box's low corner reduced into the cell. Select packs the cell, the rounded origin and the
 * colours into a pattern record. The two-colour pair applies the colour modes first and realizes
 * into one byte per pixel.
 */
#include "Imager/src/IMG_PatternCell.h"

#include <cmath>
#include <cstring>

#include "Imager/image/IMG_Color.h"
#include "Imager/image/IMG_ImageMap.h"
#include "Imager/src/IMG_Convert.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "services/HB_Services.h"

namespace {

// The origin as a whole pixel inside [0, size) when it lies below 0 or too far
// right for its 16-bit form; the raster store takes it modulo the cell.
float reduceIntoCell(float origin, int64_t size) {
  // Worked values: origin -3.2 with size 10 gives cells = floor(-0.32) = -1 and reduced = 6.8.
  // Origin 40000.4 with size 64 rounds past 32767 and reduces to 0.4.
  const double rounded = std::trunc(double(origin) + 0.5);
  if (origin >= 0 && rounded <= 32767.0) return origin;
  const double cells = std::floor(double(origin) / double(size));
  double reduced = double(origin) - cells * double(size);
  // A negative remainder left by floating-point rounding is clamped to 0.
  if (reduced < 0) reduced = 0;
  return static_cast<float>(reduced);
}

// trunc(v + 0.5) as a 16-bit value; 0 when it has none.
int32_t toShort(float v) {
  // For example, 1.5 gives 2 and -1.5 gives -1; 32767.6 rounds to 32768 and becomes 0, and -32768
  // also becomes 0.
  const int32_t t = IMG_Convert_RoundHalf<int32_t>(double(v));
  return t > -32768 && t < 32768 ? t : 0;
}

}  // namespace

int32_t IMG_PatternCell_Realize(IMG_Brush* brush, const IMG_Matrix* matrix, float* originX,
                                float* originY, IMG_PatternCell* cell,
                                const IMG_PatternSource* source, bool fourBytes) {
  if (matrix == nullptr) return -1;
  // The box runs from the origin to the origin plus the cell's source size, and it is transformed
  // as a whole.
  const IMG_FloatPoint corner0 = {*originX, *originY};
  const IMG_FloatPoint corner1 = {*originX + float(cell->width), *originY + float(cell->height)};
  IMG_FloatPoint low, high;
  if (IMG_Matrix_TransformBox(matrix, &corner0, &corner1, &low, &high) != 0) return -1;
  const int64_t width = IMG_ImageMap_RoundPixel(high.x) - IMG_ImageMap_RoundPixel(low.x);
  const int64_t height = IMG_ImageMap_RoundPixel(high.y) - IMG_ImageMap_RoundPixel(low.y);
  // An empty cell would be refused by the raster store at every drawing, and
  // a row beyond 16-bit bytes would wrap: both are refused here.
  const int64_t rowBytes = fourBytes ? 4 * width : width;
  // For example, with four bytes a width of 16384 gives 65536 row bytes and is refused.
  if (width <= 0 || height <= 0 || rowBytes > 0xFFFF || height > 0xFFFF) return -1;
  const int32_t orientation = IMG_Matrix_GetOrientation(matrix);
  if (orientation == -1) return -1;

  // Both factors are at most 0xFFFF here, so the product fits.
  const size_t dataSize = static_cast<size_t>(rowBytes * height);
  HB_Services* services = brush->context.services;
  auto* block = static_cast<uint8_t*>(HB_Services_Alloc(services, dataSize));
  if (block == nullptr) return -1;

  IMG_ImageMapRequest request = {};
  request.servicesHolder = &brush->context;
  request.matrix = matrix;
  request.colourModel = source->colourModel;
  request.bits = source->bits;
  request.sourceWidth = cell->width;
  request.sourceStride = cell->bytesPerRow;
  request.sourceHeight = cell->height;
  request.interleaved = source->interleaved;
  request.polarity = source->polarity;
  request.sourceData = cell->data;
  request.destinationKind = fourBytes ? 0 : 2;
  request.destinationBits = 8;
  request.orientation = static_cast<uint32_t>(orientation);
  request.destinationWidth = static_cast<uint16_t>(width);
  request.destinationStride = static_cast<uint16_t>(rowBytes);
  request.destinationHeight = static_cast<uint16_t>(height);
  request.pad = fourBytes ? 1 : 0;
  request.destinationBuffer = block;
  request.mode = 0;
  if (fourBytes) std::memset(block, 0, dataSize);  // the skipped fourth bytes
  // On failure only the new block is freed, and the cell keeps its previous data.
  if (IMG_ImageMap_Execute(&request) != 0) {
    HB_Services_Free(services, block);
    return -1;
  }
  // The old data is freed only after a successful render and only when the cell owns it.
  if (cell->ownsData != 0) HB_Services_Free(services, cell->data);
  cell->width = static_cast<uint16_t>(width);
  cell->bytesPerRow = static_cast<uint16_t>(rowBytes);
  cell->height = static_cast<uint16_t>(height);
  cell->dataSize = static_cast<uint32_t>(dataSize);
  cell->data = block;
  cell->ownsData = 1;
  *originX = reduceIntoCell(low.x, width);
  *originY = reduceIntoCell(low.y, height);
  return 0;
}

int32_t IMG_PatternCell_DestroyBrush(IMG_Brush* brush, IMG_PatternCell* cell) {
  HB_Services* services = brush->context.services;
  // The services pointer is read before the brush that holds it is freed.
  if (cell->ownsData != 0) HB_Services_Free(services, cell->data);
  HB_Services_Free(services, brush);
  return 0;
}

int32_t IMG_PatternCell_Select(IMG_PageManagerInterface* pmi, float originX, float originY,
                               const IMG_PatternCell* cell, int32_t type, uint32_t flag,
                               const uint8_t* colourA, const uint8_t* colourB, uint32_t id) {
  if (pmi == nullptr) return -1;
  // The record is zero-initialised, so a null colour is sent as zeros.
  IMG_PMIPatternRecord record = {};
  record.originX = toShort(originX);
  record.originY = toShort(originY);
  record.width = cell->width;
  record.height = cell->height;
  record.data = cell->data;
  // The cell's data size goes into the reserved field.
  record.reserved = static_cast<int32_t>(cell->dataSize);
  record.type = type;
  record.flag = static_cast<int32_t>(flag);
  if (colourA != nullptr) std::memcpy(record.colourA, colourA, 3);
  if (colourB != nullptr) std::memcpy(record.colourB, colourB, 3);
  record.id = id;
  // The result is SetPattern's own result.
  return pmi->operations.SetPattern(pmi, &record);
}

int32_t IMG_TwoColourPattern_Realize(IMG_Brush* brush, IMG_TwoColourPattern* pattern,
                                     IMG_PatternCell* cell, const IMG_Matrix* matrix) {
  // The modes are applied to the colours and reset to 0, even when the Realize below then fails.
  IMG_Color_ApplyMode(pattern->foregroundMode, pattern->foreground);
  IMG_Color_ApplyMode(pattern->backgroundMode, pattern->background);
  pattern->foregroundMode = 0;
  pattern->backgroundMode = 0;
  const IMG_PatternSource source = {2, 1, 1, static_cast<int32_t>(pattern->polarity)};
  if (IMG_PatternCell_Realize(brush, matrix, &pattern->originX, &pattern->originY, cell, &source,
                              false) != 0)
    return -1;
  // The polarity becomes 1 only after a successful Realize.
  pattern->polarity = 1;
  return 0;
}

int32_t IMG_TwoColourPattern_Select(IMG_PageManagerInterface* pmi,
                                    const IMG_TwoColourPattern* pattern,
                                    const IMG_PatternCell* cell, int32_t type) {
  // The transparency is passed as the flag, the foreground as colour A and the background as
  // colour B.
  return IMG_PatternCell_Select(pmi, pattern->originX, pattern->originY, cell, type,
                                pattern->transparency, pattern->foreground, pattern->background,
                                pattern->patternId);
}
