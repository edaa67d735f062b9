// A plain whole-image model of the block-noise smoothing, written from its
// rules and apart from the engine: every overlapping 2 × 2 cell of every pass
// gets its replacement by the normal or the strong rule, and every pixel of
// rows 1..H−2 becomes the mean of its four contributions (two cells in each
// of two passes), its own value standing in for a cell or a pass that does
// not exist. Colour pixels are smoothed on their luma and carry their colour
// differences through the halved-difference pair. The thresholds are fields,
// so that a test can move one of them and see whether its images notice.
#pragma once

#include <cstdint>
#include <vector>

struct SmoothingModelRules {
  int32_t keepBelow = 35;        // normal rule: quieter cells are kept
  int32_t meanUpTo = 24;         // strong rule: cells up to this activity are flattened
  int32_t edgeAbove = 100;       // clean edges above this activity are fitted
  int32_t contrastAbove = 120;   // and pushed apart above this one
  int32_t limitDivisor = 3545;   // activity limit floor(W·H / divisor) + offset
  int32_t limitOffset = 38;
  int32_t texturedTriples = 2;   // non-monotone triples that make a block textured
  int32_t busyTriples = 5;       // and busy
  int32_t ringAtLeast = 60;      // corner ring of a clean edge
  double gentleAbove = 1.2;      // measure above which the normal rule flattens busy cells
};

// What the rule chose for a cell.
enum SmoothingModelOutcome {
  SMOOTHING_KEEP_QUIET,      // normal rule, activity below keepBelow
  SMOOTHING_KEEP_TEXTURE,    // activity above the limit and textured
  SMOOTHING_FIT,             // clean edge
  SMOOTHING_FIT_CONTRAST,    // clean edge of high activity
  SMOOTHING_MEAN_QUIET,      // strong rule, low activity
  SMOOTHING_MEAN_BUSY,       // busy block (strong rule, or normal rule when gentle)
  SMOOTHING_KEEP_OTHER,      // none of the above
  SMOOTHING_OUTCOMES,
};

struct SmoothingModelResult {
  std::vector<uint8_t> pixels;  // the image after smoothing, at the input's stride
  uint8_t sizeClass = 0;
  int64_t outcomes[SMOOTHING_OUTCOMES] = {};
};

// bytesPerPixel 3 is colour (bytes p0, p1, p2 in storage order), any other
// value gray. pixels holds height rows of stride bytes.
SmoothingModelResult SmoothingModel(const std::vector<uint8_t>& pixels, uint32_t width,
                                    uint32_t height, uint32_t stride, uint32_t bytesPerPixel,
                                    bool strong, float measure,
                                    const SmoothingModelRules& rules = {});
