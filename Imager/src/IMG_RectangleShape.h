// The rectangle shape: drawn as one device rectangle when the ctm is
// axis-aligned, as a four-point polygon otherwise. Also drawn by the page's
// clip painters and the rectangle set.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_GeometricShape.h"
#include "Imager/src/IMG_JobRecords.h"

// The classifier a shape may hand to the tag filter with its object: classify
// writes 1 into *result when the object should count as line art. 0 or -1.
struct IMG_ShapeClassifier {
  IMG_JobContext* context;
  int32_t (*classify)(const IMG_ShapeClassifier* classifier, int32_t drawMode,
                      const IMG_GraphicsContext* graphicsContext, uint8_t* result);
  IMG_GeometricShape* shape;
};

struct IMG_RectangleShape {
  IMG_GeometricShape head;
  IMG_FloatPoint corner1;  // the smaller coordinates, user space as given
  IMG_FloatPoint corner2;
  uint8_t exactCorners;  // 0: the device row and column at corner2's side are left out
};

// NULL when the pool is exhausted. addToPath of a rectangle gives -1 (the
// terminator appends rectangles to paths as four lines).
IMG_RectangleShape* IMG_RectangleShape_Create(IMG_JobContext* context, IMG_FloatPoint corner1,
                                              IMG_FloatPoint corner2, uint8_t exactCorners);

// The rectangle's classify function (also reachable through a classifier
// record whose shape is a rectangle).
int32_t IMG_RectangleShape_Classify(const IMG_ShapeClassifier* classifier, int32_t drawMode,
                                    const IMG_GraphicsContext* graphicsContext, uint8_t* result);
