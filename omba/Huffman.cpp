/*
 * Sets up the five coders shared by the Huffman writer and reader, and attaches built-in code
 * tables to them. The constructor fixes each coder's row capacity, cache offset and cache size.
 * The set_ functions attach tables later; when a lookup returns no rows they report the given
 * error and leave the coder as it was.
 */
#include "omba/Huffman.h"

#include <cstring>

#include "omba/Errors.h"

namespace omba {

Huffman::Huffman(const Info& info) : info_(info) {
  std::memset(coders_, 0, sizeof(coders_));
  static const int CAPACITY[CODER_COUNT] = {ORDER_ROWS, RUN_ROWS, ERROR_ROWS, TAG_ROWS,
                                            MARKER_ROWS};
  // Cache values start at these offsets. Run lengths start at 1, and errors start at -128, so a
  // 256-entry error cache covers -128..127.
  static const int OFFSET[CODER_COUNT] = {0, 1, -128, 0, 0};
  static const int SIZE_INDEX[CODER_COUNT] = {TABLE_ORDER, TABLE_RUN, TABLE_ERROR, TABLE_TAG,
                                              TABLE_MARKER};
  for (int k = 0; k < CODER_COUNT; ++k) {
    coders_[k].capacity = CAPACITY[k];
    coders_[k].offset = OFFSET[k];
    int size = info.code_table_sizes[SIZE_INDEX[k]];
    // The size is clamped to 0..256 because the code, length and lookup arrays hold 256 entries at
    // most.
    if (size < 0) size = 0;
    if (size > 256) size = 256;
    coders_[k].size = size;
  }
}

bool Huffman::select(int coder, const CodeRow* rows, int table, int error) {
  if (rows == nullptr) {
    report(info_.status, error);
    return false;
  }
  coders_[coder].rows = rows;
  coders_[coder].table = table;
  return true;
}

bool Huffman::set_order(int table) { return select(CODER_ORDER, order_rows(table), table, ERR_ORDER_TABLE); }
bool Huffman::set_run(int table) { return select(CODER_RUN, run_rows(table), table, ERR_RUN_TABLE); }
bool Huffman::set_error(int table) {
  return select(CODER_ERROR, error_rows(table), table, ERR_ERROR_TABLE);
}
bool Huffman::set_marker(int table) {
  return select(CODER_MARKER, marker_rows(table), table, ERR_MARKER_TABLE);
}
bool Huffman::set_tag(int tag_bits) {
  return select(CODER_TAG, tag_rows(tag_bits), tag_bits, ERR_TAG_TABLE);
}

bool Huffman::select_tables() {
  // The chain stops at the first failure, so later coders keep null rows (the constructor zeroed
  // them) and tables_ok reports false.
  return set_order(1) && set_run(info_.run_table) && set_error(info_.error_table) &&
         set_tag(info_.tag_bits) && set_marker(info_.marker_table);
}

}  // namespace omba
