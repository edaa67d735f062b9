// The per-job pool of span lines and pixel lines shared by every stage of the
// edge sinks. Everything is allocated at create; taking and returning a line are
// list operations. Reference counted: the last Release frees the pool.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_PlanarLine.h"
#include "EdgeSink/src/ES_SpanLine.h"
#include "EdgeSink/src/ES_StageCaps.h"

struct SIF_Services;

struct ES_LinePool {
  ES_SpanLine* allSpanLines;
  ES_SpanLine* freeSpanLines;
  ES_PlanarLine* allPlanarLines;
  ES_PlanarLine* freePlanarLines;
  SIF_Services* services;
  int32_t width;  // pixels
  int32_t height;
  int32_t bytesPerPixel;
  int32_t paddedWidth;  // pixels, width rounded up to the width alignment
  int32_t leftMargin;
  int32_t rightMargin;
  int32_t totalWidth;  // leftMargin + paddedWidth + rightMargin
  int32_t spanLineCount;
  int32_t planarLineCount;
  int32_t freeSpanCount;
  int32_t freePlanarCount;
  int32_t references;
};

// Makes the pool from the needs (span and planar lines held, margins, margin and
// width alignments) with reference count 1. NULL on a bad argument (width outside
// 0 to ES_SPANLINE_MAX_WIDTH, bytes per pixel outside 1 to 4, negative counts or
// margins, alignments below 1) or when memory runs out (nothing is left behind).
ES_LinePool* ES_LinePool_Create(SIF_Services* services, int32_t width, int32_t height,
                                int32_t bytesPerPixel, const ES_StageCaps* needs);
ES_LinePool* ES_LinePool_AddRef(ES_LinePool* pool);
// 1 while references remain (normal, not a failure); 0 when this was the last
// one and the pool with all its lines is freed; -1 for NULL.
int32_t ES_LinePool_Release(ES_LinePool* pool);

// The most recently returned free span line, its spans and pixels addresses set
// past the left margin, span count and pixel-data flag 0; NULL when none is free.
ES_SpanLine* ES_LinePool_GetLine(ES_LinePool* pool);
// Returns a line that is out; a line that is not out (already returned) is ignored.
ES_LinePool* ES_LinePool_PutLine(ES_LinePool* pool, ES_SpanLine* line);
// layout ES_LAYOUT_CHUNKY or ES_LAYOUT_PLANAR; NULL for another layout or when none is free.
ES_PlanarLine* ES_LinePool_GetPlanarLine(ES_LinePool* pool, int32_t layout);
ES_LinePool* ES_LinePool_PutPlanarLine(ES_LinePool* pool, ES_PlanarLine* line);

// 1 when a line of width pixels at bytesPerPixel fits the pool's lines with their
// full right margin, else 0. Stages check the page width with it at BeginPass.
int32_t ES_LinePool_Fits(const ES_LinePool* pool, int32_t width, int32_t bytesPerPixel);
