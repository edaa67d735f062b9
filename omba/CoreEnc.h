// The encoder core: raw lines in through callback_in, one or five code
// streams out through callback_out. Codes line groups, writes markers, ends
// bands and images and reports byte counts. Errors go to the status record;
// line and flush operations return byte counts or -1.
#pragma once

#include <cstdint>

#include "omba/Core.h"
#include "omba/HuffmanEnc.h"
#include "omba/Qseg.h"

namespace omba {

// Line types of CoreEnc::encode_line and markers.
enum Marker {
  MARKER_PLAIN = -1,
  MARKER_ORDER = 0,
  MARKER_LINE_START = 1,
  MARKER_EOI = 2,
  MARKER_RAW = 3,
  MARKER_CPY = 4,
  MARKER_FIL = 5,
  MARKER_TEXT = 6,
  MARKER_EOB = 7,
};

class CoreEnc : public Core {
 public:
  explicit CoreEnc(const Info& info);
  ~CoreEnc() override;

  void code_table_sizes() override;
  bool ready() const { return writer_ != nullptr && qseg_ != nullptr; }
  void reset();
  void set_callback_out(CallbackOut function, void* const users[STREAM_COUNT]);
  // type -1 plain, 3 raw, 1, 4 (CPY), 5 (FIL, data[0] the byte) or 7 (EOB):
  // the line is coded, then the marker written. total_bytes, or -1.
  int64_t encode_line(int type, const uint8_t* data);
  // type -1 nothing, 6 a text record of at most 255 bytes.
  void insert_marker(int type, const uint8_t* text, int length);
  // type 2 (EOI) or 7 (EOB); raw chooses how an incomplete group is completed.
  int64_t terminate(int type, bool raw);
  int64_t total_bytes() const;
  int64_t stream_bytes(int k) const;

  static int64_t work_size(int width, int bits, int tag_bits, bool with_core, bool with_raw,
                           bool separated, int granularity);

  HuffmanEnc* writer() const { return writer_; }
  Qseg* qseg() const { return qseg_; }

 private:
  void destroy_parts();
  Qseg* qseg_;
  HuffmanEnc* writer_;
  bool coded_;  // a line was coded since reset
};

}  // namespace omba
