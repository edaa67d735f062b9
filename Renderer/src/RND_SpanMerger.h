// Front-to-back span merging of one scan line. The objects of a line are
// offered newest first; the merger keeps the pixels already covered as a sorted
// list of disjoint, non-adjacent intervals and records span items for exactly
// the uncovered parts of each run. Finish sorts the items by x and joins
// neighbouring solid items of equal flags and colour into the line's spans.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_SpanLine.h"

struct HB_Services;

// One covered interval; nodes are linked by index (-1 ends a list).
struct RND_SpanNode {
  int32_t next;
  uint16_t x0;  // inclusive
  uint16_t x1;  // inclusive
};
static_assert(sizeof(RND_SpanNode) == 8);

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
  int32_t covered;      // first covered interval, -1 when none
  RND_SpanNode* nodes;  // 2W nodes
  int32_t nodeCapacity;
  int32_t freeNodes;  // nodes given back by joins, -1 when none
  int32_t nodesUsed;  // nodes of the store handed out on this line
  ES_Span* items;     // W items
  ES_Span* output;    // receives the finished spans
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
// its uncovered parts with the given value and flags. 0 (1 only if the node
// store or the item array were exhausted, which the sizes rule out).
int32_t RND_SpanMerger_Insert(RND_SpanMerger* merger, RND_SpanValue value, uint32_t flags,
                              int32_t x0, int32_t x1);
// Sorts and joins the items into the output array and stores their number. 0.
int32_t RND_SpanMerger_Finish(RND_SpanMerger* merger, int32_t* count);
