/*
 * Points each reference at the image buffer and turns references into bytes. The encoder side maps
 * a pixel group to error bytes against the referenced unit. The decoder side inverts that mapping,
 * and copies or fills runs. init_pref must have set pos_ for the current line before the other
 * methods index from it by unit position.
 */
#include "omba/Referer.h"

#include "omba/Errors.h"

namespace omba {

Referer::Referer(const Info& info)
    : pos_(nullptr), line_(nullptr), info_(info), code_(REF_EMPTY), kind_(KIND_EMPTY),
      tag_mask_((1 << info.tag_bits) - 1), colour_a_{}, colour_b_{} {}

void Referer::init_pref(const ImageBuffer& image, int unit) {
  uint8_t* current = image.current();
  line_ = current;
  // Codes 1-32 reach that many units to the left: code 3 with 4-byte units puts pos_ 12 bytes
  // back, so position p reads unit p-3.
  if (code_ >= 1 && code_ <= 32) {
    pos_ = current - int64_t{code_} * unit;
  } else if (code_ >= 128 && code_ <= 131) {
    pos_ = image.previous() + int64_t{code_ - 129} * unit;
  } else if (code_ == REF_RUC || code_ == REF_EMPTY) {
    pos_ = current - unit;
  } else {
    // No third line is kept; any other code reads nowhere.
    pos_ = current - unit;
    report(info_.status, ERR_REFERER);
  }
}

namespace {

// Returns -1 when there is no tag byte, so no k in the loops matches; otherwise the tag is the
// group's first or last byte.
int tag_offset(const Info& info) {
  if (info.tag_bits == 0) return -1;
  return info.tag_first ? 0 : info.group_bytes - 1;
}

// Subtraction wraps modulo 256 and apply_inverse adds it back: cur 5 and ref 250 give 11, and 250
// + 11 wraps to 5. XOR is its own inverse, and any other operator passes the byte through.
uint8_t apply_forward(int op, uint8_t cur, uint8_t ref) {
  switch (op) {
    case 1: return static_cast<uint8_t>(cur - ref);
    case 2: return static_cast<uint8_t>(cur ^ ref);
    default: return cur;
  }
}

uint8_t apply_inverse(int op, uint8_t error, uint8_t ref) {
  switch (op) {
    case 1: return static_cast<uint8_t>(ref + error);
    case 2: return static_cast<uint8_t>(ref ^ error);
    default: return error;
  }
}

}  // namespace

void Predictor::error_bytes(const uint8_t* line, int p, int unit, uint8_t* out) const {
  const uint8_t* cur = line + int64_t{p} * unit;
  const uint8_t* ref = pos_ + int64_t{p} * unit;
  const int tag = tag_offset(info_);
  for (int k = 0; k < info_.group_bytes; ++k) {
    if (k == tag) {
      // The tag byte has its own operator and keeps only its low tag_bits bits; with 3 tag bits
      // the mask is 7.
      out[k] = static_cast<uint8_t>(apply_forward(info_.tag_operator, cur[k], ref[k]) & tag_mask_);
    } else {
      out[k] = apply_forward(info_.error_operator, cur[k], ref[k]);
    }
  }
}

bool Distributor::distribute_run(uint8_t* line, int p, int n, int unit) {
  uint8_t* dst = line + int64_t{p} * unit;
  const int64_t bytes = int64_t{n} * unit;
  switch (kind_) {
    case KIND_COMPARE: {
      const uint8_t* src = pos_ + int64_t{p} * unit;
      // A forward byte copy rereads bytes it has just written: with the source 2 bytes left of
      // dst, a 6-byte run repeats those 2 bytes three times, which memmove would not do.
      if (src < dst && dst - src < bytes) {
        // Source to the left closer than the run: the pattern repeats.
        for (int64_t k = 0; k < bytes; ++k) dst[k] = src[k];
      } else {
        std::memmove(dst, src, static_cast<size_t>(bytes));
      }
      return true;
    }
    case KIND_REPEAT:
    case KIND_RUC: {
      uint8_t colour[8];
      const uint8_t* left = pos_ + int64_t{p} * unit;
      if (kind_ == KIND_REPEAT) {
        std::memcpy(colour, left, static_cast<size_t>(unit));
      } else {
        // The fill colour is whichever remembered colour differs from the left unit, the same
        // choice Predictor::run_length makes.
        const bool left_is_a = std::memcmp(colour_a_, left, static_cast<size_t>(unit)) == 0;
        std::memcpy(colour, left_is_a ? colour_b_ : colour_a_, static_cast<size_t>(unit));
      }
      for (int k = 0; k < n; ++k) std::memcpy(dst + int64_t{k} * unit, colour, static_cast<size_t>(unit));
      return true;
    }
    default:
      report(info_.status, ERR_NOT_IN_USE);
      return false;
  }
}

void Distributor::rebuild(uint8_t* line, int p, int unit, const uint8_t* errors) const {
  uint8_t* cur = line + int64_t{p} * unit;
  const uint8_t* ref = pos_ + int64_t{p} * unit;
  const int tag = tag_offset(info_);
  for (int k = 0; k < info_.group_bytes; ++k) {
    if (k == tag) {
      cur[k] = static_cast<uint8_t>(apply_inverse(info_.tag_operator, errors[k], ref[k]) & tag_mask_);
    } else {
      cur[k] = apply_inverse(info_.error_operator, errors[k], ref[k]);
    }
  }
}

}  // namespace omba
