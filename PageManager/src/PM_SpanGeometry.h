// How the clipped device primitives of the generator interface become spans:
// the rounding of each primitive family and the decompositions (rectangles,
// trapezoids, columns, one-pixel lines, 1-bit masks at 1:1 and enlarged, glyph
// run lists). Both generators draw through these: the display-list generator
// gives a target that also writes whole-shape objects (runs, edges,
// trapezoids) above their thresholds, the page-buffer generator one that
// paints every span at once.
//
// Rounding families: a floor variant takes floor(f(v)) with both ends
// inclusive; a round-half variant takes floor(f(v) + 0.5) and makes the right
// or bottom end exclusive. f(v) is v rounded to single precision; the 0.5 is
// added in double precision. Lines of the one-pixel line are truncated.
//
// Every operation returns 0, or 1 when the record is unusable or the target
// failed; the caller reports the failure. Spans given before a failure stay.
#pragma once

#include <cstdint>

#include "PageManager/src/PM_Primitives.h"

// More lines than this make one object where the target writes objects.
constexpr int32_t PM_SPAN_OBJECT_THRESHOLD = 4;

struct PM_SpanTarget {
  void* context;
  // One span x0..x1 (inclusive) on a line; x1 < x0 is given as it comes.
  int32_t (*span)(void* context, int32_t line, int32_t x0, int32_t x1);
  // Whole-shape writers; NULL ones are replaced by spans.
  int32_t (*run)(void* context, int32_t line, int32_t x0, int32_t x1, int32_t lineCount);
  int32_t (*trapezoid)(void* context, int32_t roundHalf, int32_t line, float x0, float x1,
                       float dx0, float dx1, int32_t lineCount);
  int32_t (*edge)(void* context, int32_t line, float x, float dx, int32_t lineCount);
  // Called before a mask or run list draws its first span; NULL: nothing.
  int32_t (*flush)(void* context);
  // The attribute has a non-copy raster operation: trapezoids become spans
  // and every middle of a one-pixel line an edge object.
  bool rop;
};

// A whole double taken as a pixel; false for NaN and values outside int32.
bool PM_SpanGeometry_ToPixel(double v, int32_t* out);
bool PM_SpanGeometry_FloorPixel(double v, int32_t* out);
bool PM_SpanGeometry_RoundPixel(double v, int32_t* out);
// Exclusive end of the round-half family.
bool PM_SpanGeometry_RoundEndPixel(double v, int32_t* out);

// Lines y0 .. y1 of x0 .. x1: one run above the threshold, else a span per line.
int32_t PM_SpanGeometry_Box(const PM_SpanTarget* target, int32_t y0, int32_t y1, int32_t x0,
                            int32_t x1);
// The round-half rectangle draws nothing when its right end lies left of its left.
int32_t PM_SpanGeometry_Rectangle(const PM_SpanTarget* target, const PM_Rectangle* r,
                                  bool roundHalf);
int32_t PM_SpanGeometry_RectangleInt(const PM_SpanTarget* target, const PM_RectangleInt* r);
int32_t PM_SpanGeometry_Trapezoid(const PM_SpanTarget* target, const PM_Trapezoid* t,
                                  bool roundHalf);
int32_t PM_SpanGeometry_Span(const PM_SpanTarget* target, const PM_Span* s, bool roundHalf);
int32_t PM_SpanGeometry_SpanInt(const PM_SpanTarget* target, const PM_SpanInt* s);
int32_t PM_SpanGeometry_Column(const PM_SpanTarget* target, const PM_Column* c, bool roundHalf);
int32_t PM_SpanGeometry_ColumnInt(const PM_SpanTarget* target, const PM_ColumnInt* c);
// Each pixel of the line is given once: the last piece leaves out a pixel
// that the piece before it already covered.
int32_t PM_SpanGeometry_ThinLine(const PM_SpanTarget* target, const PM_ThinLine* line);
// A zero width or height draws nothing.
int32_t PM_SpanGeometry_Mask(const PM_SpanTarget* target, const PM_Mask* mask);
// A source larger than the destination or missing data fails; an empty source
// draws nothing.
int32_t PM_SpanGeometry_ScaledMask(const PM_SpanTarget* target, const PM_ScaledMask* mask);
// Format 1 only; an empty list draws nothing.
int32_t PM_SpanGeometry_RunList(const PM_SpanTarget* target, const PM_RunList* runs);
