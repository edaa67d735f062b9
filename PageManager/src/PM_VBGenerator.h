// Page-buffer generator (generator kind 1): records nothing, paints every
// primitive at once as horizontal spans into a full-page buffer of 24-bit RGB
// pixels (R, G, B; row y at y x page width x 3, white when the page starts),
// each span through the span kernel the current attribute selected, with
// images, alpha masks and patterns from a PM_VBRasterManager. It keeps one
// image and one pattern at a time, has no fallback, and supports the
// alpha-mask operations. The page manager never creates it.
//
// Operations return 0 or 1 (after an "ERR:%s,%d\n" report); what was painted
// before a failure stays on the page.
#pragma once

#include <cstdint>

#include "PageManager/src/PM_DLFormat.h"
#include "PageManager/src/PM_Generator.h"
#include "PageManager/src/PM_Primitives.h"
#include "PageManager/src/PM_VBRasterManager.h"

struct HB_Services;
struct RND_Renderer;
struct PM_VBGenerator;

// A span kernel: paints pixels x0..x1 (inclusive) of page row y starting at
// `row`. 0; 1 only when an image row could not be loaded.
typedef int32_t (*PM_VBSpanKernel)(PM_VBGenerator* generator, int32_t y, int32_t x0, int32_t x1,
                                   uint8_t* row);

constexpr int32_t PM_VBGENERATOR_MAX_SIZE = 32767;
constexpr uint32_t PM_VBGENERATOR_BUDGET = 0x3E800000;

struct PM_VBGenerator {
  HB_Services* services;
  RND_Renderer* renderer;  // kept, not used
  int32_t width;           // given at creation: the work rows are this wide
  int32_t height;
  int32_t pageCounter;
  PM_PageDescriptor* descriptor;
  PM_Pattern solidPattern;  // colour A set by each ternary attribute without a pattern
  uint8_t solidCells[64];
  uint8_t* pageBuffer;
  uint8_t* workRowA;  // width x 4 bytes each
  uint8_t* workRowB;
  int32_t rowStride;
  int32_t objectClass;
  uint8_t ropKind;  // 0 binary, 1 ternary
  uint8_t ropCode;
  PM_VBRaster* image;
  PM_VBPatternRaster* pattern;
  uint8_t solidColour[4];  // R, G, B, 0
  PM_VBRasterManager* store;
  int32_t alphaFlag;
  PM_VBSpanKernel kernel;
  // Beyond the system's record:
  PM_Generator* handle;
  int32_t pageOpen;  // 1 from StartPage to FinishPage
  int32_t locked;    // 1 while this generator holds the services locked
};

PM_Generator* PM_VBGenerator_Create(HB_Services* services, RND_Renderer* renderer,
                                    void* edgeSinkSet, int32_t width, int32_t height);
int32_t PM_VBGenerator_Destroy(PM_Generator* handle);
PM_VBGenerator* PM_VBGenerator_Of(PM_Generator* handle);

int32_t PM_VBGenerator_StartPage(PM_VBGenerator* generator, int32_t width, int32_t height,
                                 int32_t pageKind, const int32_t* pixelFormat);
int32_t PM_VBGenerator_FinishPage(PM_VBGenerator* generator, PM_PageDescriptor** out);
int32_t PM_VBGenerator_ReleasePage(PM_VBGenerator* generator);
int32_t PM_VBGenerator_RequestFallback(PM_VBGenerator* generator);
int32_t PM_VBGenerator_StartAttribute(PM_VBGenerator* generator, int32_t objectClass,
                                      uint32_t colour, const PM_Pattern* pattern, uint32_t ropWord);
int32_t PM_VBGenerator_EndAttribute(PM_VBGenerator* generator);
void PM_VBGenerator_SelectKernel(PM_VBGenerator* generator);
// Paints one span with the current kernel: the line must lie on the page, x
// is clipped to it. 0 or 1 (reported).
int32_t PM_VBGenerator_PaintSpan(PM_VBGenerator* generator, int32_t y, int32_t x0, int32_t x1);

// Primitives.
int32_t PM_VBGenerator_FillRectangleFloor(PM_VBGenerator* generator, const PM_Rectangle* r);
int32_t PM_VBGenerator_FillRectangle(PM_VBGenerator* generator, const PM_Rectangle* r);
int32_t PM_VBGenerator_FillRectangleInt(PM_VBGenerator* generator, const PM_RectangleInt* r);
int32_t PM_VBGenerator_FillTrapezoidFloor(PM_VBGenerator* generator, const PM_Trapezoid* t);
int32_t PM_VBGenerator_FillTrapezoid(PM_VBGenerator* generator, const PM_Trapezoid* t);
int32_t PM_VBGenerator_FillSpanFloor(PM_VBGenerator* generator, const PM_Span* s);
int32_t PM_VBGenerator_FillSpan(PM_VBGenerator* generator, const PM_Span* s);
int32_t PM_VBGenerator_FillColumnFloor(PM_VBGenerator* generator, const PM_Column* c);
int32_t PM_VBGenerator_FillColumn(PM_VBGenerator* generator, const PM_Column* c);
int32_t PM_VBGenerator_FillSpanInt(PM_VBGenerator* generator, const PM_SpanInt* s);
int32_t PM_VBGenerator_FillColumnInt(PM_VBGenerator* generator, const PM_ColumnInt* c);
int32_t PM_VBGenerator_DrawThinLine(PM_VBGenerator* generator, const PM_ThinLine* line);
int32_t PM_VBGenerator_DrawMask(PM_VBGenerator* generator, const PM_Mask* mask);
int32_t PM_VBGenerator_DrawScaledMask(PM_VBGenerator* generator, const PM_ScaledMask* mask);
int32_t PM_VBGenerator_DrawRunList(PM_VBGenerator* generator, const PM_RunList* runs);
int32_t PM_VBGenerator_StartImage(PM_VBGenerator* generator, PM_ImageRecord* image);
int32_t PM_VBGenerator_DrawImageSpans(PM_VBGenerator* generator, const PM_ImageSpan* spans,
                                      int32_t count);
int32_t PM_VBGenerator_BeginImageSpans(PM_VBGenerator* generator);
int32_t PM_VBGenerator_AddImageSpan(PM_VBGenerator* generator, const PM_ImageSpan* span);
int32_t PM_VBGenerator_EndImageSpans(PM_VBGenerator* generator);
int32_t PM_VBGenerator_StartAlphaMask(PM_VBGenerator* generator, PM_AlphaMaskRecord* mask);
int32_t PM_VBGenerator_DrawAlphaMaskSpans(PM_VBGenerator* generator, const PM_ImageSpan* spans,
                                          int32_t count);
int32_t PM_VBGenerator_BeginAlphaMaskSpans(PM_VBGenerator* generator);
int32_t PM_VBGenerator_AddAlphaMaskSpan(PM_VBGenerator* generator, const PM_ImageSpan* span);
int32_t PM_VBGenerator_EndAlphaMaskSpans(PM_VBGenerator* generator);

// Span kernels on 3-byte page pixels.
int32_t PM_VBGenerator_SolidSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                 uint8_t* row);
int32_t PM_VBGenerator_PatternSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                   uint8_t* row);
int32_t PM_VBGenerator_ImageSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                 uint8_t* row);
int32_t PM_VBGenerator_AlphaSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                 uint8_t* row);
int32_t PM_VBGenerator_SolidRopSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                    uint8_t* row);
int32_t PM_VBGenerator_PatternRopSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                      uint8_t* row);
int32_t PM_VBGenerator_ImageRopSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                    uint8_t* row);
int32_t PM_VBGenerator_AlphaRopSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                    uint8_t* row);
// Row operations over pixels x0..x1 of 3-byte rows (every byte); binary codes
// of 16 and above leave the page.
void PM_VBGenerator_Rop2(uint8_t* page, const uint8_t* source, int32_t x0, int32_t x1,
                         uint32_t code);
void PM_VBGenerator_Rop3(uint8_t* page, const uint8_t* source, const uint8_t* pattern, int32_t x0,
                         int32_t x1, uint32_t code);

// The 4-byte family: the same on rows of 4-byte pixels (R, G, B, fourth byte),
// with image rows and colour-pattern cells of 4-byte pixels, the alpha blend
// divided by 255 on both paths (fourth byte 0 where painted) and the
// operations on whole words. Nothing selects them.
int32_t PM_VBGenerator_SolidSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                   uint8_t* row);
int32_t PM_VBGenerator_PatternSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                     uint8_t* row);
int32_t PM_VBGenerator_ImageSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                   uint8_t* row);
int32_t PM_VBGenerator_AlphaSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                   uint8_t* row);
int32_t PM_VBGenerator_AlphaRopSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                      uint8_t* row);
int32_t PM_VBGenerator_SolidRopSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                      uint8_t* row);
int32_t PM_VBGenerator_PatternRopSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                        uint8_t* row);
int32_t PM_VBGenerator_ImageRopSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                      uint8_t* row);
void PM_VBGenerator_Rop2_32(uint8_t* page, const uint8_t* source, int32_t x0, int32_t x1,
                            uint32_t code);
void PM_VBGenerator_Rop3_32(uint8_t* page, const uint8_t* source, const uint8_t* pattern,
                            int32_t x0, int32_t x1, uint32_t code);
