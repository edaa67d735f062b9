// Bitmap shapes: short-lived objects carrying one raster drawing command (a
// glyph, an image, an image mask). Every bitmap-shape record starts with this
// head; the kinds append their own fields. The page starts the attribute with
// the fill brush, calls draw with its ctm and destroys the shape.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_Job.h"

struct IMG_BitmapShape;
struct IMG_PageManagerInterface;
struct IMG_TagFilter2Bit;

enum : uint8_t {
  IMG_BITMAP_GLYPH = 1,
  IMG_BITMAP_IMAGE = 2,
  IMG_BITMAP_IMAGE_MASK = 3,
};

struct IMG_BitmapShape {
  // Frees what the shape owns, then the record. 0.
  int32_t (*destroy)(IMG_BitmapShape* shape);
  // Draws through the interface inside a tag bracket, mapped by ctm. 0 or -1.
  int32_t (*draw)(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter2Bit* tagFilter, const IMG_Matrix* ctm);
  uint8_t kind;            // IMG_BITMAP_*
  IMG_JobContext context;  // its services supply the record and every buffer
};
