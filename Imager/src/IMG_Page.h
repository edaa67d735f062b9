// The drawing state of the page being built. The command processor creates it
// at each page start and destroys it at the page end; the terminator filter
// calls one operation for every command that reaches the end of the chain.
// The page holds the graphics context, the fill and stroke brushes, the
// current path, the pattern-id counter and the tag filter, decides which brush
// a drawing uses, brackets it with an attribute start, asks the shape to fill
// or stroke itself, and drives every clip through the page-manager interface
// of its job.
//
// Every operation except Create checks that the page, its context and its job
// are present (and that required pointers are given) and gives -1 otherwise;
// results are 0 or -1 unless stated.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_JobRecords.h"

struct IMG_BitmapShape;
struct IMG_Brush;
struct IMG_GeometricShape;
struct IMG_Job;
struct IMG_JobContext;
struct IMG_Path;
struct IMG_ShapeLinks;
struct IMG_TagFilter2Bit;
struct RND_CstParameter;

struct IMG_Page {
  IMG_JobContext* context;
  IMG_Job* job;  // its page-manager interface is the one the page draws through
  RND_CstParameter* colorParameter;  // the first one announced on this page, or NULL
  IMG_GraphicsContext graphicsContext;
  IMG_Brush* currentFillBrush;  // both may be the same brush, destroyed once
  IMG_Brush* currentStrokeBrush;
  IMG_Path* currentPath;  // NULL: no path
  uint32_t patternId;     // the last id given; 0 at page start
  IMG_TagFilter2Bit* tagFilter;
  const IMG_ShapeLinks* shapes;  // the job's constructors of shapes, brushes and paths
};

// Brush selectors of the colour and pattern operations.
enum : int32_t {
  IMG_BRUSH_FILL = 0,
  IMG_BRUSH_STROKE = 1,
  IMG_BRUSH_BOTH = 2,
};

// width and height non-zero, kind 0 or 1 (checked, not kept). NULL after the
// allocation report, for a NULL context or job, or when the tag filter cannot
// be made.
IMG_Page* IMG_Page_Create(IMG_JobContext* context, IMG_Job* job, uint16_t width, uint16_t height,
                          int32_t kind);
// Destroys the brushes (a shared one once), the path, the dash array and the
// tag filter, then frees the record; the first failing destroy ends it (-1).
int32_t IMG_Page_Destroy(IMG_Page* page);
int32_t IMG_Page_IsValid(const IMG_Page* page);
int32_t IMG_Page_ShowPageHook(IMG_Page* page);
int32_t IMG_Page_EndPageHook(IMG_Page* page);
// Only the first colour object of a page is accepted.
int32_t IMG_Page_SetColorParameter(IMG_Page* page, RND_CstParameter* colorObject);
// The colour object of the page, or NULL.
RND_CstParameter* IMG_Page_GetColorParameter(const IMG_Page* page);

// Attributes; a value out of range gives -1 and changes nothing.
int32_t IMG_Page_SetDrawMode(IMG_Page* page, int32_t mode);
int32_t IMG_Page_SetRopMode(IMG_Page* page, int32_t kind, int32_t code);
int32_t IMG_Page_SetFillMode(IMG_Page* page, int32_t rule);
int32_t IMG_Page_SetLineWidth(IMG_Page* page, float width);
int32_t IMG_Page_SetLineCap(IMG_Page* page, int32_t cap);
int32_t IMG_Page_SetLineJoin(IMG_Page* page, int32_t join);
int32_t IMG_Page_SetMiterLimit(IMG_Page* page, float limit);
// The page owns dashes from the call on: kept for types 2..6, freed when the
// call is refused (and for types 0 and 1, which keep no array).
int32_t IMG_Page_SetLineType(IMG_Page* page, int32_t type, float offset, uint16_t count,
                             float* dashes);
int32_t IMG_Page_SetGraphicMode(IMG_Page* page, int32_t fill, int32_t line);
int32_t IMG_Page_AdjustStroke(IMG_Page* page, int32_t flag);
// Stores the ctm and announces the flip shifts of the device axes that run
// against their user axes.
int32_t IMG_Page_SetAxis(IMG_Page* page, const IMG_Matrix* matrix);
int32_t IMG_Page_GetGraphicsContext(const IMG_Page* page, IMG_GraphicsContext* out);
// which 0 fill, 1 stroke.
int32_t IMG_Page_GetBrush(const IMG_Page* page, IMG_Brush** out, int32_t which);
// The matrix that maps a pattern cell into device pixels.
int32_t IMG_Page_GetBrushMatrix(const IMG_Page* page, IMG_Matrix* out);
// The next pattern id of the page: unique within it, never 0 nor 0xFFFFFFFF
// (which an invalid page gives).
uint32_t IMG_Page_NextPatternId(IMG_Page* page);

// Paths.
int32_t IMG_Page_InitPath(IMG_Page* page);
int32_t IMG_Page_MovePoint(IMG_Page* page, const IMG_FloatPoint* point);
int32_t IMG_Page_AddLinePath(IMG_Page* page, const IMG_FloatPoint* points, uint16_t count);
// Destroys the shape in every case after the validity check.
int32_t IMG_Page_AddShapeToPath(IMG_Page* page, IMG_GeometricShape* shape);
int32_t IMG_Page_ClosePath(IMG_Page* page);
// The current point in user units; -1 without a path or for an empty one.
int32_t IMG_Page_GetCurrentPoint(IMG_Page* page, IMG_FloatPoint* out);
int32_t IMG_Page_PaintPath(IMG_Page* page);

// Clips (modes 1 intersect, 2 replace, 3 subtract, 4 union, 5 exclusive or).
int32_t IMG_Page_InitClip(IMG_Page* page);
int32_t IMG_Page_OffsetClip(IMG_Page* page, float dx, float dy);
int32_t IMG_Page_SaveClip(IMG_Page* page);
int32_t IMG_Page_RestoreClip(IMG_Page* page);
int32_t IMG_Page_StartClip(IMG_Page* page);
int32_t IMG_Page_EndClip(IMG_Page* page);
int32_t IMG_Page_SetRectangleClip(IMG_Page* page, int32_t mode, const IMG_FloatPoint* corner1,
                                  const IMG_FloatPoint* corner2);
// values: count floats, four per rectangle (x0, y0, x1, y1).
int32_t IMG_Page_SetClipRegion(IMG_Page* page, int32_t mode, uint16_t count, const float* values);
int32_t IMG_Page_ClipPath(IMG_Page* page, int32_t mode);

// Brushes; selector IMG_BRUSH_*. Pattern operations write the next pattern id
// into the record before the brush is made.
int32_t IMG_Page_SetSolidColor(IMG_Page* page, int32_t selector, int32_t colourMode,
                               const uint8_t* rgb);
int32_t IMG_Page_SetHatchPattern(IMG_Page* page, int32_t selector, IMG_HatchPatternRecord* record);
int32_t IMG_Page_SetMaskPattern(IMG_Page* page, int32_t selector, IMG_MaskPatternRecord* record,
                                const uint8_t* data);
int32_t IMG_Page_SetRasterPattern(IMG_Page* page, int32_t selector,
                                  IMG_RasterPatternRecord* record, const uint8_t* data);

// Painting: the page takes the shape and destroys it on every path after the
// validity check.
int32_t IMG_Page_PaintShape(IMG_Page* page, IMG_GeometricShape* shape);
int32_t IMG_Page_DrawBitmapShape(IMG_Page* page, IMG_BitmapShape* shape);
// *out = 1 when the raster operation is binary 13 or ternary 204, else 0.
int32_t IMG_Page_IsCopyRop(const IMG_Page* page, uint8_t* out);

// Text and tags. The font attribute opened by a text drawing is closed on
// every path, failures included.
int32_t IMG_Page_SetLogFont(IMG_Page* page, IMG_LogFontRecord* logFont);
int32_t IMG_Page_DrawCodeFont(IMG_Page* page, IMG_CodeFontPosition* position,
                              const IMG_CodeFontRequest* request, uint16_t count,
                              const IMG_CodeFontAdvance* advance);
int32_t IMG_Page_DrawDataFont(IMG_Page* page, const IMG_DataFontRecord* record);
int32_t IMG_Page_StartFontRegister(IMG_Page* page);
int32_t IMG_Page_EndFontRegister(IMG_Page* page);
int32_t IMG_Page_GetFontRegister(IMG_Page* page, void** dataAddress, int32_t* numOfChar);
int32_t IMG_Page_StartFixedTag(IMG_Page* page, int32_t tag);
int32_t IMG_Page_EndFixedTag(IMG_Page* page);
