/*
 * Codes one image line at a time with an image buffer and five referers, which are Predictors for
 * the encoder and Distributors for the decoder. The referers are kept in a move-to-front list,
 * order_. The encoder reads a line, plants a sentinel past its end and writes runs or pixel errors
 * through HuffmanEnc. The decoder rebuilds lines from symbols with continue_pending, decode_run
 * and decode_pixel. symbol_ carries a run that reaches the line end over to the next line.
 * exclusion_ shifts run indices after a short run the same way on both sides. reset must come
 * before coding, as it sets differ_.
 */
#include "omba/Qseg.h"

#include <cstring>

#include "omba/Errors.h"

namespace omba {

// The raw area is allocated only for sampling, and for the decoder also for a transform. On an
// allocation failure the error is reported and the constructor stops, leaving null pointers that
// ok() detects.
Qseg::Qseg(const Info& info, bool encoder)
    : image_(nullptr), info_(info), order_{}, differ_(nullptr), owned_{}, symbol_{KIND_NONE, 2, {}},
      exclusion_(0), ruc_position_(0), ruc_(nullptr), saved_end_(0) {
  const bool sampled = info_.h_sampling == 2 || info_.v_sampling == 2;
  if (encoder) {
    image_ = create_with<InImageBuffer>(info_.allocator, info_, info_.unit_bytes, sampled);
  } else {
    image_ = create_with<OutImageBuffer>(info_.allocator, info_, info_.unit_bytes,
                                         sampled || info_.transform != 0);
  }
  if (image_ == nullptr) {
    report(info_.status, ERR_BUFFER_ALLOC);
    return;
  }
  if (encoder) {
    in_image()->set_callback(info_.callback_in, info_.in_users[0]);
  } else {
    out_image()->set_callback(info_.callback_out, info_.out_users[0]);
  }
  for (int k = 0; k < REFERER_COUNT; ++k) {
    if (encoder) {
      owned_[k] = create_with<Predictor>(info_.allocator, info_);
    } else {
      owned_[k] = create_with<Distributor>(info_.allocator, info_);
    }
    if (owned_[k] == nullptr) {
      report(info_.status, ERR_BUFFER_ALLOC);
      return;
    }
    order_[k] = owned_[k];
  }
  apply_initial_order();
  image_->fill_units();
}

Qseg::~Qseg() {
  for (Referer*& r : owned_) {
    destroy_with(info_.allocator, r);
    r = nullptr;
  }
  destroy_with(info_.allocator, image_);
}

// False when any allocation made in the constructor failed.
bool Qseg::ok() const {
  if (image_ == nullptr || !image_->ok()) return false;
  for (Referer* r : owned_) {
    if (r == nullptr) return false;
  }
  return true;
}

// All referers are first marked empty, so a second REF_RUC stops the pass with ERR_RUC_TWICE and
// leaves the later ones empty. Code 1 repeats and every other code compares.
void Qseg::apply_initial_order() {
  ruc_ = nullptr;
  ruc_position_ = 0;
  for (int k = 0; k < REFERER_COUNT; ++k) {
    if (owned_[k] == nullptr) return;
    owned_[k]->set_code(REF_EMPTY, KIND_EMPTY);
  }
  for (int k = 0; k < REFERER_COUNT; ++k) {
    const int code = info_.referers[k];
    int kind = KIND_COMPARE;
    if (code == 1) kind = KIND_REPEAT;
    if (code == REF_EMPTY) kind = KIND_EMPTY;
    if (code == REF_RUC) {
      if (ruc_ != nullptr) {
        report(info_.status, ERR_RUC_TWICE);
        return;
      }
      kind = KIND_RUC;
      ruc_ = owned_[k];
      ruc_position_ = k;
    }
    owned_[k]->set_code(code, kind);
  }
}

void Qseg::reset() {
  for (int k = 0; k < REFERER_COUNT; ++k) {
    order_[k] = owned_[k];
    if (owned_[k] != nullptr) owned_[k]->clear_pointers();
  }
  symbol_.kind = KIND_NONE;
  symbol_.length = 2;
  std::memset(symbol_.errors, 0, sizeof(symbol_.errors));
  // differ_ is chosen by original position, not by the current order.
  differ_ = owned_[info_.differ];
  exclusion_ = 0;
  if (image_ != nullptr) image_->fill_bytes();
}

void Qseg::init_prefs() {
  for (Referer* r : owned_) r->init_pref(*image_, image_->unit());
}

// Example: order A B C D E with index 3 becomes D A B C E.
void Qseg::move_to_front(int index) {
  Referer* r = order_[index];
  for (int k = index; k > 0; --k) order_[k] = order_[k - 1];
  order_[0] = r;
}

void Qseg::set_exclusion() {
  // After a run shorter than max_run that does not come from the RUC referer, the front referer is
  // excluded. The next run is then sent as index minus 1, e.g. choice 2 is sent as 1, and
  // decode_run adds the 1 back.
  exclusion_ = (symbol_.length >= info_.max_run || order_[0] == ruc_) ? 0 : -1;
}

// Keeps the last two literal pixels: B moves to A and the new pixel goes into B.
void Qseg::update_ruc(const uint8_t* pixel) {
  if (ruc_ == nullptr) return;
  const int unit = image_->unit();
  std::memcpy(ruc_->colour_a(), ruc_->colour_b(), static_cast<size_t>(unit));
  std::memcpy(ruc_->colour_b(), pixel, static_cast<size_t>(unit));
}

// ---- Encoder ----------------------------------------------------------------

void Qseg::put_sentinel() {
  // Bit k of x is the inverse of bit k of the byte that referer k reads at that offset. The
  // sentinel therefore differs from each referer's byte there.
  const int ulb = image_->unit_line_bytes();
  uint8_t x = 0;
  for (int k = 0; k < REFERER_COUNT; ++k) {
    const uint8_t b = owned_[k]->pos()[ulb];
    x |= static_cast<uint8_t>((~b) & (1u << k));
  }
  uint8_t* end = image_->line_end();
  saved_end_ = end[0];
  end[0] = x;
}

// The unit past the line end gets back what the sentinel replaced (the
// decoder never writes there, so the margins of both sides stay equal).
void Qseg::restore_line_end() { image_->line_end()[0] = saved_end_; }

// Only a pending run is written before the marker; a pending pixel or no symbol writes nothing.
void Qseg::put_pending(HuffmanEnc& writer, int marker) {
  if (symbol_.kind < KIND_PIXEL) {
    writer.put_run(symbol_.kind, symbol_.length);
    exclusion_ = 0;
  }
  symbol_.kind = KIND_NONE;
  writer.put_marker(marker);
}

// The front referer is tried first, and the others only if it falls short of max_run. A later
// referer wins only with a strictly longer run, and the first one to reach the limit ends the
// search. With no run, or only the excluded front one, the unit is sent as differ_ errors.
template <class U>
void Qseg::find_run(int p) {
  const uint8_t* line = image_->current();
  const int m = info_.max_run;
  int best = static_cast<Predictor*>(order_[0])->run_length<U>(line, p);
  int choice = best > 0 ? 0 : -1;
  if (best < m) {
    for (int k = 1; k < REFERER_COUNT; ++k) {
      const int n = static_cast<Predictor*>(order_[k])->run_length<U>(line, p);
      if (n > best) {
        best = n;
        choice = k;
        if (n >= m) break;
      }
    }
  }
  if (choice < 0 || choice + exclusion_ < 0) {
    static_cast<Predictor*>(differ_)->error_bytes(line, p, sizeof(U), symbol_.errors);
    symbol_.kind = KIND_PIXEL;
    update_ruc(line + int64_t{p} * sizeof(U));
    exclusion_ = 0;
    return;
  }
  move_to_front(choice);
  symbol_.kind = choice + exclusion_;
  symbol_.length = best < m ? best : m;
}

// Continues the pending run from the line start with the front referer, capped at max_run, and
// returns the units added. Example: pending 100, run 50, max_run 120 gives 120 and returns 20.
template <class U>
int Qseg::extend_run() {
  const int before = symbol_.length;
  const int n = static_cast<Predictor*>(order_[0])->run_length<U>(image_->current(), 0);
  const int64_t length = int64_t{before} + n;
  symbol_.length = length < info_.max_run ? static_cast<int>(length) : info_.max_run;
  return symbol_.length - before;
}

// A pending run that grows across the whole line stays pending. Otherwise it is written and coding
// resumes at the unit where it ended.
template <class U>
void Qseg::encode_units(HuffmanEnc& writer) {
  const int units = image_->units();
  int p = 0;
  if (symbol_.kind < KIND_PIXEL) {
    const int growth = extend_run<U>();
    if (growth == units) return;
    set_exclusion();
    p = growth;
    writer.put_run(symbol_.kind, symbol_.length);
    symbol_.kind = KIND_NONE;
  }
  while (p < units) {
    find_run<U>(p);
    if (symbol_.kind == KIND_PIXEL) {
      ++p;
      writer.put_order(SYMBOL_ERROR);
      writer.put_errors(symbol_.errors);
      continue;
    }
    p += symbol_.length;
    if (p >= units) break;  // stays pending
    writer.put_run(symbol_.kind, symbol_.length);
    set_exclusion();
    symbol_.kind = KIND_NONE;
  }
}

// An incomplete group still reads the line and plants the sentinel, but codes nothing. A raw group
// flushes the pending run with marker 3, aligns, and writes each unit as it is. Units of other
// sizes than 1, 2 and 4 are coded as 8-byte units.
void Qseg::encode_group(HuffmanEnc& writer, int part, bool complete, bool raw) {
  in_image()->read_line(part);
  init_prefs();
  put_sentinel();
  if (complete) {
    if (raw) {
      put_pending(writer, 3);
      writer.align();
      const int unit = image_->unit();
      const uint8_t* line = image_->current();
      for (int k = 0; k < image_->units(); ++k) writer.put_raw_unit(line + int64_t{k} * unit);
    } else {
      switch (image_->unit()) {
        case 1: encode_units<uint8_t>(writer); break;
        case 2: encode_units<uint16_t>(writer); break;
        case 4: encode_units<uint32_t>(writer); break;
        default: encode_units<uint64_t>(writer); break;
      }
    }
  }
  restore_line_end();
  writer.adapt_order();
}

// ---- Decoder ----------------------------------------------------------------

int Qseg::continue_pending() {
  // Returns the units written, 0 when nothing is pending, or -1 when the distributor fails.
  // Example: 300 pending on a 120-unit line writes 120 and leaves 180.
  if (symbol_.kind >= KIND_PIXEL || symbol_.length <= 0) return 0;
  const int units = image_->units();
  const int n = symbol_.length < units ? symbol_.length : units;
  if (!static_cast<Distributor*>(order_[0])->distribute_run(image_->current(), 0, n,
                                                            image_->unit())) {
    symbol_.kind = KIND_NONE;
    return -1;
  }
  symbol_.length -= n;
  if (symbol_.length == 0) symbol_.kind = KIND_NONE;
  return n;
}

int Qseg::decode_run(int s, int n, int p) {
  // Undoes the encoder's exclusion shift before choosing the referer.
  const int index = s - exclusion_;
  // Only a damaged stream names a sixth reference.
  if (index < 0 || index >= REFERER_COUNT || n < 1) {
    report(info_.status, ERR_NOT_IN_USE);
    return -1;
  }
  Referer* r = order_[index];
  symbol_.kind = index;
  symbol_.length = n;
  // Taken from the full length n, as set_exclusion does on the encoder side, even when the run
  // spills into the next line.
  exclusion_ = (n >= info_.max_run || r == ruc_) ? 0 : -1;
  const int room = image_->units() - p;
  const int w = n < room ? n : room;
  if (!static_cast<Distributor*>(r)->distribute_run(image_->current(), p, w, image_->unit())) {
    symbol_.kind = KIND_NONE;
    return -1;
  }
  symbol_.length = n - w;
  if (symbol_.length == 0) symbol_.kind = KIND_NONE;
  move_to_front(index);
  return w;
}

// Resets exclusion and updates the RUC pixels as find_run does for a pixel, so both sides keep the
// same state.
void Qseg::decode_pixel(const uint8_t* errors, int p) {
  uint8_t* line = image_->current();
  static_cast<Distributor*>(differ_)->rebuild(line, p, image_->unit(), errors);
  std::memcpy(symbol_.errors, errors, sizeof(symbol_.errors));
  symbol_.kind = KIND_PIXEL;
  update_ruc(line + int64_t{p} * image_->unit());
  exclusion_ = 0;
}

}  // namespace omba
