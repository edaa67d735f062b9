// The Huffman reader: the five coders with six-bit lookups and the one or five
// code streams the symbols come from, in the stream classes of the writer.
#pragma once

#include "omba/CodeBuffer.h"
#include "omba/Huffman.h"

namespace omba {

// One decoded symbol: the order symbol, then a run length (0-4), the error
// bytes of one pixel group in unit layout (5) or a marker number (6).
struct DecodedSymbol {
  int symbol;
  int value;
  uint8_t errors[8];
};

class HuffmanDec : public Huffman {
 public:
  explicit HuffmanDec(const Info& info);
  ~HuffmanDec() override;

  bool ok() const;
  int stream_count() const { return info_.separated ? STREAM_COUNT : 1; }
  InCodeBuffer* stream(int k) const { return k < stream_count() ? streams_[k] : nullptr; }

  // The first row whose prefix equals the top bits of six; error 150 and -1
  // when none does.
  int get_group(uint32_t six, int row_count, const CodeRow* rows);
  void build_lookup(int coder);

  void get_symbol(DecodedSymbol* out);
  int get_value(int coder, int cls) {
    const Coder& c = coders_[coder];
    InCodeBuffer* s = classes_[cls];
    const uint32_t six = s->peek_6();
    const int row = c.look_row[six];
    if (row == 0xFF) {
      get_group(six, c.capacity, c.rows);
      return 0;
    }
    s->skip_bits(c.look_length[six]);
    const CodeRow& r = c.rows[row];
    const int tail = r.sign + r.extra;
    const int bits = tail != 0 ? static_cast<int>(s->get_bits(tail)) : 0;
    const int x = bits & ((1 << r.extra) - 1);
    if (r.sign != 0) return (x + r.base) * (1 - 2 * (bits >> r.extra));
    if (r.lowest < 0) return -x - r.base;
    return x + r.base;
  }
  void get_errors(uint8_t* group);
  void get_bytes(uint8_t* destination, int count);
  void toggle_order();
  void align();
  void reset();
  // True when a stream's input ran dry and bits beyond it were taken.
  bool overrun() {
    for (int k = 0; k < stream_count(); ++k) {
      if (streams_[k]->exhausted()) return stream_overrun();
    }
    return false;
  }

 private:
  bool stream_overrun();
  InCodeBuffer* streams_[STREAM_COUNT];
  InCodeBuffer* classes_[STREAM_COUNT];
};

}  // namespace omba
