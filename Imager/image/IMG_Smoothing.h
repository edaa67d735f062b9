// Block-noise smoothing: rewrites an 8-bit gray or 24-bit colour image in place,
// in source orientation, with overlapping 2 × 2 cells. Texture and clean edges
// are kept or redrawn by a least-squares fit, the steps of block coding are
// flattened. Colour is smoothed on a luma value; the colour differences ride
// through in the first two bytes of each pixel while a row is in the window.
//
// Rows 0 and H − 1 and columns 0 and W − 1 keep their values (colour pixels may
// move by one through the difference transform). Images of width 160 or less
// or height 10 or less are left alone.
#pragma once

#include <cstdint>

#include "Imager/image/IMG_SmoothingImage.h"

struct IMG_SmoothingContext;

// Replacement of the four values of a cell (row r, columns x and x + 1 of the
// two middle window rows) given its activity; out receives tl, tr, bl, br.
using IMG_SmoothingCellRule = void (*)(IMG_SmoothingContext* context, int32_t x,
                                       int32_t activity, int32_t out[4]);
// Busy test of the 4 × 4 block around the cell at column x.
using IMG_SmoothingBusyTest = bool (*)(const IMG_SmoothingContext* context, int32_t x);

// Run state of one smoothing. It follows the IMG_SmoothingImage in the working
// state of a request; the rows are allocated by the smoothing driver:
//   window[0..3]       source width signed 32-bit values each
//   accumulators[0..1] source width signed 32-bit values each
struct IMG_SmoothingContext {
  // Statistics of the current 4 × 4 block.
  int32_t a, b, c, d;  // quadrant sums: top-left, top-right, bottom-left, bottom-right
  int32_t e;           // a + b + c + d
  int32_t D;           // spread
  int32_t T;           // sum of the four centre values
  int32_t C;           // covariance of the centre with its quadrants
  int32_t activityLimit;  // floor(W·H / 3545) + 38
  uint8_t strong;
  uint8_t gentle;         // measure > 1.2
  uint32_t rowLength;     // W
  int32_t* window[4];     // row values of rows r − 1, r, r + 1, r + 2
  int32_t* accumulators[2];  // sums of rows r and r + 1
  IMG_SmoothingCellRule cellRule;  // installed per run
  IMG_SmoothingBusyTest busyTest;  // installed per run
};

// Smooths rows 1..height−2 of the image in place and sets image->sizeClass.
// Reads image->bytesPerPixel (3 colour, else gray), image->strong and
// image->measure. Returns 0.
int32_t IMG_Smoothing_Run(IMG_SmoothingImage* image, IMG_SmoothingContext* context,
                          uint8_t* rows, uint32_t width, uint32_t height, uint32_t stride);

// Cell rules; Run installs one of them in the context.
void IMG_Smoothing_CellNormal(IMG_SmoothingContext* context, int32_t x, int32_t activity,
                              int32_t out[4]);
void IMG_Smoothing_CellStrong(IMG_SmoothingContext* context, int32_t x, int32_t activity,
                              int32_t out[4]);
