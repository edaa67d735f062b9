/*
 * Makes glyph bitmap shapes from a host glyph record and draws them as 1-bit masks. Create reads
 * the offset, sizes and row length from fixed byte offsets and points the glyph data at the rows
 * that start at byte 18. The shape keeps this pointer into the record and does not copy the rows.
 * Drawing goes through IMG_BitmapShape_DrawInObject, whose callback places the glyph through the
 * ctm and hands the bits to the page manager's DrawMask. Destroy frees only the shape record.
 */
#include <cstring>

#include "Imager/src/IMG_BitmapShape.h"
#include "Imager/src/IMG_Convert.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "services/HB_Services.h"

namespace {

// Byte offsets in the caller's glyph record.
constexpr size_t OFFSET_X = 4;
constexpr size_t OFFSET_Y = 8;
constexpr size_t HEIGHT = 12;
constexpr size_t WIDTH = 14;
constexpr size_t BYTES_PER_ROW = 16;
constexpr size_t ROWS = 18;

// memcpy reads the field at any byte offset, whatever its alignment, in host byte order.
template <typename T>
T readAt(const uint8_t* record, size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

IMG_GlyphShape* glyphOf(IMG_BitmapShape* shape) {
  return reinterpret_cast<IMG_GlyphShape*>(shape);
}

int32_t destroyGlyph(IMG_BitmapShape* shape) {
  HB_Services_Free(shape->context.services, shape);
  return 0;
}

// A ctm that is not axis-aligned draws nothing and is no failure; a refused
// mask is.
int32_t placeAndDraw(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                     const IMG_Matrix* ctm) {
  IMG_GlyphShape* glyph = glyphOf(shape);
  // Place writes the placed device origin over position, and that origin is then rounded with the
  // pixel-centre rule.
  if (IMG_GlyphShape_Place(glyph, ctm) != 0) return 0;
  // Whole bytes: the width is the row length in bits.
  IMG_PMIMask mask = {IMG_Convert_RoundHalf<int32_t>(double(glyph->position.x)),
                      IMG_Convert_RoundHalf<int32_t>(double(glyph->position.y)),
                      int32_t(glyph->bytesPerRow) * 8,
                      glyph->height,
                      glyph->glyphData,
                      static_cast<int32_t>(glyph->dataSize),
                      1};
  // Any nonzero result from DrawMask becomes -1.
  return pmi->operations.DrawMask(pmi, &mask) == 0 ? 0 : -1;
}

int32_t drawGlyph(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter2Bit* tagFilter, const IMG_Matrix* ctm) {
  return IMG_BitmapShape_DrawInObject(shape, pmi, tagFilter, 2, ctm, placeAndDraw);
}

}  // namespace

// The anchor is the host position plus the record's offset. IMG_Matrix_BoxOrigin maps the width by
// height box at that anchor through the ctm and writes its origin into position. A null glyph or
// ctm gives -1.
int32_t IMG_GlyphShape_Place(IMG_GlyphShape* glyph, const IMG_Matrix* ctm) {
  if (glyph == nullptr || ctm == nullptr) return -1;
  const IMG_FloatPoint anchor = {glyph->position.x + glyph->offset.x,
                                 glyph->position.y + glyph->offset.y};
  return IMG_Matrix_BoxOrigin(ctm, &anchor, glyph->width, glyph->height, &glyph->position);
}

IMG_GlyphShape* IMG_GlyphShape_Create(const IMG_JobContext* context,
                                      const IMG_FloatPoint* position, const void* glyphRecord) {
  if (context == nullptr || position == nullptr || glyphRecord == nullptr) return nullptr;
  auto* glyph = IMG_BitmapShape_New<IMG_GlyphShape>(
      context, destroyGlyph, drawGlyph, IMG_BITMAP_GLYPH, "IMG_GlyphShape", __FILE__, __LINE__);
  if (glyph == nullptr) return nullptr;
  const auto* record = static_cast<const uint8_t*>(glyphRecord);
  glyph->position = *position;
  glyph->offset = {readAt<float>(record, OFFSET_X), readAt<float>(record, OFFSET_Y)};
  glyph->height = readAt<uint16_t>(record, HEIGHT);
  glyph->width = readAt<uint16_t>(record, WIDTH);
  // The byte gives the low 8 bits; width / 8 gives the high byte.
  glyph->bytesPerRow =
      static_cast<uint16_t>(record[BYTES_PER_ROW] + ((glyph->width >> 3) & 0x1F00));
  // Take width 2056 and a record byte of 3: 2056 >> 3 is 257, which masks to 256, so bytesPerRow
  // is 259 and dataSize is 259 x height.
  glyph->dataSize = uint32_t(glyph->bytesPerRow) * glyph->height;
  glyph->glyphData = record + ROWS;
  return glyph;
}
