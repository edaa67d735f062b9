// A reader of the first-generation Omba line code for tests, written from the
// code's description alone (not from the engine's decoder): bits read most
// significant first, the two rows of the order table and the escape, the
// run-length and residual classes, the five predictors in their move-to-front
// list with the exclusion flag, runs that go on across lines, literals rebuilt
// from the left neighbour, sentinels outside the page and the end-of-page
// code. It reads the single-stream form and one plane stream of the plane
// form; the rate-controlled codec's pages are written in the same code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OmbaCodeSetup {
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 4;  // C of the pixel kind: 1, 3 or 4
  int32_t tagMode = 0;     // 0, or 8: a tag-byte difference follows the components
  bool tagFirst = false;   // the tag difference comes before the components
  bool planeForm = false;  // one plane stream: one residual per literal, sentinel 0
};

struct OmbaCodePage {
  bool ok = false;
  std::string error;
  int32_t width = 0, height = 0;
  int32_t valueBytes = 0;       // bytes per pixel in values: C, or 1 in the plane form
  std::vector<uint8_t> values;  // row by row (and three spare bytes)
  std::vector<uint8_t> tags;    // the tag byte of every pixel (tag mode 8), else 0
  size_t bytesRead = 0;         // up to and including the byte that ends the page
  int64_t literals = 0, runs = 0;
  const uint8_t* at(int32_t x, int32_t y) const {
    return values.data() + (static_cast<size_t>(y) * width + x) * valueBytes;
  }
};

// Reads one page from bytes[offset...]; in the plane form the stream is then
// filled with 0xFF bytes up to a multiple of four, which bytesRead includes.
OmbaCodePage ReadOmbaCode(const std::vector<uint8_t>& bytes, size_t offset,
                          const OmbaCodeSetup& setup);
