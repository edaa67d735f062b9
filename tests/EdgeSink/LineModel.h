// A plain model of a span line for the edge-sink tests: spans with their colours
// or literal pixel bytes, the pixels the line stands for, and loading it into an
// ES_SpanLine (a pool line or one owned by the test with exact-size buffers, so
// that the sanitizer build sees any access outside them).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_SpanLine.h"

struct ModelSpan {
  int32_t x0;
  int32_t x1;
  uint32_t flags;
  uint8_t color[4];
};

struct LineModel {
  int32_t width = 0;
  int32_t bytesPerPixel = 0;
  std::vector<ModelSpan> spans;
  std::vector<uint8_t> literal;  // width * bytesPerPixel; bytes of literal pixels

  // The pixel bytes of x.
  std::vector<uint8_t> pixel(int32_t x) const {
    for (const ModelSpan& s : spans) {
      if (x < s.x0 || x > s.x1) continue;
      if (s.flags & ES_SPAN_LITERAL)
        return {literal.begin() + x * bytesPerPixel, literal.begin() + (x + 1) * bytesPerPixel};
      return {s.color, s.color + bytesPerPixel};
    }
    return {};
  }
  std::vector<uint8_t> pixels() const {
    std::vector<uint8_t> out;
    for (int32_t x = 0; x < width; ++x) {
      std::vector<uint8_t> p = pixel(x);
      out.insert(out.end(), p.begin(), p.end());
    }
    return out;
  }
  int32_t tagAt(int32_t x) const {
    for (const ModelSpan& s : spans)
      if (x >= s.x0 && x <= s.x1) return static_cast<int32_t>(s.flags & ES_SPAN_TAG_MASK);
    return -1;
  }
  bool literalAt(int32_t x) const {
    for (const ModelSpan& s : spans)
      if (x >= s.x0 && x <= s.x1) return (s.flags & ES_SPAN_LITERAL) != 0;
    return false;
  }
  bool anyLiteral() const {
    for (const ModelSpan& s : spans)
      if (s.flags & ES_SPAN_LITERAL) return true;
    return false;
  }
};

// Random spans of random lengths (at most maxRun) covering 0 to width - 1, a share
// of them literal, random tags.
inline LineModel RandomLine(std::mt19937& random, int32_t width, int32_t bytesPerPixel,
                            double literalShare = 0.3, int32_t maxRun = 9) {
  LineModel model;
  model.width = width;
  model.bytesPerPixel = bytesPerPixel;
  model.literal.resize(static_cast<size_t>(width) * bytesPerPixel);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int32_t> run(1, maxRun);
  std::bernoulli_distribution literal(literalShare);
  for (uint8_t& b : model.literal) b = static_cast<uint8_t>(byte(random));
  for (int32_t x = 0; x < width;) {
    ModelSpan s{};
    s.x0 = x;
    s.x1 = std::min(width - 1, x + run(random) - 1);
    s.flags = static_cast<uint32_t>(byte(random) & 3);
    if (literal(random)) s.flags |= ES_SPAN_LITERAL;
    for (uint8_t& c : s.color) c = static_cast<uint8_t>(byte(random));
    model.spans.push_back(s);
    x = s.x1 + 1;
  }
  return model;
}

// Writes the model into a line whose spans and pixels addresses are set.
inline void LoadLine(const LineModel& model, ES_SpanLine* line) {
  line->spanCount = static_cast<int32_t>(model.spans.size());
  line->pixelData = model.anyLiteral() ? ES_PIXELS_SOME : ES_PIXELS_NONE;
  for (size_t i = 0; i < model.spans.size(); ++i) {
    const ModelSpan& s = model.spans[i];
    ES_Span& span = line->spans[i];
    span.flags = s.flags;
    span.x0 = static_cast<int16_t>(s.x0);
    span.x1 = static_cast<int16_t>(s.x1);
    if (s.flags & ES_SPAN_LITERAL) {
      span.value.pixels = line->pixels + s.x0 * model.bytesPerPixel;
      std::memcpy(span.value.pixels, model.literal.data() + s.x0 * model.bytesPerPixel,
                  static_cast<size_t>(s.x1 - s.x0 + 1) * model.bytesPerPixel);
    } else {
      std::memcpy(span.value.color, s.color, 4);
    }
  }
}

// A span line owned by the test: room for width spans and width * capacity bytes
// of pixels, nothing more.
struct OwnedLine {
  std::vector<ES_Span> spans;
  std::vector<uint8_t> pixels;
  ES_SpanLine line{};

  OwnedLine(int32_t width, int32_t capacityBytesPerPixel)
      : spans(static_cast<size_t>(width)),
        pixels(static_cast<size_t>(width) * capacityBytesPerPixel) {
    line.spans = line.spanBase = spans.data();
    line.pixels = line.pixelBase = pixels.data();
  }
  OwnedLine(const LineModel& model, int32_t capacityBytesPerPixel)
      : OwnedLine(model.width, capacityBytesPerPixel) {
    LoadLine(model, &line);
  }
  std::vector<uint8_t> bytes(int32_t count) const {
    return {pixels.begin(), pixels.begin() + count};
  }
};

// Fills the pixels of every free span line and every free planar line of the
// pool with value, as lines used before hold other bytes; the pool gives its
// lines out in the same order as before.
inline void DirtyPoolLines(ES_LinePool* pool, uint8_t value) {
  const size_t bytes = static_cast<size_t>(pool->totalWidth) * pool->bytesPerPixel;
  std::vector<ES_PlanarLine*> planar;
  while (ES_PlanarLine* l = ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_CHUNKY)) planar.push_back(l);
  for (auto it = planar.rbegin(); it != planar.rend(); ++it) {
    std::memset((*it)->base, value, bytes);
    ES_LinePool_PutPlanarLine(pool, *it);
  }
  std::vector<ES_SpanLine*> spans;
  while (ES_SpanLine* l = ES_LinePool_GetLine(pool)) spans.push_back(l);
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    std::memset((*it)->pixelBase, value, bytes);
    ES_LinePool_PutLine(pool, *it);
  }
}
