// Part of the host-call fuzz harness (HostCallFuzz.cpp): built into both
// variants, with or without PK_HOST_CALL_WIDE.
// Decoding the input: the reader of the program's bytes and the buffers the
// calls hand over.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace hostcall {

// ---------------------------------------------------------------------------
// Decoding the input.

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool done() const { return at_ >= size_; }
  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  // (Every read is a statement of its own: the order of reads must not depend
  // on the compiler's order of evaluating operands or arguments.)
  uint16_t u16() {
    const uint16_t low = u8();
    return static_cast<uint16_t>(low | u8() << 8);
  }
  uint32_t u32() {
    const uint32_t low = u16();
    return low | static_cast<uint32_t>(u16()) << 16;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  bool flag(uint8_t oneIn) { return u8() % oneIn == 0; }

  // A float: mostly page coordinates, some small integers, raw bit patterns
  // and the awkward values (NaN, infinities, huge, tiny, negative zero).
  float real() {
    static const float special[] = {
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
        INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, 1e30f, -1e30f, 0.0f, -0.0f,
        std::numeric_limits<float>::denorm_min(), FLT_MIN, 1e-30f, 65536.0f, -65536.0f,
        2147483648.0f, -2147483648.0f, 360.0f, -360.0f, 360.001f, -359.999f, 1e7f, 0.5f, 1.0f,
        -1.0f, 16777217.0f, 32767.0f, -32768.0f, 4294967296.0f, 1e-7f, 0.1f, 90.0f};
    const uint8_t selector = u8();
    if (selector < 112) return static_cast<float>(static_cast<int16_t>(u16())) / 64.0f;
    if (selector < 176) return static_cast<float>(static_cast<int8_t>(u8()));
    if (selector < 208) {
      const uint32_t bits = u32();
      float value;
      std::memcpy(&value, &bits, 4);
      return value;
    }
    return special[u8() % (sizeof(special) / sizeof(special[0]))];
  }
  // A 16-bit count or size: mostly small, sometimes zero, the largest or raw.
  uint16_t count16(uint16_t small = 16) {
    const uint8_t selector = u8();
    if (selector < 200) return static_cast<uint16_t>(u8() % (small + 1));
    if (selector < 215) return 0;
    if (selector < 225) return 0xFFFF;
    if (selector < 235) return 0x8000;
    return u16();
  }
  // A 32-bit size: mostly small, sometimes zero, negative or huge.
  int32_t size32(int32_t small = 4096) {
    const uint8_t selector = u8();
    if (selector < 200) return static_cast<int32_t>(u16() % (small + 1));
    if (selector < 210) return 0;
    if (selector < 220) return -static_cast<int32_t>(u8()) - 1;
    if (selector < 228) return INT32_MIN;
    if (selector < 236) return INT32_MAX;
    return i32();
  }
  // A code that is mostly one of the valid ones (first..last), sometimes not.
  int32_t code(int32_t first, int32_t last) {
    const uint8_t selector = u8();
    if (selector < 224) return first + selector % (last - first + 1);
    if (selector < 240) return static_cast<int32_t>(u8());
    return i32();
  }
  void bytes(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = u8();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The largest buffer the harness hands over for a stated size; a larger
// statement goes with a NULL pointer (which the engine checks) or not at all.
constexpr int64_t kMaxBuffer = 1 << 20;

// A buffer of exactly n bytes (0 for a negative n), filled from the input;
// its own allocation, so that a read past its end is reported.
struct Buffer {
  std::vector<uint8_t> bytes;
  uint8_t* zero = nullptr;
  Buffer(Reader& in, int64_t n) {
    if (n <= 0) {
      zero = new uint8_t[0];
      return;
    }
    bytes.resize(static_cast<size_t>(n));
    // The first bytes from the input, the rest a repeating pattern.
    const size_t head = std::min<size_t>(bytes.size(), in.u8());
    in.bytes(bytes.data(), head);
    for (size_t i = head; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + head);
  }
  ~Buffer() { delete[] zero; }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  uint8_t* data() { return zero != nullptr ? zero : bytes.data(); }
};

}  // namespace hostcall
