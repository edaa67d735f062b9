// Entry layer of the page manager: owns the display-list generator and the clip
// manager, and routes the page, attribute, clip and device-primitive calls of
// the page-manager interface and the font services. Every primitive entry
// dispatches on the clip manager's mode: 0 clips the primitive and records what
// is visible; 1 to 5 turn it into the clip being built. Entries return 0 on
// success and 1 on failure.
#pragma once

#include <cstdint>

#include "PageManager/src/PM_ClipManager.h"
#include "PageManager/src/PM_Primitives.h"

struct HB_Services;
struct RND_Renderer;
struct PM_Generator;
struct PM_PageDescriptor;

constexpr int32_t PM_MAX_RESOLUTION = 1200;

struct PM_PageManager {
  HB_Services* services;
  PM_Generator* generator;
  PM_ClipManager* clipManager;
};

// NULL when services or renderer is NULL, a resolution lies outside 1..1200,
// or the page size (resolution + extra on each axis) cannot be served.
PM_PageManager* PM_PageManager_Create(HB_Services* services, RND_Renderer* renderer,
                                      void* edgeSinkSet, int32_t resolutionX, int32_t resolutionY,
                                      int32_t extraX, int32_t extraY, int32_t saveLevels);
int32_t PM_PageManager_Destroy(PM_PageManager* pm);
int32_t PM_PageManager_StartJob(PM_PageManager* pm);
int32_t PM_PageManager_EndJob(PM_PageManager* pm);
// The page manager's stated memory requirement: 8 MiB, whatever it is given.
int32_t PM_PageManager_GetMemorySize(int32_t a, int32_t b);

// parameter: the four words of the page's pixel format.
int32_t PM_PageManager_StartPage(PM_PageManager* pm, int32_t width, int32_t height,
                                 int32_t pageKind, const int32_t* parameter);
int32_t PM_PageManager_FinishPage(PM_PageManager* pm, PM_PageDescriptor** descriptor);
int32_t PM_PageManager_ReleasePage(PM_PageManager* pm);

int32_t PM_PageManager_InitClip(PM_PageManager* pm);
int32_t PM_PageManager_OffsetClip(PM_PageManager* pm, int32_t dx, int32_t dy);
// See PM_ClipManager_ClipRectangle.
int32_t PM_PageManager_ClipRectangle(PM_PageManager* pm, PM_RectangleInt* rectangle,
                                     int32_t* result, PM_ImageSpan** spans, int32_t* count);

int32_t PM_PageManager_StartAttribute(PM_PageManager* pm, int32_t objectClass, uint32_t colour,
                                      const PM_Pattern* pattern, uint32_t ropWord);
int32_t PM_PageManager_EndAttribute(PM_PageManager* pm);
int32_t PM_PageManager_RequestFallback(PM_PageManager* pm);

int32_t PM_PageManager_DrawRectangleFloor(PM_PageManager* pm, const PM_Rectangle* rectangle);
int32_t PM_PageManager_DrawRectangle(PM_PageManager* pm, const PM_Rectangle* rectangle);
int32_t PM_PageManager_DrawTrapezoidFloor(PM_PageManager* pm, const PM_Trapezoid* trapezoid);
int32_t PM_PageManager_DrawTrapezoid(PM_PageManager* pm, const PM_Trapezoid* trapezoid);
int32_t PM_PageManager_DrawSpanFloor(PM_PageManager* pm, const PM_Span* span);
int32_t PM_PageManager_DrawSpan(PM_PageManager* pm, const PM_Span* span);
int32_t PM_PageManager_DrawColumnFloor(PM_PageManager* pm, const PM_Column* column);
int32_t PM_PageManager_DrawColumn(PM_PageManager* pm, const PM_Column* column);
int32_t PM_PageManager_DrawThinLine(PM_PageManager* pm, const PM_ThinLine* line);
int32_t PM_PageManager_DrawScaledMask(PM_PageManager* pm, const PM_ScaledMask* mask);
int32_t PM_PageManager_DrawMask(PM_PageManager* pm, const PM_Mask* mask);
int32_t PM_PageManager_DrawRunList(PM_PageManager* pm, const PM_RunList* runs);
// While a clip is built an image contributes nothing: the start writes the
// results "nothing to write" (inFile 0, no buffer, no file) and returns 0.
int32_t PM_PageManager_StartImage(PM_PageManager* pm, PM_ImageRecord* image);
int32_t PM_PageManager_EndImage(PM_PageManager* pm);
int32_t PM_PageManager_StartAlphaMask(PM_PageManager* pm, PM_AlphaMaskRecord* mask);
int32_t PM_PageManager_EndAlphaMask(PM_PageManager* pm);
