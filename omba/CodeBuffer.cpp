/*
 * Buffers coded bytes between the codec and a user callback, with four spare bytes in front of
 * start_. Output fills capacity_ bytes and hands each full buffer to the callback, then hands the
 * rest over on flush. Input refills from its callback on demand and keeps end of input as a
 * pending error until more bits are taken than were delivered. byte_counter_ counts bytes passed
 * through the word and byte calls, acc_ and bit_counter_ hold bits not yet written or read, and
 * total_ counts bytes moved through callbacks.
 */
#include "omba/CodeBuffer.h"

#include <cstring>

#include "omba/Errors.h"

namespace omba {

namespace {
constexpr int FRONT = 4;
int code_capacity(const Info& info) {
  // Sizes of zero or less fall back to CODE_BUFFER_DEFAULT.
  const int c = info.buffer_sizes[BUF_CODE];
  return c > 0 ? c : CODE_BUFFER_DEFAULT;
}
}  // namespace

CodeBuffer::CodeBuffer(const Info& info)
    : Buffer(info, code_capacity(info) + FRONT),
      capacity_(code_capacity(info)),
      start_(storage_ != nullptr ? storage_ + FRONT : nullptr),
      pos_(start_),
      end_(start_),
      byte_counter_(0),
      acc_(0),
      bit_counter_(0),
      total_(0) {}

OutCodeBuffer::OutCodeBuffer(const Info& info) : CodeBuffer(info), callback_(nullptr) { reset(); }

void OutCodeBuffer::reset() {
  byte_counter_ = 0;
  bit_counter_ = 0;
  acc_ = 0;
  total_ = 0;
  pos_ = start_;
  // Output uses the whole capacity; pos_ == end_ means the buffer is full.
  end_ = start_ != nullptr ? start_ + capacity_ : nullptr;
}

void OutCodeBuffer::hand_out() {
  // A count other than the full capacity reports ERR_WRITE_CALLBACK and is left out of total_.
  // pos_ rewinds either way, so those bytes are dropped.
  const int taken = callback_ != nullptr ? callback_(start_, capacity_, user_) : -1;
  if (taken != capacity_) {
    report(info_.status, ERR_WRITE_CALLBACK);
  } else {
    total_ += capacity_;
  }
  pos_ = start_;
}

void OutCodeBuffer::write_word(uint32_t word) {
  if (start_ == nullptr) return;
  byte_counter_ += 4;
  // The fast path needs more than four bytes left, so that it never leaves the buffer exactly full
  // without a hand-out; otherwise bytes go one at a time.
  if (end_ - pos_ > 4) {
    pos_[0] = static_cast<uint8_t>(word >> 24);
    pos_[1] = static_cast<uint8_t>(word >> 16);
    pos_[2] = static_cast<uint8_t>(word >> 8);
    pos_[3] = static_cast<uint8_t>(word);
    pos_ += 4;
    return;
  }
  for (int shift = 24; shift >= 0; shift -= 8) {
    *pos_++ = static_cast<uint8_t>(word >> shift);
    if (pos_ == end_) hand_out();
  }
}

void OutCodeBuffer::write_byte(uint8_t byte) {
  if (start_ == nullptr) return;
  byte_counter_ += 1;
  *pos_++ = byte;
  if (pos_ == end_) hand_out();
}

void OutCodeBuffer::pad() {
  const int partial = static_cast<int>(bit_counter_ & 7);
  // Pads to a byte boundary with 1 bits; e.g. 3 pending bits get 5 more bits of value 31.
  if (partial != 0) put_bits(8 - partial, (1u << (8 - partial)) - 1u);
}

int64_t OutCodeBuffer::flush_buffer() {
  pad();
  const int fill = static_cast<int>(bit_counter_ & 31);
  // Writes the accumulator's whole bytes from the top; e.g. 24 bits after padding give 3 bytes.
  for (int k = 0; k < fill / 8; ++k) write_byte(static_cast<uint8_t>(acc_ >> (24 - 8 * k)));
  acc_ = 0;
  // Every full buffer already went out in hand_out, so the tail is byte_counter_ mod capacity_.
  // Returns the total bytes written, or -1 when the flush callback falls short.
  const int rest = static_cast<int>(byte_counter_ % capacity_);
  if (rest > 0) {
    const int taken = callback_ != nullptr ? callback_(start_, rest, user_) : -1;
    if (taken != rest) {
      report(info_.status, ERR_FLUSH_CALLBACK);
      return -1;
    }
    total_ += rest;
  }
  return byte_counter_;
}

InCodeBuffer::InCodeBuffer(const Info& info)
    : CodeBuffer(info), callback_(nullptr), exhausted_(false), overrun_reported_(false),
      pending_error_(0) {
  reset();
}

void InCodeBuffer::reset() {
  byte_counter_ = 0;
  bit_counter_ = 0;
  acc_ = 0;
  total_ = 0;
  end_ = start_ != nullptr ? start_ + capacity_ : nullptr;
  // Input starts empty, so the first read fetches.
  pos_ = end_;
  exhausted_ = false;
  overrun_reported_ = false;
  pending_error_ = 0;
}

// One delivery; a count outside 0..count is refused, and no delivery marks the
// end of input (the error waits until bits beyond it are taken).
int InCodeBuffer::fetch(uint8_t* destination, int count, int error) {
  // Once the input is exhausted no callback runs until reset, and the first error code is kept.
  if (exhausted_ || start_ == nullptr) {
    exhausted_ = true;
    if (pending_error_ == 0) pending_error_ = error;
    return 0;
  }
  const int got = callback_ != nullptr ? callback_(destination, count, user_) : 0;
  // A count out of range reports at once and marks the overrun as already reported.
  if (got < 0 || got > count) {
    exhausted_ = true;
    pending_error_ = error;
    overrun_reported_ = true;
    report(info_.status, error);
    return 0;
  }
  if (got == 0) {
    exhausted_ = true;
    pending_error_ = error;
    return 0;
  }
  total_ += got;
  return got;
}

uint32_t InCodeBuffer::read_2Bytes() {
  byte_counter_ += 2;
  // Big-endian 16-bit read. With one byte left it keeps that byte, refills, and joins it with the
  // first new byte. Past end of input the missing bytes read as 0xFF while byte_counter_ still
  // advances, and overrun later compares that count with total_.
  const int64_t left = end_ - pos_;
  if (left >= 2) {
    const uint32_t v = (static_cast<uint32_t>(pos_[0]) << 8) | pos_[1];
    pos_ += 2;
    return v;
  }
  if (left == 1) {
    const uint32_t kept = *pos_;
    const int got = fetch(start_, capacity_, ERR_READ_ONE_LEFT);
    if (got == 0) {
      pos_ = end_;
      return (kept << 8) | 0xFFu;
    }
    end_ = start_ + got;
    pos_ = start_ + 1;
    return (kept << 8) | start_[0];
  }
  int got = fetch(start_, capacity_, ERR_READ_EMPTY);
  if (got == 0) {
    pos_ = end_;
    return 0xFFFFu;
  }
  // A one-byte delivery is topped up once so that both bytes of the word can come from new data.
  if (got == 1) {
    const int more = fetch(start_ + 1, capacity_ - 1, ERR_READ_ONE_LEFT);
    if (more == 0) {
      end_ = start_ + 1;
      pos_ = end_;
      return (static_cast<uint32_t>(start_[0]) << 8) | 0xFFu;
    }
    got += more;
  }
  end_ = start_ + got;
  pos_ = start_ + 2;
  return (static_cast<uint32_t>(start_[0]) << 8) | start_[1];
}

int64_t InCodeBuffer::consumed_bytes() const {
  // Bytes read minus the whole bytes still held in the accumulator, capped at the bytes delivered
  // so that 0xFF fill is not counted.
  const int64_t consumed = byte_counter_ - bit_counter_ / 8;
  return consumed < total_ ? consumed : total_;
}

int64_t InCodeBuffer::read_ahead_bytes() const { return total_ - consumed_bytes(); }

int InCodeBuffer::take_remaining(uint8_t* destination) {
  // Hands back unconsumed input: first the accumulator's whole bytes that came from delivered
  // data, then the unread buffer bytes. Afterwards the buffer is empty and only a partial byte
  // stays in the accumulator.
  const int64_t remaining = read_ahead_bytes();
  const int64_t in_data = end_ - pos_;
  int64_t from_acc = remaining - in_data;
  if (from_acc < 0) from_acc = 0;
  int n = 0;
  const int whole = static_cast<int>(bit_counter_ / 8);
  // The accumulator's whole bytes, most significant first; bytes beyond the
  // delivered input (end of input) are not handed back.
  for (int k = whole - 1; k >= 0 && n < from_acc; --k) {
    destination[n++] = static_cast<uint8_t>(acc_ >> (8 * k));
  }
  if (in_data > 0) {
    std::memcpy(destination + n, pos_, static_cast<size_t>(in_data));
    n += static_cast<int>(in_data);
  }
  byte_counter_ += in_data;
  pos_ = end_;
  bit_counter_ &= 7;
  return n;
}

bool InCodeBuffer::overrun() {
  // True only after end of input. It reports once, when more bits were consumed than delivered,
  // using the pending error or else ERR_READ_EMPTY.
  if (!exhausted_) return false;
  if (byte_counter_ * 8 - bit_counter_ <= total_ * 8) return overrun_reported_;
  if (!overrun_reported_) {
    overrun_reported_ = true;
    report(info_.status, pending_error_ != 0 ? pending_error_ : ERR_READ_EMPTY);
  }
  return true;
}

}  // namespace omba
