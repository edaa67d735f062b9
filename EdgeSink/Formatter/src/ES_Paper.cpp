#include "EdgeSink/Formatter/src/ES_Paper.h"

namespace {

struct PaperRow {
  uint8_t code;
  int32_t width;  // pixels at 600 dpi
  int32_t height;
};

// In the order they are tried.
constexpr PaperRow ROWS[] = {
    {3, 7016, 9921},  {4, 9921, 7016},  {5, 4961, 7016},  {6, 7016, 4961},  {7, 6071, 8598},
    {8, 8598, 6071},  {9, 3508, 4961},  {10, 4961, 3508}, {11, 4299, 6071}, {12, 6071, 4299},
    {37, 5100, 8400}, {38, 8400, 5100}, {39, 0, 0},       {40, 0, 0},       {41, 0, 0},
    {42, 0, 0},       {43, 5100, 6600}, {44, 6600, 5100},
};

constexpr uint8_t NO_MATCH = 6;

// value within [0.95 x size x scale, 1.05 x size x scale], each bound rounded
// to single precision.
bool within(int32_t value, int32_t size, float scale) {
  const double nominal = static_cast<double>(size) * static_cast<double>(scale);
  const float low = static_cast<float>(0.95 * nominal);
  const float high = static_cast<float>(1.05 * nominal);
  const float v = static_cast<float>(value);
  return v >= low && v <= high;
}

}  // namespace

uint8_t ES_Paper_GetCode(int32_t xResolution, int32_t yResolution, int32_t width, int32_t height) {
  const float sx = static_cast<float>(xResolution) / 600.0f;
  const float sy = static_cast<float>(yResolution) / 600.0f;
  for (const PaperRow& row : ROWS)
    if (within(width, row.width, sx) && within(height, row.height, sy)) return row.code;
  return NO_MATCH;
}
