// The display-list renderer of a job: turns a finished page (a
// PM_PageDescriptor) into span lines in the pixel layout the output asked for,
// one scan line at a time, and hands each line to the distributor. Its records
// and line buffers live in the raster-buffer area and are sized once at
// creation from the capacity W x H (output resolution plus the device maximum
// in each direction); a render pass allocates nothing. Object lists are
// reversed and merged by relinking the objects in place, so the renderer keeps
// no list scratch of W pointers: its memory is that much (8 W bytes) below a
// figure that counts one.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink/src/ES_SpanLine.h"
#include "PageManager/src/PM_DLFormat.h"
#include "Renderer/src/RND_DLRendererLinks.h"

struct HB_Services;
struct ES_Distributor;
struct RND_CstParameter;
struct RND_SpanMerger;
struct RND_DLObjectCheck;
struct RND_DLRasterSupport;
struct RND_ColorRun;

// Colour models of the display list.
constexpr int32_t RND_MODEL_RGB = 2;  // three colour bytes and the raster-operation code
constexpr int32_t RND_MODEL_INK = 4;  // four ink bytes

// Walk selectors of the span path.
constexpr int32_t RND_WALK_ROP = 0;
constexpr int32_t RND_WALK_SPAN = 1;

struct RND_DLRenderer {
  HB_Services* services;
  RND_SpanMerger* spanMerger;
  RND_DLRasterSupport* rasterSupport;
  RND_DLObjectCheck* objectCheck;
  ES_Distributor* distributor;  // of the current pass
  RND_CstParameter* colour;
  ES_SpanLine objectLine;  // W spans, 4W bytes: object spans merged over a base line
  ES_SpanLine workLine;    // W spans, 4W bytes: the merge's result
  uint8_t* tagPlane;       // 2-bit object classes of the line being painted
  uint32_t* destinationScratch;
  uint32_t* sourceScratch;
  uint32_t* patternScratch;
  int32_t capacityWidth;
  int32_t capacityHeight;
  int32_t pageWidth;
  int32_t pageHeight;
  int32_t componentOffsets[4];  // output byte of colour-word bytes 0-3
  int32_t identity;             // 1 when the offsets are 0, 1, 2, 3
  // Where a replayed base line (written by a fallback pass in its layout)
  // holds colour-word bytes 0-3, and 1 when that is 0, 1, 2, 3.
  int32_t baseOffsets[4];
  int32_t baseIdentity;
  uint32_t rightMasks[16];
  uint32_t leftMasks[16];
  uint32_t classFill[4];
  int32_t tagMask;
  int32_t bitsPerTag;
  int32_t bitsPerWord;
  int32_t tagsPerWord;
  int32_t tagsPerByte;
  int32_t classCount;
  uint32_t colourMask;  // applied to solid colours painted as pixels
  uint32_t ropWalkMask;
  uint32_t spanWalkMask;
  int32_t fallbackPass;
  int32_t baseFiles[2];    // file numbers of the base page to replay, -1 without one
  int32_t outputFiles[2];  // handed to the distributor
  ES_PixelFormat pixelFormat;
  int32_t colourModel;
  int32_t inputBytes;  // bytes per display-list colour word: 4
  ES_Span whiteT0;     // the page line in white of the display-list model, class 3
  ES_Span whiteT1;     // the same white converted and placed for the output
  int32_t sameAboveDetection;
  uint8_t dualTable[16];
  int32_t dual;
  int32_t pageHadFallback;
  int32_t callerOutputFiles[2];
  RND_ImagePainter imagePainter;
  RND_PatternPainter patternPainter;
  RND_SolidPainter solidPainter;
  // Neighbours, the display-list base of the page's references, and the active
  // list (objects covering the current line) with its order.
  const RND_DLRendererLinks* links;
  ES_SpanLine* spanTarget;  // the line MakeSpans is building
  uint8_t* dlBase;
  PM_DLRef active;
  int32_t activeNewestFirst;
  // Objects activated by MergeNewestFirst and not yet merged into the active
  // list: the next MakeSpans merges them while it walks the list, so that a
  // line walks its objects once; anything else settles them first.
  PM_DLRef pendingNew;
};

// The renderer handle of a job.
struct RND_Renderer {
  HB_Services* services;
  int32_t kind;  // 0: the display-list renderer, the only kind
  RND_DLRenderer* state;
};

// The renderer's share of the raster-buffer area in bytes; both arguments are
// ignored.
int32_t RND_Renderer_GetMemorySize(int32_t a, int32_t b);

// NULL when services or colour is NULL, resolutionX is not above 0,
// resolutionY is above 1200, the capacity width resolutionX + maxWidth is not
// within 1..32767 (the x of a span is 16-bit), or memory runs out.
RND_Renderer* RND_Renderer_Create(HB_Services* services, int32_t resolutionX, int32_t resolutionY,
                                  int32_t maxWidth, int32_t maxHeight, RND_CstParameter* colour);
// 0; 1 for NULL or a handle of another kind.
int32_t RND_Renderer_Destroy(RND_Renderer* renderer);
// Colour set-up of the job: 0, or 1 after a message.
int32_t RND_Renderer_StartJob(RND_Renderer* renderer);
// Release of the colour profiles of the job: 0, or 1 after a message.
int32_t RND_Renderer_EndJob(RND_Renderer* renderer);
// Renders a page into the distributor: 0 on success, 1 on failure (after a
// message). pixelFormat and outputFiles (two int32) are the caller's for a
// final pass and NULL for a fallback pass (whose descriptor names the fallback
// files). A fallback pass renders the colour words unmoved, four bytes a pixel:
// {2, 4, 2, 1} on a page of three colour bytes, {4, 4, 2, 3} on an ink page.
// The display list is consumed: a page renders once, and a descriptor whose
// objects were already stepped is refused.
int32_t RND_Renderer_RenderPage(RND_Renderer* renderer, ES_Distributor* distributor,
                                PM_PageDescriptor* page, const ES_PixelFormat* pixelFormat,
                                int32_t ignored, const int32_t* outputFiles);

// ---------------------------------------------------------------------------
// The renderer state and the render pass.

RND_DLRenderer* RND_DLRenderer_Create(HB_Services* services, int32_t capacityWidth,
                                      int32_t capacityHeight, RND_CstParameter* colour);
void RND_DLRenderer_Destroy(RND_DLRenderer* state);
void RND_DLRenderer_InitTagTables(RND_DLRenderer* state);
// The pass over one page with the lent work buffer of the distributor.
int32_t RND_DLRenderer_RenderPage(RND_DLRenderer* state, ES_Distributor* distributor,
                                  PM_PageDescriptor* page, const ES_PixelFormat* pixelFormat,
                                  const int32_t* outputFiles, uint8_t* workBuffer,
                                  int64_t workBytes);
// Pixel layout for the state's colour model: masks, component offsets,
// identity, dual flag and table. 0, or 1 after a message.
int32_t RND_DLRenderer_SetOutputFormat(RND_DLRenderer* state, const ES_PixelFormat* format);
// White templates of the page line with the walk's colour object. 0, or 1
// after a message.
int32_t RND_DLRenderer_SetWhiteTemplates(RND_DLRenderer* state, RND_CstParameter* colour);

// ---------------------------------------------------------------------------
// The span walk.

// Renders every line of a page without raster-operation objects. 0, or 1 after
// a message; the line in hand is returned to the distributor on every path.
int32_t RND_DLRenderer_RenderLines(RND_DLRenderer* state, const PM_DLLineTable* lines,
                                   RND_CstParameter* colour);
// A line from the distributor: a count of 0 makes it the white template T0
// (fresh = 1); any other count is a replayed base-page line, checked to cover
// the page contiguously (fresh = 0). 0, or 1 after a message.
int32_t RND_DLRenderer_PrepareLine(RND_DLRenderer* state, ES_SpanLine* line, int32_t* fresh);
// The spans of line y from the active list into target (walk selector 1 for
// the span walk, 0 for the raster-operation walk); objects pending from
// MergeNewestFirst join the list in the same walk. 0, or 1 after a message.
int32_t RND_DLRenderer_MakeSpans(RND_DLRenderer* state, int32_t y, ES_SpanLine* target,
                                 int32_t walkSelector);
// Activates the objects starting on y and merges them into the active list by
// drawing order (newest first, or oldest first for the pixel path); on equal
// order the new object goes first. Newest first, the merge is left to the walk
// of the line (MakeSpans), which merges while it steps the objects; the state
// holds the objects as pendingNew until then. 0, or 1 after a message.
int32_t RND_DLRenderer_MergeNewestFirst(RND_DLRenderer* state, int32_t y, PM_DLRef starting,
                                        RND_CstParameter* colour, int32_t identity);
int32_t RND_DLRenderer_MergeOldestFirst(RND_DLRenderer* state, int32_t y, PM_DLRef starting,
                                        RND_CstParameter* colour, int32_t identity);
// Colour conversion, byte placement and raster preparation of new objects.
int32_t RND_DLRenderer_ActivateObjects(RND_DLRenderer* state, int32_t y, PM_DLRef starting,
                                       RND_CstParameter* colour, int32_t identity);
// Reverses a list of objects in place; the new head.
PM_DLRef RND_DLRenderer_ReverseList(RND_DLRenderer* state, PM_DLRef head);
// Merges the object line over a replayed base line through the work line. 0,
// or 1 after a message.
int32_t RND_DLRenderer_MergeBaseLine(RND_DLRenderer* state, ES_SpanLine* base, ES_SpanLine* objects,
                                     ES_SpanLine* work, int32_t bytesPerPixel);

// ---------------------------------------------------------------------------
// The pixel path and the raster-operation walk.

// Renders every line of a page with raster-operation objects in display-list
// colours, converting each line to the output layout at its end. 0, or 1 after
// a message; the line in hand is returned to the distributor on every path.
int32_t RND_DLRenderer_RenderLinesRop(RND_DLRenderer* state, const PM_DLLineTable* lines,
                                      RND_CstParameter* colour);
// Spans of a line into pixels (4 or 1 bytes) and the tag plane. 0, or 1 after a
// message.
int32_t RND_DLRenderer_ExpandLine(RND_DLRenderer* state, ES_SpanLine* line, int32_t bytesPerPixel);
// Paints the active objects (oldest first) into the line's pixels and rebuilds
// its spans from the tags. 0, or 1 after a message.
int32_t RND_DLRenderer_PaintLine(RND_DLRenderer* state, int32_t y, ES_SpanLine* line,
                                 int32_t ropLine, int32_t walkSelector);
// Pixel steppers by kind: step the object one line and paint its run into pixels.
int32_t RND_DLRenderer_PaintRun(RND_DLRenderer* state, int32_t y, PM_DLObject* object,
                                int32_t* done, uint8_t* pixels);
int32_t RND_DLRenderer_PaintEdge(RND_DLRenderer* state, int32_t y, PM_DLObject* object,
                                 int32_t* done, uint8_t* pixels);
int32_t RND_DLRenderer_PaintTrapezoidFloor(RND_DLRenderer* state, int32_t y, PM_DLObject* object,
                                           int32_t* done, uint8_t* pixels);
int32_t RND_DLRenderer_PaintTrapezoidRound(RND_DLRenderer* state, int32_t y, PM_DLObject* object,
                                           int32_t* done, uint8_t* pixels);
int32_t RND_DLRenderer_PaintRunList(RND_DLRenderer* state, int32_t y, PM_DLObject* object,
                                    int32_t* done, uint8_t* pixels);
// Literal spans of one class per run of equal tags over the page. 0.
int32_t RND_DLRenderer_SpansFromTags(RND_DLRenderer* state, ES_SpanLine* line,
                                     int32_t bytesPerPixel);
// A line of display-list colours (literal pixels of four bytes) into the output
// layout, converted when a colour object is given. 0, or 1 after a message.
int32_t RND_DLRenderer_ConvertLine(RND_DLRenderer* state, ES_SpanLine* line,
                                   RND_CstParameter* colour);
// Gathers each source pixel's components and scatters them into the
// destination's. 0, or 1 after a message when the runs differ in pixel count
// or the destination has fewer components.
int32_t RND_DLRenderer_CopyComponents(RND_DLRenderer* state, const RND_ColorRun* source,
                                      const RND_ColorRun* destination);

// Stepping of one object by one line. The runs of the line go to the sink
// (inclusive bounds as the object gives them, not yet clipped to the page);
// done is set when the object has no further line. 0, or the first non-zero
// result of the sink, or 1 after a message for an unknown kind.
typedef int32_t (*RND_RunSink)(RND_DLRenderer* state, PM_DLObject* object, int32_t y, int32_t x0,
                               int32_t x1, void* argument);
int32_t RND_DLRenderer_StepObject(RND_DLRenderer* state, int32_t y, PM_DLObject* object,
                                  RND_RunSink sink, void* argument, int32_t* done);

// Span steppers by kind: step the object one line and offer its runs to the
// span merger (patterns through PatternSpans). 0, or 1 after a message.
int32_t RND_DLRenderer_SpanRun(RND_DLRenderer* state, int32_t y, PM_DLObject* object,
                               int32_t* done);
int32_t RND_DLRenderer_SpanEdge(RND_DLRenderer* state, int32_t y, PM_DLObject* object,
                                int32_t* done);
int32_t RND_DLRenderer_SpanTrapezoidFloor(RND_DLRenderer* state, int32_t y, PM_DLObject* object,
                                          int32_t* done);
int32_t RND_DLRenderer_SpanTrapezoidRound(RND_DLRenderer* state, int32_t y, PM_DLObject* object,
                                          int32_t* done);
int32_t RND_DLRenderer_SpanRunList(RND_DLRenderer* state, int32_t y, PM_DLObject* object,
                                   int32_t* done);
// The runs of a one-byte-cell pattern over [x0, x1] of line y as solid spans.
// 0, or 1 after a message for a pattern of colour cells.
int32_t RND_DLRenderer_PatternSpans(RND_DLRenderer* state, PM_DLPatternRaster* pattern, int32_t y,
                                    int32_t x0, int32_t x1, int32_t cls);
