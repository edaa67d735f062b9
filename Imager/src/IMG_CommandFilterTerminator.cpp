/*
 * Ends a page's command chain by turning each command slot into an operation on the page. Some
 * slots pass their arguments straight to the page function of the same name. The others build a
 * shape with the constructor table the page holds, then paint it, draw it as a bitmap or add it to
 * the current path. Most slots first check that the filter can run and answer -1 otherwise, as
 * they do when the table lacks a constructor or the constructor fails. Arrays and bitmaps handed
 * down the chain with ownership go to the shape that is made; when none is made, they are freed
 * here through the job's services.
 */
#include "Imager/src/IMG_CommandFilterTerminator.h"

#include <type_traits>

#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_Page.h"
#include "Imager/src/IMG_ShapeLinks.h"
#include "services/HB_Services.h"

namespace {

typedef IMG_CommandFilterTerminator Terminator;

// A value-initialized table, so every constructor entry is null and any shape build through it
// fails with -1.
const IMG_ShapeLinks NO_SHAPES = {};

// Recovers the terminator record from the filter handle the chain passes, to reach the page it was
// created for.
IMG_Page* pageOf(IMG_CF* f) { return reinterpret_cast<Terminator*>(f)->page; }

const IMG_ShapeLinks& links(IMG_CF* f) {
  // Falls back to the empty table when the page or its shape links are absent, so callers can
  // index the table without checks.
  const IMG_Page* page = pageOf(f);
  return page != nullptr && page->shapes != nullptr ? *page->shapes : NO_SHAPES;
}

// A null block is skipped, so callers may pass optional arrays (for example the absent second
// array of a line) unconditionally.
void freeBlock(IMG_CF* f, void* block) {
  if (block != nullptr) HB_Services_Free(f->context->services, block);
}

// Builds a shape with the constructor of the table (an empty entry builds
// nothing) and hands it to the page's operation, which disposes of it.
template <typename Shape, typename... Args>
int32_t build(IMG_CF* f, Shape* (*create)(IMG_JobContext*, Args...),
              int32_t (*use)(IMG_Page*, Shape*), std::type_identity_t<Args>... args) {
  // Args are deduced only from the constructor's type, since the trailing parameters are
  // non-deduced, so call-site values such as int32_t{0} convert to the constructor's parameter
  // types instead of clashing in deduction.
  Shape* shape = create != nullptr ? create(f->context, args...) : nullptr;
  // Nothing was handed over here, so a failed build only reports -1.
  if (shape == nullptr) return -1;
  // The page operation receives the new shape and disposes of it; its result is the slot's result.
  return use(pageOf(f), shape);
}

// Builds the shape of a command whose arrays were handed to the chain: when no
// shape takes them, they are freed here.
template <typename... Args>
int32_t buildOwning(IMG_CF* f, void* first, void* second,
                    IMG_GeometricShape* (*create)(IMG_JobContext*, Args...),
                    int32_t (*use)(IMG_Page*, IMG_GeometricShape*),
                    std::type_identity_t<Args>... args) {
  IMG_GeometricShape* shape = create != nullptr ? create(f->context, args...) : nullptr;
  // Without a shape, nobody else holds the arrays, so both are freed before reporting -1.
  if (shape == nullptr) {
    freeBlock(f, first);
    freeBlock(f, second);
    return -1;
  }
  return use(pageOf(f), shape);
}

// Returns -1 from the enclosing slot, not from the macro, when the filter cannot run.
#define TERMINATOR_CHECK(f) \
  if (!IMG_CommandFilter_CanRun(f)) return -1

// Slots whose command is the page operation of the same name.
#define TERMINATOR_PASS(name, pageOp, params, args) \
  int32_t name params {                             \
    TERMINATOR_CHECK(f);                            \
    return pageOp args;                             \
  }

int32_t destroyTerminator(IMG_CF* f) {
  // The next link is destroyed before the record itself; the record is freed only when a context
  // is present to supply the services.
  if (f == nullptr) return -1;
  IMG_CommandFilter_DestroyNext(f);
  if (f->context != nullptr) HB_Services_Free(f->context->services, f);
  return 0;
}

// The terminator buffers nothing, so a flush only reports whether the filter can run.
int32_t flushTerminator(IMG_CF* f) {
  TERMINATOR_CHECK(f);
  return 0;
}

// Pass-through slots: each checks that the filter can run, then forwards its arguments to the page
// unchanged.
TERMINATOR_PASS(showPageHook, IMG_Page_ShowPageHook, (IMG_CF * f), (pageOf(f)))
TERMINATOR_PASS(endPageHook, IMG_Page_EndPageHook, (IMG_CF * f), (pageOf(f)))
TERMINATOR_PASS(setColorParameter, IMG_Page_SetColorParameter,
                (IMG_CF * f, RND_CstParameter* colorParameter), (pageOf(f), colorParameter))

int32_t drawLine(IMG_CF* f, uint16_t count, IMG_FloatPoint* points) {
  // Owning slots check inline, so the handed-over arrays are not freed when the filter cannot run.
  if (!IMG_CommandFilter_CanRun(f)) return -1;
  // The point array is the only owned block; no second array is freed.
  return buildOwning(f, points, nullptr, links(f).LineShapeCreate, IMG_Page_PaintShape, count,
                     points);
}

int32_t drawScanline(IMG_CF* f, uint16_t count, IMG_FloatPoint* points, int16_t* widths) {
  if (!IMG_CommandFilter_CanRun(f)) return -1;
  // Both the points and the widths belong to the chain, so both are freed when no scanline shape
  // is made.
  return buildOwning(f, points, widths, links(f).ScanlineSetShapeCreate, IMG_Page_PaintShape,
                     count, points, widths);
}

int32_t drawRectangle(IMG_CF* f, const IMG_FloatPoint* corner1, const IMG_FloatPoint* corner2,
                      int32_t exactCorners) {
  TERMINATOR_CHECK(f);
  // The corners are borrowed, so nothing is freed on failure.
  return build(f, links(f).RectangleShapeCreate, IMG_Page_PaintShape, corner1, corner2,
               exactCorners);
}

// Arrays handed over (ownsArrays 1) are taken by the shape that is made; when
// none is, they are freed here.
int32_t drawRectangleSet(IMG_CF* f, uint16_t nrect, uint16_t blocks, float y,
                         const uint16_t* lines, const uint16_t* columns, const int32_t* height,
                         const int32_t* x, const int32_t* width, int32_t ownsArrays) {
  TERMINATOR_CHECK(f);
  // Built directly, not through buildOwning, because five arrays may need freeing and only when
  // ownsArrays says so.
  const auto create = links(f).RectangleSetShapeCreate;
  IMG_GeometricShape* shape = create != nullptr ? create(f->context, nrect, blocks, y, lines,
                                                         columns, height, x, width, ownsArrays)
                                                : nullptr;
  if (shape == nullptr) {
    // Arrays that were only lent (ownsArrays 0) stay with the caller even on failure.
    if (ownsArrays != 0) {
      const void* given[5] = {lines, columns, height, x, width};
      for (const void* block : given) freeBlock(f, const_cast<void*>(block));
    }
    return -1;
  }
  return IMG_Page_PaintShape(pageOf(f), shape);
}

int32_t drawEllipse(IMG_CF* f, const IMG_FloatPoint* centre, float rx, float ry, float startAngle,
                    float endAngle, int32_t kind) {
  TERMINATOR_CHECK(f);
  return build(f, links(f).EllipseShapeCreate, IMG_Page_PaintShape, centre, rx, ry, startAngle,
               endAngle, kind);
}

int32_t drawCircle(IMG_CF* f, const IMG_FloatPoint* centre, float r, float startAngle,
                   float endAngle, int32_t kind) {
  TERMINATOR_CHECK(f);
  // The circle constructor takes the radius before the centre, unlike the ellipse constructor.
  return build(f, links(f).CircleShapeCreate, IMG_Page_PaintShape, r, centre, startAngle,
               endAngle, kind);
}

int32_t drawBezier(IMG_CF* f, const IMG_FloatPoint* start, IMG_FloatPoint* points,
                   uint16_t count) {
  if (!IMG_CommandFilter_CanRun(f)) return -1;
  // Only the control points are owned; the start point is borrowed.
  return buildOwning(f, points, nullptr, links(f).BezierShapeCreate, IMG_Page_PaintShape, start,
                     points, count);
}

int32_t drawRoundRectangle(IMG_CF* f, const IMG_FloatPoint* corner1,
                           const IMG_FloatPoint* corner2, float rx, float ry) {
  TERMINATOR_CHECK(f);
  return build(f, links(f).RoundRectangleShapeCreate, IMG_Page_PaintShape, corner1, corner2, rx,
               ry);
}

// *copy = 1 under the copy raster operation; -1 when the page cannot tell.
int32_t isCopyRop(IMG_CF* f, uint8_t* copy) { return IMG_Page_IsCopyRop(pageOf(f), copy); }

// Bits handed over with the record (bitsTravel 1) are taken by the shape that
// is made; when none is, they are freed here.
int32_t drawImageMask(IMG_CF* f, IMG_ImageMaskParameter* record, const uint8_t* maskData) {
  // With no record, the bitsTravel flag cannot be read, so nothing is freed.
  if (record == nullptr) return -1;
  auto refuse = [&]() {
    // Freeing goes through the filter's context, so it is attempted only when the filter can run.
    if (record->bitsTravel != 0 && IMG_CommandFilter_CanRun(f))
      freeBlock(f, const_cast<uint8_t*>(maskData));
    return -1;
  };
  if (!IMG_CommandFilter_CanRun(f)) return refuse();
  uint8_t copy = 0;
  // When the page cannot tell which raster operation is set, the mask is refused rather than drawn
  // with guessed flags.
  if (isCopyRop(f, &copy) != 0) return refuse();
  // Any result other than copy clears the flags, so the image mask is drawn plainly.
  if (copy == 0) {
    // No smoothing, widening or coverage under another operation.
    record->flag = 0;
    record->smoothingFlagA = 0;
    record->smoothingFlagB = 0;
    record->smoothingStrengthA = 0;
    record->smoothingStrengthB = 0;
  }
  record->zero = 0;  // the any-ink reduction is never used for these masks
  // The record is adjusted before the constructor sees it, so the shape takes the cleared flags.
  const auto create = links(f).ImageMaskShapeCreate;
  IMG_BitmapShape* shape = create != nullptr ? create(f->context, record, maskData) : nullptr;
  if (shape == nullptr) return refuse();
  return IMG_Page_DrawBitmapShape(pageOf(f), shape);
}

// The image data and palette handed over with the record (ownsData,
// ownsPalette) are taken by the shape that is made; when none is, they are
// freed here.
int32_t drawImage(IMG_CF* f, IMG_ImageParameter* record, const uint8_t* maskData,
                  const uint8_t* paletteData, const uint8_t* imageData, const char* dataFileName) {
  if (record == nullptr) return -1;
  auto refuse = [&]() {
    // Palette and image data are freed separately, each only under its own ownership flag.
    if (IMG_CommandFilter_CanRun(f)) {
      if (record->ownsPalette != 0) freeBlock(f, const_cast<uint8_t*>(paletteData));
      if (record->ownsData != 0) freeBlock(f, const_cast<uint8_t*>(imageData));
    }
    return -1;
  };
  if (!IMG_CommandFilter_CanRun(f)) return refuse();
  // Image data given both in memory and by file name is refused, freeing whatever was handed over.
  if (imageData != nullptr && dataFileName != nullptr) return refuse();
  uint8_t copy = 0;
  if (isCopyRop(f, &copy) != 0) return refuse();
  // The same rule as for image masks: widening and smoothing are kept only under the copy
  // operation.
  if (copy == 0) {
    record->widen = 0;
    record->smoothingFlagA = 0;
    record->smoothingFlagB = 0;
  }
  const auto create = links(f).ImageShapeCreate;
  IMG_BitmapShape* shape = create != nullptr ? create(f->context, record, maskData, paletteData,
                                                      imageData, dataFileName)
                                             : nullptr;
  if (shape == nullptr) return refuse();
  return IMG_Page_DrawBitmapShape(pageOf(f), shape);
}

int32_t drawFont(IMG_CF* f, const IMG_FloatPoint* position, const void* glyph) {
  TERMINATOR_CHECK(f);
  // Glyphs become bitmap shapes, so they go to the bitmap drawing path instead of the shape
  // painter.
  return build(f, links(f).GlyphShapeCreate, IMG_Page_DrawBitmapShape, position, glyph);
}

TERMINATOR_PASS(setLogFont, IMG_Page_SetLogFont, (IMG_CF * f, IMG_LogFontRecord* record),
                (pageOf(f), record))
TERMINATOR_PASS(drawCodeFont, IMG_Page_DrawCodeFont,
                (IMG_CF * f, IMG_CodeFontPosition* position, const IMG_CodeFontRequest* request,
                 uint16_t count, const IMG_CodeFontAdvance* advance),
                (pageOf(f), position, request, count, advance))
TERMINATOR_PASS(drawDataFont, IMG_Page_DrawDataFont, (IMG_CF * f, const IMG_DataFontRecord* r),
                (pageOf(f), r))
TERMINATOR_PASS(startFontRegister, IMG_Page_StartFontRegister, (IMG_CF * f), (pageOf(f)))
TERMINATOR_PASS(endFontRegister, IMG_Page_EndFontRegister, (IMG_CF * f), (pageOf(f)))
TERMINATOR_PASS(getFontRegister, IMG_Page_GetFontRegister,
                (IMG_CF * f, void** dataAddress, int32_t* numOfChar),
                (pageOf(f), dataAddress, numOfChar))
TERMINATOR_PASS(initPath, IMG_Page_InitPath, (IMG_CF * f), (pageOf(f)))
TERMINATOR_PASS(movePoint, IMG_Page_MovePoint, (IMG_CF * f, const IMG_FloatPoint* point),
                (pageOf(f), point))

// Four line points from the current point around to the far corner; the
// subpath stays open.
int32_t addRectanglePath(IMG_CF* f, const IMG_FloatPoint* corner) {
  TERMINATOR_CHECK(f);
  // A rectangle path needs a current point as its start; without one the slot fails before
  // anything is added.
  if (corner == nullptr) return -1;
  IMG_FloatPoint start;
  if (IMG_Page_GetCurrentPoint(pageOf(f), &start) != 0) return -1;
  // For example, a current point (10, 20) and corner (50, 60) give (10, 20), (50, 20), (50, 60),
  // (10, 60).
  const IMG_FloatPoint points[4] = {
      start, {corner->x, start.y}, {corner->x, corner->y}, {start.x, corner->y}};
  return IMG_Page_AddLinePath(pageOf(f), points, 4);
}

// The points are lent to the page, which does not take ownership here as the dash array does.
TERMINATOR_PASS(addLinePath, IMG_Page_AddLinePath,
                (IMG_CF * f, const IMG_FloatPoint* points, uint16_t count),
                (pageOf(f), points, count))

int32_t addEllipsePath(IMG_CF* f, const IMG_FloatPoint* centre, float rx, float ry,
                       float startAngle, float endAngle, int32_t kind) {
  TERMINATOR_CHECK(f);
  // Uses the same constructor as drawEllipse, but the shape joins the current path instead of
  // being painted.
  return build(f, links(f).EllipseShapeCreate, IMG_Page_AddShapeToPath, centre, rx, ry,
               startAngle, endAngle, kind);
}

// A circle path is always an open arc, whatever kind is asked for.
int32_t addCirclePath(IMG_CF* f, const IMG_FloatPoint* centre, float r, float startAngle,
                      float endAngle, int32_t) {
  TERMINATOR_CHECK(f);
  // The requested kind is ignored and 0 is passed in its place.
  return build(f, links(f).CircleShapeCreate, IMG_Page_AddShapeToPath, r, centre, startAngle,
               endAngle, int32_t{0});
}

// The path's current point starts the first segment.
int32_t addBezierPath(IMG_CF* f, IMG_FloatPoint* points, uint16_t count) {
  if (!IMG_CommandFilter_CanRun(f)) return -1;
  // A null start tells the constructor to begin at the path's current point; the control points
  // are owned as in drawBezier.
  return buildOwning(f, points, nullptr, links(f).BezierShapeCreate, IMG_Page_AddShapeToPath,
                     static_cast<const IMG_FloatPoint*>(nullptr), points, count);
}

int32_t addRoundRectanglePath(IMG_CF* f, const IMG_FloatPoint* corner1,
                              const IMG_FloatPoint* corner2, float rx, float ry) {
  // The corners are borrowed, so a failed build frees nothing.
  TERMINATOR_CHECK(f);
  return build(f, links(f).RoundRectangleShapeCreate, IMG_Page_AddShapeToPath, corner1, corner2,
               rx, ry);
}

// In the pass-through slots below, setSolidColor forwards the colour inside its record, or null
// when no record is given, and setClipRegion hands its data on as floats.
TERMINATOR_PASS(closePath, IMG_Page_ClosePath, (IMG_CF * f), (pageOf(f)))
TERMINATOR_PASS(drawPath, IMG_Page_PaintPath, (IMG_CF * f), (pageOf(f)))
TERMINATOR_PASS(initClip, IMG_Page_InitClip, (IMG_CF * f), (pageOf(f)))
TERMINATOR_PASS(setRectangleClip, IMG_Page_SetRectangleClip,
                (IMG_CF * f, int32_t mode, const IMG_FloatPoint* p1, const IMG_FloatPoint* p2),
                (pageOf(f), mode, p1, p2))
TERMINATOR_PASS(setClipRegion, IMG_Page_SetClipRegion,
                (IMG_CF * f, int32_t mode, uint16_t num, const void* data),
                (pageOf(f), mode, num, static_cast<const float*>(data)))
TERMINATOR_PASS(clipPath, IMG_Page_ClipPath, (IMG_CF * f, int32_t mode), (pageOf(f), mode))
TERMINATOR_PASS(offsetClip, IMG_Page_OffsetClip, (IMG_CF * f, float dx, float dy),
                (pageOf(f), dx, dy))
TERMINATOR_PASS(saveClip, IMG_Page_SaveClip, (IMG_CF * f), (pageOf(f)))
TERMINATOR_PASS(restoreClip, IMG_Page_RestoreClip, (IMG_CF * f), (pageOf(f)))
TERMINATOR_PASS(startClip, IMG_Page_StartClip, (IMG_CF * f), (pageOf(f)))
TERMINATOR_PASS(endClip, IMG_Page_EndClip, (IMG_CF * f), (pageOf(f)))
TERMINATOR_PASS(setSolidColor, IMG_Page_SetSolidColor,
                (IMG_CF * f, int32_t selector, int32_t colourMode,
                 const IMG_SolidColorRecord* colour),
                (pageOf(f), selector, colourMode, colour != nullptr ? colour->colour : nullptr))
TERMINATOR_PASS(setHatchPattern, IMG_Page_SetHatchPattern,
                (IMG_CF * f, int32_t selector, IMG_HatchPatternRecord* record),
                (pageOf(f), selector, record))
TERMINATOR_PASS(setMaskPattern, IMG_Page_SetMaskPattern,
                (IMG_CF * f, int32_t selector, IMG_MaskPatternRecord* record,
                 const uint8_t* bits),
                (pageOf(f), selector, record, bits))
TERMINATOR_PASS(setRasterPattern, IMG_Page_SetRasterPattern,
                (IMG_CF * f, int32_t selector, IMG_RasterPatternRecord* record,
                 const uint8_t* bits),
                (pageOf(f), selector, record, bits))
TERMINATOR_PASS(setDrawMode, IMG_Page_SetDrawMode, (IMG_CF * f, uint8_t mode), (pageOf(f), mode))
TERMINATOR_PASS(setRopMode, IMG_Page_SetRopMode, (IMG_CF * f, int32_t kind, int32_t code),
                (pageOf(f), kind, code))
TERMINATOR_PASS(setFillMode, IMG_Page_SetFillMode, (IMG_CF * f, int32_t rule), (pageOf(f), rule))
TERMINATOR_PASS(setLineWidth, IMG_Page_SetLineWidth, (IMG_CF * f, float width),
                (pageOf(f), width))
TERMINATOR_PASS(setLineCap, IMG_Page_SetLineCap, (IMG_CF * f, uint8_t cap), (pageOf(f), cap))
TERMINATOR_PASS(setLineJoin, IMG_Page_SetLineJoin, (IMG_CF * f, uint8_t join), (pageOf(f), join))
TERMINATOR_PASS(setMiterLimit, IMG_Page_SetMiterLimit, (IMG_CF * f, float limit),
                (pageOf(f), limit))

// The page owns the dash array from here (it frees it when it refuses).
TERMINATOR_PASS(setLineType, IMG_Page_SetLineType,
                (IMG_CF * f, uint8_t type, float offset, uint16_t count, float* dashes),
                (pageOf(f), type, offset, count, dashes))
TERMINATOR_PASS(setGraphicMode, IMG_Page_SetGraphicMode, (IMG_CF * f, int32_t fill, int32_t line),
                (pageOf(f), fill, line))
TERMINATOR_PASS(adjustStroke, IMG_Page_AdjustStroke, (IMG_CF * f, uint8_t flag),
                (pageOf(f), flag))
TERMINATOR_PASS(setAxis, IMG_Page_SetAxis, (IMG_CF * f, const IMG_Matrix* matrix),
                (pageOf(f), matrix))
TERMINATOR_PASS(startFixedTag, IMG_Page_StartFixedTag, (IMG_CF * f, int32_t tag),
                (pageOf(f), tag))
TERMINATOR_PASS(endFixedTag, IMG_Page_EndFixedTag, (IMG_CF * f), (pageOf(f)))

const IMG_CommandFilterOperations TERMINATOR_OPERATIONS = {
    destroyTerminator,      // 0
    flushTerminator,        // 1
    showPageHook,           // 2
    endPageHook,            // 3
    setColorParameter,      // 4
    drawLine,               // 5
    drawScanline,           // 6
    drawRectangle,          // 7
    drawRectangleSet,       // 8
    drawEllipse,            // 9
    drawCircle,             // 10
    drawBezier,             // 11
    drawRoundRectangle,     // 12
    drawImageMask,          // 13
    drawImage,              // 14
    drawFont,               // 15
    setLogFont,             // 16
    drawCodeFont,           // 17
    drawDataFont,           // 18
    startFontRegister,      // 19
    endFontRegister,        // 20
    getFontRegister,        // 21
    initPath,               // 22
    movePoint,              // 23
    addRectanglePath,       // 24
    addLinePath,            // 25
    addEllipsePath,         // 26
    addCirclePath,          // 27
    addBezierPath,          // 28
    addRoundRectanglePath,  // 29
    closePath,              // 30
    drawPath,               // 31
    initClip,               // 32
    setRectangleClip,       // 33
    setClipRegion,          // 34
    clipPath,               // 35
    offsetClip,             // 36
    saveClip,               // 37
    restoreClip,            // 38
    startClip,              // 39
    endClip,                // 40
    setSolidColor,          // 41
    setHatchPattern,        // 42
    setMaskPattern,         // 43
    setRasterPattern,       // 44
    setDrawMode,            // 45
    setRopMode,             // 46
    setFillMode,            // 47
    setLineWidth,           // 48
    setLineCap,             // 49
    setLineJoin,            // 50
    setMiterLimit,          // 51
    setLineType,            // 52
    setGraphicMode,         // 53
    adjustStroke,           // 54
    setAxis,                // 55
    startFixedTag,          // 56
    endFixedTag,            // 57
};

}  // namespace

IMG_CommandFilterTerminator* IMG_CommandFilterTerminator_Create(IMG_JobContext* context,
                                                                IMG_Page* page,
                                                                int32_t pageCounter) {
  // A terminator without a page could run no command, so none is made.
  if (context == nullptr || page == nullptr) return nullptr;
  auto* filter = static_cast<Terminator*>(IMG_AllocObject(
      context, sizeof(Terminator), "IMG_CommandFilterTerminator", __FILE__, __LINE__));
  if (filter == nullptr) return nullptr;
  // A null next link makes this filter the last one in the chain; the record is freed if Init
  // refuses it.
  if (IMG_CommandFilter_Init(&filter->base, context, pageCounter, nullptr) != 0) {
    HB_Services_Free(context->services, filter);
    return nullptr;
  }
  // Slots are matched to commands by position in IMG_CommandFilterOperations, so the table's order
  // must follow that type's member order; the numbers beside each entry count from 0.
  filter->base.operations = TERMINATOR_OPERATIONS;
  filter->page = page;
  return filter;
}
