// Working image record of the raster smoothing: the walk of the source in
// device orientation, the doubled destination and the work buffers of the
// edge-directed 2x enlargement. It heads the working state of a smoothing
// request; the whole-image scalers read and update its size fields.
//
// Buffers are allocated by the smoothing driver before the enlargement runs
// and released after it; their minimum sizes, with W and H the walk width and
// height and b the bytes per pixel:
//   workRows[0], workRows[1]      ((2·W·b + 31) & ~15) bytes each
//   rowRing                       6 row pointers
//   wholeImage                    H·2 · 2·W·b bytes
//   neighbourhood[0..3]           (W − 2)·b signed 32-bit values each
//   accumulators[0..3]            (2·W − 8)·b signed 32-bit values each, cleared
//   counts[0], counts[1]          W bytes each, counts[1] cleared
//   sharpenedCopy                 W·b·H bytes
//   reorientedCopy                W·b·H bytes, only when the orientation is not 0
// The neighbourhood, accumulator and count rows are only used when W and H are
// both at least 4.
#pragma once

#include <cstdint>

struct IMG_SmoothingImage {
  uint16_t bytesPerPixel;  // 1 gray, 3 colour (the scalers accept 1 to 4)
  uint16_t width;          // walk width; set to the new width by the scalers
  uint16_t height;         // walk height; set to the new height by the scalers
  uint16_t sourceWidth;    // width of the source in source orientation
  int32_t xStep;           // bytes to the next pixel of a walk row
  int32_t yStep;           // bytes to the next walk row
  uint16_t walkRowBytes;   // row step of walkImage; the scalers read their rows at it
  uint16_t destinationRowBytes;  // set to bytesPerPixel × new width by the scalers
  // First pixel of the walk. While reoriented is 1 it is the walk's start byte
  // inside the source, stepped by xStep and yStep; the enlargement copies the
  // walk into reorientedCopy, points walkImage at it and clears reoriented.
  // For orientation 0 it is the first source row, at walkRowBytes.
  uint8_t* walkImage;
  uint8_t* destination;  // the doubled image, rows packed at destinationRowBytes
  uint8_t* wholeImage;   // the destination when the caller gives no buffer
  uint8_t* workRows[2];  // scratch rows of the scalers
  uint8_t reoriented;    // 1: the walk still has to be copied out of the source
  uint8_t sizeClass;     // 0 large, 1 medium, 2 small
  uint8_t strong;        // 1: strong block noise, strong smoothing rule
  float measure;         // block-noise measure, 0 before the analysis
  int32_t edgeThreshold;  // 90, 100 or 130
  int32_t sharpenWeight;  // trunc(256 − 256·x + 0.5)
  uint8_t** rowRing;      // six walk rows around the current cell row
  int32_t* neighbourhood[4];  // sharpened samples of walk columns 1..W−2
  int32_t* accumulators[4];   // kernel sums of output columns 4..2W−5
  uint8_t* counts[2];         // edge contributions per walk column, rows y and y+1
  uint8_t* sharpenedCopy;     // base-image source, packed at W·b
  uint8_t* reorientedCopy;    // the walk copied out of the source, packed at W·b
};
