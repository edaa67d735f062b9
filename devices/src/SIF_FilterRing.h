// The ring of received lines the window filters (EdgeEnhance, Trapping) keep:
// per slot a copy of a line's spans and its row of expanded pixels with
// blank pixels on both sides, and one row of zeros that stands in for blank
// lines and rows outside the page, in one block from the output services;
// the slot the next line goes to, the count of lines handed on, and how a
// line is taken into the ring and a pass ended.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_SpanLine.h"

struct SIF_ES_FilterHead;
struct SIF_Services;

constexpr int32_t SIF_FILTER_RING_MAX = 5;

struct SIF_FilterRingSlot {
  ES_Span* spans;  // literal spans keep no pointer: their pixels are in row
  int32_t spanCount;
  uint8_t* row;  // pixel 0; pad pixels of 0 before and after the line
};

struct SIF_FilterRing {
  uint8_t* block;  // NULL while no pass holds the ring
  SIF_FilterRingSlot slots[SIF_FILTER_RING_MAX];
  uint8_t* zero;  // pixel 0 of the row of zeros
  int32_t count;
  int32_t width;
  int32_t bpp;
  int32_t writeIndex;   // the slot of the next line received
  int32_t linesOutput;  // lines handed on in the pass
};

// Takes and clears the block for count slots (at most SIF_FILTER_RING_MAX) of
// lines of width pixels of bpp bytes with pad pixels on each side; false
// without memory.
bool SIF_FilterRing_Create(SIF_FilterRing* ring, SIF_Services* services, int32_t count,
                           int32_t width, int32_t bpp, int32_t pad);
// Gives the block back (nothing when none is held) and clears the ring.
void SIF_FilterRing_Free(SIF_FilterRing* ring, SIF_Services* services);
// Copies the spans of a line whose spans tile the width into a slot and
// expands its pixels into the slot's row.
void SIF_FilterRing_Store(SIF_FilterRing* ring, int32_t slot, const ES_SpanLine* line);

// What a window filter does with a received line before the ring takes it: 1
// to take it into the slot at the write index; 0 (the line given back,
// ignored) once the pass height is reached; -1 (the line given back) without
// a ring or when its spans do not tile the pass width.
int32_t SIF_FilterRing_Admit(const SIF_FilterRing* ring, SIF_ES_FilterHead* f, ES_SpanLine* line);
// After a line was taken: the write index moves on, the line is counted and
// given back.
void SIF_FilterRing_Taken(SIF_FilterRing* ring, SIF_ES_FilterHead* f, ES_SpanLine* line);
// Whether the pass can end: a ring held and every line of the pass received.
bool SIF_FilterRing_Complete(const SIF_FilterRing* ring, const SIF_ES_FilterHead* f);
