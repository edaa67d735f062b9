// Image buffers: two line slots of units (the current and the previous coded
// line) with margins of the initial pixel, and an optional raw line area.
// InImageBuffer (encoder) reads raw lines through callback_in and converts them
// into units; OutImageBuffer (decoder) expands units back into raw lines handed
// to callback_out. Both apply the colour transform and chroma sampling.
//
// Layout: 32 units of left margin, slot A, 35 units, slot B, 3 units, then the
// raw area (raw line bytes plus one raw pixel).
#pragma once

#include <cstdint>

#include "omba/Buffer.h"

namespace omba {

class ImageBuffer : public Buffer {
 public:
  // unit: bytes of a unit in the slots; raw_area: whether raw lines have a
  // place of their own.
  ImageBuffer(const Info& info, int unit, bool raw_area);
  ~ImageBuffer() override = default;

  // Storage bytes for the given geometry.
  static int64_t storage_bytes(int64_t unit_line_bytes, int unit, bool raw_area, int raw_line,
                               int raw_pixel);

  // Every unit of both slots and their margins takes the initial unit.
  void fill_units();
  // Every byte of a unit's pixel group takes the first byte of the initial
  // unit; padding bytes stay 0.
  void fill_bytes();
  void swap_lines();

  uint8_t* current() const { return current_; }
  uint8_t* previous() const { return previous_; }
  uint8_t* line_end() const { return current_ + unit_line_bytes_; }
  const uint8_t* initial_unit() const { return initial_unit_; }
  int unit() const { return unit_; }
  int group() const { return group_; }
  int units() const { return units_; }
  int unit_line_bytes() const { return unit_line_bytes_; }

 protected:
  int unit_;
  int group_;
  int units_;
  int unit_line_bytes_;
  bool has_raw_;
  uint8_t* slot_a_;
  uint8_t* slot_b_;
  uint8_t* current_;
  uint8_t* previous_;
  uint8_t* raw_;
  uint8_t initial_unit_[8];
};

class InImageBuffer : public ImageBuffer {
 public:
  InImageBuffer(const Info& info, int unit, bool raw_area) : ImageBuffer(info, unit, raw_area) {}
  ~InImageBuffer() override = default;
  void set_callback(CallbackIn callback, void* user) {
    callback_ = callback;
    user_ = user;
  }
  // part = line number mod vertical sampling, or negative to reuse the raw
  // line without reading.
  void read_line(int part);

 private:
  CallbackIn callback_ = nullptr;
};

class OutImageBuffer : public ImageBuffer {
 public:
  OutImageBuffer(const Info& info, int unit, bool raw_area) : ImageBuffer(info, unit, raw_area) {}
  ~OutImageBuffer() override = default;
  void set_callback(CallbackOut callback, void* user) {
    callback_ = callback;
    user_ = user;
  }
  // part = (line number + 1) mod vertical sampling.
  void write_line(int part);

 private:
  CallbackOut callback_ = nullptr;
};

// The colour transforms over count pixels of stride bytes (colour at offset).
void forward_transform(uint8_t* pixels, int count, int stride, int offset, int transform);
void inverse_transform(uint8_t* pixels, int count, int stride, int offset, int transform);

}  // namespace omba
