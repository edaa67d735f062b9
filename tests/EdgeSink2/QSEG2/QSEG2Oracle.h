// A test-side decoder of QSEG2 code streams, written from the description of
// the stream alone: two-byte heads (single runs, run pairs, patterns) read
// byte by byte, raw literal bytes routed by layout, pixels rebuilt on plain
// arrays with their own predictors and fill. It is told what the stream does
// not carry (width, height, pixel type, fill, far distance).
#pragma once

#include <cstdint>
#include <vector>

#include "EdgeSink2/Omba2/Omba2Oracle.h"

struct QSEG2OracleCounts {
  int32_t singles = 0;
  int32_t pairs = 0;
  int32_t patterns = 0;
};

// setup.tagBits must be 0; the image's tags stay 0. planes: the bytes of each
// plane file of the layout, in plane order (one for layout 1, one or four for
// layout 4, two or five for layout 5).
Omba2OracleImage QSEG2Decode(const Omba2OracleSetup& setup,
                             const std::vector<std::vector<uint8_t>>& planes,
                             QSEG2OracleCounts* counts = nullptr);
