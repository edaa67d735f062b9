// The command-filter interface: every drawing and attribute command of a page
// travels from the command processor through a chain of filters to the page
// state. A filter is a record whose first member is its table of 58 operations
// (one per command, four for the filter's own life) in a fixed slot order that
// recorded commands are replayed by, followed by the fields that link the
// chain. An implementing filter appends its own fields after them.
//
// Every operation takes the filter first and gives 0 on success, non-zero on
// failure. Arrays passed as non-const pointers to DrawLine, DrawScanline,
// DrawBezier, AddBezierPath and SetLineType were allocated by the command
// processor from the current pool: the chain owns them from then on, and what
// keeps them (or the last holder, when a command fails) frees them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Imager/src/IMG_JobRecords.h"

struct IMG_CommandFilter;
struct IMG_JobContext;
struct RND_CstParameter;

typedef IMG_CommandFilter IMG_CF;

struct IMG_CommandFilterOperations {
  int32_t (*Destroy)(IMG_CF* f);                                              // 0
  int32_t (*Flush)(IMG_CF* f);                                                // 1
  int32_t (*ShowPageHook)(IMG_CF* f);                                         // 2
  int32_t (*EndPageHook)(IMG_CF* f);                                          // 3
  int32_t (*SetColorParameter)(IMG_CF* f, RND_CstParameter* colorParameter);  // 4
  int32_t (*DrawLine)(IMG_CF* f, uint16_t count, IMG_FloatPoint* points);     // 5
  int32_t (*DrawScanline)(IMG_CF* f, uint16_t count, IMG_FloatPoint* points,  // 6
                          int16_t* widths);
  int32_t (*DrawRectangle)(IMG_CF* f, const IMG_FloatPoint* corner1,  // 7
                           const IMG_FloatPoint* corner2, int32_t exactCorners);
  int32_t (*DrawRectangleSet)(IMG_CF* f, uint16_t nrect, uint16_t blocks, float y,  // 8
                              const uint16_t* lines, const uint16_t* columns, const int32_t* height,
                              const int32_t* x, const int32_t* width, int32_t ownsArrays);
  int32_t (*DrawEllipse)(IMG_CF* f, const IMG_FloatPoint* centre, float rx, float ry,  // 9
                         float startAngle, float endAngle, int32_t kind);
  int32_t (*DrawCircle)(IMG_CF* f, const IMG_FloatPoint* centre, float r,  // 10
                        float startAngle, float endAngle, int32_t kind);
  int32_t (*DrawBezier)(IMG_CF* f, const IMG_FloatPoint* start,  // 11
                        IMG_FloatPoint* points, uint16_t count);
  int32_t (*DrawRoundRectangle)(IMG_CF* f, const IMG_FloatPoint* corner1,  // 12
                                const IMG_FloatPoint* corner2, float rx, float ry);
  int32_t (*DrawImageMask)(IMG_CF* f, IMG_ImageMaskParameter* record,  // 13
                           const uint8_t* maskData);
  int32_t (*DrawImage)(IMG_CF* f, IMG_ImageParameter* record, const uint8_t* maskData,  // 14
                       const uint8_t* paletteData, const uint8_t* imageData,
                       const char* dataFileName);
  int32_t (*DrawFont)(IMG_CF* f, const IMG_FloatPoint* position, const void* glyph);  // 15
  int32_t (*SetLogFont)(IMG_CF* f, IMG_LogFontRecord* record);                        // 16
  int32_t (*DrawCodeFont)(IMG_CF* f, IMG_CodeFontPosition* position,                  // 17
                          const IMG_CodeFontRequest* request, uint16_t count,
                          const IMG_CodeFontAdvance* advance);
  int32_t (*DrawDataFont)(IMG_CF* f, const IMG_DataFontRecord* record);             // 18
  int32_t (*StartFontRegister)(IMG_CF* f);                                          // 19
  int32_t (*EndFontRegister)(IMG_CF* f);                                            // 20
  int32_t (*GetFontRegister)(IMG_CF* f, void** dataAddress, int32_t* numOfChar);    // 21
  int32_t (*InitPath)(IMG_CF* f);                                                   // 22
  int32_t (*MovePoint)(IMG_CF* f, const IMG_FloatPoint* point);                     // 23
  int32_t (*AddRectanglePath)(IMG_CF* f, const IMG_FloatPoint* corner);             // 24
  int32_t (*AddLinePath)(IMG_CF* f, const IMG_FloatPoint* points, uint16_t count);  // 25
  int32_t (*AddEllipsePath)(IMG_CF* f, const IMG_FloatPoint* centre, float rx,      // 26
                            float ry, float startAngle, float endAngle, int32_t kind);
  int32_t (*AddCirclePath)(IMG_CF* f, const IMG_FloatPoint* centre, float r,  // 27
                           float startAngle, float endAngle, int32_t kind);
  int32_t (*AddBezierPath)(IMG_CF* f, IMG_FloatPoint* points, uint16_t count);  // 28
  int32_t (*AddRoundRectanglePath)(IMG_CF* f, const IMG_FloatPoint* corner1,    // 29
                                   const IMG_FloatPoint* corner2, float rx, float ry);
  int32_t (*ClosePath)(IMG_CF* f);                          // 30
  int32_t (*DrawPath)(IMG_CF* f);                           // 31
  int32_t (*InitClip)(IMG_CF* f);                           // 32
  int32_t (*SetRectangleClip)(IMG_CF* f, int32_t clipMode,  // 33
                              const IMG_FloatPoint* point1, const IMG_FloatPoint* point2);
  int32_t (*SetClipRegion)(IMG_CF* f, int32_t clipMode, uint16_t num,  // 34
                           const void* data);
  int32_t (*ClipPath)(IMG_CF* f, int32_t clipMode);                               // 35
  int32_t (*OffsetClip)(IMG_CF* f, float dx, float dy);                           // 36
  int32_t (*SaveClip)(IMG_CF* f);                                                 // 37
  int32_t (*RestoreClip)(IMG_CF* f);                                              // 38
  int32_t (*StartClip)(IMG_CF* f);                                                // 39
  int32_t (*EndClip)(IMG_CF* f);                                                  // 40
  int32_t (*SetSolidColor)(IMG_CF* f, int32_t brushSelector, int32_t colorSpace,  // 41
                           const IMG_SolidColorRecord* colour);
  int32_t (*SetHatchPattern)(IMG_CF* f, int32_t brushSelector,  // 42
                             IMG_HatchPatternRecord* record);
  int32_t (*SetMaskPattern)(IMG_CF* f, int32_t brushSelector,  // 43
                            IMG_MaskPatternRecord* record, const uint8_t* bits);
  int32_t (*SetRasterPattern)(IMG_CF* f, int32_t brushSelector,  // 44
                              IMG_RasterPatternRecord* record, const uint8_t* bits);
  int32_t (*SetDrawMode)(IMG_CF* f, uint8_t mode);                                   // 45
  int32_t (*SetRopMode)(IMG_CF* f, int32_t kind, int32_t code);                      // 46
  int32_t (*SetFillMode)(IMG_CF* f, int32_t rule);                                   // 47
  int32_t (*SetLineWidth)(IMG_CF* f, float width);                                   // 48
  int32_t (*SetLineCap)(IMG_CF* f, uint8_t cap);                                     // 49
  int32_t (*SetLineJoin)(IMG_CF* f, uint8_t join);                                   // 50
  int32_t (*SetMiterLimit)(IMG_CF* f, float limit);                                  // 51
  int32_t (*SetLineType)(IMG_CF* f, uint8_t type, float dashOffset, uint16_t count,  // 52
                         float* dashes);
  int32_t (*SetGraphicMode)(IMG_CF* f, int32_t fill, int32_t line);  // 53
  int32_t (*AdjustStroke)(IMG_CF* f, uint8_t flag);                  // 54
  int32_t (*SetAxis)(IMG_CF* f, const IMG_Matrix* matrix);           // 55
  int32_t (*StartFixedTag)(IMG_CF* f, int32_t tag);                  // 56
  int32_t (*EndFixedTag)(IMG_CF* f);                                 // 57
};

constexpr int32_t IMG_COMMAND_FILTER_SLOTS = 58;
static_assert(sizeof(IMG_CommandFilterOperations) == IMG_COMMAND_FILTER_SLOTS * sizeof(void*));
static_assert(offsetof(IMG_CommandFilterOperations, SetColorParameter) == 4 * sizeof(void*));
static_assert(offsetof(IMG_CommandFilterOperations, DrawFont) == 15 * sizeof(void*));
static_assert(offsetof(IMG_CommandFilterOperations, InitPath) == 22 * sizeof(void*));
static_assert(offsetof(IMG_CommandFilterOperations, InitClip) == 32 * sizeof(void*));
static_assert(offsetof(IMG_CommandFilterOperations, SetSolidColor) == 41 * sizeof(void*));
static_assert(offsetof(IMG_CommandFilterOperations, SetAxis) == 55 * sizeof(void*));

struct IMG_CommandFilter {
  IMG_CommandFilterOperations operations;
  IMG_JobContext* context;  // NULL: the filter is not usable
  IMG_CommandFilter* previous;
  IMG_CommandFilter* next;  // destruction, flushing and replay follow it
  int32_t pageNumber;       // the job's page counter at page start, plus 1
};

// Clears the whole record, then links it in front of next (next's previous
// becomes filter) with page number pageCounter + 1. -1 for a NULL filter or
// context. The implementing filter fills its slots afterwards.
int32_t IMG_CommandFilter_Init(IMG_CommandFilter* filter, IMG_JobContext* context,
                               int32_t pageCounter, IMG_CommandFilter* next);
// Destroys the next filter (and so the rest of the chain), its result not
// looked at. 0, or -1 for a NULL filter.
int32_t IMG_CommandFilter_DestroyNext(IMG_CommandFilter* filter);
// Flushes every filter from the last back to this one; the first failure stops
// the walk (the filters in front of it stay unflushed) and gives -1.
int32_t IMG_CommandFilter_FlushChain(IMG_CommandFilter* filter);
// The filters' validity test besides the NULL checks: every filter passes.
int32_t IMG_CommandFilter_IsUsable(const IMG_CommandFilter* filter);
// The filters' common entry check: filter and context present, and usable.
inline bool IMG_CommandFilter_CanRun(const IMG_CommandFilter* filter) {
  return filter != nullptr && filter->context != nullptr && IMG_CommandFilter_IsUsable(filter);
}
