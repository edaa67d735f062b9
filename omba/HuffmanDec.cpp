/*
 * Decodes symbols from one or five input code streams. The constructor creates the streams,
 * selects the tables and builds, for every coder, a 64-entry map from the next six input bits to
 * the matching row and its prefix length; get_value depends on that map. get_symbol reads an order
 * symbol, then a run length, one pixel group's errors or a marker number. toggle_order and reset
 * change the order table and rebuild its map, since a stale map would decode with the old table.
 */
#include "omba/HuffmanDec.h"

#include "omba/Errors.h"

namespace omba {

HuffmanDec::HuffmanDec(const Info& info) : Huffman(info), streams_{}, classes_{} {
  if (!create_streams(streams_, classes_, info_.callback_in, info_.in_users)) return;
  if (!select_tables()) return;
  for (int c = 0; c < CODER_COUNT; ++c) build_lookup(c);
}

HuffmanDec::~HuffmanDec() { destroy_streams(streams_); }

bool HuffmanDec::ok() const { return streams_ok(streams_) && tables_ok(); }

int HuffmanDec::get_group(uint32_t six, int row_count, const CodeRow* rows) {
  for (int k = 0; k < row_count; ++k) {
    const CodeRow& r = rows[k];
    // A zero-length row matches any bits, so it ends the search as a catch-all.
    if (r.length == 0) return k;
    // The shift keeps the top r.length bits of the six. Example: length 2, code 0b10, six 0b101101
    // gives 0b10, a match.
    if ((six >> (6 - r.length)) == static_cast<uint32_t>(r.code)) return k;
  }
  report(info_.status, ERR_UNDEFINED_CODE);
  return -1;
}

void HuffmanDec::build_lookup(int coder) {
  Coder& c = coders_[coder];
  if (c.rows == nullptr) return;
  for (uint32_t six = 0; six < 64; ++six) {
    int row = -1;
    for (int k = 0; k < c.capacity; ++k) {
      const CodeRow& r = c.rows[k];
      if (r.length == 0 || (six >> (6 - r.length)) == static_cast<uint32_t>(r.code)) {
        row = k;
        break;
      }
    }
    // 0xFF marks bit patterns with no row; get_value then calls get_group, which reports error
    // 150.
    c.look_row[six] = static_cast<uint8_t>(row < 0 ? 0xFF : row);
    c.look_length[six] = static_cast<uint8_t>(row < 0 ? 0 : c.rows[row].length);
  }
}

void HuffmanDec::get_errors(uint8_t* group) {
  const bool tag = info_.tag_bits != 0;
  const int n = info_.group_bytes - (tag ? 1 : 0);
  uint8_t* colours = group + (tag && info_.tag_first ? 1 : 0);
  if (tag && info_.tag_first) group[0] = static_cast<uint8_t>(get_value(CODER_TAG, 0));
  static const int CLASS[4] = {2, 3, 4, 1};
  for (int k = 0; k < n; ++k) {
    // Byte 0 always uses class 2. In groups of five or more bytes the rest use class 0; otherwise
    // bytes 1, 2, 3 use classes 3, 4, 1 (CLASS[0] is never read). Example n = 3: classes 2, 3, 4.
    // This must match the writer's error_class.
    const int cls = k == 0 ? 2 : (n >= 5 ? 0 : CLASS[k]);
    colours[k] = static_cast<uint8_t>(get_value(CODER_ERROR, cls));
  }
  // With the tag last, it follows the n colour bytes at group[n].
  if (tag && !info_.tag_first) group[n] = static_cast<uint8_t>(get_value(CODER_TAG, 0));
}

void HuffmanDec::get_symbol(DecodedSymbol* out) {
  out->symbol = get_value(CODER_ORDER, 0);
  out->value = 0;
  if (out->symbol < SYMBOL_ERROR) {
    out->value = get_value(CODER_RUN, 0);
  } else if (out->symbol == SYMBOL_ERROR) {
    get_errors(out->errors);
  } else {
    out->value = get_value(CODER_MARKER, 0);
  }
}

void HuffmanDec::get_bytes(uint8_t* destination, int count) {
  // Raw bytes always come from the class 0 stream, as whole 8-bit values.
  for (int k = 0; k < count; ++k) destination[k] = static_cast<uint8_t>(classes_[0]->get_bits(8));
}

void HuffmanDec::toggle_order() {
  set_order(order_table() == 1 ? 2 : 1);
  build_lookup(CODER_ORDER);
}

void HuffmanDec::align() {
  for (int k = 0; k < stream_count(); ++k) streams_[k]->align();
}

void HuffmanDec::reset() {
  set_order(1);
  build_lookup(CODER_ORDER);
  for (int k = 0; k < stream_count(); ++k) streams_[k]->reset();
}

bool HuffmanDec::stream_overrun() {
  bool any = false;
  for (int k = 0; k < stream_count(); ++k) {
    // A stream counts only when it is both out of input and was read past its end.
    if (streams_[k]->exhausted() && streams_[k]->overrun()) any = true;
  }
  return any;
}

}  // namespace omba
