/*
 * Encoder core: each encode_line call codes one line through the segment coder into the Huffman
 * writer, and may add a marker. The marker is checked against the line's place in its group of v
 * lines and against marker table 5. insert_marker adds text between lines, and terminate pads the
 * last group and writes the end marker. Writer and segment coder are built and torn down together,
 * ready() gates every call, and coded_ records whether anything was coded since reset.
 */
#include "omba/CoreEnc.h"

#include "omba/Errors.h"

namespace omba {

namespace {

// Unit bytes of the encoder's line coder for a pixel group size (0: none).
int unit_for_group(int group) {
  // Groups of 3 or 4 bytes use 4-byte units and groups of 5 to 7 use 8-byte units; 0 or more than
  // 7 bytes give no unit.
  if (group == 1 || group == 2) return group;
  if (group == 3 || group == 4) return 4;
  if (group >= 5 && group <= 7) return 8;
  return 0;
}

}  // namespace

CoreEnc::CoreEnc(const Info& info)
    : Core(info), qseg_(nullptr), writer_(nullptr), coded_(false) {
  if (info_ == nullptr || !status_clear()) return;
  const int unit = unit_for_group(info_->group_bytes);
  // A group without a unit keeps unit = group here, and encode_line then refuses every line with
  // ERR_UNKNOWN_COMPONENT.
  if (unit != 0) info_->unit_bytes = unit;
  // The unit size changed, so the block is normalized again; any failure shows up in the status
  // check that follows.
  info_->normalize_omba_info();
  if (status_clear()) {
    buffer_sizes();
    code_table_sizes();
    writer_ = create_with<HuffmanEnc>(allocator_, *info_);
    qseg_ = create_with<Qseg>(allocator_, *info_, true);
  }
  if (writer_ == nullptr || qseg_ == nullptr || !status_clear() || !writer_->ok() ||
      !qseg_->ok()) {
    destroy_parts();
    report(status(), ERR_ENC_ALLOC);
  }
}

CoreEnc::~CoreEnc() { destroy_parts(); }

void CoreEnc::destroy_parts() {
  destroy_with(allocator_, writer_);
  writer_ = nullptr;
  destroy_with(allocator_, qseg_);
  qseg_ = nullptr;
}

void CoreEnc::code_table_sizes() {
  info_->code_table_sizes[TABLE_ORDER] = 7;
  info_->code_table_sizes[TABLE_RUN] = 256;
  info_->code_table_sizes[TABLE_ERROR] = 256;
  // Marker table 5 has only 3 marker codes, all others have 8; the tag table has 2^tag_bits
  // entries.
  info_->code_table_sizes[TABLE_MARKER] = info_->marker_table == 5 ? 3 : 8;
  info_->code_table_sizes[TABLE_TAG] = 1 << info_->tag_bits;
}

void CoreEnc::reset() {
  if (!ready()) return;
  qseg_->reset();
  writer_->reset();
  // Clearing coded_ lets terminate return 0 when nothing was coded after the reset.
  coded_ = false;
}

void CoreEnc::set_callback_out(CallbackOut function, void* const users[STREAM_COUNT]) {
  if (!ready()) return;
  for (int k = 0; k < writer_->stream_count(); ++k) {
    writer_->stream(k)->set_callback(function, users[k]);
  }
}

int64_t CoreEnc::encode_line(int type, const uint8_t* data) {
  if (!ready()) return -1;
  if (unit_for_group(info_->group_bytes) == 0) {
    report(status(), ERR_UNKNOWN_COMPONENT);
    return -1;
  }
  coded_ = true;
  const int v = info_->v_sampling;
  const bool complete = (line_ + 1) % v == 0;
  qseg_->encode_group(*writer_, line_ % v, complete, type == MARKER_RAW);

  if (type != MARKER_PLAIN && type != MARKER_RAW) {
    // The marker is checked before anything of it is written: a refused
    // marker leaves the stream decodable. Under marker table 5 markers 3-7
    // share one code that reads back as 3.
    const bool table5 = info_->marker_table == 5;
    int error = 0;
    // Copy and fill stand for a whole group, so they are only accepted on the line that completes
    // one, and fill also needs its byte.
    if (type == MARKER_CPY && !complete) error = ERR_CPY_MIDLINE;
    if (type == MARKER_FIL && (!complete || data == nullptr)) error = ERR_FIL_MIDLINE;
    if (type != MARKER_LINE_START && type != MARKER_CPY && type != MARKER_FIL &&
        type != MARKER_EOB) {
      error = ERR_BAD_MARKER;
    }
    if (table5 && type != MARKER_LINE_START) error = ERR_BAD_MARKER;
    if (error != 0) {
      // A refused line still counts, so line_ advances before the error is returned.
      ++line_;
      report(status(), error);
      return -1;
    }
    qseg_->put_pending(*writer_, type);
    switch (type) {
      case MARKER_LINE_START: qseg_->clear_exclusion(); break;
      // Together with the increment below, a copy advances line_ by v + 1.
      case MARKER_CPY: line_ += v; break;
      case MARKER_FIL: {
        const uint8_t byte = data[0];
        writer_->put_bytes(&byte, 1);
        ImageBuffer* image = qseg_->image();
        uint8_t* line = image->current();
        for (int k = 0; k < image->units(); ++k) {
          uint8_t* u = line + int64_t{k} * image->unit();
          // Each unit gets the fill byte in its group bytes and zero in its padding bytes.
          for (int b = 0; b < image->unit(); ++b) u[b] = b < image->group() ? byte : 0;
        }
        line_ += v;
        break;
      }
      case MARKER_EOB:
        qseg_->apply_initial_order();
        qseg_->image()->fill_units();
        writer_->align();
        break;
      default: break;
    }
  }
  ++line_;
  // The running total written over all streams, not just this line's bytes.
  return total_bytes();
}

void CoreEnc::insert_marker(int type, const uint8_t* text, int length) {
  if (!ready() || type == MARKER_PLAIN) return;
  // Only text markers may be inserted, not under marker table 5, with a length that fits in one
  // byte.
  if (type != MARKER_TEXT || info_->marker_table == 5 || length < 0 || length > 255 ||
      (length > 0 && text == nullptr)) {
    report(status(), ERR_INSERT_MARKER);
    return;
  }
  writer_->put_marker(MARKER_TEXT);
  writer_->align();
  const uint8_t n = static_cast<uint8_t>(length);
  writer_->put_bytes(&n, 1);
  writer_->put_bytes(text, length);
}

int64_t CoreEnc::terminate(int type, bool raw) {
  if (!ready()) return -1;
  // Nothing written and nothing coded since reset: nothing to end. (Lines
  // that all continue one pending run have written no bit yet, but they
  // still need their run and the end marker.)
  if (!writer_->has_data() && !coded_) return 0;
  const int v = info_->v_sampling;
  line_ = -line_;
  while (line_ % v != 0) {
    if (encode_line(raw ? MARKER_RAW : MARKER_PLAIN, nullptr) < 0) break;
  }
  line_ = -line_;
  // Only EOI ends a stream, or EOB outside marker table 5; the type is checked after the padding
  // lines are coded.
  if ((type != MARKER_EOI && type != MARKER_EOB) ||
      (type == MARKER_EOB && info_->marker_table == 5)) {
    report(status(), ERR_TERMINATE_TYPE);
    return -1;
  }
  qseg_->put_pending(*writer_, type);
  // Returns the writer's flush result.
  return writer_->flush();
}

int64_t CoreEnc::total_bytes() const {
  if (!ready()) return 0;
  int64_t sum = 0;
  for (int k = 0; k < writer_->stream_count(); ++k) sum += writer_->stream(k)->written_bytes();
  return sum;
}

int64_t CoreEnc::stream_bytes(int k) const {
  if (!ready() || k < 0 || k >= writer_->stream_count()) return 0;
  return writer_->stream(k)->written_bytes();
}

// Same sum as the decoder's work size, but storage is counted in the coder's rounded unit, or in
// the group size when no unit fits.
int64_t CoreEnc::work_size(int width, int bits, int tag_bits, bool with_core, bool with_raw,
                           bool separated, int granularity) {
  Info probe;
  probe.set_image(width, 1, bits);
  probe.set_tag(tag_bits, 0);
  const int group = probe.pixel_group_bytes();
  int unit = unit_for_group(group);
  if (unit == 0) unit = group;
  const int64_t units = probe.units_per_line();
  const int64_t storage = ImageBuffer::storage_bytes(units * unit, unit, with_raw,
                                                     probe.raw_line_bytes(),
                                                     probe.raw_pixel_bytes());
  int64_t size = granule(sizeof(Qseg), granularity) + granule(sizeof(InImageBuffer), granularity) +
                 REFERER_COUNT * granule(sizeof(Predictor), granularity) +
                 granule(storage, granularity) + granule(sizeof(HuffmanEnc), granularity) +
                 granule(sizeof(Info), granularity);
  if (with_core) size += granule(sizeof(CoreEnc), granularity);
  const int streams = separated ? STREAM_COUNT : 1;
  size += streams * (granule(sizeof(OutCodeBuffer), granularity) +
                     granule(CODE_BUFFER_DEFAULT + 4, granularity));
  return size;
}

}  // namespace omba
