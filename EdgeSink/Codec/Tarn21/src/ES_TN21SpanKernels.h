// The kernels of the span coders (modes 0 and 1), picked once per page by pixel
// layout and processor flags: strict match (the longest exact reference run,
// found on spans), difference (a literal pixel), near match (a reference within
// a tolerance) and error propagation (the spread error of earlier near matches),
// and the line loop that drives them. The plain loop calls the kernels one
// position at a time; the SSE loop (ES_TN21SpanKernelsSse) does the same work
// with the kernels inlined and vector compares, and writes the same code.
#pragma once

#include <cstdint>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21LineCoder.h"
#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink/src/ES_SpanLine.h"
#include "EdgeSink/src/ES_TagTable.h"

struct SIF_Services;

// What the strict match reads: the current line and span, the line above and
// its span covering x, the references allowed and their list.
struct TN21_SpanContext {
  int32_t distance;
  int32_t mask;
  const TN21_LineState* state;
  const ES_SpanLine* line;
  int32_t spanIndex;  // span of `line` covering x
  const ES_SpanLine* above;
  int32_t aboveIndex;  // span of `above` covering x
  int32_t width;
};

// Filled by the strict match: the current pixel and, per reference id, its pixel
// and span flags (id 0: the left pixel).
struct TN21_Scratch {
  uint32_t pixel;
  uint32_t flags;
  uint32_t reference[TN21_REFERENCES];
  uint32_t referenceFlags[TN21_REFERENCES];
};

// Length of the longest reference run from x (0: none) and its list position.
typedef int64_t (*TN21_StrictMatch)(const TN21_SpanContext* context, int32_t x,
                                    int32_t* position, TN21_Scratch* scratch);

// The bytes of a literal: `count` colour bytes from `first`, and the tag
// difference before (1) or after (2) them, or none (0).
struct TN21_Difference {
  int32_t valid;
  int32_t first;
  int32_t count;
  int32_t tag;
};

// Near match of a pixel against the five references (by list position): the
// nearest tag-class-2 reference within the tolerance gives the pixel its
// replaced bytes and the error record old - new. 1 when the whole pixel then
// equals it (position set), else 0.
typedef int32_t (*TN21_NearMatch)(uint32_t* pixel, const uint32_t references[TN21_REFERENCES],
                                  const uint32_t referenceFlags[TN21_REFERENCES],
                                  int32_t tolerance, int8_t error[4], int32_t* position);
// The pixel plus (4 left + 2 above + above-right + above+3) / 8 of the error
// records, per channel.
typedef uint32_t (*TN21_ErrorPropagation)(uint32_t pixel, const int8_t* left, const int8_t* above,
                                          const int8_t* aboveRight, const int8_t* aboveThree);

// What the line loop of a span coder works on. The loop walks the line from x = 0
// to width - 1 and leaves the pending run and balance in `run`, the code in the
// line state, and the reference mask last used in `maskInUse`.
struct TN21_SpanLineArgs {
  ES_SpanLine* line;  // with its sentinels set
  const ES_SpanLine* above;
  int32_t width;
  int32_t pixelBytes;  // 1 or 4
  int32_t distance;    // of the fifth reference
  // Mode 0: for spans of tag classes other than 2, and of class 2; mode 1: the
  // first for every span.
  int32_t referenceMask;
  int32_t referenceMaskImage;
  int32_t reduce;  // mode 1: near matches and error propagation on tag class 2
  TN21_LineState* state;
  TN21_RunState* run;
  const uint8_t* threshold;  // tolerance by pending run length
  int8_t* errors;            // mode 1: the current error row at x = 0
  int64_t stride;            // mode 1: previous row - current row, in pixels
  int32_t errorsWritten;     // set when the loop writes an error record
  TN21_StrictMatch strictMatch;
  TN21_Difference difference;
  TN21_NearMatch nearMatch;
  TN21_ErrorPropagation errorPropagation;
  const ES_TagTable* tagTable;
  uint8_t tagMask;
  int32_t maskInUse;
};
typedef void (*TN21_SpanLoop)(TN21_SpanLineArgs* args);

// Selection. Each reports its failure line and gives NULL (invalid) where the
// layout has no member.
TN21_StrictMatch TN21_SelectStrictMatch(const ES_PixelFormat* pass, SIF_Services* services);
TN21_Difference TN21_SelectDifference(const ES_PixelFormat* pass, int32_t tagMode, int32_t tagFlag,
                                      SIF_Services* services);
TN21_NearMatch TN21_SelectNearMatch(int32_t kind, uint32_t processorFlags);
TN21_ErrorPropagation TN21_SelectErrorPropagation(int32_t kind, uint32_t processorFlags,
                                                  SIF_Services* services);
// The line loop by kind and processor flags: the SSE loop when either flag bit
// is set, else the plain loop; NULL for a kind the span coders do not take.
TN21_SpanLoop TN21_SelectSpanLoop(int32_t kind, uint32_t processorFlags);
// Names of the members picked (for the selection tables).
const char* TN21_NearMatchName(TN21_NearMatch member);
const char* TN21_ErrorPropagationName(TN21_ErrorPropagation member);
const char* TN21_SpanLoopName(TN21_SpanLoop member);

// Mode 1 after a run that the same-above flag gave (reference 1 from x to the
// end of the span): the decoder repeats the line above as coded there, which
// near matches and spread errors may have changed, so the line being coded
// takes those pixels and the next line is predicted from what the decoder has.
// A solid span stays solid while its pixels stay one colour (a whole span takes
// the colour above); otherwise it turns literal, its pixels in the line's
// buffer.
void TN21_TakeAbove(ES_SpanLine* line, ES_Span& span, const ES_SpanLine* above,
                    int32_t aboveIndex, int32_t x, int32_t bytes);

// Writes a literal's residuals: colour bytes against the left pixel, and the
// tag difference of the two spans' classes.
void TN21_WriteDifference(TN21_LineState* state, const TN21_Difference& layout,
                          const TN21_Scratch& scratch, const ES_TagTable* tagTable,
                          uint8_t tagMask);

// The pixel of x in a span (its colour word for a solid span), at 1 or 4 bytes.
inline uint32_t TN21_SpanPixel(const ES_SpanLine* line, const ES_Span& span, int32_t x,
                               int32_t bytes) {
  if ((span.flags & ES_SPAN_LITERAL) != 0) {
    if (bytes == 1) return line->pixels[x];
    uint32_t w;
    const uint8_t* p = line->pixels + static_cast<int64_t>(x) * 4;
    w = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
        static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return w;
  }
  return bytes == 1 ? span.value.color[0] : span.value.word;
}
