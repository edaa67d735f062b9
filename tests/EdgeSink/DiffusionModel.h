// A plain model of the error diffusion of one 8-bit plane into 1-bit rows:
// errors in 64-bit arithmetic with floor divisions, weights 1/2 to the next pixel
// and 1/4, 1/8, 1/16, 1/16 from x, x + 1, x + 2, x + 3 of the row above.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// One row of packed bits per input row, most significant bit first, the rest 0.
inline std::vector<std::vector<uint8_t>> ModelDiffusion(
    const std::vector<std::vector<uint8_t>>& rows, int32_t width) {
  std::vector<int64_t> above(static_cast<size_t>(width) + 4, 0), here(above.size(), 0);
  auto floorShift = [](int64_t v, int s) {
    const int64_t d = int64_t{1} << s;
    return (v >= 0 ? v : v - (d - 1)) / d;
  };
  std::vector<std::vector<uint8_t>> out;
  for (const auto& row : rows) {
    std::vector<uint8_t> bits(static_cast<size_t>(width + 7) / 8, 0);
    std::fill(here.begin(), here.end(), 0);
    for (int32_t x = 0; x < width; ++x) {
      // above[i + 1] is the error at x = i; index 0 and the last three stay 0.
      int64_t v = int64_t{row[static_cast<size_t>(x)]} * 65536 +
                  floorShift(here[static_cast<size_t>(x)], 1) +
                  floorShift(above[static_cast<size_t>(x) + 1], 2) +
                  floorShift(above[static_cast<size_t>(x) + 2], 3) +
                  floorShift(above[static_cast<size_t>(x) + 3], 4) +
                  floorShift(above[static_cast<size_t>(x) + 4], 4);
      if (v >= 128 * 65536) {
        bits[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        v -= 255 * 65536;
      }
      here[static_cast<size_t>(x) + 1] = v;
    }
    std::swap(above, here);
    out.push_back(bits);
  }
  return out;
}
