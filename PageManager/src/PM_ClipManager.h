// The page's clip: it clips every device primitive before the generator records
// what is visible. A clip is empty, one rectangle, or a free figure: per scan
// line, a list of sorted, non-overlapping pixel spans. Besides the current clip
// the manager holds a second clip of the same shape, the clip being built, and
// the stack of saved clips.
//
// While the mode is 0 the primitive bodies (PM_ClipManager_Draw*) clip against
// the current clip and hand the visible parts to the generator. While a clip is
// built (modes 1 to 5) the building conversions (PM_ClipManager_Build*) turn
// the same primitives into spans, or for rectangles into one rectangle, and
// pass them to the building pair installed in spanCallback and
// rectangleCallback. Whoever starts a build installs the pair of its mode: the
// intersecting pair for mode 1, the subtracting pair for mode 4, the uniting
// pair for modes 2, 3 and 5.
//
// Saved clips (PM_ClipSaveEntry) are allocated with HB_Services_Alloc: a page
// start frees those still on the stack with HB_Services_Free.
#pragma once

#include <cstdint>

#include "PageManager/src/PM_NodePool.h"
#include "PageManager/src/PM_Primitives.h"

struct HB_Services;
struct PM_Generator;
struct PM_PageDescriptor;
struct PM_ClipManager;
struct PM_ClipSaveEntry;  // a saved clip, freed by its restore

// Clip kinds.
constexpr int32_t PM_CLIP_EMPTY = 0;
constexpr int32_t PM_CLIP_RECTANGLE = 1;
constexpr int32_t PM_CLIP_FREE = 2;

// Modes: 0 no clip being built; 1 intersection, 2 replacement, 3 union,
// 4 difference, 5 exclusive-or while one is built.
constexpr int32_t PM_CLIP_MODE_NONE = 0;
constexpr int32_t PM_CLIP_MODE_LAST = 5;

// Node pools of the two clips: 16384 nodes per block, at most 131,072,000 nodes.
constexpr int64_t PM_CLIP_BLOCK_BYTES = 16384 * PM_NODE_BYTES;
constexpr int64_t PM_CLIP_LIMIT_BYTES = int64_t{131072000} * PM_NODE_BYTES;

// Building pair: a span (y, x0..x1 inclusive) or a rectangle (all inclusive)
// for the clip being built; 0 on success, 1 on failure.
typedef int32_t (*PM_ClipSpanCallback)(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1);
typedef int32_t (*PM_ClipRectangleCallback)(PM_ClipManager* cm, int32_t x0, int32_t y0, int32_t x1,
                                            int32_t y1);

// Inclusive rectangle, in the order right, bottom, left, top.
struct PM_ClipRect {
  int32_t x1;
  int32_t y1;
  int32_t x0;
  int32_t y0;
};

struct PM_ClipManager {
  HB_Services* services;
  int32_t mode;
  int32_t maxWidth;   // size given at creation
  int32_t maxHeight;  // lines of each line table
  int32_t pageWidth;  // clipping is against 0..pageWidth - 1 x 0..pageHeight - 1
  int32_t pageHeight;
  PM_Generator* generator;
  PM_Node** currentLines;   // one list head per line (free figure only)
  PM_Node** buildingLines;  // the same for the clip being built
  PM_NodePool* buildingPool;
  PM_NodePool* currentPool;
  int32_t currentKind;
  int32_t buildingKind;
  PM_ClipRect currentRect;
  PM_ClipRect buildingRect;  // the pending rectangle of a build
  PM_ClipRect imageRect;     // image lines clipped line by line at its end
  int32_t imagePending;      // 1 between an image or alpha-mask start and its end
  int32_t pendingAlpha;      // 1 when the pending one is an alpha mask
  int32_t imageSpanCount;    // -1: clip the image rectangle line by line at the end
  PM_ImageSpan* imageSpans;
  PM_ClipSaveEntry** saveStack;  // saveLevels + 1 entries, index 0 unused
  int32_t saveLevel;
  int32_t saveLevels;
  PM_ClipSpanCallback spanCallback;
  PM_ClipRectangleCallback rectangleCallback;
};

// NULL when services or generator is NULL, a size or the save levels are
// negative, or an allocation fails.
PM_ClipManager* PM_ClipManager_Create(HB_Services* services, int32_t width, int32_t height,
                                      int32_t saveLevels, PM_Generator* generator);
int32_t PM_ClipManager_Destroy(PM_ClipManager* cm);

// Page size (refused when not 1..32767, or taller than the creation height),
// mode 0, no pending image (one left open is ended at the generator, which
// unlocks the display-list pool), save stack emptied, both clips cleared,
// clip := the page; then the generator's page start and its result.
int32_t PM_ClipManager_StartPage(PM_ClipManager* cm, int32_t width, int32_t height,
                                 int32_t pageKind, const int32_t* parameter);
int32_t PM_ClipManager_FinishPage(PM_ClipManager* cm, PM_PageDescriptor** descriptor);
// Current clip := the page rectangle; the clip being built is untouched.
int32_t PM_ClipManager_ResetToPage(PM_ClipManager* cm);
// Moves the current clip (vertically first); what leaves the page is dropped.
int32_t PM_ClipManager_Offset(PM_ClipManager* cm, int32_t dx, int32_t dy);

// Rectangle-versus-clip test of an inclusive rectangle {y0, y1, x0, x1}.
// result 0: nothing visible; 1: the visible part is the rectangle as updated in
// place; 2: the visible part is the span array (triples, freed by the caller
// with HB_Services_Free) of *count spans. Returns 0, or 1 when an allocation
// fails or a clip is being built (count 0, no array).
int32_t PM_ClipManager_ClipRectangle(PM_ClipManager* cm, PM_RectangleInt* rectangle,
                                     int32_t* result, PM_ImageSpan** spans, int32_t* count);
// Clips one integer span against the current clip and hands each visible piece
// to the generator.
int32_t PM_ClipManager_ClipSpan(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1);
// Prints the current clip to standard error.
void PM_ClipManager_Dump(const PM_ClipManager* cm);

// Clip maintenance shared with clip building and save/restore.
int32_t PM_ClipManager_ClearCurrent(PM_ClipManager* cm);
int32_t PM_ClipManager_ClearBuilding(PM_ClipManager* cm);
// Exchanges line tables, node pools, kinds and rectangles of the two clips.
int32_t PM_ClipManager_Swap(PM_ClipManager* cm);

// Clipping bodies (mode 0).
int32_t PM_ClipManager_DrawRectangleFloor(PM_ClipManager* cm, const PM_Rectangle* rectangle);
int32_t PM_ClipManager_DrawRectangle(PM_ClipManager* cm, const PM_Rectangle* rectangle);
int32_t PM_ClipManager_DrawTrapezoidFloor(PM_ClipManager* cm, const PM_Trapezoid* trapezoid);
int32_t PM_ClipManager_DrawTrapezoid(PM_ClipManager* cm, const PM_Trapezoid* trapezoid);
int32_t PM_ClipManager_DrawSpanFloor(PM_ClipManager* cm, const PM_Span* span);
int32_t PM_ClipManager_DrawSpan(PM_ClipManager* cm, const PM_Span* span);
int32_t PM_ClipManager_DrawColumnFloor(PM_ClipManager* cm, const PM_Column* column);
int32_t PM_ClipManager_DrawColumn(PM_ClipManager* cm, const PM_Column* column);
int32_t PM_ClipManager_DrawThinLine(PM_ClipManager* cm, const PM_ThinLine* line);
int32_t PM_ClipManager_DrawScaledMask(PM_ClipManager* cm, const PM_ScaledMask* mask);
int32_t PM_ClipManager_DrawMask(PM_ClipManager* cm, const PM_Mask* mask);
int32_t PM_ClipManager_DrawRunList(PM_ClipManager* cm, const PM_RunList* runs);
int32_t PM_ClipManager_StartImage(PM_ClipManager* cm, PM_ImageRecord* image);
int32_t PM_ClipManager_EndImage(PM_ClipManager* cm);
int32_t PM_ClipManager_StartAlphaMask(PM_ClipManager* cm, PM_AlphaMaskRecord* mask);
int32_t PM_ClipManager_EndAlphaMask(PM_ClipManager* cm);

// Building conversions (modes 1 to 5): rectangles go to rectangleCallback once,
// everything else to spanCallback span by span; the first failure stops the
// conversion. Lines outside the page are not produced (no building operation
// keeps them). Images and alpha masks contribute nothing: their entries write
// "nothing to write" results (no buffer, no file) and return 0.
int32_t PM_ClipManager_BuildRectangleFloor(PM_ClipManager* cm, const PM_Rectangle* rectangle);
int32_t PM_ClipManager_BuildRectangle(PM_ClipManager* cm, const PM_Rectangle* rectangle);
int32_t PM_ClipManager_BuildTrapezoidFloor(PM_ClipManager* cm, const PM_Trapezoid* trapezoid);
int32_t PM_ClipManager_BuildTrapezoid(PM_ClipManager* cm, const PM_Trapezoid* trapezoid);
int32_t PM_ClipManager_BuildSpanFloor(PM_ClipManager* cm, const PM_Span* span);
int32_t PM_ClipManager_BuildSpan(PM_ClipManager* cm, const PM_Span* span);
int32_t PM_ClipManager_BuildColumnFloor(PM_ClipManager* cm, const PM_Column* column);
int32_t PM_ClipManager_BuildColumn(PM_ClipManager* cm, const PM_Column* column);
int32_t PM_ClipManager_BuildThinLine(PM_ClipManager* cm, const PM_ThinLine* line);
int32_t PM_ClipManager_BuildScaledMask(PM_ClipManager* cm, const PM_ScaledMask* mask);
int32_t PM_ClipManager_BuildMask(PM_ClipManager* cm, const PM_Mask* mask);
int32_t PM_ClipManager_BuildRunList(PM_ClipManager* cm, const PM_RunList* runs);
int32_t PM_ClipManager_BuildImage(PM_ClipManager* cm, PM_ImageRecord* image);
int32_t PM_ClipManager_BuildAlphaMask(PM_ClipManager* cm, PM_AlphaMaskRecord* mask);
