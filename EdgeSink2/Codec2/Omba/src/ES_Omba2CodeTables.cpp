/*
 * Builds the fixed Omba2 prefix-code tables at compile time and hands out pointers to them. Each
 * accessor returns a static array, so callers index it directly and never free it. The run and
 * error tables are computed by constexpr functions; the order and tag tables are written out.
 */
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2CodeTables.h"

#include <array>
#include <cstddef>

namespace {

// ORDER1 and ORDER2 differ only in symbols 0 and 5. ORDER1 gives match code 0 the 1-bit code and
// the literal 2 bits, and ORDER2 the reverse. The escape code 11111 is the same in both.
constexpr ES_Omba2Code ORDER1[7] = {{0b0, 1},     {0b110, 3},   {0b11100, 5}, {0b11101, 5},
                                    {0b11110, 5}, {0b10, 2},    {0b11111, 5}};
constexpr ES_Omba2Code ORDER2[7] = {{0b10, 2},    {0b110, 3},   {0b11100, 5}, {0b11101, 5},
                                    {0b11110, 5}, {0b0, 1},     {0b11111, 5}};
// Each base plus 2 to the power of its extra bits gives the next base, e.g. 674 + 2^14 = 17058,
// one past ES_OMBA2_MAX_RUN. Group 7 starts at 26, one past ES_OMBA2_DIRECT_RUNS.
constexpr int32_t RUN_BASES[16] = {0,  1,  2,  3,   4,   6,   10,  26,
                                   34, 42, 50, 66, 98, 162, 674, 17058};
constexpr int32_t RUN_EXTRA_BITS[16] = {0, 0, 0, 0, 1, 2, 4, 3, 3, 3, 4, 5, 6, 9, 14, 0};

constexpr std::array<ES_Omba2Code, 26> makeRunCodes() {
  std::array<ES_Omba2Code, 26> t{};
  t[0] = {0, 0};
  t[1] = {0b00, 2};
  for (uint32_t n = 2; n <= 25; ++n) {
    // Prefixes 00, 01, 100, 101 and 110 carry run 1, runs 2 to 3, 4 to 5, 6 to 9 and 10 to 25,
    // with the offset in the low bits; e.g. n = 7 gives 10101 in 5 bits. Run 0 has no bits.
    if (n <= 3) t[n] = {(0b01u << 1) | (n - 2), 3};
    else if (n <= 5) t[n] = {(0b100u << 1) | (n - 4), 4};
    else if (n <= 9) t[n] = {(0b101u << 2) | (n - 6), 5};
    else t[n] = {(0b110u << 4) | (n - 10), 7};
  }
  return t;
}

// e: the byte difference read as a signed value.
constexpr ES_Omba2Code errorCode(int32_t e) {
  const uint32_t m = static_cast<uint32_t>(e < 0 ? -e : e);
  const uint32_t negative = e < 0 ? 1u : 0u;
  if (e == 0) return {0b000, 3};
  if (e == 1) return {0b001, 3};
  if (e == -1) return {0b010, 3};
  // The sign becomes the last prefix bit, e.g. e = -5: m = 5, code (1001 << 2) | 1 = 100101 in 6
  // bits.
  if (m <= 3) return {((0b0110u | negative) << 1) | (m - 2), 5};
  if (m <= 7) return {((0b1000u | negative) << 2) | (m - 4), 6};
  if (m <= 15) return {((0b1010u | negative) << 3) | (m - 8), 7};
  if (m <= 47) return {((0b1100u | negative) << 5) | (m - 16), 9};
  if (m <= 79) return {((0b11100u | negative) << 5) | (m - 48), 10};
  return {((0b11110u | negative) << 6) | (m - 80), 11};
}

constexpr std::array<ES_Omba2Code, 256> makeErrorCodes() {
  std::array<ES_Omba2Code, 256> t{};
  // Indexes 128 to 255 stand for negative differences, so callers index by (current - left) &
  // 0xFF; e.g. index 254 holds the code of -2.
  for (int32_t d = 0; d < 256; ++d) t[static_cast<size_t>(d)] = errorCode(d >= 128 ? d - 256 : d);
  return t;
}

constexpr std::array<ES_Omba2Code, 26> RUN_CODES = makeRunCodes();
constexpr std::array<ES_Omba2Code, 256> ERROR_CODES = makeErrorCodes();
constexpr ES_Omba2Code TAG_CODES2[4] = {{0b0, 1}, {0b10, 2}, {0b110, 3}, {0b111, 3}};
constexpr ES_Omba2Code TAG_CODES3[8] = {{0b0, 1},    {0b100, 3},  {0b1010, 4}, {0b1011, 4},
                                        {0b1100, 4}, {0b1101, 4}, {0b1110, 4}, {0b1111, 4}};

}  // namespace

const ES_Omba2Code* ES_Omba2OrderCodes1() { return ORDER1; }
const ES_Omba2Code* ES_Omba2OrderCodes2() { return ORDER2; }
const int32_t* ES_Omba2RunBases() { return RUN_BASES; }
const int32_t* ES_Omba2RunExtraBits() { return RUN_EXTRA_BITS; }
const ES_Omba2Code* ES_Omba2RunCodes() { return RUN_CODES.data(); }
const ES_Omba2Code* ES_Omba2ErrorCodes() { return ERROR_CODES.data(); }
const ES_Omba2Code* ES_Omba2TagCodes2() { return TAG_CODES2; }
const ES_Omba2Code* ES_Omba2TagCodes3() { return TAG_CODES3; }
