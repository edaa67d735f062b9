// The generator handle through which the page manager and the clip manager
// record a page: kind 0 the display-list generator, kind 1 the page-buffer
// generator. Every operation takes the handle first and returns 0 on success
// and 1 on failure; a NULL handle or a kind without an implementation gives 1
// and changes nothing.
#pragma once

#include <cstdint>

#include "PageManager/src/PM_DLFormat.h"
#include "PageManager/src/PM_Primitives.h"

struct HB_Services;
struct RND_Renderer;

constexpr int32_t PM_GENERATOR_DISPLAY_LIST = 0;
constexpr int32_t PM_GENERATOR_PAGE_BUFFER = 1;

struct PM_Generator {
  int32_t kind;
  void* implementation;  // PM_DLGenerator (kind 0) or PM_VBGenerator (kind 1)
};

// The largest page the generator will serve: its per-line arrays are sized by
// this height, and no page started may be wider or taller (nor above 32767).
// NULL for an unknown kind, NULL services or renderer, or a bad size.
PM_Generator* PM_Generator_Create(HB_Services* services, RND_Renderer* renderer, void* edgeSinkSet,
                                  int32_t width, int32_t height, int32_t kind);
int32_t PM_Generator_Destroy(PM_Generator* generator);

// pixelFormat: the four words of an ES_PixelFormat; only the type (first word)
// is read: 2 and 3 give output kind 0, 4 gives output kind 2.
int32_t PM_Generator_StartPage(PM_Generator* generator, int32_t width, int32_t height,
                               int32_t pageKind, const int32_t* pixelFormat);
// Flushes and hands out the page descriptor; the display-list pool stays
// locked until PM_Generator_ReleasePage.
int32_t PM_Generator_FinishPage(PM_Generator* generator, PM_PageDescriptor** descriptor);
int32_t PM_Generator_ReleasePage(PM_Generator* generator);
int32_t PM_Generator_RequestFallback(PM_Generator* generator);

// objectClass 0 graphics, 1 text, 2 image; colour red << 24 | green << 16 |
// blue << 8; ropWord bits 16-23 the form (0 binary, else ternary), bits 0-7
// the code (binary 12 is copy).
int32_t PM_Generator_StartAttribute(PM_Generator* generator, int32_t objectClass, uint32_t colour,
                                    const PM_Pattern* pattern, uint32_t ropWord);
int32_t PM_Generator_EndAttribute(PM_Generator* generator);

int32_t PM_Generator_FillRectangleFloor(PM_Generator* generator, const PM_Rectangle* rectangle);
int32_t PM_Generator_FillRectangle(PM_Generator* generator, const PM_Rectangle* rectangle);
int32_t PM_Generator_FillRectangleInt(PM_Generator* generator, const PM_RectangleInt* rectangle);
int32_t PM_Generator_FillTrapezoidFloor(PM_Generator* generator, const PM_Trapezoid* trapezoid);
int32_t PM_Generator_FillTrapezoid(PM_Generator* generator, const PM_Trapezoid* trapezoid);
int32_t PM_Generator_FillSpanFloor(PM_Generator* generator, const PM_Span* span);
int32_t PM_Generator_FillSpan(PM_Generator* generator, const PM_Span* span);
int32_t PM_Generator_FillColumnFloor(PM_Generator* generator, const PM_Column* column);
int32_t PM_Generator_FillColumn(PM_Generator* generator, const PM_Column* column);
int32_t PM_Generator_FillSpanInt(PM_Generator* generator, const PM_SpanInt* span);
int32_t PM_Generator_FillColumnInt(PM_Generator* generator, const PM_ColumnInt* column);
int32_t PM_Generator_DrawThinLine(PM_Generator* generator, const PM_ThinLine* line);
int32_t PM_Generator_DrawScaledMask(PM_Generator* generator, const PM_ScaledMask* mask);
// Stores the image and fills the record's results; the display-list pool stays
// locked until the first image-span operation.
int32_t PM_Generator_StartImage(PM_Generator* generator, PM_ImageRecord* image);
int32_t PM_Generator_DrawImageSpans(PM_Generator* generator, const PM_ImageSpan* spans,
                                    int32_t count);
int32_t PM_Generator_BeginImageSpans(PM_Generator* generator);
int32_t PM_Generator_AddImageSpan(PM_Generator* generator, const PM_ImageSpan* span);
int32_t PM_Generator_EndImageSpans(PM_Generator* generator);
int32_t PM_Generator_StartAlphaMask(PM_Generator* generator, PM_AlphaMaskRecord* mask);
int32_t PM_Generator_DrawAlphaMaskSpans(PM_Generator* generator, const PM_ImageSpan* spans,
                                        int32_t count);
int32_t PM_Generator_BeginAlphaMaskSpans(PM_Generator* generator);
int32_t PM_Generator_AddAlphaMaskSpan(PM_Generator* generator, const PM_ImageSpan* span);
int32_t PM_Generator_EndAlphaMaskSpans(PM_Generator* generator);
int32_t PM_Generator_DrawMask(PM_Generator* generator, const PM_Mask* mask);
int32_t PM_Generator_DrawRunList(PM_Generator* generator, const PM_RunList* runs);
