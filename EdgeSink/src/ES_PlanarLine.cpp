#include "EdgeSink/src/ES_PlanarLine.h"

#include <cstring>

namespace {

bool planesPresent(uint8_t* const planes[4], int32_t count) {
  for (int32_t k = 0; k < count; ++k)
    if (planes[k] == nullptr) return false;
  return true;
}

// Eight pixels of three 1-bit planes (one byte each, most significant bit first)
// as eight 3-bit pixels in three bytes, plane 0 in each pixel's highest bit.
void joinThreeBits(uint8_t a, uint8_t b, uint8_t c, uint8_t* out) {
  uint32_t bits = 0;
  for (int32_t k = 7; k >= 0; --k) {
    uint32_t pixel = ((a >> k) & 1u) << 2 | ((b >> k) & 1u) << 1 | ((c >> k) & 1u);
    bits = bits << 3 | pixel;
  }
  out[0] = static_cast<uint8_t>(bits >> 16);
  out[1] = static_cast<uint8_t>(bits >> 8);
  out[2] = static_cast<uint8_t>(bits);
}

// Eight pixels of four 1-bit planes as eight nibbles in four bytes, the first
// pixel in the high nibble, plane 0 in each nibble's highest bit.
void joinFourBits(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t* out) {
  for (int32_t pair = 0; pair < 4; ++pair) {
    uint8_t value = 0;
    for (int32_t half = 0; half < 2; ++half) {
      int32_t k = 7 - (pair * 2 + half);
      uint8_t nibble = static_cast<uint8_t>(((a >> k) & 1u) << 3 | ((b >> k) & 1u) << 2 |
                                            ((c >> k) & 1u) << 1 | ((d >> k) & 1u));
      value = static_cast<uint8_t>(value << 4 | nibble);
    }
    out[pair] = value;
  }
}

}  // namespace

int32_t ES_SplitPlanes(const ES_PlanarLine* chunky, uint8_t* const planes[4], int32_t pixelCount,
                       int32_t planeCount) {
  if (planeCount != 1 && planeCount != 3 && planeCount != 4) return 1;
  if (chunky == nullptr || chunky->planes[0] == nullptr || !planesPresent(planes, planeCount))
    return 1;
  if (pixelCount <= 0) return 0;
  const uint8_t* source = chunky->planes[0];
  if (planeCount == 1) {
    std::memcpy(planes[0], source, static_cast<size_t>(pixelCount));
    return 0;
  }
  for (int32_t x = 0; x < pixelCount; ++x, source += planeCount)
    for (int32_t k = 0; k < planeCount; ++k) planes[k][x] = source[k];
  return 0;
}

int32_t ES_JoinPlanes(uint8_t* const planes[4], ES_PlanarLine* chunky, int32_t bitsPerComponent,
                      int32_t planeLength, int32_t planeCount) {
  if (bitsPerComponent != 8 && bitsPerComponent != 1) return 0;
  if (planeCount != 1 && planeCount != 3 && planeCount != 4) return 1;
  if (chunky == nullptr || chunky->planes[0] == nullptr || !planesPresent(planes, planeCount))
    return 1;
  if (planeLength <= 0) return 0;
  uint8_t* out = chunky->planes[0];
  if (bitsPerComponent == 8) {
    if (planeCount == 1) {
      std::memcpy(out, planes[0], static_cast<size_t>(planeLength));
      return 0;
    }
    for (int32_t x = 0; x < planeLength; ++x, out += planeCount)
      for (int32_t k = 0; k < planeCount; ++k) out[k] = planes[k][x];
    return 0;
  }
  // One bit per component: the plane length in pixels rounded up to whole bytes.
  const int32_t bytes = static_cast<int32_t>((static_cast<int64_t>(planeLength) + 7) / 8);
  if (planeCount == 1) {
    std::memcpy(out, planes[0], static_cast<size_t>(bytes));
    return 0;
  }
  for (int32_t i = 0; i < bytes; ++i) {
    if (planeCount == 3) {
      joinThreeBits(planes[0][i], planes[1][i], planes[2][i], out + 3 * i);
    } else {
      joinFourBits(planes[0][i], planes[1][i], planes[2][i], planes[3][i], out + 4 * i);
    }
  }
  return 0;
}
