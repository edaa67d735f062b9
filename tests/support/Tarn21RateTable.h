// The rate table of the Tarn21 codec as a resource library serves it (type
// 100): for each of the four modes a line ratio and a page ratio (floats), the
// count of parameter sets and eight sets of six words, 816 bytes in all,
// little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tn21_test {

struct RateSet {
  int32_t quality = 0;
  int32_t distance = 1;
  int32_t mask = 0x1E;
  int32_t maskImage = 0x1E;
  int32_t bandType = 0;
  int32_t bandHeight = 1;
};
struct RateRecord {
  float lineRatio = 1e-4f;
  float pageRatio = 1e-4f;
  int32_t count = 1;
  std::vector<RateSet> sets{RateSet{}};
};
// Default: every mode one set of quality 0 and no limit on any size.
using RateTable = std::array<RateRecord, 4>;
// The 816 bytes of the table, little-endian.
std::vector<uint8_t> Encode(const RateTable& table);
// Every mode: the given sets, no limit on any size.
RateTable Lenient(const std::vector<RateSet>& sets);

}  // namespace tn21_test
