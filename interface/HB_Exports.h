// The exported drawing interface of pagekern, as a host sees it. Every export
// but HB_GetMemSize and HB_Initialize takes the handle first; a NULL handle
// gives -1 at once. Each call runs with the engine's floating-point state and
// gives the caller's back on return.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define HB_EXPORT __attribute__((visibility("default")))
#else
#define HB_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct HB_Handle;

// Writes the engine's memory figures; 0, or -1.
HB_EXPORT int32_t HB_GetMemSize(int32_t a, int32_t b, int32_t* sizeA, int32_t* sizeB);

// init: HB_InitParameters (296 bytes); output: HB_OutputRecord (540 bytes);
// job: HB_JobParameters (236 bytes); colour: HB_ColorParameters (14380 bytes);
// reserved: passed on, not read; resource: HB_ResourceInfo (path from byte 4).
// The engine handle, or NULL.
HB_EXPORT struct HB_Handle* HB_Initialize(const void* init, const void* output, const void* job,
                                          const void* colour, void* reserved, const void* resource);

// Tear the engine down and free the handle; 0, or -1 for NULL.
HB_EXPORT int32_t HB_Finalize(struct HB_Handle* handle);
HB_EXPORT int32_t HB_ErrorFinalize(struct HB_Handle* handle);

// Job and page control. patternMode: 0, 1 or 2 (low 16 bits read).
HB_EXPORT int32_t HB_StartJob(struct HB_Handle* handle, int32_t patternMode);
HB_EXPORT int32_t HB_EndJob(struct HB_Handle* handle);
// descriptor: HB_PageDescriptor (20 bytes); output: HB_OutputRecord, read only
// when each page binds its own output; parameters: the page parameters (48 bytes).
HB_EXPORT int32_t HB_StartPage(struct HB_Handle* handle, const void* descriptor,
                               const void* output, const void* parameters);
HB_EXPORT int32_t HB_EndPage(struct HB_Handle* handle, int32_t value);
HB_EXPORT int32_t HB_ShowPage(struct HB_Handle* handle);
// record: int32 (not read), int32 byte count, then the bytes.
HB_EXPORT int32_t HB_SendJobHeader(struct HB_Handle* handle, const void* record);
HB_EXPORT int32_t HB_SendJobTrailer(struct HB_Handle* handle, const void* record);

// In what follows, an argument named as 16-bit occupies a full 32-bit
// parameter of which only the low 16 bits are read, and one named as a byte
// only its low 8 bits. Points: int32 pairs (start points, clip corners, glyph
// position), float pairs (paths, curves) or int16 pairs (lines, scanlines).
// Every call returns 0, or -1 for a NULL handle or a refused call. The calls
// marked "page" need an open page; the others are taken at any time, except
// HB_SetRasterSmoothingMode, refused while a page is open.

// Graphics state (page, except the pattern resolution).
// resolution: 16-bit.
HB_EXPORT int32_t HB_SetPatternResolution(struct HB_Handle* handle, int32_t resolution);
// colour: HB_ColorParameters (14380 bytes); the colour object is replaced even
// when no page is open.
HB_EXPORT int32_t HB_SetColorParameter(struct HB_Handle* handle, const void* colour);
// The user matrix: x' = a*x + c*y + e, y' = b*x + d*y + f.
HB_EXPORT int32_t HB_SetAxis(struct HB_Handle* handle, float a, float b, float c, float d,
                             float e, float f);
// mode: 16-bit 0-2 (bit 0 and bit 1 switch the two smoothing stages);
// strength: byte, two 4-bit fields. No page.
HB_EXPORT int32_t HB_SetRasterSmoothingMode(struct HB_Handle* handle, int32_t mode,
                                            int32_t strength);
HB_EXPORT int32_t HB_SetLineWidth(struct HB_Handle* handle, float width);
// cap, join: 16-bit 1-3.
HB_EXPORT int32_t HB_SetLineCap(struct HB_Handle* handle, int32_t cap);
HB_EXPORT int32_t HB_SetLineJoin(struct HB_Handle* handle, int32_t join);
HB_EXPORT int32_t HB_SetMiterLimit(struct HB_Handle* handle, float limit);
// line: 16-bit 0-6; count: 16-bit; values: count dash lengths (style 6).
HB_EXPORT int32_t HB_SetLineType(struct HB_Handle* handle, int32_t line, float dashOffset,
                                 int32_t count, const float* values);
// strokeMode: TRUE (1) or FALSE (0).
HB_EXPORT int32_t HB_AdjustStroke(struct HB_Handle* handle, int32_t strokeMode);
// fillMode: 16-bit 1 (even-odd) or 2 (non-zero).
HB_EXPORT int32_t HB_SetFillMode(struct HB_Handle* handle, int32_t fillMode);
// drawMethod: 16-bit 1-3.
HB_EXPORT int32_t HB_SetDrawMode(struct HB_Handle* handle, int32_t drawMethod);
// ropModeValue: byte, low two bits 1 binary or 2 ternary; code: the operation.
HB_EXPORT int32_t HB_SetRopMode(struct HB_Handle* handle, int32_t ropModeValue, int32_t code);
// fill, line: 16-bit 0 or 1.
HB_EXPORT int32_t HB_SetGraphicsMode(struct HB_Handle* handle, int32_t fill, int32_t line);

// Colours and patterns (page). drawMethod, colour spaces (3 or 4),
// transparency (1 or 2), width, height, depth and order: 16-bit; hatch: byte
// 1-7; polarity: TRUE or FALSE; colours: one byte (space 3) or three (space 4).
HB_EXPORT int32_t HB_SetSolidColor(struct HB_Handle* handle, int32_t drawMethod,
                                   int32_t colorSpace, const uint8_t* data);
HB_EXPORT int32_t HB_SetHatchPattern(struct HB_Handle* handle, const int32_t* startPoint,
                                     int32_t drawMethod, int32_t foregroundColorSpace,
                                     int32_t backgroundColorSpace, int32_t polarity,
                                     const uint8_t* foregroundColor,
                                     const uint8_t* backgroundColor, int32_t transparency,
                                     int32_t hatch);
// pattern: height rows of 1-bit pixels, each padded to whole bytes.
HB_EXPORT int32_t HB_SetMaskPattern(struct HB_Handle* handle, const int32_t* startPoint,
                                    int32_t drawMethod, int32_t foregroundColorSpace,
                                    int32_t backgroundColorSpace, int32_t polarity,
                                    const uint8_t* foregroundColor,
                                    const uint8_t* backgroundColor, int32_t transparency,
                                    int32_t width, int32_t height, const uint8_t* pattern);
// size: the pattern's byte count.
HB_EXPORT int32_t HB_SetRasterPattern(struct HB_Handle* handle, const int32_t* startPoint,
                                      int32_t drawMethod, int32_t colorSpace, int32_t depth,
                                      int32_t width, int32_t height, int32_t order, int32_t size,
                                      const uint8_t* pattern);

// Clips and paths (page). clipMode: 16-bit 1-5; counts: 16-bit.
HB_EXPORT int32_t HB_InitClip(struct HB_Handle* handle);
HB_EXPORT int32_t HB_SetRectangleClip(struct HB_Handle* handle, int32_t clipMode,
                                      const int32_t* point1, const int32_t* point2);
HB_EXPORT int32_t HB_ClipPath(struct HB_Handle* handle, int32_t clipMode);
HB_EXPORT int32_t HB_InitPath(struct HB_Handle* handle);
HB_EXPORT int32_t HB_ClosePath(struct HB_Handle* handle);
HB_EXPORT int32_t HB_MovePoint(struct HB_Handle* handle, float x, float y);
HB_EXPORT int32_t HB_DrawPath(struct HB_Handle* handle);
// points: count float pairs.
HB_EXPORT int32_t HB_AddLinePath(struct HB_Handle* handle, int32_t count, const float* points);
// The corner opposite the current point.
HB_EXPORT int32_t HB_AddRectanglePath(struct HB_Handle* handle, float x, float y);
HB_EXPORT int32_t HB_AddEllipseArcPath(struct HB_Handle* handle, float x, float y, float rx,
                                       float ry, float sangle, float eangle);
HB_EXPORT int32_t HB_AddEllipseChordPath(struct HB_Handle* handle, float x, float y, float rx,
                                         float ry, float sangle, float eangle);
HB_EXPORT int32_t HB_AddEllipsePiePath(struct HB_Handle* handle, float x, float y, float rx,
                                       float ry, float sangle, float eangle);
// count: segments; points: 3 x count float pairs.
HB_EXPORT int32_t HB_AddBezierPath(struct HB_Handle* handle, int32_t count, const float* points);
HB_EXPORT int32_t HB_AddRoundRectanglePath(struct HB_Handle* handle, float x1, float y1,
                                           float x2, float y2, float rx, float ry);

// Drawing (page).
// count: segments (16-bit); points: count + 1 int16 pairs.
HB_EXPORT int32_t HB_DrawLine(struct HB_Handle* handle, int32_t count, const int16_t* points);
// count: 16-bit; points: count int16 pairs; values: count int16.
HB_EXPORT int32_t HB_DrawScanline(struct HB_Handle* handle, int32_t count, const int16_t* points,
                                  const int16_t* values);
// kind: 16-bit; 1 marks the rectangle as such for the page.
HB_EXPORT int32_t HB_DrawRectangle(struct HB_Handle* handle, float x1, float y1, float x2,
                                   float y2, int32_t kind);
HB_EXPORT int32_t HB_DrawCircleArc(struct HB_Handle* handle, float x, float y, float r,
                                   float sangle, float eangle);
HB_EXPORT int32_t HB_DrawCirclePie(struct HB_Handle* handle, float x, float y, float r,
                                   float sangle, float eangle);
HB_EXPORT int32_t HB_DrawEllipseArc(struct HB_Handle* handle, float x, float y, float rx,
                                    float ry, float sangle, float eangle);
HB_EXPORT int32_t HB_DrawEllipseChord(struct HB_Handle* handle, float x, float y, float rx,
                                      float ry, float sangle, float eangle);
HB_EXPORT int32_t HB_DrawEllipsePie(struct HB_Handle* handle, float x, float y, float rx,
                                    float ry, float sangle, float eangle);
// count: segments (16-bit); points: 3 x count float pairs after the start.
HB_EXPORT int32_t HB_DrawBezier(struct HB_Handle* handle, int32_t count, float startX,
                                float startY, const float* points);
HB_EXPORT int32_t HB_DrawRoundRectangle(struct HB_Handle* handle, float x1, float y1, float x2,
                                        float y2, float rx, float ry);
// The matrix (a, b, c, d, tx, ty) places the width x height mask at (x, y);
// width, height: 16-bit; maskData: dataSize bytes of 1-bit rows.
HB_EXPORT int32_t HB_DrawImageMask(struct HB_Handle* handle, float x, float y, float a, float b,
                                   float c, float d, float tx, float ty, int32_t width,
                                   int32_t height, int32_t polarity, int32_t dataSize,
                                   const uint8_t* maskData);
// width, height, colorSpace, colorDepth, paletteEntries, order, imageDataDepth
// and compressionMethod: 16-bit; mask and image: TRUE or FALSE.
HB_EXPORT int32_t HB_DrawImage(struct HB_Handle* handle, float x, float y, float a, float b,
                               float c, float d, float tx, float ty, int32_t width,
                               int32_t height, int32_t mask, int32_t polarity, int32_t maskSize,
                               int32_t image, int32_t colorSpace, int32_t colorDepth,
                               int32_t paletteEntries, int32_t paletteByteSize,
                               const uint8_t* paletteData, int32_t order, int32_t imageDataDepth,
                               int32_t compressionMethod, int32_t imageSize,
                               const uint8_t* maskData, const uint8_t* imageData,
                               const char* dataFileName);

// Text (page).
// position: an int32 pair; glyph: the glyph record (offsets, sizes, 1-bit rows).
HB_EXPORT int32_t HB_DrawFont(struct HB_Handle* handle, const int32_t* position,
                              const void* glyph);
// The logical font's thirteen fields (the eight from italic on: bytes), the
// face name's byte count (byte) and bytes, two further bytes, and where the
// font services' result byte is written.
HB_EXPORT int32_t HB_SetLogFont(struct HB_Handle* handle, int32_t height, int32_t width,
                                int32_t escapement, int32_t orientation, int32_t weight,
                                int32_t italic, int32_t underline, int32_t strikeOut,
                                int32_t charSet, int32_t outPrecision, int32_t clipPrecision,
                                int32_t quality, int32_t pitchAndFamily, int32_t lfFaceNameSize,
                                const char* lfFaceName, int32_t value1, int32_t value2,
                                uint8_t* result);
// pitchMode and value1: bytes; pitchLength, codeSize, value2, bkTransparency,
// bkColorSpace and count: 16-bit.
HB_EXPORT int32_t HB_DrawCodeFont(struct HB_Handle* handle, float x, float y, int32_t pitchMode,
                                  int32_t pitchLength, const void* pitchData, int32_t codeSize,
                                  const void* codePtr, int32_t value1, int32_t value2,
                                  int32_t bkTransparency, int32_t bkColorSpace,
                                  const uint8_t* bkColor, int32_t count, float advance0,
                                  float advance1, float advance2, float advance3);
HB_EXPORT int32_t HB_DrawDataFont(struct HB_Handle* handle, float x, float y, int32_t value,
                                  const void* dataPtr);
HB_EXPORT int32_t HB_StartFontRegister(struct HB_Handle* handle);
HB_EXPORT int32_t HB_EndFontRegister(struct HB_Handle* handle);
// One character of the font register (48 bytes): the next entry (NULL on the
// last), the code type (4 for a font of the symbol character set), the code
// (one byte, or lead byte << 8 | trail byte), and the device corners of the
// character's cell: top-left, top-right, bottom-right, bottom-left (x, y).
struct HB_FontRegisterEntry {
  struct HB_FontRegisterEntry* next;
  int32_t codeType;
  int32_t code;
  int32_t corners[4][2];
};
#ifdef __cplusplus
#define HB_STATIC_ASSERT static_assert
#else
#define HB_STATIC_ASSERT _Static_assert
#endif
HB_STATIC_ASSERT(sizeof(struct HB_FontRegisterEntry) == 48, "register entry");
HB_STATIC_ASSERT(offsetof(struct HB_FontRegisterEntry, codeType) == 8, "register entry");
HB_STATIC_ASSERT(offsetof(struct HB_FontRegisterEntry, code) == 12, "register entry");
HB_STATIC_ASSERT(offsetof(struct HB_FontRegisterEntry, corners) == 16, "register entry");
#undef HB_STATIC_ASSERT

// dataAddress receives the head of the register's list (a struct
// HB_FontRegisterEntry), numOfChar its count. The entries stay the engine's;
// they hold until HB_EndFontRegister or the end of the page.
HB_EXPORT int32_t HB_GetFontRegister(struct HB_Handle* handle, void** dataAddress,
                                     int32_t* numOfChar);

#ifdef __cplusplus
}
#endif
