/*
 * Builds 1-bit image-mask shapes and draws them either as a scaled mask or, when the alpha flag is
 * set, as an 8-bit alpha mask. Drawing first places the mask through the ctm, which fills in the
 * device size, orientation and shifts through the placement's pointers. It then goes through
 * IMG_ImageMaskShape_DrawMask. The scaled path may remap the mask; it then replaces the shape's
 * own data, sizes, stride and polarity with the mapped copy, which the shape owns from then on.
 * The alpha path maps the mask into bytes, written into the buffer or file the page manager
 * supplies between StartAlphaMask and EndAlphaMask. ownsData decides whether destroy frees the
 * mask bits.
 */
#include <cstring>

#include "Imager/src/IMG_BitmapShape.h"
#include "Imager/src/IMG_Convert.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "services/HB_Services.h"

namespace {

using Shape = IMG_ImageMaskShape;

Shape* maskOf(IMG_BitmapShape* shape) { return reinterpret_cast<Shape*>(shape); }

int32_t destroyMask(IMG_BitmapShape* shape) {
  Shape* mask = maskOf(shape);
  HB_Services* services = shape->context.services;
  if (mask->ownsData != 0) HB_Services_Free(services, mask->maskData);
  HB_Services_Free(services, mask);
  return 0;
}

int32_t place(Shape* mask, const IMG_Matrix* ctm) {
  const IMG_BitmapPlacement placement = {&mask->position,    &mask->imageMatrix, mask->width,
                                         mask->height,       &mask->deviceWidth, &mask->deviceHeight,
                                         &mask->orientation, mask->widenThin,    &mask->shiftX,
                                         &mask->shiftY};
  return IMG_BitmapShape_Place(&placement, ctm);
}

// These four codes swap the mask's axes against the device axes, as alongX and alongY show.
bool turned(int32_t orientation) {
  return orientation == 9 || orientation == 27 || orientation == 109 || orientation == 127;
}

// The mask's sizes along the device axes.
uint16_t alongX(const Shape* mask) {
  return turned(mask->orientation) ? mask->height : mask->width;
}
uint16_t alongY(const Shape* mask) {
  return turned(mask->orientation) ? mask->width : mask->height;
}

// Whether the mask is stored at fewer pixels than its own on a device axis:
// more mask pixels than device pixels, or, for a mask made of an image, than
// the image itself would be stored at (device pixels times its resolution
// ratio).
bool reduces(const Shape* mask) {
  return IMG_BitmapShape_ReducesAxis(alongX(mask), mask->deviceWidth, mask->ratioX) ||
         IMG_BitmapShape_ReducesAxis(alongY(mask), mask->deviceHeight, mask->ratioY);
}

// The size the mask is reduced or re-oriented to, by the image's rule: an axis
// that is not reduced keeps the mask's own size and maps 1:1 (its matrix entry
// becomes its sign). With ratio 1 a reduced axis takes the device size.
void reducedSize(Shape* mask, uint16_t* width, uint16_t* height) {
  // When the axes are swapped, the device x size is fitted through the off-diagonal entry c and
  // the y size through b; otherwise through a and d.
  IMG_Matrix& m = mask->imageMatrix;
  const bool quarter = turned(mask->orientation);
  IMG_BitmapShape_FitAxis(alongX(mask), mask->deviceWidth, &mask->ratioX, quarter ? &m.c : &m.a,
                          width);
  IMG_BitmapShape_FitAxis(alongY(mask), mask->deviceHeight, &mask->ratioY, quarter ? &m.b : &m.d,
                          height);
}

// Holds the fields both mapping paths share: a 1-bit, interleaved source read from maskData with
// the shape's polarity. Each caller adds the destination fields.
IMG_ImageMapRequest requestFor(Shape* mask) {
  IMG_ImageMapRequest r = {};
  r.servicesHolder = &mask->head.context;
  r.matrix = &mask->imageMatrix;
  r.colourModel = IMG_IMAGEMAP_PALETTE_RGB;
  r.bits = 1;
  r.sourceWidth = mask->width;
  r.sourceStride = mask->bytesPerRow;
  r.sourceHeight = mask->height;
  r.interleaved = 1;
  r.polarity = mask->polarity;
  r.sourceData = mask->maskData;
  r.destinationKind = 2;
  r.orientation = static_cast<uint32_t>(mask->orientation);
  return r;
}

int32_t drawScaled(Shape* mask, IMG_PageManagerInterface* pmi) {
  // A zero device size draws nothing and counts as success.
  if (mask->deviceWidth == 0 || mask->deviceHeight == 0) return 0;  // nothing to draw
  // A nonzero orientation is remapped even when no axis is reduced.
  if (reduces(mask) || mask->orientation != 0) {
    uint16_t width = 0, height = 0;
    reducedSize(mask, &width, &height);
    // Rows are padded to whole bytes: a width of 13 gives (13 + 7) >> 3 = 2 bytes.
    const uint16_t stride = static_cast<uint16_t>((width + 7) >> 3);
    const size_t bytes = size_t(stride) * height;
    HB_Services* services = mask->head.context.services;
    auto* block = static_cast<uint8_t*>(HB_Services_Alloc(services, bytes));
    if (block == nullptr) return -1;
    IMG_ImageMapRequest r = requestFor(mask);
    r.destinationBits = 1;
    r.destinationWidth = width;
    r.destinationStride = stride;
    r.destinationHeight = height;
    r.destinationBuffer = block;
    // Mode 1 is chosen only when anyInk is exactly 1.
    r.mode = mask->anyInk == 1 ? 1 : 0;
    if (IMG_ImageMap_Execute(&r) != 0) {
      HB_Services_Free(services, block);
      return -1;
    }
    // The old bits are freed only when the shape owned them. From here on destroyMask frees the
    // block, and a later draw starts from the mapped mask.
    if (mask->ownsData != 0) HB_Services_Free(services, mask->maskData);
    mask->width = width;
    mask->bytesPerRow = stride;
    mask->height = height;
    mask->dataSize = static_cast<uint32_t>(bytes);
    mask->maskData = block;
    mask->ownsData = 1;
    mask->polarity = 1;  // the mapping has applied it
  }
  // Without a remap, the original width, height and data go to the page manager unchanged.
  IMG_PMIScaledMask record = {IMG_BitmapShape_PlacedCorner(mask->position.x),
                              IMG_BitmapShape_PlacedCorner(mask->position.y),
                              mask->width,
                              mask->height,
                              mask->deviceWidth,
                              mask->deviceHeight,
                              mask->maskData,
                              static_cast<int32_t>(mask->dataSize),
                              static_cast<uint8_t>(mask->polarity)};
  return pmi->operations.DrawScaledMask(pmi, &record, mask->shiftX, mask->shiftY) == 0 ? 0 : -1;
}

// When neither device axis is smaller than the mask, the scaled path is used instead.
int32_t drawAlpha(Shape* mask, IMG_PageManagerInterface* pmi) {
  if (mask->deviceWidth >= mask->width && mask->deviceHeight >= mask->height)
    return drawScaled(mask, pmi);
  if (mask->deviceWidth == 0 || mask->deviceHeight == 0) return 0;
  uint16_t width = 0, height = 0;
  reducedSize(mask, &width, &height);
  HB_Services* services = mask->head.context.services;
  // The mapping's working row is one byte per device pixel.
  auto* row = static_cast<uint8_t*>(HB_Services_Alloc(services, mask->deviceWidth));
  if (row == nullptr) return -1;
  IMG_PMIAlphaMask record = {IMG_BitmapShape_PlacedCorner(mask->position.x),
                             IMG_BitmapShape_PlacedCorner(mask->position.y),
                             mask->deviceWidth,
                             mask->deviceHeight,
                             width,
                             height,
                             {}};
  // A refused start frees the row; EndAlphaMask is not called because nothing was opened.
  if (pmi->operations.StartAlphaMask(pmi, &record, mask->shiftX, mask->shiftY) != 0) {
    HB_Services_Free(services, row);
    return -1;
  }
  // Entry 0 white, entry 1 black: each byte is 255 x the share of ink in its box.
  uint8_t entries[6] = {255, 255, 255, 0, 0, 0};
  const IMG_ImagePalette palette = {1, 2, 6, entries, 0};
  IMG_ImageMapRequest r = requestFor(mask);
  r.destinationBits = 8;
  r.destinationWidth = width;
  r.destinationStride = width;
  r.destinationHeight = height;
  // StartAlphaMask tells through its results whether the bytes go to memory or to a file.
  if (record.results.inMemory == 1) {
    r.destinationBuffer = record.results.buffer;
  } else {
    r.destinationStream = record.results.file;
  }
  r.rowBuffer = row;
  r.colourOutput = 0;
  r.mode = 2;
  r.palette = &palette;
  // EndAlphaMask still runs after a failed mapping so the page manager's object is closed; its
  // result is ignored, because the call fails anyway.
  if (IMG_ImageMap_Execute(&r) != 0) {
    pmi->operations.EndAlphaMask(pmi);
    HB_Services_Free(services, row);
    return -1;
  }
  // The row is freed whatever EndAlphaMask returns.
  const int32_t ended = pmi->operations.EndAlphaMask(pmi);
  HB_Services_Free(services, row);
  return ended == 0 ? 0 : -1;
}

// A mapping that is not axis-aligned draws nothing and is no failure; every
// other failure is.
int32_t placeAndDraw(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                     const IMG_Matrix* ctm) {
  Shape* mask = maskOf(shape);
  // A failed placement returns 0.
  if (place(mask, ctm) != 0) return 0;
  return IMG_ImageMaskShape_DrawMask(mask, pmi);
}

int32_t drawMaskShape(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                      IMG_TagFilter2Bit* tagFilter, const IMG_Matrix* ctm) {
  return IMG_BitmapShape_DrawInObject(shape, pmi, tagFilter, 3, ctm, placeAndDraw);
}

}  // namespace

// Returns -1 for a null shape or page manager. Otherwise the alphaMask flag alone picks the path.
int32_t IMG_ImageMaskShape_DrawMask(IMG_ImageMaskShape* shape, IMG_PageManagerInterface* pmi) {
  if (shape == nullptr || pmi == nullptr) return -1;
  return shape->alphaMask != 0 ? drawAlpha(shape, pmi) : drawScaled(shape, pmi);
}

IMG_ImageMaskShape* IMG_ImageMaskShape_Create(const IMG_JobContext* context,
                                              const IMG_ImageMaskParameter* record,
                                              const uint8_t* maskData) {
  // The mask bits are not copied. maskData is kept as given, and ownsData, taken from the record's
  // bitsTravel, decides whether destroy frees it.
  if (context == nullptr || record == nullptr || maskData == nullptr) return nullptr;
  auto* shape =
      IMG_BitmapShape_New<Shape>(context, destroyMask, drawMaskShape, IMG_BITMAP_IMAGE_MASK,
                                 "IMG_ImageMaskShape", __FILE__, __LINE__);
  if (shape == nullptr) return nullptr;
  shape->position = {record->x, record->y};
  shape->imageMatrix = IMG_BitmapShape_ReciprocalMatrix(record->a, record->b, record->c, record->d);
  shape->width = record->width;
  // bytesPerRow is derived from the width rather than read from the record: a width of 9 gives 2
  // bytes.
  shape->bytesPerRow = static_cast<uint16_t>((record->width + 7) >> 3);
  shape->height = record->height;
  shape->polarity = record->polarity;
  shape->dataSize = static_cast<uint32_t>(record->dataSize);
  shape->maskData = const_cast<uint8_t*>(maskData);
  shape->ownsData = record->bitsTravel;
  shape->widenThin = record->flag;
  shape->anyInk = record->zero;
  shape->alphaMask = record->smoothingFlagA;
  shape->smoothingB = record->smoothingFlagB;
  shape->smoothingStrengthA = record->smoothingStrengthA;
  shape->smoothingStrengthB = record->smoothingStrengthB;
  // Both shifts start at 1; placement may overwrite them through the pointers it is given.
  shape->shiftX = 1;
  shape->shiftY = 1;
  // Only a ratio below 1 limits the mask.
  const auto ratio = [](float r) { return r > 0.0f && r < 1.0f ? r : 1.0f; };
  // A ratio of 0.5 is kept, while 0, 1 or 1.5 all become 1.
  shape->ratioX = ratio(record->ratioX);
  shape->ratioY = ratio(record->ratioY);
  return shape;
}
