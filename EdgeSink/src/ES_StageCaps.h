// Capability record of an encoder, codec or filter type: what the stage accepts
// and produces, how many pool lines it keeps, and the margins it reads.
#pragma once

#include <cstdint>

// Line kinds (bit values).
constexpr int32_t ES_LINE_SPAN = 1;    // ES_SpanLine
constexpr int32_t ES_LINE_CHUNKY = 2;  // ES_PlanarLine, chunky layout
constexpr int32_t ES_LINE_PLANAR = 4;  // ES_PlanarLine, planar layout

// Eight signed 32-bit integers, in this order.
struct ES_StageCaps {
  int32_t accepted;         // line kinds taken (mask)
  int32_t produced;         // line kinds handed to the next inner stage (mask; 0 for an encoder)
  int32_t spanLinesHeld;    // pool span lines kept beyond the one being passed
  int32_t planarLinesHeld;  // pool planar lines kept
  int32_t leftMargin;       // pixels read left of x = 0
  int32_t rightMargin;      // pixels read right of width - 1
  int32_t marginAlignment;
  int32_t widthAlignment;
};
static_assert(sizeof(ES_StageCaps) == 32);

// The smallest common multiple of two alignments (both at least 1), or -1 when
// either is below 1 or the result does not fit 32 bits.
int32_t ES_StageCaps_CombineAlignment(int32_t a, int32_t b);

// Adds a record to merged needs: lines held added, margins the larger of the two,
// alignments combined. 1, or 0 when a value goes out of range (needs unchanged).
int32_t ES_StageCaps_Add(ES_StageCaps* needs, const ES_StageCaps* record);
