// A test producer of span lines, as a renderer would hand them over: solid and
// literal spans of varied lengths, colours and tag classes, some rows equal to
// the row above; and a plain per-pixel view of a line to compare lines by.
#pragma once

#include <cstdint>
#include <vector>

#include "EdgeSink/src/ES_SpanLine.h"

// 4-byte pixels. With fourth set the fourth byte is a colour component (pixel
// type 4); otherwise it is the spare byte of types 2 and 3 and left 0.
constexpr int32_t PRODUCER_BYTES = 4;

inline uint32_t ProducerNext(uint32_t* state) {
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return x;
}

// Fills row y of a test page into line (width pixels). Every third row repeats
// the one above it. classes: the tag classes to draw from.
inline void FillTestLine(ES_SpanLine* line, int32_t width, int32_t y, uint32_t seed,
                         const std::vector<uint32_t>& classes, bool fourth = false) {
  static const uint8_t palette[6][3] = {{255, 255, 255}, {0, 0, 0},    {200, 10, 10},
                                        {10, 200, 10},   {12, 13, 14}, {128, 128, 128}};
  int32_t row = y % 3 == 2 ? y - 1 : y;
  uint32_t state = seed * 2654435761u + static_cast<uint32_t>(row) * 40503u + 0x9E3779B9u;
  if (state == 0) state = 1;
  int32_t x = 0, n = 0;
  bool anyLiteral = false, anySolid = false;
  while (x < width) {
    int32_t length = 1 + static_cast<int32_t>(ProducerNext(&state) % 24);
    if (length > width - x) length = width - x;
    bool literal = ProducerNext(&state) % 4 == 0;
    uint32_t cls = classes[ProducerNext(&state) % classes.size()];
    ES_Span& span = line->spans[n++];
    span.flags = cls | (literal ? ES_SPAN_LITERAL : 0);
    span.x0 = static_cast<int16_t>(x);
    span.x1 = static_cast<int16_t>(x + length - 1);
    if (literal) {
      anyLiteral = true;
      span.value.pixels = line->pixels + static_cast<size_t>(x) * PRODUCER_BYTES;
      for (int32_t i = 0; i < length; ++i) {
        uint8_t* p = span.value.pixels + static_cast<size_t>(i) * PRODUCER_BYTES;
        uint32_t r = ProducerNext(&state);
        p[0] = static_cast<uint8_t>(r);
        p[1] = static_cast<uint8_t>(r >> 8);
        p[2] = static_cast<uint8_t>(r >> 16);
        p[3] = fourth ? static_cast<uint8_t>(r >> 24) : 0;
      }
    } else {
      anySolid = true;
      const uint8_t* c = palette[ProducerNext(&state) % 6];
      span.value.word = 0;
      span.value.color[0] = c[0];
      span.value.color[1] = c[1];
      span.value.color[2] = c[2];
      if (fourth) span.value.color[3] = c[(row + 1) % 3];
    }
    x += length;
  }
  line->spanCount = n;
  line->pixelData = !anyLiteral ? ES_PIXELS_NONE : anySolid ? ES_PIXELS_SOME : ES_PIXELS_ALL;
}

// Per pixel: the four bytes (with fourth clear, the colour bytes and a 0 for the
// spare byte, which the Omba code does not keep) and the tag class, classes
// mapped through classMap.
inline std::vector<uint8_t> ExpandLine(const ES_SpanLine* line, int32_t width,
                                       const uint8_t classMap[4] = nullptr, bool fourth = false) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * 5, 0xEE);
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& span = line->spans[i];
    for (int32_t x = span.x0; x <= span.x1 && x < width; ++x) {
      if (x < 0) continue;
      const uint8_t* p = (span.flags & ES_SPAN_LITERAL) != 0
                             ? span.value.pixels + static_cast<size_t>(x - span.x0) * PRODUCER_BYTES
                             : span.value.color;
      uint8_t* o = &out[static_cast<size_t>(x) * 5];
      for (int b = 0; b < 3; ++b) o[b] = p[b];
      o[3] = fourth ? p[3] : 0;
      uint32_t cls = span.flags & ES_SPAN_TAG_MASK;
      o[4] = static_cast<uint8_t>(classMap != nullptr ? classMap[cls] : cls);
    }
  }
  return out;
}
