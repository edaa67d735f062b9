// The page-manager interface: the one object through which the Imager reaches
// the page manager, the renderer and the font services. A record whose first
// member is its table of 35 operations, followed by the drawing state the page
// manager does not keep (packed colour, the current pattern, packed raster
// operation, axis-flip shifts, page size, clip-building floor flag).
//
// Every operation takes the interface first and gives 0, or -1 on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "PageManager/src/PM_Primitives.h"

struct IMG_JobContext;
struct IMG_PageManagerInterface;
struct RND_CstParameter;
struct FNT_FontRegisterEntry;

typedef IMG_PageManagerInterface IMG_PMI;

// Drawing records given by the callers.
struct IMG_PMISpan {
  int32_t y;
  float x0;
  float x1;
};
struct IMG_PMIColumn {
  int32_t x;
  float y0;
  float y1;
};
struct IMG_PMIRectangle {
  int32_t y0;
  int32_t y1;
  float x0;
  float x1;
};
struct IMG_PMITrapezoid {
  int32_t y0;
  int32_t y1;
  float leftX;  // at line y0
  float rightX;
  float leftSlope;  // x change per line
  float rightSlope;
};
struct IMG_PMIThinLine {
  float x0;
  float y0;
  float x1;
  float y1;
};

// Colour as four bytes by value; the fourth is not read.
struct IMG_PMIColour {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t unused;
};
// The brush's pattern, given to SetPattern.
struct IMG_PMIPatternRecord {
  int32_t originX;
  int32_t originY;
  uint16_t width;  // cells
  uint16_t height;
  uint8_t* data;     // cells, owned by the brush
  int32_t reserved;  // not copied
  int32_t type;      // 0 hatch, 1 mask, 2 raster
  int32_t flag;      // non-zero: two colours through a mask
  uint8_t colourA[3];
  uint8_t colourB[3];
  uint32_t id;  // unique within the page, never 0 or 0xFFFFFFFF
};
// 1-bit mask enlarged from source to destination size.
struct IMG_PMIScaledMask {
  int32_t x;
  int32_t y;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t destinationWidth;
  int32_t destinationHeight;
  const uint8_t* data;
  int32_t dataSize;  // not read
  uint8_t polarity;  // 1: set bits paint
};
// 1-bit mask at 1:1.
struct IMG_PMIMask {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  const uint8_t* data;
  int32_t dataSize;  // not read
  uint8_t polarity;
};
// Where the caller writes the pixels, written by a successful start.
struct IMG_PMIImageResults {
  int32_t inMemory;  // 1: into buffer; 0: into file
  uint8_t* buffer;
  FILE* file;
};
struct IMG_PMIImage {
  int32_t x;
  int32_t y;
  uint16_t width;  // device pixels
  uint16_t height;
  uint32_t sourceWidth;
  uint32_t sourceHeight;
  uint32_t pixelType;
  int32_t flag;  // non-zero: taken as 1
  IMG_PMIImageResults results;
};
struct IMG_PMIAlphaMask {
  int32_t x;
  int32_t y;
  uint16_t width;
  uint16_t height;
  int32_t sourceWidth;
  int32_t sourceHeight;
  IMG_PMIImageResults results;
};

struct IMG_PageManagerInterfaceOperations {
  int32_t (*Destroy)(IMG_PMI* pmi);                                                    // 0
  int32_t (*StartPage)(IMG_PMI* pmi, int32_t width, int32_t height, int32_t kindFlag,  // 1
                       const int32_t* pmParameter, int32_t orientation);
  int32_t (*EndPage)(IMG_PMI* pmi);                                 // 2
  int32_t (*RenderPage)(IMG_PMI* pmi, const int32_t* rndParameter,  // 3
                        RND_CstParameter* colorParameter, const int32_t* location);
  int32_t (*SetAxisFlip)(IMG_PMI* pmi, int32_t shiftX, int32_t shiftY);                // 4
  int32_t (*SetSolidColor)(IMG_PMI* pmi, IMG_PMIColour colour);                        // 5
  int32_t (*SetPattern)(IMG_PMI* pmi, const IMG_PMIPatternRecord* record);             // 6
  int32_t (*SetRop)(IMG_PMI* pmi, int32_t ternary, int32_t code);                      // 7
  int32_t (*StartAttribute)(IMG_PMI* pmi, int32_t tag);                                // 8
  int32_t (*EndAttribute)(IMG_PMI* pmi);                                               // 9
  int32_t (*InitClip)(IMG_PMI* pmi);                                                   // 10
  int32_t (*OffsetClip)(IMG_PMI* pmi, float dx, float dy);                             // 11
  int32_t (*StartClip)(IMG_PMI* pmi, int32_t combineType, uint8_t floor);              // 12
  int32_t (*EndClip)(IMG_PMI* pmi);                                                    // 13
  int32_t (*SaveClip)(IMG_PMI* pmi);                                                   // 14
  int32_t (*RestoreClip)(IMG_PMI* pmi);                                                // 15
  int32_t (*DrawSpan)(IMG_PMI* pmi, IMG_PMISpan* span);                                // 16
  int32_t (*DrawColumn)(IMG_PMI* pmi, IMG_PMIColumn* column);                          // 17
  int32_t (*DrawRectangle)(IMG_PMI* pmi, IMG_PMIRectangle* rectangle, uint8_t shiftX,  // 18
                           uint8_t shiftY);
  int32_t (*DrawTrapezoid)(IMG_PMI* pmi, IMG_PMITrapezoid* trapezoid);  // 19
  int32_t (*DrawThinLine)(IMG_PMI* pmi, const IMG_PMIThinLine* line);   // 20
  int32_t (*DrawScaledMask)(IMG_PMI* pmi, IMG_PMIScaledMask* record, uint8_t shiftX,
                            uint8_t shiftY);                                                  // 21
  int32_t (*DrawMask)(IMG_PMI* pmi, IMG_PMIMask* record);                                     // 22
  int32_t (*StartImage)(IMG_PMI* pmi, IMG_PMIImage* record, uint8_t shiftX, uint8_t shiftY);  // 23
  int32_t (*EndImage)(IMG_PMI* pmi);                                                          // 24
  int32_t (*StartAlphaMask)(IMG_PMI* pmi, IMG_PMIAlphaMask* record, uint8_t shiftX,           // 25
                            uint8_t shiftY);
  int32_t (*EndAlphaMask)(IMG_PMI* pmi);                                            // 26
  int32_t (*StartFontAttribute)(IMG_PMI* pmi, int32_t tag);                         // 27
  int32_t (*EndFontAttribute)(IMG_PMI* pmi);                                        // 28
  int32_t (*SetLogFont)(IMG_PMI* pmi, void* logicalFont, const double* transform);  // 29
  int32_t (*DrawCodeFont)(IMG_PMI* pmi, double* position, const void* request,      // 30
                          int32_t count, const void* advance);
  int32_t (*DrawDataFont)(IMG_PMI* pmi, const void* glyphs, const void* data,  // 31
                          const double* matrix);
  int32_t (*StartFontRegister)(IMG_PMI* pmi);                             // 32
  int32_t (*EndFontRegister)(IMG_PMI* pmi);                               // 33
  int32_t (*GetFontRegister)(IMG_PMI* pmi, FNT_FontRegisterEntry** head,  // 34
                             int32_t* count);
};

constexpr int32_t IMG_PMI_SLOTS = 35;
static_assert(sizeof(IMG_PageManagerInterfaceOperations) == IMG_PMI_SLOTS * sizeof(void*));
static_assert(offsetof(IMG_PageManagerInterfaceOperations, StartAttribute) == 8 * sizeof(void*));
static_assert(offsetof(IMG_PageManagerInterfaceOperations, DrawSpan) == 16 * sizeof(void*));
static_assert(offsetof(IMG_PageManagerInterfaceOperations, StartFontAttribute) ==
              27 * sizeof(void*));

struct IMG_PageManagerInterface {
  IMG_PageManagerInterfaceOperations operations;
  IMG_JobContext* context;
  int32_t orientation;  // the page's orientation code, kept for the page
  int32_t shiftX;       // axis-flip shifts, 0 or 1
  int32_t shiftY;
  uint32_t rop;     // binary: code - 1 (12 = copy); ternary: 0x10000 | code
  uint32_t colour;  // red << 24 | green << 16 | blue << 8
  PM_Pattern* pattern;
  uint8_t solid;  // 1: the colour is the source, 0: the pattern
  uint32_t pageWidth;
  uint32_t pageHeight;
  uint8_t floor;  // non-zero: a clip build with floor rounding is in progress
};

// Allocates the record and its pattern from the context's services and fills
// the table and the defaults; the resolutions are not used. NULL (after
// "Cannot allocate object") when either allocation fails.
IMG_PageManagerInterface* IMG_PageManagerInterface_Create(IMG_JobContext* context,
                                                          int32_t resolutionX, int32_t resolutionY);
// The state a page starts with: size and orientation as given, colour 0 and
// solid, pattern id 0, copy operation, no flip shifts, no floor build.
void IMG_PageManagerInterface_ResetPage(IMG_PageManagerInterface* pmi, uint32_t width,
                                        uint32_t height, int32_t orientation);
