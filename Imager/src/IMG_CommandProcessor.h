// The per-page entry into the command chain. The Imager job creates it when a
// page starts and destroys it when the page ends; every drawing, path, clip,
// attribute, pattern, colour and font call goes to one operation here, which
// passes it to the first filter of the chain (front filters, then the
// terminator, then the page). On the way integer points become float points,
// arrays the filters keep are copied (the chain owns the copies), line-style
// codes become dash arrays and closed axis-aligned five-point polylines drawn
// in fill mode become rectangles. A buffer that cannot be allocated flushes
// the whole chain and is tried once more.
//
// Every operation gives -1 at once for a NULL processor or context; otherwise
// the filter's result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Imager/src/IMG_CommandFilter.h"

struct IMG_Job;
struct IMG_JobContext;
struct IMG_Page;

struct IMG_CommandProcessor {
  IMG_JobContext* context;
  int32_t ropKind;  // the processor's own copies, for its decisions
  int32_t ropCode;
  int32_t drawMode;
  IMG_CommandFilter* firstFilter;  // the chain's head
  IMG_Page* page;
};

// A front filter's constructor: made with the current head as its next filter.
typedef IMG_CommandFilter* (*IMG_FrontFilterCreate)(IMG_JobContext* context, int32_t pageCounter,
                                                   IMG_CommandFilter* next);

// The engine's front filters, in the order they are put in front of the
// terminator (the last one made is the head).
extern const IMG_FrontFilterCreate IMG_FRONT_FILTERS[];
extern const int32_t IMG_FRONT_FILTER_COUNT;

// width, height and kind go to the page; the job's page counter gives the
// filters' page number. NULL (nothing left behind) when any part fails.
IMG_CommandProcessor* IMG_CommandProcessor_Create(IMG_JobContext* context, IMG_Job* job,
                                                  int32_t width, int32_t height, int32_t kind);
// The same with the front filters given (tests put recording filters there).
IMG_CommandProcessor* IMG_CommandProcessor_CreateWithFront(IMG_JobContext* context, IMG_Job* job,
                                                           int32_t width, int32_t height,
                                                           int32_t kind,
                                                           const IMG_FrontFilterCreate* front,
                                                           int32_t frontCount);
// The chain (front to back), then the page, then the record; the first
// failing step ends it with -1.
int32_t IMG_CommandProcessor_Destroy(IMG_CommandProcessor* processor);
// bytes from the current pool; on the first failure the chain is flushed and
// the allocation tried once more. NULL (reported) when it still fails.
void* IMG_CommandProcessor_AllocBuffer(IMG_CommandProcessor* processor, size_t bytes);
IMG_Page* IMG_CommandProcessor_GetPage(IMG_CommandProcessor* processor);

typedef IMG_CommandProcessor IMG_CP;

int32_t IMG_CommandProcessor_ShowPageHook(IMG_CP* p);
int32_t IMG_CommandProcessor_EndPageHook(IMG_CP* p);
int32_t IMG_CommandProcessor_SetColorParameter(IMG_CP* p, RND_CstParameter* colorParameter);
// count: points.
int32_t IMG_CommandProcessor_DrawLine(IMG_CP* p, uint16_t count, const IMG_ShortPoint* points);
int32_t IMG_CommandProcessor_DrawScanline(IMG_CP* p, uint16_t count, const IMG_ShortPoint* points,
                                          const int16_t* widths);
int32_t IMG_CommandProcessor_DrawRectangle(IMG_CP* p, const IMG_FloatPoint* corner1,
                                           const IMG_FloatPoint* corner2, int32_t exactCorners);
int32_t IMG_CommandProcessor_DrawRectangleSet(IMG_CP* p, uint16_t nrect, uint16_t blocks, float y,
                                              const uint16_t* lines, const uint16_t* columns,
                                              const int32_t* height, const int32_t* x,
                                              const int32_t* width);
int32_t IMG_CommandProcessor_DrawEllipse(IMG_CP* p, const IMG_FloatPoint* centre, float rx,
                                         float ry, float startAngle, float endAngle, int32_t kind);
int32_t IMG_CommandProcessor_DrawCircle(IMG_CP* p, const IMG_FloatPoint* centre, float r,
                                        float startAngle, float endAngle, int32_t kind);
// count: segments, three points each.
int32_t IMG_CommandProcessor_DrawBezier(IMG_CP* p, const IMG_FloatPoint* start,
                                        const IMG_FloatPoint* points, uint16_t count);
int32_t IMG_CommandProcessor_DrawRoundRectangle(IMG_CP* p, const IMG_FloatPoint* corner1,
                                                const IMG_FloatPoint* corner2, float rx, float ry);
int32_t IMG_CommandProcessor_DrawImageMask(IMG_CP* p, IMG_ImageMaskParameter* record,
                                           const uint8_t* maskData);
int32_t IMG_CommandProcessor_DrawImage(IMG_CP* p, IMG_ImageParameter* record,
                                       const uint8_t* maskData, const uint8_t* paletteData,
                                       const uint8_t* imageData, const char* dataFileName);
int32_t IMG_CommandProcessor_DrawFont(IMG_CP* p, const IMG_FloatPoint* position, const void* glyph);
int32_t IMG_CommandProcessor_SetLogFont(IMG_CP* p, IMG_LogFontRecord* record);
int32_t IMG_CommandProcessor_DrawCodeFont(IMG_CP* p, IMG_CodeFontPosition* position,
                                          const IMG_CodeFontRequest* request, uint16_t count,
                                          const IMG_CodeFontAdvance* advance);
int32_t IMG_CommandProcessor_DrawDataFont(IMG_CP* p, const IMG_DataFontRecord* record);
int32_t IMG_CommandProcessor_StartFontRegister(IMG_CP* p);
int32_t IMG_CommandProcessor_EndFontRegister(IMG_CP* p);
int32_t IMG_CommandProcessor_GetFontRegister(IMG_CP* p, void** dataAddress, int32_t* numOfChar);
int32_t IMG_CommandProcessor_InitPath(IMG_CP* p);
int32_t IMG_CommandProcessor_MovePoint(IMG_CP* p, const IMG_FloatPoint* point);
int32_t IMG_CommandProcessor_AddRectanglePath(IMG_CP* p, const IMG_FloatPoint* corner);
int32_t IMG_CommandProcessor_AddLinePath(IMG_CP* p, const IMG_FloatPoint* points, uint16_t count);
int32_t IMG_CommandProcessor_AddEllipsePath(IMG_CP* p, const IMG_FloatPoint* centre, float rx,
                                            float ry, float startAngle, float endAngle,
                                            int32_t kind);
int32_t IMG_CommandProcessor_AddCirclePath(IMG_CP* p, const IMG_FloatPoint* centre, float r,
                                           float startAngle, float endAngle, int32_t kind);
int32_t IMG_CommandProcessor_AddBezierPath(IMG_CP* p, const IMG_FloatPoint* points,
                                           uint16_t count);
int32_t IMG_CommandProcessor_AddRoundRectanglePath(IMG_CP* p, const IMG_FloatPoint* corner1,
                                                   const IMG_FloatPoint* corner2, float rx,
                                                   float ry);
int32_t IMG_CommandProcessor_ClosePath(IMG_CP* p);
int32_t IMG_CommandProcessor_DrawPath(IMG_CP* p);
int32_t IMG_CommandProcessor_InitClip(IMG_CP* p);
int32_t IMG_CommandProcessor_SetRectangleClip(IMG_CP* p, int32_t clipMode,
                                              const IMG_FloatPoint* point1,
                                              const IMG_FloatPoint* point2);
int32_t IMG_CommandProcessor_SetClipRegion(IMG_CP* p, int32_t clipMode, uint16_t num,
                                           const void* data);
int32_t IMG_CommandProcessor_ClipPath(IMG_CP* p, int32_t clipMode);
int32_t IMG_CommandProcessor_OffsetClip(IMG_CP* p, float dx, float dy);
int32_t IMG_CommandProcessor_SaveClip(IMG_CP* p);
int32_t IMG_CommandProcessor_RestoreClip(IMG_CP* p);
int32_t IMG_CommandProcessor_SetSolidColor(IMG_CP* p, int32_t brushSelector, int32_t colorSpace,
                                           const IMG_SolidColorRecord* colour);
int32_t IMG_CommandProcessor_SetHatchPattern(IMG_CP* p, int32_t brushSelector,
                                             IMG_HatchPatternRecord* record);
int32_t IMG_CommandProcessor_SetMaskPattern(IMG_CP* p, int32_t brushSelector,
                                            IMG_MaskPatternRecord* record, const uint8_t* bits);
int32_t IMG_CommandProcessor_SetRasterPattern(IMG_CP* p, int32_t brushSelector,
                                              IMG_RasterPatternRecord* record,
                                              const uint8_t* bits);
int32_t IMG_CommandProcessor_SetDrawMode(IMG_CP* p, uint8_t mode);
int32_t IMG_CommandProcessor_SetRopMode(IMG_CP* p, int32_t kind, int32_t code);
int32_t IMG_CommandProcessor_SetFillMode(IMG_CP* p, int32_t rule);
int32_t IMG_CommandProcessor_SetLineWidth(IMG_CP* p, float width);
int32_t IMG_CommandProcessor_SetLineCap(IMG_CP* p, uint8_t cap);
int32_t IMG_CommandProcessor_SetLineJoin(IMG_CP* p, uint8_t join);
int32_t IMG_CommandProcessor_SetMiterLimit(IMG_CP* p, float limit);
// Types 2..5 pass their own dash arrays, 6 a copy of the caller's; any other
// type passes no array.
int32_t IMG_CommandProcessor_SetLineType(IMG_CP* p, uint8_t type, float dashOffset, uint16_t count,
                                         const float* values);
int32_t IMG_CommandProcessor_SetGraphicMode(IMG_CP* p, int32_t fill, int32_t line);
int32_t IMG_CommandProcessor_AdjustStroke(IMG_CP* p, uint8_t flag);
int32_t IMG_CommandProcessor_SetAxis(IMG_CP* p, const IMG_Matrix* matrix);
