// Recording stand-in of the display-list generator for the page-manager tests:
// every PM_Generator_* call is logged and painted into a page bitmap following
// the primitive rules of the display-list generator (rounding families,
// per-line edge stepping in double precision, 1-bit mask walks, run lists).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PageManager/src/PM_Primitives.h"

struct GeneratorDouble {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;     // width x height, 1 where painted
  std::vector<std::string> calls;  // one line per operation
  int64_t outside = 0;             // pixels painted off the page
  int32_t failCall = -1;           // drawing call (counted from 0) that fails, -1 none
  int32_t drawingCalls = 0;
  int32_t locked = 0;  // between an image start and its first span operation
  bool imageOpen = false;

  void reset(int32_t w, int32_t h);
  bool painted(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           pixels[static_cast<size_t>(y) * width + x];
  }
  void paintSpan(int64_t y, int64_t x0, int64_t x1);
  int count(const std::string& prefix) const;
};

GeneratorDouble& GeneratorDouble_Get();
