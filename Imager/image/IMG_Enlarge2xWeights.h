// Weight sets of the edge-directed 2x enlargement. A cell's 16 output samples
// o(y, x) are weighted sums, with integer weights totalling 50, of the 16
// sharpened neighbourhood samples P(i, j) (i the row, j the column; the cell is
// P11, P12, P21, P22) and the floored means of the cell's diagonals and sides:
// M = (P11 + P22)/2, N = (P12 + P21)/2, L = (P11 + P21)/2, R = (P12 + P22)/2,
// T = (P11 + P12)/2, B = (P21 + P22)/2. A set is chosen by the index byte:
// the pattern class in the high nibble, the edge direction 0..8 in the low one.
#pragma once

#include <cstdint>

enum : uint8_t {
  IMG_ENLARGE_TERM_M = 16,
  IMG_ENLARGE_TERM_N,
  IMG_ENLARGE_TERM_L,
  IMG_ENLARGE_TERM_R,
  IMG_ENLARGE_TERM_T,
  IMG_ENLARGE_TERM_B,
  IMG_ENLARGE_TERMS,  // 22: P(i, j) is term 4·i + j
};

// Dense weights: w[4·y + x][term].
struct IMG_Enlarge2xWeights {
  int8_t w[16][IMG_ENLARGE_TERMS];
};

// Sparse form used by the kernel: the non-zero weights of each sample.
struct IMG_Enlarge2xKernel {
  uint8_t count[16];
  uint8_t term[16][8];
  int8_t weight[16][8];
};

// The set of an index byte, or NULL where the index replicates the cell's
// pixels (directions 9 to 15, and every index of 105 or more).
const IMG_Enlarge2xWeights* IMG_Enlarge2x_WeightsFor(uint32_t index);
const IMG_Enlarge2xKernel* IMG_Enlarge2x_KernelFor(uint32_t index);
