/*
 * Turns a four-record rate table into its flat little-endian bytes, and builds tables in which
 * every mode gets the same parameter sets. Encode writes each record in array order: two float bit
 * patterns, the count, then exactly eight sets.
 */
#include "support/Tarn21RateTable.h"

#include <cstring>

namespace tn21_test {

namespace {

// The low byte goes first, so the output is little-endian whatever the host order.
void putInt(std::vector<uint8_t>& out, uint32_t v) {
  for (int32_t k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

}  // namespace

std::vector<uint8_t> Encode(const RateTable& table) {
  std::vector<uint8_t> out;
  for (const RateRecord& r : table) {
    uint32_t bits;
    std::memcpy(&bits, &r.lineRatio, 4);
    putInt(out, bits);
    std::memcpy(&bits, &r.pageRatio, 4);
    putInt(out, bits);
    putInt(out, static_cast<uint32_t>(r.count));
    for (size_t s = 0; s < 8; ++s) {
      // Each record always takes 12 + 8×24 = 204 bytes (816 for four). Missing sets are padded
      // with defaults, and sets past the eighth are dropped.
      const RateSet set = s < r.sets.size() ? r.sets[s] : RateSet{};
      for (int32_t v :
           {set.quality, set.distance, set.mask, set.maskImage, set.bandType, set.bandHeight})
        putInt(out, static_cast<uint32_t>(v));
    }
  }
  return out;
}

RateTable Lenient(const std::vector<RateSet>& sets) {
  RateTable table;
  for (RateRecord& r : table) {
    r.sets = sets;
    r.count = static_cast<int32_t>(sets.size());
  }
  return table;
}

}  // namespace tn21_test
