// The Imager job: the drawing side of one engine instance, laid at the start of
// the display-list area; the imaging-layer services follow it directly.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Imager/src/IMG_CommandChainLinks.h"
#include "Imager/src/IMG_JobRecords.h"

struct HB_Services;
struct PM_PageManager;
struct RND_Renderer;
struct FNT_Services;
struct ES_Distributor;
struct IMG_PageManagerInterface;
struct IMG_CommandProcessor;
struct IMG_Job;
struct RND_CstParameter;

constexpr int32_t IMG_MAX_SAVE_LEVEL = 31;

// Handed to every Imager object.
struct IMG_JobContext {
  HB_Services* services;
  PM_PageManager* pageManager;
  RND_Renderer* renderer;
  FILE* log;  // NULL: no log
  FNT_Services* fontServices;
  ES_Distributor* edgeSinkSet;
  IMG_Job* job;
};

struct IMG_Job {
  HB_Services* services;
  IMG_JobContext context;
  IMG_PageManagerInterface* pageManagerInterface;
  IMG_CommandProcessor* processor;  // the open page's processor; NULL between pages
  uint16_t outputResolutionX;
  uint16_t outputResolutionY;
  uint16_t inputResolutionX;
  uint16_t inputResolutionY;
  uint16_t imageResolutionY;
  uint16_t imageResolutionX;
  uint16_t deviceMaxWidth;
  uint16_t deviceMaxHeight;
  uint16_t patternResolution;
  int32_t patternMode;
  uint8_t imageSmoothingFlagA;
  int32_t imageSmoothingStrengthA;
  uint8_t imageSmoothingFlagB;
  int32_t imageSmoothingStrengthB;
  uint8_t maskSmoothingFlagA;
  int32_t maskSmoothingStrengthA;
  uint8_t maskSmoothingFlagB;
  int32_t maskSmoothingStrengthB;
  int32_t pageCounter;
  int32_t currentSaveLevel;
  // The command chain's operations (the engine's own table from creation).
  const IMG_CommandChainLinks* chain;
};

// Bytes the record takes at the start of the display-list area, rounded to the
// pools' unit so that the services record behind it is aligned.
constexpr uint32_t IMG_JOB_RECORD_BYTES = (sizeof(IMG_Job) + 7) / 8 * 8;

// Lays the job at dlAddress1 and builds the imaging-layer services behind it
// (over the rest of that area and the raster area), the renderer, the page
// manager (33 clip save levels), the font services, the log and the
// page-manager interface. NULL when a check fails or a part cannot be made;
// what was made by then is destroyed again. The two reserved words are not read.
IMG_Job* IMG_Job_Create(void* dlAddress1, uint32_t dlSize1, uint32_t reserved1, uint32_t reserved2,
                        void* rbAddress, uint32_t rbSize, uint16_t outputResolutionX,
                        uint16_t outputResolutionY, uint16_t inputResolutionX,
                        uint16_t inputResolutionY, uint16_t imageResolutionX,
                        uint16_t imageResolutionY, uint16_t deviceMaxWidth,
                        uint16_t deviceMaxHeight, const char* directory,
                        ES_Distributor* edgeSinkSet, RND_CstParameter* cstParameter);
// The same over the command chain given (the engine's own table above; tests
// give recording doubles).
IMG_Job* IMG_Job_CreateWithChain(const IMG_CommandChainLinks* chain, void* dlAddress1,
                                 uint32_t dlSize1, uint32_t reserved1, uint32_t reserved2,
                                 void* rbAddress, uint32_t rbSize, uint16_t outputResolutionX,
                                 uint16_t outputResolutionY, uint16_t inputResolutionX,
                                 uint16_t inputResolutionY, uint16_t imageResolutionX,
                                 uint16_t imageResolutionY, uint16_t deviceMaxWidth,
                                 uint16_t deviceMaxHeight, const char* directory,
                                 ES_Distributor* edgeSinkSet, RND_CstParameter* cstParameter);
// Gives up an open page (its command chain is destroyed without drawing and
// the page manager's page released), then destroys everything the job made;
// 0, or -1 for NULL. No floating-point work is done here.
int32_t IMG_Job_Destroy(IMG_Job* job);

// patternMode 0, 1 or 2. 0 or -1.
int32_t IMG_Job_StartJob(IMG_Job* job, int32_t patternMode);
int32_t IMG_Job_EndJob(IMG_Job* job);

// pageRecord: the 20-byte page descriptor (kind at byte 4, width 6, height 8,
// orientation 10); parameterRecord is not read; pmParameter: the page
// manager's four-word pixel format. 0 or -1.
int32_t IMG_Job_StartPage(IMG_Job* job, const void* pageRecord, const void* parameterRecord,
                          const int32_t* pmParameter);
// 0, -1, or the interface's end-of-page result.
int32_t IMG_Job_EndPage(IMG_Job* job);
// location: the two output handles; rndParameter: the renderer's pixel format.
int32_t IMG_Job_ShowPage(IMG_Job* job, const int32_t* location, const int32_t* rndParameter);

// The drawing, attribute and font operations: checks, conversions and the call
// of the open page's command processor; 0 or -1.
int32_t IMG_Job_SetPatternResolution(IMG_Job* job, uint16_t resolution);
int32_t IMG_Job_SetColorParameter(IMG_Job* job, RND_CstParameter* colorParameter);
int32_t IMG_Job_SetRasterSmoothingMode(IMG_Job* job, uint16_t mode, uint8_t strength);
int32_t IMG_Job_SetRasterSmoothingMode2(IMG_Job* job, uint16_t mode, uint8_t strength);
int32_t IMG_Job_SetAxis(IMG_Job* job, float a, float b, float c, float d, float e, float f);
int32_t IMG_Job_SetLineWidth(IMG_Job* job, float width);
int32_t IMG_Job_SetMiterLimit(IMG_Job* job, float limit);
int32_t IMG_Job_SetLineCap(IMG_Job* job, uint16_t cap);
int32_t IMG_Job_SetLineJoin(IMG_Job* job, uint16_t join);
int32_t IMG_Job_SetLineType(IMG_Job* job, uint16_t line, float dashOffset, uint16_t count,
                            const float* values);
int32_t IMG_Job_AdjustStroke(IMG_Job* job, int32_t strokeMode);
int32_t IMG_Job_SetFillMode(IMG_Job* job, uint16_t fillMode);
int32_t IMG_Job_SetDrawMode(IMG_Job* job, uint16_t drawMethod);
int32_t IMG_Job_SetRopMode(IMG_Job* job, uint8_t ropModeValue, int32_t ropCode);
int32_t IMG_Job_SetGraphicsMode(IMG_Job* job, uint16_t fill, uint16_t line);
int32_t IMG_Job_SetSolidColor(IMG_Job* job, uint16_t drawMethod, uint16_t colorSpace,
                              const uint8_t* data);
int32_t IMG_Job_SetHatchPattern(IMG_Job* job, const IMG_IntPoint* startPoint, uint16_t drawMethod,
                                uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                                int32_t polarity, const uint8_t* foregroundColor,
                                const uint8_t* backgroundColor, uint16_t transparency,
                                uint8_t hatch);
int32_t IMG_Job_SetMaskPattern(IMG_Job* job, const IMG_IntPoint* startPoint, uint16_t drawMethod,
                               uint16_t foregroundColorSpace, uint16_t backgroundColorSpace,
                               int32_t polarity, const uint8_t* foregroundColor,
                               const uint8_t* backgroundColor, uint16_t transparency,
                               uint16_t width, uint16_t height, const uint8_t* pattern);
int32_t IMG_Job_SetRasterPattern(IMG_Job* job, const IMG_IntPoint* startPoint, uint16_t drawMethod,
                                 uint16_t colorSpace, uint16_t depth, uint16_t width,
                                 uint16_t height, uint16_t order, int32_t size,
                                 const uint8_t* pattern);
int32_t IMG_Job_InitClip(IMG_Job* job);
int32_t IMG_Job_SetRectangleClip(IMG_Job* job, uint16_t clipMode, const IMG_IntPoint* point1,
                                 const IMG_IntPoint* point2);
int32_t IMG_Job_SetClipRegion(IMG_Job* job, uint16_t clipMode, uint16_t num, const void* data);
int32_t IMG_Job_ClipPath(IMG_Job* job, uint16_t clipMode);
int32_t IMG_Job_OffsetClip(IMG_Job* job, float dx, float dy);
int32_t IMG_Job_SaveClip(IMG_Job* job);
int32_t IMG_Job_RestoreClip(IMG_Job* job);
int32_t IMG_Job_InitPath(IMG_Job* job);
int32_t IMG_Job_ClosePath(IMG_Job* job);
int32_t IMG_Job_DrawPath(IMG_Job* job);
int32_t IMG_Job_MovePoint(IMG_Job* job, float x, float y);
int32_t IMG_Job_AddRectanglePath(IMG_Job* job, float x, float y);
int32_t IMG_Job_AddLinePath(IMG_Job* job, uint16_t count, const IMG_FloatPoint* points);
// count: segments, 3 points each.
int32_t IMG_Job_AddBezierPath(IMG_Job* job, uint16_t count, const IMG_FloatPoint* points);
int32_t IMG_Job_AddRoundRectanglePath(IMG_Job* job, float x1, float y1, float x2, float y2,
                                      float rx, float ry);
int32_t IMG_Job_AddEllipseArcPath(IMG_Job* job, float x, float y, float rx, float ry,
                                  float sangle, float eangle);
int32_t IMG_Job_AddEllipseChordPath(IMG_Job* job, float x, float y, float rx, float ry,
                                    float sangle, float eangle);
int32_t IMG_Job_AddEllipsePiePath(IMG_Job* job, float x, float y, float rx, float ry,
                                  float sangle, float eangle);
// count: segments; points holds count + 1 points.
int32_t IMG_Job_DrawLine(IMG_Job* job, uint16_t count, const IMG_ShortPoint* points);
int32_t IMG_Job_DrawScanline(IMG_Job* job, uint16_t count, const IMG_ShortPoint* points,
                             const int16_t* values);
int32_t IMG_Job_DrawRectangle(IMG_Job* job, float x1, float y1, float x2, float y2,
                              uint16_t kind);
int32_t IMG_Job_DrawRectangleSet(IMG_Job* job, uint16_t nrect, uint16_t blocks, float y,
                                 const uint16_t* lines, const uint16_t* columns,
                                 const int32_t* height, const int32_t* x, const int32_t* width);
int32_t IMG_Job_DrawImageMask(IMG_Job* job, float x, float y, float a, float b, float c, float d,
                              float tx, float ty, uint16_t width, uint16_t height,
                              int32_t polarity, int32_t dataSize, const uint8_t* maskData);
int32_t IMG_Job_DrawImage(IMG_Job* job, float x, float y, float a, float b, float c, float d,
                          float tx, float ty, uint16_t width, uint16_t height, int32_t mask,
                          int32_t polarity, int32_t maskSize, int32_t image, uint16_t colorSpace,
                          uint16_t colorDepth, uint16_t paletteEntries, int32_t paletteByteSize,
                          const uint8_t* paletteData, uint16_t order, uint16_t imageDataDepth,
                          uint16_t compressionMethod, int32_t imageSize, const uint8_t* maskData,
                          const uint8_t* imageData, const char* dataFileName);
int32_t IMG_Job_DrawFont(IMG_Job* job, const IMG_IntPoint* position, const void* glyph);
int32_t IMG_Job_DrawCircleArc(IMG_Job* job, float x, float y, float r, float sangle,
                              float eangle);
int32_t IMG_Job_DrawCirclePie(IMG_Job* job, float x, float y, float r, float sangle,
                              float eangle);
int32_t IMG_Job_DrawEllipseArc(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                               float eangle);
int32_t IMG_Job_DrawEllipseChord(IMG_Job* job, float x, float y, float rx, float ry,
                                 float sangle, float eangle);
int32_t IMG_Job_DrawEllipsePie(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                               float eangle);
int32_t IMG_Job_DrawBezier(IMG_Job* job, uint16_t count, float startX, float startY,
                           const IMG_FloatPoint* points);
int32_t IMG_Job_DrawRoundRectangle(IMG_Job* job, float x1, float y1, float x2, float y2, float rx,
                                   float ry);
int32_t IMG_Job_SetLogFont(IMG_Job* job, int32_t height, int32_t width, int32_t escapement,
                           int32_t orientation, int32_t weight, uint8_t italic, uint8_t underline,
                           uint8_t strikeOut, uint8_t charSet, uint8_t outPrecision,
                           uint8_t clipPrecision, uint8_t quality, uint8_t pitchAndFamily,
                           uint8_t lfFaceNameSize, const char* lfFaceName, uint8_t value1,
                           uint8_t value2, uint8_t* result);
int32_t IMG_Job_DrawCodeFont(IMG_Job* job, float x, float y, uint8_t pitchMode,
                             uint16_t pitchLength, const void* pitchData, uint16_t codeSize,
                             const void* codePtr, uint8_t value1, uint16_t value2,
                             uint16_t bkTransparency, uint16_t bkColorSpace,
                             const uint8_t* bkColor, uint16_t count, float advance0,
                             float advance1, float advance2, float advance3);
int32_t IMG_Job_DrawDataFont(IMG_Job* job, float x, float y, int32_t value, const void* dataPtr);
int32_t IMG_Job_StartFontRegister(IMG_Job* job);
int32_t IMG_Job_EndFontRegister(IMG_Job* job);
int32_t IMG_Job_GetFontRegister(IMG_Job* job, void** dataAddress, int32_t* numOfChar);
