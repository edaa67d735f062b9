// Reads back the one Omba page of an output file with the engine's own
// decoder, per pixel its bytes as one word, first byte highest (a pixel of
// fewer than four bytes in the high bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"

struct SIF_Services;

struct DecodedPage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> classes;  // per pixel, the class of the span holding it
  uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The page's descriptor chosen by flag (the job's chain flag).
DecodedPage DecodeOmbaPage(SIF_Services* services, const std::string& path,
                           const ES_SinkSpec& spec, int32_t flag);
