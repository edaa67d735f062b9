// The record every device filter of the second-generation chains (and the
// first-generation Halftone filter) starts with, and the operations they
// share: creation with the mode check, descriptor choice and release, the
// pass checks and the forwarding of a pass, taking, handing on and giving
// back lines, the line count at the end of a pass and destruction, and the
// span and pixel helpers of their line work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EdgeSink/src/ES_Filter.h"

struct HB_JobContext;
struct SIF_Services;

struct SIF_ES_FilterHead {
  ES_Filter head;  // operations, next stage, pool
  const ES_StageCaps* caps;
  int32_t parameter;
  SIF_Services* services;
  int32_t mode;  // the line kind the stage before delivers
  // As given at creation: [0] the first descriptor, [1] the second.
  int32_t bits[2];
  ES_PixelFormat formats[2];
  // The chosen descriptor: flag ES_DESCRIPTOR_NONE and NULL between pages.
  int32_t flag;
  int32_t chosenBits;
  const ES_PixelFormat* chosen;
  ES_PixelFormat passFormat;
  int32_t width;
  int32_t height;
  int32_t linesReceived;
  HB_JobContext* job;  // from SelectDescriptor
};

// Allocates a zeroed record of `bytes` (at least the head) and fills the head.
// NULL without memory, without a next stage or formats, and, reported as
// "Fatal Error at <module>, <line>", when the mode has no bit in common with
// the accepted kinds of caps.
void* SIF_ES_FilterHead_Create(size_t bytes, const ES_StageCaps* caps, const char* module,
                               int32_t line, int32_t parameter, int32_t mode, int32_t bits1,
                               const ES_PixelFormat* pixelFormat1, int32_t bits0,
                               const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                               ES_LinePool* pool, SIF_Services* services);

inline SIF_ES_FilterHead* SIF_ES_FilterHead_Of(ES_Encoder* stage) {
  return reinterpret_cast<SIF_ES_FilterHead*>(stage);
}
inline ES_Encoder* SIF_ES_FilterHead_Next(const SIF_ES_FilterHead* f) { return f->head.inner; }
// Bytes per pixel of the chosen descriptor (0 when none is chosen).
inline int32_t SIF_ES_FilterHead_Bpp(const SIF_ES_FilterHead* f) {
  return f->chosen != nullptr ? f->chosen->bytesPerPixel : 0;
}

// Keeps the flag, the chosen descriptor (the first for a non-zero flag) and
// the job context.
void SIF_ES_FilterHead_Choose(SIF_ES_FilterHead* f, int32_t flag, const void* job);
// Forgets the chosen descriptor.
void SIF_ES_FilterHead_Forget(SIF_ES_FilterHead* f);
// Chooses; forwards.
int32_t SIF_ES_FilterHead_SelectDescriptor(ES_Encoder* stage, int32_t flag, const void* job);
// Forgets; forwards.
int32_t SIF_ES_FilterHead_ReleaseDescriptor(ES_Encoder* stage, int32_t reserved);
// The checks every pass begins with: a descriptor chosen, a pixel format, a
// size of at least one pixel and no negative height, lines of the pool that
// hold the width at the descriptor's pixel size. On success keeps the
// pass format and size and clears the line count.
bool SIF_ES_FilterHead_BeginChecks(SIF_ES_FilterHead* f, int32_t width, int32_t height,
                                   const ES_PixelFormat* pixelFormat);
// The next stage's BeginPass with the given size and the pass format.
int32_t SIF_ES_FilterHead_BeginNext(SIF_ES_FilterHead* f, int32_t width, int32_t height);
// The filter's PutLine for mode 1 (span lines), ES_Filter_NoPutLine for any
// other; PutPlanarLine refuses.
void SIF_ES_FilterHead_InstallSpanInput(SIF_ES_FilterHead* f,
                                        int64_t (*putLine)(ES_Encoder*, ES_SpanLine*));
// -1 when the lines received differ from the pass height, else the next
// stage's EndPass.
int64_t SIF_ES_FilterHead_EndPass(ES_Encoder* stage);
// Destroys the next stage and frees the record; 0.
int32_t SIF_ES_FilterHead_Destroy(ES_Encoder* stage);
// Takes a line from the next stage for a new output line: NULL when it has
// none or the line has no pixel buffer (such a line goes back to the pool).
ES_SpanLine* SIF_ES_FilterHead_TakeOutputLine(SIF_ES_FilterHead* f);
// Gives a consumed input line back to the pool with no spans.
void SIF_ES_FilterHead_ReturnLine(SIF_ES_FilterHead* f, ES_SpanLine* line);
// Hands a new line to the next stage, gives the input line it was made from
// back and counts it: the next stage's result.
int64_t SIF_ES_FilterHead_HandOn(SIF_ES_FilterHead* f, ES_SpanLine* out, ES_SpanLine* input);
// Makes a line one solid span of 0 from 0 to width - 1, with no pixel data.
void SIF_ES_FilterHead_BlankLine(ES_SpanLine* line, int32_t width);
// Whether the spans of a line lie in order inside 0 to width - 1, none empty.
bool SIF_ES_FilterHead_SpansInside(const ES_SpanLine* line, int32_t width);
// The literal-data word of a line by its spans: ES_PIXELS_NONE (all solid),
// ES_PIXELS_ALL (all literal) or ES_PIXELS_SOME.
int32_t SIF_ES_FilterHead_PixelData(const ES_SpanLine* line);
// Moves every span of a line by s pixels, drops the spans then wholly outside
// 0 to last, clips the others to it and points literal spans at their pixels.
void SIF_ES_FilterHead_MoveSpans(ES_SpanLine* line, int32_t s, int32_t last, int32_t bpp);
// Moves the pixels of x = 0 to oldWidth - 1 by s pixels inside a buffer of
// newWidth pixels; every pixel of the new width they do not reach becomes 0.
void SIF_ES_FilterHead_MovePixels(ES_SpanLine* line, int32_t s, int32_t oldWidth, int32_t newWidth,
                                  int32_t bpp);
// Whether the spans of a line follow each other without gap from 0 to width - 1.
bool SIF_ES_FilterHead_Tiles(const ES_SpanLine* line, int32_t width);
// Keeps the total of a 4-byte pixel's components within limit: when it is
// exceeded p1 to p3 share limit - p0 in proportion (integer division), all 0
// when p0 alone reaches the limit; p0 is kept.
void SIF_ES_FilterHead_InkLimit(uint8_t p[4], int64_t limit);

// The operations a span-line filter brings of its own; the others are the
// shared ones above (a NULL EndPass or Destroy takes the shared one).
struct SIF_ES_FilterOwnOps {
  int32_t (*BeginPass)(ES_Encoder* stage, int32_t width, int32_t height,
                       const ES_PixelFormat* pixelFormat);
  int64_t (*EndPass)(ES_Encoder* stage);
  int64_t (*PutLine)(ES_Encoder* stage, ES_SpanLine* line);
  int32_t (*Destroy)(ES_Encoder* stage);
};
// Fills the nine operations; PutLine by the mode.
void SIF_ES_FilterHead_Attach(ES_Encoder* filter, const SIF_ES_FilterOwnOps& own);
// SIF_ES_FilterHead_Create with the record of a second-generation filter id,
// then attach; NULL as there.
ES_Encoder* SIF_ES_FilterHead_Make(size_t bytes, int32_t type, const char* module, int32_t line,
                                   int32_t parameter, int32_t mode, int32_t bits1,
                                   const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                   const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                   ES_LinePool* pool, SIF_Services* services,
                                   void (*attach)(ES_Encoder* filter));
