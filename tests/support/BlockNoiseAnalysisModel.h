// A plain model of the block-noise analysis, written from its rules and apart
// from the engine: the boundary excess of the eight phases of the 8-pixel
// grid, the colour statistics and the factor they choose, the corner
// structure at the grid's crossings and the measure and decision made of
// them. Besides the result it gives the figures every decision was made on.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct BlockNoiseModelFigures {
  int64_t excess = 0, flatPositions = 0;  // of the winning phase
  double ratio = NAN;       // after the colour factor
  double factor = NAN;      // colour only
  int32_t imageClass = -1;  // 0, 1 or 2
  double chromaMean = NAN, textureMean = NAN, greenShare = NAN, greenPairRatio = NAN;
  int64_t fPlus = -1, fMinus = -1, rPlus = -1, rMinus = -1, k = -1, n2 = -1;
  double kShare = NAN;      // K / N2 (colour), above 0.1 doubling P and Q
  double P = NAN, Q = NAN;  // NaN when the corner structure was not looked at
  double measure = NAN;     // NaN when not stored
  int32_t result = 2;
};

// bytesPerPixel 3 is colour (the green byte analysed), any other value gray;
// rows are packed at width × bytes per pixel.
BlockNoiseModelFigures BlockNoiseModel(const std::vector<uint8_t>& pixels, int32_t width,
                                       int32_t height, int32_t bytesPerPixel);
