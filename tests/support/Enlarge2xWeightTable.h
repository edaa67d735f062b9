// The weight sets of the edge-directed 2x enlargement, typed apart from the
// engine as the formulas of the output samples o(y, x) of a cell: weighted
// sums of its sharpened 4 × 4 neighbourhood P(i, j) and the floored means M,
// N (diagonals), L, R (left and right columns), T, B (top and bottom rows).
// The column set, the falling-diagonal, shallow and steep sets and the two
// half-class sets are given as formulas; the row set is the column set
// transposed and the rising sets are falling sets mirrored left to right. The
// twelve sets of the corner classes (directions 1, 2, 3 of classes 0x00 and
// 0x20, directions 5, 6, 7 of classes 0x50 and 0x60) are the engine's own
// choice and not in this table.
#pragma once

#include <cstdint>

// Terms: P(i, j) is 4·i + j, then the six means.
enum Enlarge2xTerm : int {
  ENLARGE_P00 = 0,
  ENLARGE_M = 16,
  ENLARGE_N,
  ENLARGE_L,
  ENLARGE_R,
  ENLARGE_T,
  ENLARGE_B,
  ENLARGE_TERM_COUNT,
};

// w[4·y + x][term]: the weight of a term in output sample o(y, x).
struct Enlarge2xWeightSet {
  int w[16][ENLARGE_TERM_COUNT];
};

enum class Enlarge2xChoice {
  TYPED,       // a set of this table
  REPLICATE,   // every output sample is 50 × the cell pixel it lies in
  CORNER_SET,  // one of the corner classes' own sets, not typed here
};

// The set of an index byte (class in the high nibble, direction in the low).
Enlarge2xChoice Enlarge2xWeightsOf(uint32_t index, Enlarge2xWeightSet* set);
