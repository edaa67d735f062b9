/*
 * Decoder core: each decode_line call reads symbols from the Huffman reader and hands runs, error
 * symbols and markers to the segment decoder until the line's units are filled, then writes out
 * one line. The reader and the segment decoder are built together and torn down together, and
 * ready() gates calls on both existing. Errors go to the status record, where an early end of
 * image is kept apart from other failures. terminate reads the markers that follow the last line.
 */
#include "omba/CoreDec.h"

#include <cstring>

#include "omba/Errors.h"

namespace omba {

namespace {
// Default text callback, so text markers can be read and dropped when no callback has been set.
void ignore_text(const uint8_t*, int) {}
}  // namespace

CoreDec::CoreDec(const Info& info)
    : Core(info), qseg_(nullptr), reader_(nullptr), text_callback_(ignore_text) {
  if (info_ != nullptr && status_clear()) {
    buffer_sizes();
    code_table_sizes();
    reader_ = create_with<HuffmanDec>(allocator_, *info_);
    qseg_ = create_with<Qseg>(allocator_, *info_, false);
  }
  // A null info_ means Core already reported its own error, so nothing is reported twice.
  if (info_ == nullptr) return;
  // Any part that is missing or unhealthy tears down both parts, which leaves ready() false for
  // every later call.
  if (reader_ == nullptr || qseg_ == nullptr || !status_clear() || !reader_->ok() ||
      !qseg_->ok()) {
    destroy_parts();
    report(status(), ERR_DEC_ALLOC);
  }
}

CoreDec::~CoreDec() { destroy_parts(); }

void CoreDec::destroy_parts() {
  destroy_with(allocator_, reader_);
  reader_ = nullptr;
  destroy_with(allocator_, qseg_);
  qseg_ = nullptr;
}

void CoreDec::code_table_sizes() {
  // The decoder gives all five tables 64 entries, whatever sizes the encoder uses.
  for (int k = 0; k < 5; ++k) info_->code_table_sizes[k] = 64;
}

void CoreDec::reset() {
  if (!ready()) return;
  qseg_->reset();
  reader_->reset();
}

void CoreDec::set_callback_in(CallbackIn function, void* const users[STREAM_COUNT]) {
  if (!ready()) return;
  for (int k = 0; k < reader_->stream_count(); ++k) {
    reader_->stream(k)->set_callback(function, users[k]);
  }
}

bool CoreDec::failed() { return reader_->overrun() || !status()->is_clear(); }

int64_t CoreDec::decode_line() {
  if (!ready()) return -1;
  // An early end of image stays in the status, so each later call returns 0 again instead of
  // decoding.
  if (!status()->is_clear()) return status()->number() == ERR_EARLY_EOI ? 0 : -1;
  const int v = info_->v_sampling;
  qseg_->init_prefs();
  if (line_ % v == 0) {
    const int units = qseg_->image()->units();
    int p = qseg_->continue_pending();
    DecodedSymbol symbol;
    // p counts filled units. A run advances it by the count decode_run reports, and a negative
    // count sets p to -1, which ends the loop.
    while (p >= 0 && p < units && !failed()) {
      reader_->get_symbol(&symbol);
      if (failed()) break;
      if (symbol.symbol < SYMBOL_ERROR) {
        const int written = qseg_->decode_run(symbol.symbol, symbol.value, p);
        p = written < 0 ? -1 : p + written;
      } else if (symbol.symbol == SYMBOL_ERROR) {
        qseg_->decode_pixel(symbol.errors, p);
        ++p;
      } else {
        p = feed_marker(symbol.value, p);
      }
    }
  }
  if (!status()->is_clear()) return status()->number() == ERR_EARLY_EOI ? 0 : -1;
  qseg_->out_image()->write_line((line_ + 1) % v);
  if (!status()->is_clear()) return -1;
  ++line_;
  // The total consumed over all streams so far, not just this line's bytes.
  return consumed_bytes();
}

void CoreDec::proc_terminating_marker(int p) {
  // Markers that end a line are only legal at position 0, the start of the line.
  if (p != 0) {
    report(status(), ERR_MARKER_POSITION);
  } else {
    qseg_->clear_exclusion();
  }
}

int CoreDec::feed_marker(int m, int p) {
  ImageBuffer* image = qseg_->image();
  const int units = image->units();
  switch (m) {
    // Marker 0 only switches the reader's order, and decoding goes on at the same position.
    case 0: reader_->toggle_order(); return p;
    case 1: proc_terminating_marker(p); return p;
    case 2:
      proc_terminating_marker(p);
      reader_->align();
      // Marker 2 ends the image: it is stored as ERR_EARLY_EOI so that decode_line returns 0, and
      // -1 stops the symbol loop.
      report(status(), ERR_EARLY_EOI);
      return -1;
    case 3: {
      proc_terminating_marker(p);
      reader_->align();
      uint8_t* line = image->current();
      reader_->get_bytes(line, image->unit_line_bytes());
      // Returning units marks the line as full, because the aligned raw bytes (3), the copied
      // previous line (4) or the single fill byte (5) supply every unit.
      return units;
    }
    case 4:
      proc_terminating_marker(p);
      std::memcpy(image->current(), image->previous(), static_cast<size_t>(image->unit_line_bytes()));
      return units;
    case 5: {
      proc_terminating_marker(p);
      uint8_t byte = 0;
      reader_->get_bytes(&byte, 1);
      std::memset(image->current(), byte, static_cast<size_t>(image->unit_line_bytes()));
      return units;
    }
    // Text does not end a line, so it may come mid-line. It carries a length byte of 0 to 255, and
    // length + 1 bytes are allocated so a zero length still gets a buffer.
    case 6: {
      reader_->align();
      uint8_t length = 0;
      reader_->get_bytes(&length, 1);
      uint8_t* text = static_cast<uint8_t*>(allocate_with(allocator_, length + 1u));
      if (text == nullptr || !status()->is_clear()) {
        free_with(allocator_, text);
        report(status(), ERR_TEXT_ALLOC);
        return -1;
      }
      reader_->get_bytes(text, length);
      if (!failed()) text_callback_(text, length);
      free_with(allocator_, text);
      return p;
    }
    // Marker 7 restores the initial order, refills the units and realigns, but leaves the position
    // unchanged.
    case 7:
      proc_terminating_marker(p);
      qseg_->apply_initial_order();
      image->fill_units();
      qseg_->init_prefs();
      reader_->align();
      return p;
    default: report(status(), ERR_UNKNOWN_MARKER); return -1;
  }
}

int64_t CoreDec::terminate() {
  if (!ready()) return -1;
  DecodedSymbol symbol;
  reader_->get_symbol(&symbol);
  // Markers 0, 1, 4 and 7 may follow the last line and are consumed until something else comes.
  // Only marker 2 then counts as a proper end.
  while (!failed() && symbol.symbol == SYMBOL_MARKER &&
         (symbol.value == 1 || symbol.value == 7 || symbol.value == 0 || symbol.value == 4)) {
    if (symbol.value == 7 || symbol.value == 4) reader_->align();
    feed_marker(symbol.value, 0);
    if (failed()) break;
    reader_->get_symbol(&symbol);
  }
  if (!failed() && symbol.symbol == SYMBOL_MARKER && symbol.value == 2) return remaining_bytes();
  // An earlier error is kept; ERR_NO_EOI is only reported when the status was still clear.
  if (status()->is_clear()) report(status(), ERR_NO_EOI);
  return -1;
}

int64_t CoreDec::consumed_bytes() const {
  int64_t sum = 0;
  for (int k = 0; k < STREAM_COUNT; ++k) sum += stream_consumed_bytes(k);
  return sum;
}

int64_t CoreDec::stream_consumed_bytes(int k) const {
  if (!ready() || k < 0 || k >= reader_->stream_count()) return 0;
  return reader_->stream(k)->consumed_bytes();
}

int64_t CoreDec::remaining_bytes() const {
  int64_t sum = 0;
  for (int k = 0; k < STREAM_COUNT; ++k) sum += stream_remaining_bytes(k);
  return sum;
}

int64_t CoreDec::stream_remaining_bytes(int k) const {
  if (!ready() || k < 0 || k >= reader_->stream_count()) return 0;
  return reader_->stream(k)->read_ahead_bytes();
}

// destination needs room for remaining_bytes(); the streams' bytes are placed back to back.
int64_t CoreDec::take_remaining(uint8_t* destination) {
  if (!ready()) return 0;
  int64_t n = 0;
  for (int k = 0; k < reader_->stream_count(); ++k) {
    n += reader_->stream(k)->take_remaining(destination + n);
  }
  return n;
}

// Sums granule-rounded sizes of every part for one line of the given width. Separated mode gives
// each of STREAM_COUNT streams its own code buffer, with 4 extra bytes each; otherwise there is
// one.
int64_t CoreDec::work_size(int width, int bits, int tag_bits, bool with_core, bool with_raw,
                           bool separated, int granularity) {
  Info probe;
  probe.set_image(width, 1, bits);
  probe.set_tag(tag_bits, 0);
  const int group = probe.pixel_group_bytes();
  const int64_t units = probe.units_per_line();
  const int64_t storage = ImageBuffer::storage_bytes(units * group, group, with_raw,
                                                     probe.raw_line_bytes(),
                                                     probe.raw_pixel_bytes());
  int64_t size = granule(sizeof(Qseg), granularity) +
                 granule(sizeof(OutImageBuffer), granularity) +
                 REFERER_COUNT * granule(sizeof(Distributor), granularity) +
                 granule(storage, granularity) + granule(sizeof(HuffmanDec), granularity) +
                 granule(sizeof(Info), granularity);
  if (with_core) size += granule(sizeof(CoreDec), granularity);
  const int streams = separated ? STREAM_COUNT : 1;
  size += streams * (granule(sizeof(InCodeBuffer), granularity) +
                     granule(CODE_BUFFER_DEFAULT + 4, granularity));
  return size;
}

}  // namespace omba
