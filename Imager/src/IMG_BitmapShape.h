// Bitmap shapes: short-lived objects carrying one raster drawing command (an
// image mask, a glyph bitmap or an image). The terminator filter creates one
// per command; the page starts the attribute with the fill brush, calls draw
// with its ctm and destroys the shape whatever the result. Bitmap shapes work
// only under the eight axis-aligned orientations.
#pragma once

#include <cstdint>

#include "Imager/image/IMG_ImageMap.h"
#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_JobRecords.h"
#include "Imager/src/IMG_Log.h"

struct IMG_BitmapShape;
struct IMG_PageManagerInterface;
struct IMG_TagFilter2Bit;

enum : uint8_t {
  IMG_BITMAP_GLYPH = 1,
  IMG_BITMAP_IMAGE = 2,
  IMG_BITMAP_IMAGE_MASK = 3,
};

struct IMG_BitmapShape {
  // Frees what the shape owns and the record. 0.
  int32_t (*destroy)(IMG_BitmapShape* shape);
  // Draws through the interface inside a tag bracket, mapping by ctm. 0 or -1.
  int32_t (*draw)(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter2Bit* tagFilter, const IMG_Matrix* ctm);
  uint8_t kind;  // IMG_BITMAP_*
  IMG_JobContext context;  // its services supply the record and every buffer
};

// A new record of the bitmap kind Shape (whose first member is the head) from
// the context's services, zeroed, with the kind's operations and a copy of
// the context; NULL after the "Cannot allocate object" report naming it.
template <class Shape>
Shape* IMG_BitmapShape_New(const IMG_JobContext* context,
                           int32_t (*destroy)(IMG_BitmapShape* shape),
                           int32_t (*draw)(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                                           IMG_TagFilter2Bit* tagFilter, const IMG_Matrix* ctm),
                           uint8_t kind, const char* name, const char* path, int32_t line) {
  auto* shape = static_cast<Shape*>(
      IMG_AllocObject(const_cast<IMG_JobContext*>(context), sizeof(Shape), name, path, line));
  if (shape == nullptr) return nullptr;
  *shape = Shape{};
  shape->head.destroy = destroy;
  shape->head.draw = draw;
  shape->head.kind = kind;
  shape->head.context = *context;
  return shape;
}

// A 1-bit mask painted in the fill brush where its bits are ink.
struct IMG_ImageMaskShape {
  IMG_BitmapShape head;
  IMG_FloatPoint position;  // user origin; after placement the device top left
  IMG_Matrix imageMatrix;   // mask pixels per user unit; after placement device per mask pixel
  uint16_t width;
  uint16_t bytesPerRow;
  uint16_t height;
  int32_t polarity;  // 1: set bits are ink
  uint32_t dataSize;
  uint8_t* maskData;
  uint8_t ownsData;
  uint16_t deviceWidth;  // 0 until placement
  uint16_t deviceHeight;
  int32_t orientation;
  uint8_t widenThin;  // an empty device axis is drawn one pixel wide
  uint8_t anyInk;     // reductions keep a bit set where any pixel of its box is ink
  uint8_t alphaMask;  // a reduced mask is drawn as an 8-bit coverage mask
  uint8_t smoothingB;
  int32_t smoothingStrengthA;
  int32_t smoothingStrengthB;
  uint8_t shiftX;  // apply the axis-flip shift on this axis
  uint8_t shiftY;
  float ratioX;  // image resolution / output resolution of a converted image, else 1
  float ratioY;
};

// A glyph bitmap at device resolution, drawn 1:1 at its anchor.
struct IMG_GlyphShape {
  IMG_BitmapShape head;
  IMG_FloatPoint position;
  IMG_FloatPoint offset;
  uint16_t width;
  uint16_t bytesPerRow;
  uint16_t height;
  uint32_t dataSize;
  const uint8_t* glyphData;  // the caller's; not owned
};

// An image of direct colour, direct grey or palette pixels, in memory or in a
// data file.
struct IMG_ImageShape {
  IMG_BitmapShape head;
  IMG_FloatPoint position;
  IMG_Matrix imageMatrix;
  IMG_ImagePalette palette;  // a zero-filled copy of 256 entries, owned
  uint16_t width;
  uint16_t bytesPerRow;
  uint16_t height;
  uint16_t deviceWidth;
  uint16_t deviceHeight;
  int32_t orientation;
  uint32_t colourModel;  // IMG_IMAGEMAP_*
  uint8_t interleaved;
  uint8_t imageDataDepth;
  uint32_t imageSize;
  uint8_t* imageData;  // NULL when the pixels are in the data file
  uint8_t ownsData;
  uint8_t smallGray;
  uint8_t colourOutput;
  uint8_t widenThin;
  uint8_t shiftX;
  uint8_t shiftY;
  uint32_t smoothingMode;  // mapping mode of a reduction; after drawing the effective one
  uint16_t boxLimit;
  uint32_t enlargeSmoothing;
  uint16_t enlargeStrength;
  float ratioX;  // image resolution / output resolution, in (0, 1]
  float ratioY;
  FILE* dataFile;
};

// Placement of an image or an image mask: maps the bitmap's box through its
// own matrix and the ctm to whole device pixels (an empty axis widened to one
// pixel where widenThin allows, which then clears that axis's shift flag) and
// turns the bitmap's matrix into device pixels per bitmap pixel. The fields
// are the shape's own; -1 for a mapping that is not axis-aligned or a device
// box beyond 16-bit sizes or 32-bit positions.
struct IMG_BitmapPlacement {
  IMG_FloatPoint* position;
  IMG_Matrix* imageMatrix;
  uint16_t width;
  uint16_t height;
  uint16_t* deviceWidth;
  uint16_t* deviceHeight;
  int32_t* orientation;
  uint8_t widenThin;
  uint8_t* shiftX;
  uint8_t* shiftY;
};
int32_t IMG_BitmapShape_Place(const IMG_BitmapPlacement* placement, const IMG_Matrix* ctm);

// Draws a shape inside its object bracket: begins an object of the tag, runs
// body, and ends the object whatever body gave. body's result, or -1 when the
// object cannot be begun or ended.
int32_t IMG_BitmapShape_DrawInObject(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                                     IMG_TagFilter2Bit* tagFilter, int32_t tag,
                                     const IMG_Matrix* ctm,
                                     int32_t (*body)(IMG_BitmapShape* shape,
                                                     IMG_PageManagerInterface* pmi,
                                                     const IMG_Matrix* ctm));

// -1, 0 or +1 by the sign of v (0 stays 0).
float IMG_BitmapShape_Sign(float v);
// The record's a, b, c, d each replaced by its reciprocal, or by 0 below
// 2^-23; no translation.
IMG_Matrix IMG_BitmapShape_ReciprocalMatrix(float a, float b, float c, float d);
// The device corner of a placed image or mask: placement has already made its
// position whole pixels, so it is taken as it stands (saturated to int32), not
// rounded again (a second rounding would move a negative corner one pixel).
int32_t IMG_BitmapShape_PlacedCorner(float v);

// Whether a bitmap axis of `source` pixels is stored at fewer pixels on a
// device axis of `device` pixels: more source pixels than device pixels times
// the ratio (image resolution / output resolution, 1 without a limit).
bool IMG_BitmapShape_ReducesAxis(uint16_t source, uint16_t device, float ratio);
// One device axis of the size the bitmap is stored at: kept at the source size
// with a 1:1 entry, or reduced to trunc(device x ratio), at least 1, with the
// ratio made size / device and the entry multiplied by it. true when reduced.
bool IMG_BitmapShape_FitAxis(uint16_t source, uint16_t device, float* ratio, float* entry,
                             uint16_t* size);

// NULL when the record cannot be allocated or an argument is NULL.
IMG_ImageMaskShape* IMG_ImageMaskShape_Create(const IMG_JobContext* context,
                                              const IMG_ImageMaskParameter* record,
                                              const uint8_t* maskData);
IMG_GlyphShape* IMG_GlyphShape_Create(const IMG_JobContext* context,
                                      const IMG_FloatPoint* position, const void* glyphRecord);
// NULL also for a palette given with a model that takes none, a 1-bit palette
// image of more than 2 entries, a ratio outside (0, 1] and a data file that
// cannot be opened. maskData is not used.
IMG_ImageShape* IMG_ImageShape_Create(const IMG_JobContext* context,
                                      const IMG_ImageParameter* record, const uint8_t* maskData,
                                      const uint8_t* paletteData, const uint8_t* imageData,
                                      const char* dataFileName);

// The operations nothing calls: the image mask's alpha-or-scaled dispatch (as
// its draw chooses) and the glyph's placement alone (-1 when it fails).
int32_t IMG_ImageMaskShape_DrawMask(IMG_ImageMaskShape* shape, IMG_PageManagerInterface* pmi);
int32_t IMG_GlyphShape_Place(IMG_GlyphShape* shape, const IMG_Matrix* ctm);
