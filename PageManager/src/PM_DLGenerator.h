// Display-list generator (generator kind 0): turns the clipped device
// primitives of a page into the display list of PM_DLFormat.h, in 16 KB blocks
// of a PM_BlockPool, with images and patterns kept by a PM_DLRasterManager.
// All memory comes from the high end of the display-list pool.
//
// Operations return 0 on success and 1 on failure (after an "ERR:%s,%d\n"
// report); what was written before a failure stays written.
#pragma once

#include <cstdint>

#include "PageManager/src/PM_DLFormat.h"
#include "PageManager/src/PM_Generator.h"
#include "PageManager/src/PM_Primitives.h"

struct HB_Services;
struct RND_Renderer;
struct PM_BlockPool;
struct PM_DLRasterManager;
struct PM_DLGenerator;

// The body of the fallback, run for every cause (no block, sequence overflow,
// no room for a pattern or an image, the services' low-memory call, an
// explicit request); 0 or 1. The generator is created with the fallback
// rasterisation, which renders the list so far through the renderer into the
// edge-sink set's secondary chain (a new base pair), empties the list and
// keeps the current attribute with its image and pattern; a generator without
// an edge-sink set cannot render and its fallbacks fail. Tests may put
// another body in its place; without one a fallback fails.
typedef int32_t (*PM_DLFallbackHandler)(PM_DLGenerator* generator, void* argument);

// State of the current attribute, cleared by every attribute start and end.
struct PM_DLAttribute {
  uint8_t lineFlags;  // PM_LINE_ROP / PM_LINE_PATTERN set on every line an object covers
  uint8_t ropForm;    // 0 binary, else ternary
  uint8_t ropCode;
  int32_t objectClass;
  PM_DLRaster* image;           // current image, or NULL
  PM_DLPatternRaster* pattern;  // current pattern, or NULL
  uint32_t value;               // the objects' colour field: colour word or raster reference
  uint32_t colourWord;          // the solid colour word of the attribute
};

// The open span-list object and the span and code before it.
struct PM_DLSpanWriter {
  int32_t openOffset;  // offset of the open object in the current block's payload (0: none)
  int32_t openState;   // 0 none, 1 one span (or a run made from it), more: codes added
  int32_t previousX0;
  int32_t previousX1;
  int32_t previousLine;
  int32_t codeDx;  // previous code
  int32_t codeG;
  int32_t codeW;
  int32_t repeat;  // uses of the previous code
};

struct PM_DLPendingNode {
  int32_t next;  // node index, -1 ends the line's list
  uint16_t x0;
  uint16_t x1;
};

// Spans that arrived above the previous span of their attribute, per line.
struct PM_DLPending {
  int32_t highest;  // -1 when empty
  int32_t lowest;   // the creation height when empty
  int32_t used;
  PM_DLPendingNode* nodes;  // creation height nodes
  int32_t* heads;           // per line, newest first, -1 when empty
  int32_t flag;
};

constexpr int32_t PM_DLGENERATOR_MAX_SIZE = 32767;
constexpr int32_t PM_DLGENERATOR_BLOCK_LIMIT = 0x3E800000;
constexpr uint32_t PM_DLGENERATOR_LAST_SEQUENCE = 0xFFFFFF00u;

// Page state (beyond the system's record): whether a page is being drawn.
constexpr int32_t PM_DLPAGE_NONE = 0;
constexpr int32_t PM_DLPAGE_OPEN = 1;
constexpr int32_t PM_DLPAGE_FINISHED = 2;
// A fallback failed after the list went to the renderer: nothing more is drawn
// on the page and it is not rendered; its release cleans up.
constexpr int32_t PM_DLPAGE_FAILED = 3;

struct PM_DLGenerator {
  HB_Services* services;
  RND_Renderer* renderer;
  void* edgeSinkSet;
  PM_BlockPool* blockPool;
  PM_DLRasterManager* store;
  int32_t width;  // given at creation
  int32_t height;
  PM_DLAttribute attribute;
  PM_DLBlock* firstBlock;
  PM_DLBlock* currentBlock;
  uint8_t* payload;  // of the current block
  int32_t limit;
  int32_t fill;
  PM_DLSpanWriter span;
  uint32_t sequence;  // drawing-order number shifted left by 8
  int32_t pageCounter;
  PM_PageDescriptor* descriptor;
  PM_DLLineTable* lineTable;
  PM_Pattern solidPattern;
  uint8_t solidData[64];
  PM_DLPending pending;
  // Beyond the system's record:
  uint8_t* base;         // display-list base of every reference (the services record)
  PM_Generator* handle;  // the handle the generator was created with
  int32_t pageState;
  int32_t locked;           // 1 while this generator holds the services locked
  int32_t fallbackRunning;  // 1 while a fallback runs (no second one from inside it)
  PM_DLFallbackHandler fallback;
  void* fallbackArgument;
};

// Creates the handle (kind 0) and the record; NULL for NULL services or
// renderer, a negative size or one above PM_DLGENERATOR_MAX_SIZE, or when an
// allocation fails.
PM_Generator* PM_DLGenerator_Create(HB_Services* services, RND_Renderer* renderer,
                                    void* edgeSinkSet, int32_t width, int32_t height);
int32_t PM_DLGenerator_Destroy(PM_Generator* handle);
PM_DLGenerator* PM_DLGenerator_Of(PM_Generator* handle);

void PM_DLGenerator_SetFallbackHandler(PM_DLGenerator* generator, PM_DLFallbackHandler handler,
                                       void* argument);
// Runs the fallback body: 1 outside an open page, while the services are
// locked, inside another fallback, or when the body fails. A body that fails
// after the list went to the renderer gives the page up (PM_DLPAGE_FAILED).
int32_t PM_DLGenerator_Fallback(PM_DLGenerator* generator);
// The services' low-memory handler (and the explicit request): does nothing
// and gives 1 without an open page.
int32_t PM_DLGenerator_OnLowMemory(PM_Generator* handle);

int32_t PM_DLGenerator_StartPage(PM_DLGenerator* generator, int32_t width, int32_t height,
                                 int32_t pageKind, const int32_t* pixelFormat);
int32_t PM_DLGenerator_FinishPage(PM_DLGenerator* generator, PM_PageDescriptor** out);
int32_t PM_DLGenerator_ReleasePage(PM_DLGenerator* generator);
int32_t PM_DLGenerator_StartAttribute(PM_DLGenerator* generator, int32_t objectClass,
                                      uint32_t colour, const PM_Pattern* pattern, uint32_t ropWord);
int32_t PM_DLGenerator_EndAttribute(PM_DLGenerator* generator);

// Object writers.
int32_t PM_DLGenerator_NewBlock(PM_DLGenerator* generator);
uint32_t PM_DLGenerator_ObjectFlags(const PM_DLGenerator* generator, uint32_t kind,
                                    uint32_t sequence);
int32_t PM_DLGenerator_AddRun(PM_DLGenerator* generator, int32_t line, int32_t x0, int32_t x1,
                              int32_t lineCount);
int32_t PM_DLGenerator_AddEdge(PM_DLGenerator* generator, int32_t line, float x, float dx,
                               int32_t lineCount);
int32_t PM_DLGenerator_AddTrapezoidFloor(PM_DLGenerator* generator, int32_t line, float x0,
                                         float x1, float dx0, float dx1, int32_t lineCount);
int32_t PM_DLGenerator_AddTrapezoid(PM_DLGenerator* generator, int32_t line, float x0, float x1,
                                    float dx0, float dx1, int32_t lineCount);
int32_t PM_DLGenerator_AddSpan(PM_DLGenerator* generator, int32_t line, int32_t x0, int32_t x1);
int32_t PM_DLGenerator_WriteSpan(PM_DLGenerator* generator, int32_t line, int32_t x0, int32_t x1);
int32_t PM_DLGenerator_AddPendingSpan(PM_DLGenerator* generator, int32_t line, int32_t x0,
                                      int32_t x1);
int32_t PM_DLGenerator_FlushPendingSpans(PM_DLGenerator* generator);
void PM_DLGenerator_ResetPending(PM_DLGenerator* generator);
// Empties the display list of the page (no block, no open object, list heads
// and line flags cleared, sequence 0) and resets the block pool.
void PM_DLGenerator_ClearList(PM_DLGenerator* generator);

// Primitives (the display-list bodies of the generator operations).
int32_t PM_DLGenerator_FillRectangleFloor(PM_DLGenerator* generator, const PM_Rectangle* r);
int32_t PM_DLGenerator_FillRectangle(PM_DLGenerator* generator, const PM_Rectangle* r);
int32_t PM_DLGenerator_FillRectangleInt(PM_DLGenerator* generator, const PM_RectangleInt* r);
int32_t PM_DLGenerator_FillTrapezoidFloor(PM_DLGenerator* generator, const PM_Trapezoid* t);
int32_t PM_DLGenerator_FillTrapezoid(PM_DLGenerator* generator, const PM_Trapezoid* t);
int32_t PM_DLGenerator_FillSpanFloor(PM_DLGenerator* generator, const PM_Span* s);
int32_t PM_DLGenerator_FillSpan(PM_DLGenerator* generator, const PM_Span* s);
int32_t PM_DLGenerator_FillColumnFloor(PM_DLGenerator* generator, const PM_Column* c);
int32_t PM_DLGenerator_FillColumn(PM_DLGenerator* generator, const PM_Column* c);
int32_t PM_DLGenerator_FillSpanInt(PM_DLGenerator* generator, const PM_SpanInt* s);
int32_t PM_DLGenerator_FillColumnInt(PM_DLGenerator* generator, const PM_ColumnInt* c);
int32_t PM_DLGenerator_DrawThinLine(PM_DLGenerator* generator, const PM_ThinLine* line);
int32_t PM_DLGenerator_DrawMask(PM_DLGenerator* generator, const PM_Mask* mask);
int32_t PM_DLGenerator_DrawScaledMask(PM_DLGenerator* generator, const PM_ScaledMask* mask);
int32_t PM_DLGenerator_DrawRunList(PM_DLGenerator* generator, const PM_RunList* runs);
int32_t PM_DLGenerator_StartImage(PM_DLGenerator* generator, PM_ImageRecord* image);
int32_t PM_DLGenerator_DrawImageSpans(PM_DLGenerator* generator, const PM_ImageSpan* spans,
                                      int32_t count);
int32_t PM_DLGenerator_BeginImageSpans(PM_DLGenerator* generator);
int32_t PM_DLGenerator_AddImageSpan(PM_DLGenerator* generator, const PM_ImageSpan* span);
int32_t PM_DLGenerator_EndImageSpans(PM_DLGenerator* generator);
int32_t PM_DLGenerator_RefuseAlphaMask(PM_DLGenerator* generator);
