// Geometric shapes: short-lived objects carrying one drawing command's
// parameters that fill themselves, stroke themselves or append their outline
// to a path. Every shape record starts with this head; the kinds append their
// own fields. The page calls the operations and destroys the shape.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_Job.h"

struct IMG_GeometricShape;
struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;
struct IMG_Path;
struct IMG_TagFilter2Bit;

struct IMG_GeometricShape {
  // Frees the record and what the shape owns. 0.
  int32_t (*destroy)(IMG_GeometricShape* shape);
  // In user units through the ctm, inside a tag bracket. 0 or -1.
  int32_t (*fill)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
  // In device pixels, no transformation, no tag bracket; -1 for shapes without a device form.
  int32_t (*fillDevice)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                        IMG_GraphicsContext* gc);
  // The outline with the context's pen, inside a tag bracket. 0 or -1.
  int32_t (*stroke)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                    IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
  // Appends the outline; transform 1 sends the points through the ctm. 0 or -1.
  int32_t (*addToPath)(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                       int32_t transform);
  IMG_JobContext context;  // its services supply the record and every buffer
};
