// Test pages of 600 dpi A4 (4960 x 7016 pixels, 4 bytes a pixel, the fourth
// byte last) for the codec and edge-sink benchmarks, as a renderer would hand
// them over: each page line is one of a few prepared span lines.
//
// Pages: blank (one white span a line), office (text-like short runs in rows,
// rules, margins), photo (every pixel literal image, smooth tones with
// noise), noise (every pixel literal image, random bytes), repeated (one line
// of short text-like spans, repeated down the page and flagged as the same as
// the line above).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_SpanLine.h"
#include "services/SIF_Services.h"

constexpr int32_t WIDTH = 4960;
constexpr int32_t HEIGHT = 7016;
constexpr int32_t BYTES = 4;
constexpr double RAW_BYTES = static_cast<double>(WIDTH) * HEIGHT * BYTES;

enum Kind { BLANK = 0, OFFICE = 1, PHOTO = 2, NOISE = 3, REPEATED = 4 };

// A line as the renderer would make it: spans, and pixels for literal spans.
struct Prepared {
  std::vector<ES_Span> spans;
  std::vector<uint8_t> pixels;  // WIDTH * BYTES when the line has literal spans
  int32_t pixelData = ES_PIXELS_NONE;
};

inline ES_Span solid(int32_t x0, int32_t x1, uint32_t colour, uint32_t cls) {
  ES_Span s{};
  s.flags = cls;
  s.x0 = static_cast<int16_t>(x0);
  s.x1 = static_cast<int16_t>(x1);
  s.value.word = colour;
  return s;
}

// The page as prepared lines and, for each page line, which prepared line it is.
struct Page {
  std::vector<Prepared> lines;
  std::vector<int32_t> order;
};

inline Page makePage(Kind kind) {
  Page page;
  std::mt19937 rng(1234);
  if (kind == BLANK) {
    Prepared white;
    white.spans.push_back(solid(0, WIDTH - 1, 0xFFFFFFFF, 3));
    page.lines.push_back(white);
    page.order.assign(HEIGHT, 0);
    return page;
  }
  if (kind == OFFICE) {
    // White margins of 300 pixels; text rows of 60 lines (40 lines of glyph
    // strokes, a gap of 20); a rule every 20 rows.
    Prepared white;
    white.spans.push_back(solid(0, WIDTH - 1, 0xFFFFFFFF, 3));
    page.lines.push_back(white);
    Prepared rule;
    rule.spans.push_back(solid(0, 299, 0xFFFFFFFF, 3));
    rule.spans.push_back(solid(300, WIDTH - 301, 0x00000000, 0));
    rule.spans.push_back(solid(WIDTH - 300, WIDTH - 1, 0xFFFFFFFF, 3));
    page.lines.push_back(rule);
    for (int32_t y = 0; y < HEIGHT; ++y) {
      const int32_t row = y / 60;
      const int32_t inRow = y % 60;
      if (row % 20 == 19 && inRow < 6) {
        page.order.push_back(1);
      } else if (inRow >= 40 || y < 300 || y >= HEIGHT - 300) {
        page.order.push_back(0);
      } else if (inRow % 6 != 0 && !page.order.empty() && page.order.back() >= 2) {
        page.order.push_back(page.order.back());  // glyph strokes repeat down a few lines
      } else {
        Prepared text;
        text.spans.push_back(solid(0, 299, 0xFFFFFFFF, 3));
        int32_t x = 300;
        while (x < WIDTH - 300) {
          const int32_t gap = 2 + static_cast<int32_t>(rng() % 12);
          const int32_t ink = 1 + static_cast<int32_t>(rng() % 6);
          const int32_t g = std::min(gap, WIDTH - 300 - x);
          text.spans.push_back(solid(x, x + g - 1, 0xFFFFFFFF, 3));
          x += g;
          if (x >= WIDTH - 300) break;
          const int32_t i = std::min(ink, WIDTH - 300 - x);
          text.spans.push_back(solid(x, x + i - 1, 0x00000000, 1));
          x += i;
        }
        text.spans.push_back(solid(WIDTH - 300, WIDTH - 1, 0xFFFFFFFF, 3));
        page.lines.push_back(text);
        page.order.push_back(static_cast<int32_t>(page.lines.size()) - 1);
      }
    }
    return page;
  }
  if (kind == REPEATED) {
    // One line of text-like spans, repeated down the page and flagged as such.
    Prepared text;
    int32_t x = 0;
    while (x < WIDTH) {
      const int32_t n = std::min(1 + static_cast<int32_t>(rng() % 12), WIDTH - x);
      const bool ink = text.spans.size() % 2 == 1;
      text.spans.push_back(solid(x, x + n - 1, ink ? 0 : 0xFFFFFFFF, ink ? 1 : 3));
      x += n;
    }
    page.lines.push_back(text);
    for (ES_Span& s : text.spans) s.flags |= ES_SPAN_SAME_ABOVE;
    page.lines.push_back(text);
    page.order.push_back(0);
    for (int32_t y = 1; y < HEIGHT; ++y) page.order.push_back(1);
    return page;
  }
  // Photo: 256 different literal lines of smooth tones with noise; noise:
  // 256 lines of random bytes.
  for (int32_t k = 0; k < 256; ++k) {
    Prepared photo;
    ES_Span s{};
    s.flags = ES_SPAN_LITERAL | 2;
    s.x0 = 0;
    s.x1 = static_cast<int16_t>(WIDTH - 1);
    photo.spans.push_back(s);
    photo.pixels.resize(static_cast<size_t>(WIDTH) * BYTES);
    for (int32_t x = 0; x < WIDTH; ++x) {
      uint8_t* p = &photo.pixels[static_cast<size_t>(x) * BYTES];
      if (kind == NOISE) {
        const uint32_t r = static_cast<uint32_t>(rng());
        std::memcpy(p, &r, 4);
        continue;
      }
      p[0] = static_cast<uint8_t>(x * 255 / WIDTH + rng() % 7);
      p[1] = static_cast<uint8_t>(k + (x >> 5) + rng() % 5);
      p[2] = static_cast<uint8_t>(128 + (rng() % 9));
      p[3] = static_cast<uint8_t>(x >> 6);
    }
    photo.pixelData = ES_PIXELS_ALL;
    page.lines.push_back(photo);
  }
  for (int32_t y = 0; y < HEIGHT; ++y) page.order.push_back(y % 256);
  return page;
}

inline void fill(ES_SpanLine* line, const Prepared& p) {
  std::memcpy(line->spans, p.spans.data(), p.spans.size() * sizeof(ES_Span));
  line->spanCount = static_cast<int32_t>(p.spans.size());
  line->pixelData = p.pixelData;
  if (!p.pixels.empty()) {
    std::memcpy(line->pixels, p.pixels.data(), p.pixels.size());
    for (int32_t i = 0; i < line->spanCount; ++i)
      if ((line->spans[i].flags & ES_SPAN_LITERAL) != 0)
        line->spans[i].value.pixels = line->pixels + line->spans[i].x0 * BYTES;
  }
}


// Line y of the page as plain pixels.
inline void expand(const Page& page, int32_t y, uint8_t* raster) {
  const Prepared& p = page.lines[static_cast<size_t>(page.order[static_cast<size_t>(y)])];
  for (const ES_Span& s : p.spans)
    for (int32_t x = s.x0; x <= s.x1; ++x)
      std::memcpy(&raster[static_cast<size_t>(x) * BYTES],
                  (s.flags & ES_SPAN_LITERAL) != 0 ? &p.pixels[static_cast<size_t>(x) * BYTES]
                                                   : s.value.color,
                  BYTES);
}

// The page's raw bytes per second and its coded size under the counter name.
inline void reportPage(benchmark::State& state, const char* counter, int64_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * RAW_BYTES));
  state.counters[counter] = static_cast<double>(bytes);
  state.counters["ratio"] = RAW_BYTES / static_cast<double>(bytes);
}

inline const Page& pageOf(Kind kind) {
  static const Page pages[5] = {makePage(BLANK), makePage(OFFICE), makePage(PHOTO),
                                makePage(NOISE), makePage(REPEATED)};
  return pages[kind];
}

// Output services over a 64 MiB area and a pool of `lines` page-wide lines with
// the Omba encoder's margins.
struct Engine {
  void* area;
  SIF_Services* services;
  ES_LinePool* pool;
  explicit Engine(int32_t lines = 3) {
    const size_t bytes = size_t{64} << 20;
    area = std::aligned_alloc(64, bytes);
    void* areas[1] = {area};
    size_t sizes[1] = {bytes};
    services = SIF_Services_Create(areas, sizes, 1, "/tmp/");
    ES_StageCaps needs{1, 0, lines, 0, 32, 3, 1, 1};
    pool = ES_LinePool_Create(services, WIDTH, HEIGHT, BYTES, &needs);
  }
  ~Engine() {
    ES_LinePool_Release(pool);
    SIF_Services_Destroy(services);
    std::free(area);
  }
};
