// Fields of the fonts' byte records (glyph results, data glyphs, cache
// entries): values of any width in the machine's order at any byte address.
#pragma once

#include <cstdint>
#include <cstring>

template <class T>
inline T FNT_Bytes_Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

template <class T>
inline void FNT_Bytes_Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}
