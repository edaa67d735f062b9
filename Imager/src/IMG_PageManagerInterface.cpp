/*
 * Implements the operations table that a page draws through. Most entries look up the page manager
 * or the font services in the job context, give -1 when it is absent, and turn any callee status
 * into 0 or -1. The interface record holds per-page state: page size, flip shifts, the current
 * solid colour or pattern, the raster operation and the clip floor flag. This state is reset at
 * each page start and read by the attribute and drawing operations. Drawing operations apply the
 * flip shifts, return 0 without drawing for shapes wholly off the page, and keep vertical extents
 * inside the page. While a clip started with a floor flag is open, spans, columns and trapezoids
 * go to the floor variants. Create allocates the record and its pattern, installs the table and
 * resets the page; destroy frees both.
 */
#include "Imager/src/IMG_PageManagerInterface.h"

#include <cmath>
#include <cstring>

#include "EdgeSink/src/ES_PixelFormat.h"
#include "Imager/src/IMG_Convert.h"
#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_Log.h"
#include "PageManager/src/PM_PageManager.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "fonts/FNT_Services.h"
#include "services/HB_Services.h"

namespace {

using PMI = IMG_PageManagerInterface;

// True only when both the interface and its job context exist; every lookup below goes through it,
// so a null interface is never dereferenced here.
bool hasContext(const PMI* pmi) { return pmi != nullptr && pmi->context != nullptr; }

PM_PageManager* pageManager(const PMI* pmi) {
  return hasContext(pmi) ? pmi->context->pageManager : nullptr;
}

FNT_Services* fontServices(const PMI* pmi) {
  return hasContext(pmi) ? pmi->context->fontServices : nullptr;
}

// Any non-zero callee status becomes -1, so callers only ever see 0 or -1.
int32_t result(int32_t callee) { return callee == 0 ? 0 : -1; }

// Packs into the top three bytes and leaves the low byte zero: (0x12, 0x34, 0x56) gives
// 0x12345600.
uint32_t packColour(uint8_t red, uint8_t green, uint8_t blue) {
  return uint32_t(red) << 24 | uint32_t(green) << 16 | uint32_t(blue) << 8;
}

// A device coordinate moved by a flip shift, held to the int32 range: the
// shapes hold far-off coordinates at the range's ends.
int32_t shifted(int32_t v, int32_t by) {
  // Summing in 64 bits keeps, for example, INT32_MAX + 5 from overflowing; it clamps to INT32_MAX
  // instead.
  const int64_t sum = int64_t{v} + by;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

bool linesOffPage(const PMI* pmi, int64_t first, int64_t last) {
  return first > int64_t(pmi->pageHeight) || last < 0;
}

// Operations that only pass the call on.
template <int32_t (*Operation)(PM_PageManager*)>
int32_t forward(PMI* pmi) {
  // Instantiated for each pass-through slot of the table; gives -1 without a page manager.
  PM_PageManager* pm = pageManager(pmi);
  return pm == nullptr ? -1 : result(Operation(pm));
}

template <int32_t (*Operation)(FNT_Services*)>
int32_t forwardFonts(PMI* pmi) {
  // The font-services counterpart of forward, used for the pass-through font slots.
  FNT_Services* fonts = fontServices(pmi);
  return fonts == nullptr ? -1 : result(Operation(fonts));
}

// Frees the pattern before the record that holds its pointer; without a context nothing is freed
// and -1 is returned.
int32_t destroy(PMI* pmi) {
  if (!hasContext(pmi)) return -1;
  HB_Services* services = pmi->context->services;
  HB_Services_Free(services, pmi->pattern);
  HB_Services_Free(services, pmi);
  return 0;
}

int32_t startPage(PMI* pmi, int32_t width, int32_t height, int32_t kindFlag,
                  const int32_t* pmParameter, int32_t orientation) {
  PM_PageManager* pm = pageManager(pmi);
  FNT_Services* fonts = fontServices(pmi);
  if (pm == nullptr || fonts == nullptr) return -1;
  // These checks come before the reset, so a refused start leaves the previous page state as it
  // was.
  if (width == 0 || height == 0 || (kindFlag != 0 && kindFlag != 1)) return -1;
  // The reset runs before the page manager is asked, so the record already holds the new size and
  // defaults even if StartPage then fails.
  IMG_PageManagerInterface_ResetPage(pmi, uint32_t(width), uint32_t(height), orientation);
  if (PM_PageManager_StartPage(pm, width, height, kindFlag, pmParameter) != 0) return -1;
  // The font services get five words with height before width; the other three words are zero.
  const int32_t pageRecord[5] = {0, height, width, 0, 0};
  return result(FNT_Services_StartPage(fonts, pageRecord));
}

int32_t endPage(PMI* pmi) {
  PM_PageManager* pm = pageManager(pmi);
  FNT_Services* fonts = fontServices(pmi);
  if (pm == nullptr || fonts == nullptr) return -1;
  // Font services end first; if they fail, the page manager's release is skipped.
  if (FNT_Services_EndPage(fonts) != 0) return -1;
  return result(PM_PageManager_ReleasePage(pm));
}

int32_t renderPage(PMI* pmi, const int32_t* rndParameter, RND_CstParameter* colorParameter,
                   const int32_t* location) {
  PM_PageManager* pm = pageManager(pmi);
  if (pm == nullptr || pmi->context->renderer == nullptr || pmi->context->edgeSinkSet == nullptr)
    return -1;
  PM_PageDescriptor* descriptor = nullptr;
  // FinishPage hands back the descriptor that the renderer draws from.
  if (PM_PageManager_FinishPage(pm, &descriptor) != 0) return -1;
  // The renderer reads the parameter's first four words as its pixel format;
  // the colour parameter fills the word it does not read.
  ES_PixelFormat format;
  // rndParameter must point to at least sizeof(ES_PixelFormat) bytes; memcpy also avoids any
  // alignment demand on it.
  std::memcpy(&format, rndParameter, sizeof format);
  const auto ignored = static_cast<int32_t>(reinterpret_cast<uintptr_t>(colorParameter));
  return result(RND_Renderer_RenderPage(pmi->context->renderer, pmi->context->edgeSinkSet,
                                        descriptor, &format, ignored, location));
}

// Needs only the record, not a context; the shifts hold until the next page reset.
int32_t setAxisFlip(PMI* pmi, int32_t shiftX, int32_t shiftY) {
  if (pmi == nullptr) return -1;
  pmi->shiftX = shiftX;
  pmi->shiftY = shiftY;
  return 0;
}

// Setting solid makes later attribute starts pass this colour and no pattern.
int32_t setSolidColor(PMI* pmi, IMG_PMIColour colour) {
  if (!hasContext(pmi)) return -1;
  pmi->colour = packColour(colour.red, colour.green, colour.blue);
  pmi->solid = 1;
  return 0;
}

int32_t setPattern(PMI* pmi, const IMG_PMIPatternRecord* record) {
  if (!hasContext(pmi) || record == nullptr) return -1;
  PM_Pattern* pattern = pmi->pattern;
  // When the id matches the held pattern, its fields are kept and only solid is cleared. The reset
  // sets the id to 0, so the first pattern of a page is copied whenever its id is non-zero.
  if (record->id != pattern->id) {
    pattern->originX = record->originX;
    pattern->originY = record->originY;
    pattern->width = record->width;
    pattern->height = record->height;
    // Type 2 gives kind 2; any other type gives 1 when the flag is set and 0 when it is not.
    pattern->kind = record->type == 2 ? 2 : (record->flag != 0 ? 1 : 0);
    pattern->colourA = packColour(record->colourA[0], record->colourA[1], record->colourA[2]);
    pattern->colourB = packColour(record->colourB[0], record->colourB[1], record->colourB[2]);
    // Only the pointer is kept, so the pattern data must stay valid for as long as this pattern is
    // in use.
    pattern->data = record->data;
    pattern->id = record->id;
  }
  pmi->solid = 0;
  return 0;
}

int32_t setRop(PMI* pmi, int32_t ternary, int32_t code) {
  if (!hasContext(pmi)) return -1;
  // Binary codes are stored minus one in the low 16 bits, so binary 13 becomes 12, the reset
  // default. Ternary codes set bit 16, so ternary 204 becomes 0x100CC.
  if (ternary == 0) {
    pmi->rop = uint32_t(code - 1) & 0xFFFFu;
  } else if (ternary == 1) {
    pmi->rop = 0x10000u | uint32_t(code);
  } else {
    return -1;
  }
  return 0;
}

int32_t startAttribute(PMI* pmi, int32_t tag) {
  PM_PageManager* pm = pageManager(pmi);
  // Tags 1 to 3 reach the page manager as 0 to 2. A solid selection passes the colour and no
  // pattern; otherwise it passes colour 0 and the pattern record.
  if (pm == nullptr || tag < 1 || tag > 3) return -1;
  const bool solid = pmi->solid != 0;
  return result(PM_PageManager_StartAttribute(pm, tag - 1, solid ? pmi->colour : 0,
                                              solid ? nullptr : pmi->pattern, pmi->rop));
}

int32_t offsetClip(PMI* pmi, float dx, float dy) {
  PM_PageManager* pm = pageManager(pmi);
  if (pm == nullptr) return -1;
  // Both offsets are converted to integer device pixels before they are passed on.
  return result(PM_PageManager_OffsetClip(pm, IMG_Convert_Trunc<int32_t>(dx),
                                          IMG_Convert_Trunc<int32_t>(dy)));
}

int32_t startClip(PMI* pmi, int32_t combineType, uint8_t floorFlag) {
  PM_PageManager* pm = pageManager(pmi);
  // Refused while a floor clip is open. A start with floorFlag 0 leaves floor at 0, so it does not
  // block a later start.
  if (pm == nullptr || pmi->floor != 0) return -1;
  pmi->floor = floorFlag;
  // Modes 1 to 5 (intersect, replace, subtract, union, exclusive or) map to page-manager codes 0,
  // 1, 3, 2, 4. For example, subtract (3) sends 3 and union (4) sends 2.
  static const int32_t kMapped[5] = {0, 1, 3, 2, 4};
  if (combineType < 1 || combineType > 5) return -1;
  return result(PM_PageManager_StartClip(pm, kMapped[combineType - 1]));
}

int32_t endClip(PMI* pmi) {
  PM_PageManager* pm = pageManager(pmi);
  if (pm == nullptr) return -1;
  // Floor is cleared before the call, so it is cleared even when EndClip fails.
  pmi->floor = 0;
  return result(PM_PageManager_EndClip(pm));
}

int32_t drawSpan(PMI* pmi, IMG_PMISpan* span) {
  PM_PageManager* pm = pageManager(pmi);
  if (pm == nullptr) return -1;
  // The span is changed in place: y is shifted with clamping and both x ends are shifted as
  // floats, so the caller sees the shifted values.
  span->y = shifted(span->y, pmi->shiftY);
  span->x0 += static_cast<float>(pmi->shiftX);
  span->x1 += static_cast<float>(pmi->shiftX);
  // An off-page span counts as success and is not drawn; an x0 equal to the page width is still
  // drawn.
  if (linesOffPage(pmi, span->y, span->y) || span->x0 > static_cast<float>(pmi->pageWidth) ||
      span->x1 < 0)
    return 0;
  const PM_Span out = {span->y, span->x0, span->x1};
  return result(pmi->floor != 0 ? PM_PageManager_DrawSpanFloor(pm, &out)
                                : PM_PageManager_DrawSpan(pm, &out));
}

int32_t drawColumn(PMI* pmi, IMG_PMIColumn* column) {
  PM_PageManager* pm = pageManager(pmi);
  if (pm == nullptr) return -1;
  const float height = static_cast<float>(pmi->pageHeight);
  // Columns get no flip shift. They are only tested against the page and have y clamped to
  // 0..height; x is not clamped.
  if (column->y0 > height || column->y1 < 0 || int64_t(column->x) > int64_t(pmi->pageWidth) ||
      column->x < 0)
    return 0;
  const PM_Column out = {column->x, column->y0 < 0 ? 0.0 : column->y0,
                         column->y1 > height ? height : column->y1};
  return result(pmi->floor != 0 ? PM_PageManager_DrawColumnFloor(pm, &out)
                                : PM_PageManager_DrawColumn(pm, &out));
}

int32_t drawRectangle(PMI* pmi, IMG_PMIRectangle* rectangle, uint8_t shiftX, uint8_t shiftY) {
  PM_PageManager* pm = pageManager(pmi);
  if (pm == nullptr) return -1;
  // Each axis is shifted only when the caller asks for it.
  if (shiftX != 0) {
    rectangle->x0 += static_cast<float>(pmi->shiftX);
    rectangle->x1 += static_cast<float>(pmi->shiftX);
  }
  if (shiftY != 0) {
    rectangle->y0 = shifted(rectangle->y0, pmi->shiftY);
    rectangle->y1 = shifted(rectangle->y1, pmi->shiftY);
  }
  if (linesOffPage(pmi, rectangle->y0, rectangle->y1) ||
      rectangle->x0 > static_cast<float>(pmi->pageWidth) || rectangle->x1 < 0)
    return 0;
  const int32_t height = static_cast<int32_t>(pmi->pageHeight);
  // Only y is clamped to 0..height; the rectangle goes out with y0, y1 before x0, x1.
  const PM_Rectangle out = {rectangle->y0 < 0 ? 0 : rectangle->y0,
                            rectangle->y1 > height ? height : rectangle->y1, rectangle->x0,
                            rectangle->x1};
  return result(PM_PageManager_DrawRectangle(pm, &out));
}

int32_t drawTrapezoid(PMI* pmi, IMG_PMITrapezoid* trapezoid) {
  PM_PageManager* pm = pageManager(pmi);
  if (pm == nullptr) return -1;
  trapezoid->leftX += static_cast<float>(pmi->shiftX);
  trapezoid->rightX += static_cast<float>(pmi->shiftX);
  trapezoid->y0 = shifted(trapezoid->y0, pmi->shiftY);
  trapezoid->y1 = shifted(trapezoid->y1, pmi->shiftY);
  if (linesOffPage(pmi, trapezoid->y0, trapezoid->y1)) return 0;
  PM_Trapezoid out = {trapezoid->y0,     trapezoid->y1,        trapezoid->leftX,
                      trapezoid->rightX, trapezoid->leftSlope, trapezoid->rightSlope};
  if (trapezoid->y0 < 0) {
    // Cut at line 0: each edge moves on by -y0 lines.
    const float lines = static_cast<float>(trapezoid->y0);
    out.y0 = 0;
    out.xLeft = static_cast<float>(trapezoid->leftX - trapezoid->leftSlope * lines);
    out.xRight = static_cast<float>(trapezoid->rightX - trapezoid->rightSlope * lines);
  }
  const int32_t height = static_cast<int32_t>(pmi->pageHeight);
  if (out.y1 > height) out.y1 = height;
  return result(pmi->floor != 0 ? PM_PageManager_DrawTrapezoidFloor(pm, &out)
                                : PM_PageManager_DrawTrapezoid(pm, &out));
}

int32_t drawThinLine(PMI* pmi, const IMG_PMIThinLine* line) {
  PM_PageManager* pm = pageManager(pmi);
  if (pm == nullptr) return -1;
  // The endpoints are ordered so that y0 <= y1. Thin lines get no flip shift, and each coordinate
  // is moved by half a pixel.
  const bool swap = line->y1 < line->y0;
  const float x0 = swap ? line->x1 : line->x0, y0 = swap ? line->y1 : line->y0;
  const float x1 = swap ? line->x0 : line->x1, y1 = swap ? line->y0 : line->y1;
  const PM_ThinLine out = {x0 + 0.5f, y0 + 0.5f, x1 + 0.5f, y1 + 0.5f};
  return result(PM_PageManager_DrawThinLine(pm, &out));
}

int32_t drawScaledMask(PMI* pmi, IMG_PMIScaledMask* mask, uint8_t shiftX, uint8_t shiftY) {
  PM_PageManager* pm = pageManager(pmi);
  if (pm == nullptr) return -1;
  // Shifts are applied per axis on request. Polarity 1 is passed as 1 and any other value as 0;
  // heights precede widths in the record.
  const PM_ScaledMask out = {shifted(mask->x, shiftX != 0 ? pmi->shiftX : 0),
                             shifted(mask->y, shiftY != 0 ? pmi->shiftY : 0),
                             mask->sourceHeight,
                             mask->sourceWidth,
                             mask->destinationHeight,
                             mask->destinationWidth,
                             static_cast<uint8_t>(mask->polarity == 1 ? 1 : 0),
                             mask->data};
  return result(PM_PageManager_DrawScaledMask(pm, &out));
}

int32_t drawMask(PMI* pmi, IMG_PMIMask* mask) {
  PM_PageManager* pm = pageManager(pmi);
  if (pm == nullptr) return -1;
  // Unlike the scaled mask, both axes are always shifted and the polarity is passed unchanged.
  const PM_Mask out = {shifted(mask->x, pmi->shiftX), shifted(mask->y, pmi->shiftY),
                       mask->height, mask->width, mask->polarity, mask->data};
  return result(PM_PageManager_DrawMask(pm, &out));
}

void writeResults(IMG_PMIImageResults* results, int32_t inFile, uint8_t* buffer, FILE* file) {
  // inMemory is 1 when the page manager reports inFile 0; the buffer and file are copied either
  // way.
  results->inMemory = inFile == 0 ? 1 : 0;
  results->buffer = buffer;
  results->file = file;
}

int32_t startImage(PMI* pmi, IMG_PMIImage* image, uint8_t shiftX, uint8_t shiftY) {
  PM_PageManager* pm = pageManager(pmi);
  if (pm == nullptr) return -1;
  // Zero-initialised, so the fields not set here (inFile, buffer, file) start at zero before
  // StartImage.
  PM_ImageRecord record = {};
  record.x = shifted(image->x, shiftX != 0 ? pmi->shiftX : 0);
  record.y = shifted(image->y, shiftY != 0 ? pmi->shiftY : 0);
  record.destinationWidth = image->width;
  record.destinationHeight = image->height;
  record.sourceWidth = static_cast<int32_t>(image->sourceWidth);
  record.sourceHeight = static_cast<int32_t>(image->sourceHeight);
  record.pixelType = static_cast<uint8_t>(image->pixelType);
  record.flag = image->flag != 0 ? 1 : 0;
  // On failure the caller's results are left untouched.
  if (PM_PageManager_StartImage(pm, &record) != 0) return -1;
  writeResults(&image->results, record.inFile, record.buffer, record.file);
  return 0;
}

int32_t startAlphaMask(PMI* pmi, IMG_PMIAlphaMask* mask, uint8_t shiftX, uint8_t shiftY) {
  PM_PageManager* pm = pageManager(pmi);
  if (pm == nullptr) return -1;
  // Zero-initialised for the same reason as the image record; this record has no pixel type or
  // flag.
  PM_AlphaMaskRecord record = {};
  record.x = shifted(mask->x, shiftX != 0 ? pmi->shiftX : 0);
  record.y = shifted(mask->y, shiftY != 0 ? pmi->shiftY : 0);
  record.destinationWidth = mask->width;
  record.destinationHeight = mask->height;
  record.sourceWidth = mask->sourceWidth;
  record.sourceHeight = mask->sourceHeight;
  if (PM_PageManager_StartAlphaMask(pm, &record) != 0) return -1;
  writeResults(&mask->results, record.inFile, record.buffer, record.file);
  return 0;
}

int32_t startFontAttribute(PMI* pmi, int32_t tag) {
  FNT_Services* fonts = fontServices(pmi);
  if (fonts == nullptr || tag < 1 || tag > 3) return -1;
  const bool solid = pmi->solid != 0;
  // The same choice between colour and pattern as startAttribute, packed into one record for the
  // font services.
  const FNT_TextAttribute attribute = {tag - 1, solid ? pmi->colour : 0,
                                       solid ? nullptr : pmi->pattern, pmi->rop};
  return result(FNT_Services_StartAttribute(fonts, &attribute));
}

int32_t setLogFont(PMI* pmi, void* logicalFont, const double* transform) {
  FNT_Services* fonts = fontServices(pmi);
  return fonts == nullptr ? -1 : result(FNT_Services_SetLogFont(fonts, logicalFont, transform));
}

int32_t drawCodeFont(PMI* pmi, double* position, const void* request, int32_t count,
                     const void* advance) {
  FNT_Services* fonts = fontServices(pmi);
  if (fonts == nullptr) return -1;
  // The flip shifts travel as doubles with the position, so text follows the same axis flips as
  // shapes.
  const double shifts[2] = {double(pmi->shiftX), double(pmi->shiftY)};
  return result(FNT_Services_DrawCodeFont(fonts, position, request, count, advance, shifts));
}

int32_t drawDataFont(PMI* pmi, const void* glyphs, const void* data, const double* matrix) {
  FNT_Services* fonts = fontServices(pmi);
  return fonts == nullptr ? -1 : result(FNT_Services_DrawDataFont(fonts, glyphs, data, matrix));
}

int32_t getFontRegister(PMI* pmi, FNT_FontRegisterEntry** head, int32_t* count) {
  FNT_Services* fonts = fontServices(pmi);
  return fonts == nullptr ? -1 : result(FNT_Services_GetFontRegister(fonts, head, count));
}

// Initialised in order, so each entry must sit in the slot of the struct field it fills; the
// trailing numbers give the slot index.
const IMG_PageManagerInterfaceOperations kOperations = {
    destroy,                                       // 0
    startPage,                                     // 1
    endPage,                                       // 2
    renderPage,                                    // 3
    setAxisFlip,                                   // 4
    setSolidColor,                                 // 5
    setPattern,                                    // 6
    setRop,                                        // 7
    startAttribute,                                // 8
    forward<PM_PageManager_EndAttribute>,          // 9
    forward<PM_PageManager_InitClip>,              // 10
    offsetClip,                                    // 11
    startClip,                                     // 12
    endClip,                                       // 13
    forward<PM_PageManager_SaveClip>,              // 14
    forward<PM_PageManager_RestoreClip>,           // 15
    drawSpan,                                      // 16
    drawColumn,                                    // 17
    drawRectangle,                                 // 18
    drawTrapezoid,                                 // 19
    drawThinLine,                                  // 20
    drawScaledMask,                                // 21
    drawMask,                                      // 22
    startImage,                                    // 23
    forward<PM_PageManager_EndImage>,              // 24
    startAlphaMask,                                // 25
    forward<PM_PageManager_EndAlphaMask>,          // 26
    startFontAttribute,                            // 27
    forwardFonts<FNT_Services_EndAttribute>,       // 28
    setLogFont,                                    // 29
    drawCodeFont,                                  // 30
    drawDataFont,                                  // 31
    forwardFonts<FNT_Services_StartFontRegister>,  // 32
    forwardFonts<FNT_Services_EndFontRegister>,    // 33
    getFontRegister,                               // 34
};

}  // namespace

// Does no null checks, so pmi and its pattern must exist. The page starts solid with colour 0,
// with pattern id 0 so the next non-zero id is copied, no floor, no shifts, and rop 12, which is
// binary 13 as stored by setRop.
void IMG_PageManagerInterface_ResetPage(IMG_PageManagerInterface* pmi, uint32_t width,
                                        uint32_t height, int32_t orientation) {
  pmi->pageWidth = width;
  pmi->pageHeight = height;
  pmi->colour = 0;
  pmi->pattern->id = 0;
  pmi->floor = 0;
  pmi->shiftX = 0;
  pmi->shiftY = 0;
  pmi->solid = 1;
  pmi->rop = 12;
  pmi->orientation = orientation;
}

// Both trailing integers are ignored.
IMG_PageManagerInterface* IMG_PageManagerInterface_Create(IMG_JobContext* context, int32_t,
                                                          int32_t) {
  if (context == nullptr) return nullptr;
  auto* pmi = static_cast<PMI*>(
      IMG_AllocObject(context, sizeof(PMI), "IMG_PageManagerInterface", __FILE__, __LINE__));
  if (pmi == nullptr) return nullptr;
  auto* pattern = static_cast<PM_Pattern*>(
      IMG_AllocObject(context, sizeof(PM_Pattern), "PM_Pattern", __FILE__, __LINE__));
  if (pattern == nullptr) {
    // When the pattern cannot be allocated, the record is freed before NULL is returned.
    HB_Services_Free(context->services, pmi);
    return nullptr;
  }
  // Both blocks are zeroed only after both allocations succeed; the operations table is copied
  // into the record by value.
  std::memset(static_cast<void*>(pmi), 0, sizeof(PMI));
  std::memset(static_cast<void*>(pattern), 0, sizeof(PM_Pattern));
  pmi->operations = kOperations;
  pmi->context = context;
  pmi->pattern = pattern;
  // Size 0 until startPage sets the real page size.
  IMG_PageManagerInterface_ResetPage(pmi, 0, 0, 0);
  return pmi;
}
