/*
 * Builds the engine's table of constructors for shapes, brushes and path operations. Each wrapper
 * in the anonymous namespace adapts the table's argument order and types to the matching create
 * function. Where a constructor takes a point by value, the wrapper dereferences it after a NULL
 * check. The returned object becomes a pointer to its common head, or NULL when the constructor
 * gave none. Only the rectangle set wrapper copies its integer arrays into float arrays before
 * construction and settles which side frees which array. engineShapes fills the table once, when
 * IMG_SHAPE_LINKS is statically initialised.
 */
#include "Imager/src/IMG_ShapeLinks.h"

#include "Imager/src/IMG_BezierShape.h"
#include "Imager/src/IMG_BitmapShape.h"
#include "Imager/src/IMG_Brush.h"
#include "Imager/src/IMG_CircleShape.h"
#include "Imager/src/IMG_EllipseShape.h"
#include "Imager/src/IMG_LineShape.h"
#include "Imager/src/IMG_Path.h"
#include "Imager/src/IMG_RectangleSetShape.h"
#include "Imager/src/IMG_RectangleShape.h"
#include "Imager/src/IMG_RoundRectangleShape.h"
#include "Imager/src/IMG_ScanlineSetShape.h"
#include "services/HB_Services.h"

namespace {

IMG_GeometricShape* line(IMG_JobContext* context, uint16_t count, IMG_FloatPoint* points) {
  IMG_LineShape* shape = IMG_LineShape_Create(context, count, points);
  // Returns the address of the shape's head member, so callers hold an IMG_GeometricShape pointer;
  // a NULL shape maps to NULL rather than to an offset from NULL.
  return shape != nullptr ? &shape->head : nullptr;
}

// The run lengths as the shape keeps them (16-bit counts of user units).
IMG_GeometricShape* scanlines(IMG_JobContext* context, uint16_t count, IMG_FloatPoint* points,
                              int16_t* widths) {
  // The signed widths are reinterpreted in place, not converted: the same array is handed over, so
  // a shape that is made takes the caller's buffer itself.
  IMG_ScanlineSetShape* shape =
      IMG_ScanlineSetShape_Create(context, count, points, reinterpret_cast<uint16_t*>(widths));
  return shape != nullptr ? &shape->head : nullptr;
}

// The shape keeps its sizes and edges as floats: the integer arrays are copied
// into arrays of its own, which it owns and frees. Arrays handed over
// (ownsArrays 1) are taken by a shape that is made: once copied they are freed;
// when no shape is made they stay the caller's.
IMG_GeometricShape* rectangleSet(IMG_JobContext* context, uint16_t nrect, uint16_t blocks, float y,
                                 const uint16_t* lines, const uint16_t* columns,
                                 const int32_t* height, const int32_t* x, const int32_t* width,
                                 int32_t ownsArrays) {
  // Any NULL input array gives NULL before anything is allocated; nothing is freed then, even with
  // ownsArrays set.
  if (lines == nullptr || columns == nullptr || height == nullptr || x == nullptr ||
      width == nullptr)
    return nullptr;
  HB_Services* services = context->services;
  // One entry more than counted, so that no allocation is empty.
  auto* ownLines = static_cast<uint16_t*>(HB_Services_Alloc(services, (blocks + 1u) * 2));
  auto* ownColumns = static_cast<uint16_t*>(HB_Services_Alloc(services, (blocks + 1u) * 2));
  // Sizes are in bytes, 2 per uint16_t and 4 per float: blocks 3 gives 8-byte line and column
  // arrays and a 16-byte height array, and the unsigned sum keeps 65535 + 1 from wrapping.
  auto* ownHeight = static_cast<float*>(HB_Services_Alloc(services, (blocks + 1u) * 4));
  auto* ownX = static_cast<float*>(HB_Services_Alloc(services, (nrect + 1u) * 4));
  auto* ownWidth = static_cast<float*>(HB_Services_Alloc(services, (nrect + 1u) * 4));
  IMG_RectangleSetShape* shape = nullptr;
  // Copying and construction happen only when all five allocations succeeded; a partial failure
  // leaves shape NULL and falls through to the cleanup below.
  if (ownLines != nullptr && ownColumns != nullptr && ownHeight != nullptr && ownX != nullptr &&
      ownWidth != nullptr) {
    // Block arrays (lines, columns, height) run to blocks entries and rectangle arrays (x, width)
    // to nrect; each int32 becomes a float, exact up to 2^24 in magnitude.
    for (uint32_t b = 0; b < blocks; ++b) {
      ownLines[b] = lines[b];
      ownColumns[b] = columns[b];
      ownHeight[b] = static_cast<float>(height[b]);
    }
    for (uint32_t i = 0; i < nrect; ++i) {
      ownX[i] = static_cast<float>(x[i]);
      ownWidth[i] = static_cast<float>(width[i]);
    }
    // The copies go to the shape with the flag 1; from here on a NULL result means the copies are
    // still this function's to free.
    shape = IMG_RectangleSetShape_Create(context, nrect, blocks, y, ownLines, ownColumns,
                                         ownHeight, ownX, ownWidth, 1);
  }
  if (shape != nullptr) {
    // The caller's originals are freed only after a shape exists, so a failed build never leaves
    // the caller holding freed arrays.
    if (ownsArrays != 0) {
      const void* given[5] = {lines, columns, height, x, width};
      for (const void* block : given) HB_Services_Free(services, const_cast<void*>(block));
    }
    return &shape->head;
  }
  // Failure path: whichever copies were allocated are freed, skipping the NULL ones, and the
  // caller's arrays are left untouched whatever ownsArrays says.
  void* copies[5] = {ownLines, ownColumns, ownHeight, ownX, ownWidth};
  for (void* block : copies)
    if (block != nullptr) HB_Services_Free(services, block);
  return nullptr;
}

IMG_GeometricShape* ellipse(IMG_JobContext* context, const IMG_FloatPoint* centre, float rx,
                            float ry, float startAngle, float endAngle, int32_t kind) {
  // The table passes the centre before the radii, while the constructor takes rx and ry first and
  // the centre by value, so a NULL centre must be caught here.
  if (centre == nullptr) return nullptr;
  IMG_EllipseShape* shape =
      IMG_EllipseShape_Create(context, rx, ry, *centre, startAngle, endAngle, kind);
  return shape != nullptr ? &shape->head : nullptr;
}

IMG_GeometricShape* bezier(IMG_JobContext* context, const IMG_FloatPoint* start,
                           IMG_FloatPoint* points, uint16_t count) {
  // The table's order (start, points, count) is rearranged to the constructor's (count, start,
  // points); start is passed on as given, NULL included.
  IMG_BezierShape* shape = IMG_BezierShape_Create(context, count, start, points);
  return shape != nullptr ? &shape->head : nullptr;
}

IMG_GeometricShape* roundRectangle(IMG_JobContext* context, const IMG_FloatPoint* corner1,
                                   const IMG_FloatPoint* corner2, float rx, float ry) {
  // Both corners are dereferenced into by-value arguments, so either being NULL gives NULL.
  if (corner1 == nullptr || corner2 == nullptr) return nullptr;
  IMG_RoundRectangleShape* shape =
      IMG_RoundRectangleShape_Create(context, *corner1, *corner2, rx, ry);
  return shape != nullptr ? &shape->head : nullptr;
}

IMG_GeometricShape* rectangle(IMG_JobContext* context, const IMG_FloatPoint* corner1,
                              const IMG_FloatPoint* corner2, int32_t exactCorners) {
  if (corner1 == nullptr || corner2 == nullptr) return nullptr;
  // Any non-zero exactCorners is normalised to 1, for example 5 becomes 1.
  IMG_RectangleShape* shape = IMG_RectangleShape_Create(context, *corner1, *corner2,
                                                        exactCorners != 0 ? 1 : 0);
  return shape != nullptr ? &shape->head : nullptr;
}

IMG_GeometricShape* circle(IMG_JobContext* context, float radius, const IMG_FloatPoint* centre,
                           float startAngle, float endAngle, int32_t kind) {
  if (centre == nullptr) return nullptr;
  IMG_CircleShape* shape =
      IMG_CircleShape_Create(context, radius, *centre, startAngle, endAngle, kind);
  return shape != nullptr ? &shape->head : nullptr;
}

IMG_BitmapShape* imageMask(IMG_JobContext* context, const IMG_ImageMaskParameter* record,
                           const uint8_t* maskData) {
  // Bitmap shapes return their IMG_BitmapShape head in the same way as the geometric ones.
  IMG_ImageMaskShape* shape = IMG_ImageMaskShape_Create(context, record, maskData);
  return shape != nullptr ? &shape->head : nullptr;
}

IMG_BitmapShape* image(IMG_JobContext* context, const IMG_ImageParameter* record,
                       const uint8_t* maskData, const uint8_t* paletteData,
                       const uint8_t* imageData, const char* dataFileName) {
  IMG_ImageShape* shape =
      IMG_ImageShape_Create(context, record, maskData, paletteData, imageData, dataFileName);
  return shape != nullptr ? &shape->head : nullptr;
}

IMG_BitmapShape* glyph(IMG_JobContext* context, const IMG_FloatPoint* position,
                       const void* glyphRecord) {
  IMG_GlyphShape* shape = IMG_GlyphShape_Create(context, position, glyphRecord);
  return shape != nullptr ? &shape->head : nullptr;
}

IMG_Brush* hatch(IMG_JobContext* context, const IMG_HatchPatternRecord* record) {
  // Brushes return their IMG_Brush head, or NULL when the constructor gave none.
  IMG_HatchBrush* brush = IMG_HatchBrush_Create(context, record);
  return brush != nullptr ? &brush->head : nullptr;
}

IMG_Brush* mask(IMG_JobContext* context, const IMG_MaskPatternRecord* record,
                const uint8_t* bits) {
  IMG_MaskBrush* brush = IMG_MaskBrush_Create(context, record, bits);
  return brush != nullptr ? &brush->head : nullptr;
}

IMG_Brush* raster(IMG_JobContext* context, const IMG_RasterPatternRecord* record,
                  const uint8_t* bits) {
  IMG_RasterBrush* brush = IMG_RasterBrush_Create(context, record, bits);
  return brush != nullptr ? &brush->head : nullptr;
}

IMG_ShapeLinks engineShapes() {
  // Value-initialisation zeroes every entry first, so any entry not assigned below stays NULL.
  IMG_ShapeLinks links = {};
  links.LineShapeCreate = line;
  links.ScanlineSetShapeCreate = scanlines;
  links.RectangleShapeCreate = rectangle;
  links.RectangleSetShapeCreate = rectangleSet;
  links.EllipseShapeCreate = ellipse;
  links.BezierShapeCreate = bezier;
  links.RoundRectangleShapeCreate = roundRectangle;
  links.CircleShapeCreate = circle;
  links.ImageMaskShapeCreate = imageMask;
  links.ImageShapeCreate = image;
  links.GlyphShapeCreate = glyph;
  links.HatchBrushCreate = hatch;
  links.MaskBrushCreate = mask;
  links.RasterBrushCreate = raster;
  // The path entries point straight at the IMG_Path functions, with no wrapper in between.
  links.PathCreate = IMG_Path_Create;
  links.PathDestroy = IMG_Path_Destroy;
  links.PathMoveTo = IMG_Path_MoveTo;
  links.PathLineTo = IMG_Path_LineTo;
  links.PathClose = IMG_Path_ClosePath;
  links.PathGetCurrentPoint = IMG_Path_GetCurrentPoint;
  links.PathFillNoTransform = IMG_Path_Fill_NOTRANSFORM;
  links.PathStroke = IMG_Path_Stroke;
  return links;
}

}  // namespace

// Filled with the shapes, brushes and path operations the engine has; every
// entry left empty is an object the engine cannot build yet.
const IMG_ShapeLinks IMG_SHAPE_LINKS = engineShapes();
