// The thirteen built-in code tables. A row holds lowest value, highest value,
// base, prefix length, sign flag, extra bits and prefix code; an all-zero row
// is unused and ends a table's groups.
#pragma once

#include <cstdint>

namespace omba {

struct CodeRow {
  int32_t lowest;
  int32_t highest;
  int32_t base;
  int32_t length;
  int32_t sign;
  int32_t extra;
  int32_t code;
};

// Row capacities of the five coders.
constexpr int ORDER_ROWS = 7;
constexpr int RUN_ROWS = 16;
constexpr int ERROR_ROWS = 10;
constexpr int TAG_ROWS = 6;
constexpr int MARKER_ROWS = 4;

// The table of a number, or none for a number outside the coder's range.
const CodeRow* order_rows(int table);   // 1-2
const CodeRow* run_rows(int table);     // 1-2
const CodeRow* error_rows(int table);   // 1-4
const CodeRow* tag_rows(int tag_bits);  // 0-3
const CodeRow* marker_rows(int table);  // 5-6

}  // namespace omba
