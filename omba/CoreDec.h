// The decoder core: one or five code streams in through callback_in, raw
// lines out through callback_out, one line per call. Follows the encoder
// symbol by symbol and acts on the markers it writes. A line that fails keeps
// its error in the status record (an early end of image returns 0, any other
// error -1), and later calls fail the same way until the status is cleared.
#pragma once

#include <cstdint>

#include "omba/Core.h"
#include "omba/HuffmanDec.h"
#include "omba/Qseg.h"

namespace omba {

using TextCallback = void (*)(const uint8_t* text, int length);

class CoreDec : public Core {
 public:
  explicit CoreDec(const Info& info);
  ~CoreDec() override;

  void code_table_sizes() override;
  bool ready() const { return reader_ != nullptr && qseg_ != nullptr; }
  void reset();
  void set_callback_in(CallbackIn function, void* const users[STREAM_COUNT]);
  void set_text_callback(TextCallback function) { text_callback_ = function; }
  // consumed_bytes after the line, 0 after an early EOI, or -1.
  int64_t decode_line();
  // Acts on marker m met at position p; the new position, or -1.
  int feed_marker(int m, int p);
  void proc_terminating_marker(int p);
  // Reads the markers after the last line up to EOI; remaining_bytes, or -1.
  int64_t terminate();

  int64_t consumed_bytes() const;
  int64_t stream_consumed_bytes(int k) const;
  int64_t remaining_bytes() const;
  int64_t stream_remaining_bytes(int k) const;
  // The read-ahead bytes of the streams, stream by stream in order.
  int64_t take_remaining(uint8_t* destination);

  static int64_t work_size(int width, int bits, int tag_bits, bool with_core, bool with_raw,
                           bool separated, int granularity);

  HuffmanDec* reader() const { return reader_; }
  Qseg* qseg() const { return qseg_; }

 private:
  void destroy_parts();
  // True when the line must stop: an error, or bits taken beyond the input.
  bool failed();
  Qseg* qseg_;
  HuffmanDec* reader_;
  TextCallback text_callback_;
};

}  // namespace omba
