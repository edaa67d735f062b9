// Code streams: OutCodeBuffer turns symbols into bytes handed to callback_out,
// InCodeBuffer turns bytes from callback_in back into bits. Bits are written and
// read most significant first through a 32-bit accumulator; the data area holds
// C bytes (the code buffer size) behind 4 bytes kept free.
#pragma once

#include <cstdint>

#include "omba/Buffer.h"

namespace omba {

class CodeBuffer : public Buffer {
 public:
  explicit CodeBuffer(const Info& info);
  ~CodeBuffer() override = default;

  int capacity() const { return capacity_; }
  int64_t byte_counter() const { return byte_counter_; }
  int64_t bit_counter() const { return bit_counter_; }
  int64_t total() const { return total_; }

 protected:
  int capacity_;
  uint8_t* start_;
  uint8_t* pos_;
  uint8_t* end_;
  int64_t byte_counter_;
  uint32_t acc_;
  int64_t bit_counter_;
  int64_t total_;
};

class OutCodeBuffer : public CodeBuffer {
 public:
  explicit OutCodeBuffer(const Info& info);
  ~OutCodeBuffer() override = default;

  void set_callback(CallbackOut callback, void* user) {
    callback_ = callback;
    user_ = user;
  }
  void reset();
  // Appends the n (at most 32) low bits of value; value has no bits above n.
  void put_bits(int n, uint32_t value) {
    const int fill = static_cast<int>(bit_counter_ & 31);
    const int free = 32 - n - fill;
    bit_counter_ += n;
    if (free > 0) {
      acc_ |= value << free;
      return;
    }
    write_word(acc_ | (value >> -free));
    acc_ = free == 0 ? 0u : value << (32 + free);
  }
  void write_word(uint32_t word);
  void write_byte(uint8_t byte);
  // Fills with 1-bits to the next byte boundary.
  void pad();
  // Pads, stores the rest and hands the data area out; the stream's byte
  // count, or -1 when callback_out takes a different count.
  int64_t flush_buffer();
  // Bytes of the bits written since reset, rounded up.
  int64_t written_bytes() const { return (bit_counter_ + 7) / 8; }
  bool has_data() const { return bit_counter_ != 0; }

 private:
  void hand_out();
  CallbackOut callback_;
};

class InCodeBuffer : public CodeBuffer {
 public:
  explicit InCodeBuffer(const Info& info);
  ~InCodeBuffer() override = default;

  void set_callback(CallbackIn callback, void* user) {
    callback_ = callback;
    user_ = user;
  }
  void reset();
  uint32_t get_bits(int n) {
    bit_counter_ -= n;
    if (bit_counter_ < 0) {
      acc_ = (acc_ << 16) | read_2Bytes();
      bit_counter_ += 16;
    }
    return (acc_ >> bit_counter_) & ((1u << n) - 1u);
  }
  uint32_t get_bit() { return get_bits(1); }
  // The next six bits without taking them.
  uint32_t peek_6() {
    if (bit_counter_ < 6) {
      acc_ = (acc_ << 16) | read_2Bytes();
      bit_counter_ += 16;
    }
    return (acc_ >> (bit_counter_ - 6)) & 63u;
  }
  void skip_bits(int n) { bit_counter_ -= n; }
  void unget_bits(int n) { bit_counter_ += n; }
  // Drops the bits up to the next byte boundary.
  void align() { bit_counter_ &= ~int64_t{7}; }
  uint32_t read_2Bytes();

  int64_t consumed_bytes() const;
  int64_t read_ahead_bytes() const;
  // Copies the read-ahead bytes (whole bytes of the accumulator first, then the
  // unread data area) and counts them as consumed; returns their number.
  int take_remaining(uint8_t* destination);
  // True once input ran dry and bits beyond the delivered bytes were taken;
  // the first time it reports 181 or 182.
  bool overrun();
  bool exhausted() const { return exhausted_; }

 private:
  int fetch(uint8_t* destination, int count, int error);
  CallbackIn callback_;
  bool exhausted_;
  bool overrun_reported_;
  int pending_error_;
};

}  // namespace omba
