// Block-noise analysis: measures how strongly an 8-bit gray or 24-bit colour
// image shows the steps of 8-pixel block coding, and decides whether the raster
// smoothing smooths it (result 0), leaves it mildly alone (1) or leaves it (2).
// Colour is analysed on the second byte of each pixel, with colour statistics
// from the other two. Rows are read at the stride, in source orientation.
#pragma once

#include <cstdint>

enum : int32_t {
  IMG_BLOCKNOISE_SMOOTH = 0,
  IMG_BLOCKNOISE_MILD = 1,
  IMG_BLOCKNOISE_LEAVE = 2,
};

// Returns 0, 1 or 2. Sets only what its path reaches of the size class (0
// large, 1 medium, 2 small), the strong flag and the measure; the caller clears
// them first. bytesPerPixel 3 is colour, anything else gray.
int32_t IMG_BlockNoise_Analyse(const uint8_t* rows, uint32_t width, uint32_t height,
                               uint32_t stride, float leaveBound, float smoothBound,
                               float strengthLimit, uint8_t* sizeClass, uint8_t* strong,
                               float* measure, uint32_t bytesPerPixel);
