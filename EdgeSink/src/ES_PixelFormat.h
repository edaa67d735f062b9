// Pixel format of rendered lines and of the page descriptors of a sink spec,
// the component map between two formats, and the layouts an output writes them in.
#pragma once

#include <cstdint>

// Four signed 32-bit words, in this order.
struct ES_PixelFormat {
  int32_t type;           // 0 to 4 (0 and 1 one component, 2 and 3 three, 4 four)
  int32_t bytesPerPixel;  // 1, 3 or 4
  int32_t fourthByte;     // place of the spare byte of a 4-byte pixel: 1 first, 2 last, 0 none
  int32_t order;          // component order 0 to 3
};
static_assert(sizeof(ES_PixelFormat) == 16);

// Map entries that name no source byte.
constexpr int32_t ES_MAP_SPARE = -1;    // the spare fourth byte
constexpr int32_t ES_MAP_MISSING = -2;  // the source has no byte with that component
constexpr int32_t ES_MAP_ABSENT = -3;   // the target has no such byte

// For each target byte i, map[i] := the source byte holding the same component
// (or one of the negative values above). 0 on success; -1 when the types differ or
// either format is unusable (map unchanged).
int32_t ES_PixelFormat_GetComponentMap(const ES_PixelFormat* source, const ES_PixelFormat* target,
                                       int32_t map[4]);

// How an output lays out the pixels of one format type: bytes per pixel, place of
// the fourth byte and component order. Bytes per pixel 0: the output has no
// layout for the type.
struct ES_PixelLayout {
  int32_t bytesPerPixel;
  int32_t fourthByte;
  int32_t order;
};
// The format becomes its type's layout, layouts[type] for types 0 to 4. false,
// the format unchanged, for a type without one.
bool ES_PixelFormat_Relayout(ES_PixelFormat* format, const ES_PixelLayout layouts[5]);

// Whether the four words are equal.
inline bool ES_PixelFormat_Equal(const ES_PixelFormat& a, const ES_PixelFormat& b) {
  return a.type == b.type && a.bytesPerPixel == b.bytesPerPixel && a.fourthByte == b.fourthByte &&
         a.order == b.order;
}
