// Expected record bytes written field by field at their byte offsets, as hex.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Each setter writes one field at a byte offset and returns the builder for chaining; u8 uses
// at(), so an offset past the end throws std::out_of_range instead of emptying the buffer as put
// does.
class RecordBytes {
 public:
  // Bytes no setter writes stay zero and print as "00".
  explicit RecordBytes(size_t size) : bytes_(size, 0) {}
  RecordBytes& u8(size_t at, uint8_t v) {
    bytes_.at(at) = v;
    return *this;
  }
  RecordBytes& u16(size_t at, uint16_t v) { return put(at, &v, 2); }
  RecordBytes& i32(size_t at, int32_t v) { return put(at, &v, 4); }
  RecordBytes& f32(size_t at, float v) { return put(at, &v, 4); }
  RecordBytes& text(size_t at, const char* s) { return put(at, s, std::strlen(s)); }
  // Two lowercase hex digits per byte in buffer order, e.g. bytes {0x0a, 0xff} give "0aff".
  std::string hex() const {
    std::string out;
    for (uint8_t b : bytes_) {
      char t[4];
      std::snprintf(t, sizeof(t), "%02x", b);
      out += t;
    }
    return out;
  }

 private:
  RecordBytes& put(size_t at, const void* v, size_t n) {
    // A field running past the end empties the buffer, so hex() returns "" and any comparison
    // fails; values are copied in the machine's byte order.
    if (at + n > bytes_.size()) bytes_.resize(0);  // makes a wrong offset visible
    else std::memcpy(&bytes_[at], v, n);
    return *this;
  }
  std::vector<uint8_t> bytes_;
};
