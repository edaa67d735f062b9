// The Huffman writer: five coders over the built-in tables and the one or five
// code streams the symbols go to. Stream classes: class 0 carries order
// symbols, run lengths, markers, tags, raw bytes and error bytes 2 onwards of
// groups of five or more; the first four error bytes go to classes 2, 3, 4, 1.
#pragma once

#include "omba/CodeBuffer.h"
#include "omba/Huffman.h"

namespace omba {

class HuffmanEnc : public Huffman {
 public:
  explicit HuffmanEnc(const Info& info);
  ~HuffmanEnc() override;

  bool ok() const;
  int stream_count() const { return info_.separated ? STREAM_COUNT : 1; }
  OutCodeBuffer* stream(int k) const { return k < stream_count() ? streams_[k] : nullptr; }

  // Index of the first row holding value, or -1 with error 90.
  int get_group(const CodeRow* rows, int value, int row_count);
  void build_cache(int coder);

  void put_run(int index, int length);
  void put_order(int symbol);
  // The error bytes of one pixel group, in unit layout (tag byte in its place).
  void put_errors(const uint8_t* group);
  void put_tag(int value) { put_value(CODER_TAG, value, 0); }
  void put_marker(int marker);
  void put_value(int coder, int value, int cls);
  void put_bytes(const uint8_t* bytes, int count);
  void put_raw_unit(const uint8_t* unit);
  void adapt_order();
  void align();
  int64_t flush();
  bool has_data() const;
  void reset();
  int balance() const { return balance_; }

 private:
  void put_code(int coder, int value, OutCodeBuffer* stream);
  OutCodeBuffer* streams_[STREAM_COUNT];
  OutCodeBuffer* classes_[STREAM_COUNT];
  int balance_;
};

}  // namespace omba
