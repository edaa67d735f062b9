// Front-to-back span merging of one scan line. The objects of a line are
// offered newest first; the merger keeps the pixels already covered as a sorted
// set of disjoint, non-adjacent intervals and records span items for exactly
// the uncovered parts of each run. Finish puts the items in x order and joins
// neighbouring solid items of equal flags and colour into the line's spans.
//
// The covered intervals are kept by their first x in a three-level bit set
// (64 bits a word) with the last x of each interval in a table indexed by its
// first x, so that the interval at or left of a position and the next one
// right of it are found in a few word operations whatever the number of
// intervals: a run costs a constant plus the intervals it meets. Finish indexes
// the items by their first x in a second bit set of the same shape (items are
// disjoint, so first x values differ) and walks it in x order: a linear sort.
// Everything is sized at creation from the capacity width W; a line touches
// only the words of the bit sets that it set.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_SpanLine.h"

struct HB_Services;

// A set of positions 0..W-1: bit x of the bottom level is set for a member x;
// bit w of the middle level is set when bottom word w is not 0, and bit v of
// the top word when middle word v is not 0 (W <= 32767 needs 8 middle words).
struct RND_SpanSet {
  uint64_t* bottom;  // ceil(W / 64) words
  uint64_t* middle;  // ceil(W / 4096) words
  uint64_t top;
};

// The value an item carries: a colour word, or for a raster run (flags bit 7)
// the address of its raster record.
union RND_SpanValue {
  uint32_t word;
  void* record;
};

struct RND_SpanMerger {
  HB_Services* services;
  int32_t capacityWidth;  // W
  int32_t capacityHeight;
  int32_t pageWidth;
  int32_t pageHeight;
  RND_SpanSet covered;     // first x of every covered interval
  uint16_t* coveredLast;   // W entries: last x of the interval that starts at x
  int32_t intervalCount;   // covered intervals on this line
  int32_t lastInterval;    // first x of the interval the last run ended in (a hint)
  RND_SpanSet itemStarts;  // first x of every item, while Finish sorts; else empty
  uint16_t* itemAt;        // W entries: index of the item that starts at x
  ES_Span* items;          // W items, in the order emitted
  ES_Span* output;         // receives the finished spans
  int32_t itemCount;
};

// Allocated from the current pool of the services; NULL when W is below 1 or
// above ES_SPANLINE_MAX_WIDTH or an allocation fails (nothing left behind).
RND_SpanMerger* RND_SpanMerger_Create(HB_Services* services, int32_t capacityWidth,
                                      int32_t capacityHeight);
void RND_SpanMerger_Destroy(RND_SpanMerger* merger);

// Page size; a width above W is clipped to W. 0.
int32_t RND_SpanMerger_StartPage(RND_SpanMerger* merger, int32_t pageWidth, int32_t pageHeight);
int32_t RND_SpanMerger_EndPage(RND_SpanMerger* merger);

// Empties the covered list and the items; output receives the spans at Finish.
int32_t RND_SpanMerger_StartLine(RND_SpanMerger* merger, ES_Span* output);
// Offers the inclusive run [x0, x1], clipped to the page; items are made for
// its uncovered parts with the given value and flags. 0 (1 only if the
// item array was exhausted, which the sizes rule out). Costs O(1 + k), k the
// covered intervals the run meets.
int32_t RND_SpanMerger_Insert(RND_SpanMerger* merger, RND_SpanValue value, uint32_t flags,
                              int32_t x0, int32_t x1);
// The first stretch of the inclusive range [x, x1] that lies on the page and
// that no run offered so far on this line covers: its first position is
// returned and its last stored in end; x1 + 1 when there is none. Offering
// only these stretches makes the same items as offering the whole range.
int32_t RND_SpanMerger_Uncovered(const RND_SpanMerger* merger, int32_t x, int32_t x1,
                                 int32_t* end);
// Sorts and joins the items into the output array and stores their number;
// leaves the merger empty for the next line. 0. Costs O(items).
int32_t RND_SpanMerger_Finish(RND_SpanMerger* merger, int32_t* count);
