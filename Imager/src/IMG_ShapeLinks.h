// The constructors of the objects the page and its terminator filter build per
// command and do not make themselves: the geometric shapes, the bitmap shapes,
// the pattern brushes, and the Imager path with the operations the page uses.
//
// The engine's table holds what the engine has. An empty entry is an object
// that cannot be built: the command that needs it fails with -1 (a drawing
// command frees the arrays handed to it), exactly as when a constructor finds
// no memory. Tests give a page a table of doubles through the job's chain.
//
// Ownership: a constructor that returns a shape owns the arrays passed to it as
// non-const pointers from then on (the shape frees them); one that returns NULL
// has taken nothing, and its caller frees them.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_JobRecords.h"

struct IMG_Brush;
struct IMG_BitmapShape;
struct IMG_GeometricShape;
struct IMG_GraphicsContext;
struct IMG_JobContext;
struct IMG_PageManagerInterface;
struct IMG_Path;
struct IMG_TagFilter2Bit;

struct IMG_ShapeLinks {
  // Geometric shapes, arguments as the terminator's slots receive them.
  IMG_GeometricShape* (*LineShapeCreate)(IMG_JobContext* context, uint16_t count,
                                         IMG_FloatPoint* points);
  IMG_GeometricShape* (*ScanlineSetShapeCreate)(IMG_JobContext* context, uint16_t count,
                                                IMG_FloatPoint* points, int16_t* widths);
  IMG_GeometricShape* (*RectangleShapeCreate)(IMG_JobContext* context,
                                              const IMG_FloatPoint* corner1,
                                              const IMG_FloatPoint* corner2,
                                              int32_t exactCorners);
  IMG_GeometricShape* (*RectangleSetShapeCreate)(IMG_JobContext* context, uint16_t nrect,
                                                 uint16_t blocks, float y, const uint16_t* lines,
                                                 const uint16_t* columns, const int32_t* height,
                                                 const int32_t* x, const int32_t* width,
                                                 int32_t ownsArrays);
  IMG_GeometricShape* (*EllipseShapeCreate)(IMG_JobContext* context, const IMG_FloatPoint* centre,
                                            float rx, float ry, float startAngle, float endAngle,
                                            int32_t kind);
  IMG_GeometricShape* (*CircleShapeCreate)(IMG_JobContext* context, float radius,
                                           const IMG_FloatPoint* centre, float startAngle,
                                           float endAngle, int32_t kind);
  // start NULL: the path's current point starts the first segment. count:
  // segments, three points each.
  IMG_GeometricShape* (*BezierShapeCreate)(IMG_JobContext* context, const IMG_FloatPoint* start,
                                           IMG_FloatPoint* points, uint16_t count);
  IMG_GeometricShape* (*RoundRectangleShapeCreate)(IMG_JobContext* context,
                                                   const IMG_FloatPoint* corner1,
                                                   const IMG_FloatPoint* corner2, float rx,
                                                   float ry);

  // Bitmap shapes.
  IMG_BitmapShape* (*ImageMaskShapeCreate)(IMG_JobContext* context,
                                           const IMG_ImageMaskParameter* record,
                                           const uint8_t* maskData);
  IMG_BitmapShape* (*ImageShapeCreate)(IMG_JobContext* context, const IMG_ImageParameter* record,
                                       const uint8_t* maskData, const uint8_t* paletteData,
                                       const uint8_t* imageData, const char* dataFileName);
  IMG_BitmapShape* (*GlyphShapeCreate)(IMG_JobContext* context, const IMG_FloatPoint* position,
                                       const void* glyph);

  // Pattern brushes (the page writes the pattern id into the record first).
  IMG_Brush* (*HatchBrushCreate)(IMG_JobContext* context, const IMG_HatchPatternRecord* record);
  IMG_Brush* (*MaskBrushCreate)(IMG_JobContext* context, const IMG_MaskPatternRecord* record,
                                const uint8_t* bits);
  IMG_Brush* (*RasterBrushCreate)(IMG_JobContext* context, const IMG_RasterPatternRecord* record,
                                  const uint8_t* bits);

  // The Imager path: points in device space once added (transform 1 sends
  // them through the graphics context's ctm).
  IMG_Path* (*PathCreate)(IMG_JobContext* context, IMG_GraphicsContext* gc);
  int32_t (*PathDestroy)(IMG_Path* path);
  int32_t (*PathMoveTo)(IMG_Path* path, const IMG_FloatPoint* points, int32_t count,
                        int32_t transform);
  int32_t (*PathLineTo)(IMG_Path* path, const IMG_FloatPoint* points, int32_t count,
                        int32_t transform);
  int32_t (*PathClose)(IMG_Path* path);
  // device 0: the point as given (user space); -1 for an empty path.
  int32_t (*PathGetCurrentPoint)(IMG_Path* path, IMG_FloatPoint* point, int32_t device);
  int32_t (*PathFillNoTransform)(IMG_Path* path, IMG_JobContext* context,
                                 IMG_PageManagerInterface* pmi, IMG_TagFilter2Bit* tagFilter,
                                 IMG_GraphicsContext* gc);
  int32_t (*PathStroke)(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                        IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
};

// The engine's own table.
extern const IMG_ShapeLinks IMG_SHAPE_LINKS;
