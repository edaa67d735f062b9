// A rendered scan line: contiguous colour spans covering x = 0 to width - 1, and
// a pixel buffer holding the pixels of literal spans; with the operations that
// formatters, filters, encoders and device back-ends share on such lines.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_PixelFormat.h"

// Span flags.
constexpr uint32_t ES_SPAN_LITERAL = 0x80;     // pixels stand in the line's pixel buffer
constexpr uint32_t ES_SPAN_SAME_ABOVE = 0x40;  // same pixels as the line above at the same x
constexpr uint32_t ES_SPAN_TAG_MASK = 0x03;  // tag class: 0 graphics, 1 text, 2 image, 3 background

// Tag classes.
constexpr int32_t ES_TAG_GRAPHICS = 0;
constexpr int32_t ES_TAG_TEXT = 1;
constexpr int32_t ES_TAG_IMAGE = 2;
constexpr int32_t ES_TAG_BACKGROUND = 3;

// Widest line a span can describe (x is a signed 16-bit value).
constexpr int32_t ES_SPANLINE_MAX_WIDTH = 32767;

// One span: 16 bytes on a 64-bit machine. Never written to a file as it is.
struct ES_Span {
  uint32_t flags;
  int16_t x0;  // first x
  int16_t x1;  // last x, inclusive
  union {
    // Solid span: the first bytes-per-pixel bytes are the pixel's bytes in memory order.
    uint8_t color[4];
    uint32_t word;
    // Literal span: the pixel of x0 in the line's pixel buffer (pixels + x0 * bytes per pixel).
    uint8_t* pixels;
  } value;
};
static_assert(sizeof(void*) != 8 || sizeof(ES_Span) == 16);

// Values of the pixel-data flag.
constexpr int32_t ES_PIXELS_NONE = 0;  // no literal pixel
constexpr int32_t ES_PIXELS_ALL = 1;   // every span literal, the buffer holds every pixel
constexpr int32_t ES_PIXELS_SOME = 2;  // some spans literal

struct ES_SpanLine {
  ES_Span* spans;   // first span (after the left-margin slots)
  uint8_t* pixels;  // pixel of x = 0 (after the left margin)
  int32_t spanCount;
  int32_t pixelData;      // ES_PIXELS_*
  ES_Span* spanBase;      // start of the span array (total-width spans)
  uint8_t* pixelBase;     // start of the pixel buffer (total width * bytes per pixel)
  ES_SpanLine* nextAll;   // the pool's list of all span lines
  ES_SpanLine* nextFree;  // the pool's free list (the line itself while it is out)
};

// Copies source into target (spans, pixel-data flag, and the pixels when the flag
// is set); literal spans of the target point into the target's pixels. Prints
// "err\n" on standard error for each span that overlaps its predecessor. 0.
int32_t ES_SpanLine_Copy(const ES_SpanLine* source, ES_SpanLine* target, int32_t bytesPerPixel);

// Writes the colour of every solid span into its pixels. 0, or 1 for bytes per
// pixel other than 1, 3 or 4 (nothing written).
int32_t ES_SpanLine_Expand(ES_SpanLine* line, int32_t bytesPerPixel);

// 4-byte pixels of types 2 and 3 with a spare byte: writes values[tag class] (low
// byte) into the spare byte of every pixel, and the colour bytes of solid spans
// into the other three. 0, or -1 for any other format.
int32_t ES_SpanLine_SetTagByte(ES_SpanLine* line, const ES_PixelFormat* format,
                               const int32_t values[4]);

// Writes the line's pixels into one plane (1 byte per pixel) or 3 or 4 planes
// (3 or 4 bytes per pixel). 0, or 1 for another bytes per pixel.
int32_t ES_SpanLine_ToPlanes(const ES_SpanLine* line, uint8_t* const planes[4],
                             int32_t bytesPerPixel);

// Rewrites literal pixels and solid colours in place from sourceBytes to
// targetBytes per pixel (1, 3 or 4) through the component map (negative entries
// give 0); literal spans are repointed to the new layout. Target 1: source must
// be 1, and invert non-zero turns every byte v into 255 - v. 0, or 1 for a pair it
// does not handle (line unchanged).
int32_t ES_SpanLine_Reorder(ES_SpanLine* line, int32_t sourceBytes, int32_t targetBytes,
                            const int32_t map[4], int32_t invert);

// Checks the invariants of a line of the given width: 0 when they hold (or the
// line is empty), else a negative code naming the first broken rule.
int32_t ES_SpanLine_Validate(const ES_SpanLine* line, const ES_PixelFormat* format, int32_t width);

// Diagnostic aids: paints every span with a fixed colour of its tag class (literal
// spans lighter), or blanks every span whose class is not keepTag (to 0 for format
// type 0, else to 255). 0, or 1 for bytes per pixel other than 1, 3 or 4.
int32_t ES_SpanLine_PaintTags(ES_SpanLine* line, const ES_PixelFormat* format);
int32_t ES_SpanLine_KeepTag(ES_SpanLine* line, const ES_PixelFormat* format, int32_t keepTag);
