/*
 * Holds the built-in code tables as constant row arrays and maps a table number to its array. Each
 * accessor returns a pointer to the first row of a fixed-size array, or nullptr for a number it
 * does not know, so a caller must check the result before reading any row.
 */
#include "omba/CodeTables.h"

namespace omba {

namespace {

// The two order tables share the same codes and differ only in which value gets the shortest one:
// here value 0 takes the 1-bit code 0 and value 5 takes 10, while the second table swaps the two.
const CodeRow ORDER_1[ORDER_ROWS] = {
    {5, 5, 5, 2, 0, 0, 0b10},    {0, 0, 0, 1, 0, 0, 0b0},     {1, 1, 1, 3, 0, 0, 0b110},
    {2, 2, 2, 5, 0, 0, 0b11100}, {3, 3, 3, 5, 0, 0, 0b11101}, {4, 4, 4, 5, 0, 0, 0b11110},
    {6, 6, 6, 5, 0, 0, 0b11111},
};
const CodeRow ORDER_2[ORDER_ROWS] = {
    {5, 5, 5, 1, 0, 0, 0b0},     {0, 0, 0, 2, 0, 0, 0b10},    {1, 1, 1, 3, 0, 0, 0b110},
    {2, 2, 2, 5, 0, 0, 0b11100}, {3, 3, 3, 5, 0, 0, 0b11101}, {4, 4, 4, 5, 0, 0, 0b11110},
    {6, 6, 6, 5, 0, 0, 0b11111},
};

// A row covers highest minus lowest plus one values, chosen by extra bits after its prefix: 4 and
// 5 share prefix 100 and one extra bit, and the last row spans 674 to 17057, which is 2 to the
// 14th values. Only fourteen rows are given, so aggregate initialization zero-fills the last two
// of the sixteen.
const CodeRow RUN_1[RUN_ROWS] = {
    {1, 1, 1, 2, 0, 0, 0b00},
    {2, 2, 2, 3, 0, 0, 0b010},
    {3, 3, 3, 3, 0, 0, 0b011},
    {4, 5, 4, 3, 0, 1, 0b100},
    {6, 9, 6, 3, 0, 2, 0b101},
    {10, 25, 10, 3, 0, 4, 0b110},
    {26, 33, 26, 6, 0, 3, 0b111000},
    {34, 41, 34, 6, 0, 3, 0b111001},
    {42, 49, 42, 6, 0, 3, 0b111010},
    {50, 65, 50, 6, 0, 4, 0b111011},
    {66, 97, 66, 6, 0, 5, 0b111100},
    {98, 161, 98, 6, 0, 6, 0b111101},
    {162, 673, 162, 6, 0, 9, 0b111110},
    {674, 17057, 674, 6, 0, 14, 0b111111},
};
const CodeRow RUN_2[RUN_ROWS] = {
    {1, 1, 1, 1, 0, 0, 0b0},          {2, 2, 2, 2, 0, 0, 0b10},
    {3, 4, 3, 3, 0, 1, 0b110},        {5, 8, 5, 4, 0, 2, 0b1110},
    {9, 16, 9, 5, 0, 3, 0b11110},     {17, 1040, 17, 5, 0, 10, 0b11111},
};

// Rows with the sign flag set cover a range of magnitudes of either sign: the row with base 2 and
// one extra bit spans magnitudes 2 and 3.
const CodeRow ERROR_1[ERROR_ROWS] = {
    {0, 0, 0, 3, 0, 0, 0b000},        {1, 1, 1, 3, 0, 0, 0b001},
    {-1, -1, 1, 3, 0, 0, 0b010},      {-3, 3, 2, 3, 1, 1, 0b011},
    {-7, 7, 4, 3, 1, 2, 0b100},       {-15, 15, 8, 3, 1, 3, 0b101},
    {-47, 47, 16, 3, 1, 5, 0b110},    {-79, 79, 48, 4, 1, 5, 0b1110},
    {-128, 128, 80, 4, 1, 6, 0b1111},
};
const CodeRow ERROR_2[ERROR_ROWS] = {
    {0, 0, 0, 3, 0, 0, 0b000},        {-1, 1, 1, 3, 1, 0, 0b001},
    {-3, 3, 2, 2, 1, 1, 0b01},        {-5, 5, 4, 3, 1, 1, 0b100},
    {-9, 9, 6, 3, 1, 2, 0b101},       {-13, 13, 10, 4, 1, 2, 0b1100},
    {-21, 21, 14, 4, 1, 3, 0b1101},   {-37, 37, 22, 4, 1, 4, 0b1110},
    {-69, 69, 38, 5, 1, 5, 0b11110},  {-128, 128, 70, 5, 1, 6, 0b11111},
};
const CodeRow ERROR_3[ERROR_ROWS] = {
    {1, 2, 1, 3, 0, 1, 0b000},        {4, 4, 4, 4, 0, 0, 0b0010},
    {8, 8, 8, 4, 0, 0, 0b0011},       {16, 16, 16, 4, 0, 0, 0b0100},
    {32, 32, 32, 4, 0, 0, 0b0101},    {64, 64, 64, 4, 0, 0, 0b0110},
    {128, 128, 128, 4, 0, 0, 0b0111}, {-128, -128, 128, 4, 0, 0, 0b0111},
    {-127, 127, 0, 1, 1, 7, 0b1},
};
const CodeRow ERROR_4[ERROR_ROWS] = {
    {0, 127, 0, 1, 0, 7, 0b0},
    {-128, -1, 1, 1, 0, 7, 0b1},
};

const CodeRow TAG_1[TAG_ROWS] = {
    {0, 0, 0, 1, 0, 0, 0b0},
    {1, 1, 1, 1, 0, 0, 0b1},
};
const CodeRow TAG_2[TAG_ROWS] = {
    {0, 0, 0, 1, 0, 0, 0b0},
    {1, 1, 1, 2, 0, 0, 0b10},
    {2, 2, 2, 3, 0, 0, 0b110},
    {3, 3, 3, 3, 0, 0, 0b111},
};
const CodeRow TAG_3[TAG_ROWS] = {
    {0, 0, 0, 1, 0, 0, 0b0},   {1, 1, 1, 3, 0, 0, 0b100}, {2, 3, 2, 3, 0, 1, 0b101},
    {4, 5, 4, 3, 0, 1, 0b110}, {6, 7, 6, 3, 0, 1, 0b111},
};

const CodeRow MARKER_5[MARKER_ROWS] = {
    {0, 0, 0, 1, 0, 0, 0b0},
    {1, 1, 1, 3, 0, 0, 0b110},
    {2, 2, 2, 3, 0, 0, 0b111},
    {3, 7, 3, 2, 0, 0, 0b10},
};
const CodeRow MARKER_6[MARKER_ROWS] = {
    {0, 2, 0, 3, 0, 4, 0b100},
    {3, 7, 3, 3, 0, 4, 0b101},
};

}  // namespace

const CodeRow* order_rows(int table) {
  return table == 1 ? ORDER_1 : (table == 2 ? ORDER_2 : nullptr);
}

const CodeRow* run_rows(int table) { return table == 1 ? RUN_1 : (table == 2 ? RUN_2 : nullptr); }

const CodeRow* error_rows(int table) {
  switch (table) {
    case 1: return ERROR_1;
    case 2: return ERROR_2;
    case 3: return ERROR_3;
    case 4: return ERROR_4;
    default: return nullptr;
  }
}

// Tag widths 0 and 1 both use the two-row one-bit table.
const CodeRow* tag_rows(int tag_bits) {
  switch (tag_bits) {
    case 0:
    case 1: return TAG_1;
    case 2: return TAG_2;
    case 3: return TAG_3;
    default: return nullptr;
  }
}

const CodeRow* marker_rows(int table) {
  return table == 5 ? MARKER_5 : (table == 6 ? MARKER_6 : nullptr);
}

}  // namespace omba
