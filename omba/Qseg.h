// The run coder: the five references in move-to-front order, the differ
// reference, the current symbol record (which doubles as the pending run), the
// exclusion and the image buffer. The encoder and the decoder apply the same
// rules in the same order, so their states stay equal symbol by symbol.
#pragma once

#include <cstdint>

#include "omba/HuffmanEnc.h"
#include "omba/ImageBuffer.h"
#include "omba/Info.h"
#include "omba/Referer.h"

namespace omba {

// The symbol record: kind 0-4 a run not yet (fully) written, 5 an error pixel,
// 6 nothing pending.
struct SymbolRecord {
  int kind;
  int length;
  uint8_t errors[8];
};

constexpr int KIND_PIXEL = 5;
constexpr int KIND_NONE = 6;

class Qseg {
 public:
  // encoder: an input image buffer and predictors; otherwise an output image
  // buffer and distributors.
  Qseg(const Info& info, bool encoder);
  virtual ~Qseg();
  Qseg(const Qseg&) = delete;
  Qseg& operator=(const Qseg&) = delete;

  bool ok() const;
  // Gives the owned references their codes and kinds; error 190 for a second RUC.
  void apply_initial_order();
  void reset();
  void init_prefs();

  InImageBuffer* in_image() const { return static_cast<InImageBuffer*>(image_); }
  OutImageBuffer* out_image() const { return static_cast<OutImageBuffer*>(image_); }
  ImageBuffer* image() const { return image_; }
  const SymbolRecord& symbol() const { return symbol_; }
  int exclusion() const { return exclusion_; }
  void clear_exclusion() { exclusion_ = 0; }
  Referer* order(int position) const { return order_[position]; }

  // Encoder.
  void put_sentinel();
  void restore_line_end();
  // Writes the pending run (exclusion 0) and then the marker.
  void put_pending(HuffmanEnc& writer, int marker);
  // Codes the current line group; complete: the group's last line was read.
  void encode_group(HuffmanEnc& writer, int part, bool complete, bool raw);

  // Decoder. Units written from position 0 by the pending run.
  int continue_pending();
  // A run symbol s of length n at p: units written, or -1 (error 200).
  int decode_run(int s, int n, int p);
  void decode_pixel(const uint8_t* errors, int p);

  void move_to_front(int index);
  void set_exclusion();
  void update_ruc(const uint8_t* pixel);

 private:
  template <class U>
  void find_run(int p);
  template <class U>
  int extend_run();
  template <class U>
  void encode_units(HuffmanEnc& writer);

  ImageBuffer* image_;
  Info info_;
  Referer* order_[REFERER_COUNT];
  Referer* differ_;
  Referer* owned_[REFERER_COUNT];
  SymbolRecord symbol_;
  int exclusion_;
  int ruc_position_;
  Referer* ruc_;
  uint8_t saved_end_;
};

}  // namespace omba
