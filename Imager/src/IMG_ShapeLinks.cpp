#include "Imager/src/IMG_ShapeLinks.h"

#include "Imager/src/IMG_BitmapShape.h"
#include "Imager/src/IMG_Brush.h"
#include "Imager/src/IMG_CircleShape.h"
#include "Imager/src/IMG_Path.h"
#include "Imager/src/IMG_RectangleShape.h"

namespace {

IMG_GeometricShape* rectangle(IMG_JobContext* context, const IMG_FloatPoint* corner1,
                              const IMG_FloatPoint* corner2, int32_t exactCorners) {
  if (corner1 == nullptr || corner2 == nullptr) return nullptr;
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
  IMG_ShapeLinks links = {};
  links.RectangleShapeCreate = rectangle;
  links.CircleShapeCreate = circle;
  links.ImageMaskShapeCreate = imageMask;
  links.ImageShapeCreate = image;
  links.GlyphShapeCreate = glyph;
  links.HatchBrushCreate = hatch;
  links.MaskBrushCreate = mask;
  links.RasterBrushCreate = raster;
  links.PathCreate = IMG_Path_Create;
  links.PathDestroy = IMG_Path_Destroy;
  links.PathMoveTo = IMG_Path_MoveTo;
  links.PathLineTo = IMG_Path_LineTo;
  links.PathClose = IMG_Path_ClosePath;
  links.PathGetCurrentPoint = IMG_Path_GetCurrentPoint;
  links.PathFillNoTransform = IMG_Path_Fill_NOTRANSFORM;
  return links;
}

}  // namespace

// Filled with the shapes, brushes and path operations the engine has; every
// entry left empty is an object the engine cannot build yet.
const IMG_ShapeLinks IMG_SHAPE_LINKS = engineShapes();
